// Where dialogs, message boxes and the copy gauge are shown: the terminal
// (terminal_screen.cpp) or an answer file played back (answers_screen.cpp).
// The toolkit keeps the stack of dialogs on screen; a screen draws it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace setupkit {

// How a dialog behaves, from its dialog procedure.
enum class DialogKind { Info, Quit, Edit, Info0, Help };

struct DialogView {
  uint16_t number;
  DialogKind kind;
  uint16_t help_dialog;   // 0: no help
  std::string edit_text;  // edit dialogs: the text in the field
};

struct DialogResult {
  std::string event;      // the value "DLGEVENT" takes
  std::string edit_text;  // edit dialogs: the text as the user left it
};

class Screen {
 public:
  virtual ~Screen() = default;
  // Runs the last dialog of `shown` (those before it are drawn beneath it)
  // until the user leaves it. Edit dialogs start from its edit_text with the
  // caret placed as edit_focus says ("END", "START" or "ALL").
  virtual DialogResult RunDialog(const std::vector<DialogView>& shown, const std::string& edit_focus) = 0;
  // Draws the frame and `shown` again (after a dialog was removed, or the
  // caption or picture changed).
  virtual void Redraw(const std::vector<DialogView>& shown) = 0;
  virtual void Message(const std::string& title, const std::string& text, uint16_t flags) = 0;
  virtual void Beep() = 0;
  virtual void GaugeBegin(size_t files) = 0;
  // file: name being copied, index: its place from 1, percent: of all bytes.
  virtual void GaugeUpdate(const std::string& file, size_t index, int percent) = 0;
  virtual void GaugeEnd() = 0;
};

// The terminal screen; null when stdin or stdout is no terminal.
std::unique_ptr<Screen> NewTerminalScreen(const std::string* caption, const uint16_t* bitmap);
// Plays back the answers of the file at path; null when it cannot be read
// (with the reason in *error).
std::unique_ptr<Screen> NewAnswersScreen(const std::string& path, std::string* error);

}  // namespace setupkit

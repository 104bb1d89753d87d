// The terminal screen (ncurses): the frame with its caption and picture,
// dialogs as boxes with buttons, the text field of edit dialogs, message
// boxes and the copy gauge.
//
// Keys: Tab and Shift+Tab (or the arrows, outside the text field) move
// between the field and the buttons; Enter chooses the highlighted button
// (Continue from the text field); Esc chooses Exit; F1 shows the dialog's
// help. A resized terminal is simply drawn again.
#include <curses.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstring>

#include "platform/setupkit/dialog_texts.hpp"
#include "platform/setupkit/screen.hpp"
#include "platform/setupkit/setupkit.hpp"

namespace setupkit {
namespace {

// Numbering starts at 1 because curses reserves pair 0 for the terminal's own colours.
enum Pair : short { kBackground = 1, kCaption, kBox, kField, kPicture, kFocus };

constexpr size_t kEditLimit = 79;  // the setup program keeps 80 bytes

struct Button {
  const char* label;
  const char* event;  // null: shows help
};

const Button kContinue{"Continue", "CONTINUE"}, kBack{"Back", "BACK"}, kExit{"Exit", "EXIT"},
    kHelp{"Help", nullptr}, kOk{"OK", "CONTINUE"};

// The order is both the drawing order and the Tab order, and the first button gets the initial
// focus outside edit dialogs. A help dialog gets no Help button of its own.
std::vector<Button> ButtonsOf(const DialogView& d) {
  std::vector<Button> b;
  switch (d.kind) {
    case DialogKind::Info:
    case DialogKind::Quit: b = {kContinue, kExit}; break;
    case DialogKind::Edit: b = {kContinue, kBack, kExit}; break;
    case DialogKind::Info0:
    case DialogKind::Help: b = {kOk}; break;
  }
  if (d.help_dialog && d.kind != DialogKind::Help) b.push_back(kHelp);
  return b;
}

// The picture behind the dialogs: a server and the machines it serves.
const char* const kPictureLines[] = {
    " .------------------.                      .-------.",
    " |  .------------.  |                      | .---. |",
    " |  |   halvex   |  |======================| |   | |",
    " |  '------------'  |          ||          | '---' |",
    " |   [==]  [==]  o  |          ||          '-------'",
    " '------------------'       .--''--.        /_____\\",
    "     Velmor NFS server      | NFS  |",
    "                            '------'",
};

// Breaks text at blanks into lines of at most width bytes. A line feed also adds an empty line:
// "a\nb" gives "a", "", "b". width must be above zero, or the splitting of long words would not
// end; Layout passes at least 26.
std::vector<std::string> Wrap(const std::string& text, size_t width) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    std::string para = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    std::string line;
    size_t pos = 0;
    while (pos < para.size()) {
      size_t end = para.find(' ', pos);
      std::string word = para.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
      // A word too long for a line is cut into full pieces: at width 62, 130 bytes give 62, 62 and
      // a remainder of 6.
      while (word.size() > width) {
        if (!line.empty()) lines.push_back(line), line.clear();
        lines.push_back(word.substr(0, width));
        word = word.substr(width);
      }
      if (!line.empty() && line.size() + 1 + word.size() > width) lines.push_back(line), line.clear();
      line += (line.empty() ? "" : " ") + word;
      if (end == std::string::npos) break;
      pos = end + 1;
    }
    lines.push_back(line);
    if (nl == std::string::npos) break;
    lines.push_back("");
    start = nl + 1;
  }
  return lines;
}

struct Box {
  int y, x, h, w;
  std::vector<std::string> lines;
  int field_y = -1, buttons_y;
};

// caret is a byte index from 0 to text.size(). With select_all set, the next printable or erasing
// key replaces the whole text.
struct EditState {
  std::string text;
  size_t caret = 0;
  bool select_all = false;
};

// caption and bitmap are borrowed and read again at each drawing of the frame, so they must
// outlive the screen. The SCREEN is owned and freed in the destructor.
class TerminalScreen : public Screen {
 public:
  TerminalScreen(SCREEN* term, const std::string* caption, const uint16_t* bitmap)
      : term_(term), caption_(caption), bitmap_(bitmap) {
    // Keys arrive one at a time and unechoed, Enter comes as '\r' because of nonl, and keypad
    // turns arrow and function keys into single KEY_ codes.
    cbreak();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    // Esc also begins the sequences of special keys; curses waits only 25 ms to tell them apart,
    // so Exit reacts at once.
    set_escdelay(25);
    if (has_colors()) {
      start_color();
      init_pair(kBackground, COLOR_WHITE, COLOR_BLUE);
      init_pair(kCaption, COLOR_BLACK, COLOR_CYAN);
      init_pair(kBox, COLOR_BLACK, COLOR_WHITE);
      init_pair(kField, COLOR_BLACK, COLOR_CYAN);
      init_pair(kPicture, COLOR_CYAN, COLOR_BLUE);
      init_pair(kFocus, COLOR_WHITE, COLOR_RED);
    }
    curs_set(0);
  }
  ~TerminalScreen() override {
    curs_set(1);
    endwin();
    delscreen(term_);
  }

  // shown must not be empty: its last dialog takes the keys, the others are only drawn beneath.
  // The edited text is returned with whatever event was chosen, Exit and Back included.
  DialogResult RunDialog(const std::vector<DialogView>& shown, const std::string& edit_focus) override {
    const DialogView& d = shown.back();
    // Message and the gauge redraw the dialogs from this copy.
    shown_ = shown;
    std::vector<Button> buttons = ButtonsOf(d);
    bool edit = d.kind == DialogKind::Edit;
    EditState e;
    e.text = d.edit_text.substr(0, kEditLimit);
    e.caret = edit_focus == "START" ? 0 : e.text.size();
    e.select_all = edit_focus == "ALL";
    // Focus -1 is the text field; 0 and up index buttons.
    int focus = edit ? -1 : 0;
    for (;;) {
      DrawAll(shown, edit ? &e : nullptr, focus);
      int ch = getch();
      int n = int(buttons.size());
      const char* chosen = nullptr;
      bool help = false;
      if (ch == KEY_RESIZE || ch == ERR) continue;
      if (ch == '\t' || (focus >= 0 && (ch == KEY_RIGHT || ch == KEY_DOWN))) {
        // Wraps past the last button to the field, or to the first button without one: with four
        // buttons in an edit dialog, 3 goes to -1.
        focus = focus + 1 >= n ? (edit ? -1 : 0) : focus + 1;
      } else if (ch == KEY_BTAB || (focus >= 0 && (ch == KEY_LEFT || ch == KEY_UP))) {
        focus = focus <= (edit ? -1 : 0) ? n - 1 : focus - 1;
      } else if (ch == '\r' || ch == '\n' || ch == KEY_ENTER) {
        if (focus < 0) chosen = kContinue.event;
        else if (buttons[size_t(focus)].event) chosen = buttons[size_t(focus)].event;
        else help = true;
      } else if (ch == 27) {
        // Esc reports EXIT even where the dialog has no Exit button.
        chosen = kExit.event;
      } else if (ch == KEY_F(1)) {
        help = d.help_dialog != 0;
      } else if (focus < 0) {
        EditKey(&e, ch);
      } else {
        // A button's first letter chooses it, but only with the focus on the buttons. The limit of
        // 128 keeps KEY_ codes away from tolower.
        for (const Button& b : buttons)
          if (ch < 128 && std::tolower(ch) == std::tolower(b.label[0])) {
            chosen = b.event;
            help = !b.event;
          }
      }
      if (help && d.help_dialog) ShowHelp(shown, d.help_dialog);
      if (chosen) {
        curs_set(0);
        return {chosen, e.text};
      }
    }
  }

  // Focus -2 draws the dialogs without a highlighted button or cursor.
  void Redraw(const std::vector<DialogView>& shown) override {
    DrawAll(shown, nullptr, -2);
    shown_ = shown;
  }

  void Message(const std::string& title, const std::string& text, uint16_t flags) override {
    // The mask picks the icon bits out of flags: 0x2030 gives 0x30 and so "(!) ", 0x2010 gives
    // "(X) ".
    std::string mark = (flags & 0x00F0) == MB_ICONSTOP ? "(X) " : (flags & 0x00F0) ? "(!) " : "";
    Box b = Layout(mark + text, false);
    for (;;) {
      DrawBox(b, title, nullptr);
      DrawButtons(b, {kOk}, 0);
      refresh();
      int ch = getch();
      if (ch == '\r' || ch == '\n' || ch == KEY_ENTER || ch == 27 || ch == ' ') break;
      // A new terminal size moves the box, so what lies beneath is repainted before the layout is
      // computed again.
      if (ch == KEY_RESIZE) {
        DrawAll(shown_, nullptr, -2);
        b = Layout(mark + text, false);
      }
    }
  }

  void Beep() override { beep(); }

  void GaugeBegin(size_t files) override {
    files_ = files;
    DrawAll(shown_, nullptr, -2);
  }

  void GaugeUpdate(const std::string& file, size_t index, int percent) override {
    int w = std::min(COLS - 4, 60), h = 7;
    int y = (LINES - h) / 2, x = (COLS - w) / 2;
    Box b{y, x, h, w, {}, -1, 0};
    DrawBox(b, "Copying Files", nullptr);
    std::string line = "Copying " + file + " (" + std::to_string(index) + " of " + std::to_string(files_) + ")";
    mvaddnstr(y + 2, x + 2, line.c_str(), w - 4);
    // With 80 columns w is 60 and bar 48, so 50 percent gives 24 of each mark. percent must lie in
    // 0 to 100, as a negative count would become huge in the size_t cast.
    int bar = w - 12;
    int filled = bar * percent / 100;
    std::string gauge = "[" + std::string(size_t(filled), '#') + std::string(size_t(bar - filled), '.') + "] " +
                        std::to_string(percent) + "%";
    mvaddnstr(y + 4, x + 2, gauge.c_str(), w - 4);
    refresh();
  }

  void GaugeEnd() override {}

 private:
  // Height is the text plus two borders, a blank row on either side of the text, and the button
  // row; a field adds two. At 80 by 24, three lines in an edit dialog give h 10, y 7, field_y 13
  // and buttons_y 15.
  Box Layout(const std::string& text, bool edit) const {
    int w = std::max(30, std::min(COLS - 4, 66));
    Box b{};
    b.lines = Wrap(text, size_t(w - 4));
    b.h = int(b.lines.size()) + 5 + (edit ? 2 : 0);
    b.w = w;
    b.y = std::max(1, (LINES - b.h) / 2);
    b.x = std::max(0, (COLS - w) / 2);
    b.field_y = edit ? b.y + 2 + int(b.lines.size()) + 1 : -1;
    b.buttons_y = b.y + b.h - 2;
    return b;
  }

  // Fills each cell, which also wipes boxes drawn before, so dialogs must be drawn afterwards.
  void DrawFrame() {
    attrset(COLOR_PAIR(kBackground));
    for (int y = 0; y < LINES; ++y) mvhline(y, 0, ' ', COLS);
    if (bitmap_ && *bitmap_ == 1) {
      int rows = int(sizeof kPictureLines / sizeof kPictureLines[0]);
      int top = LINES - rows - 1;
      attrset(COLOR_PAIR(kPicture) | A_BOLD);
      if (top > 1)
        for (int i = 0; i < rows; ++i) mvaddnstr(top + i, 2, kPictureLines[i], COLS - 3);
    }
    attrset(COLOR_PAIR(kCaption) | A_REVERSE * !has_colors());
    mvhline(0, 0, ' ', COLS);
    std::string c = caption_ ? *caption_ : "";
    mvaddnstr(0, std::max(0, (COLS - int(c.size())) / 2), c.c_str(), COLS);
  }

  void DrawBox(const Box& b, const std::string& title, const EditState* e) {
    attrset(COLOR_PAIR(kBox));
    for (int y = b.y; y < b.y + b.h; ++y) mvhline(y, b.x, ' ', b.w);
    mvhline(b.y, b.x + 1, ACS_HLINE, b.w - 2);
    mvhline(b.y + b.h - 1, b.x + 1, ACS_HLINE, b.w - 2);
    mvvline(b.y + 1, b.x, ACS_VLINE, b.h - 2);
    mvvline(b.y + 1, b.x + b.w - 1, ACS_VLINE, b.h - 2);
    mvaddch(b.y, b.x, ACS_ULCORNER);
    mvaddch(b.y, b.x + b.w - 1, ACS_URCORNER);
    mvaddch(b.y + b.h - 1, b.x, ACS_LLCORNER);
    mvaddch(b.y + b.h - 1, b.x + b.w - 1, ACS_LRCORNER);
    std::string t = " " + title + " ";
    attron(A_BOLD);
    mvaddnstr(b.y, b.x + std::max(1, (b.w - int(t.size())) / 2), t.c_str(), b.w - 2);
    attroff(A_BOLD);
    for (size_t i = 0; i < b.lines.size(); ++i) mvaddnstr(b.y + 2 + int(i), b.x + 2, b.lines[i].c_str(), b.w - 4);
    if (e && b.field_y >= 0) {
      int fw = b.w - 4;
      // Scrolls the text to keep the caret in view: with fw 62 and caret 70, first is 9 and the
      // caret falls in column 61, the last. DrawDialog repeats this sum to place the cursor, so
      // both must change together.
      size_t first = e->caret >= size_t(fw - 1) ? e->caret - size_t(fw - 1) : 0;
      attrset(COLOR_PAIR(kField) | (e->select_all ? A_REVERSE : 0) | A_UNDERLINE * !has_colors());
      mvhline(b.field_y, b.x + 2, ' ', fw);
      mvaddnstr(b.field_y, b.x + 2, e->text.c_str() + first, fw);
    }
  }

  void DrawButtons(const Box& b, const std::vector<Button>& buttons, int focus) {
    int total = 0;
    // 6 is the "< " and " >" around the label plus the gap of two that follows it.
    for (const Button& bt : buttons) total += int(std::strlen(bt.label)) + 6;
    int x = b.x + std::max(1, (b.w - total) / 2);
    for (size_t i = 0; i < buttons.size(); ++i) {
      bool on = int(i) == focus;
      attrset(on ? (COLOR_PAIR(kFocus) | A_BOLD | A_REVERSE * !has_colors()) : COLOR_PAIR(kBox));
      std::string label = std::string("< ") + buttons[i].label + " >";
      mvaddstr(b.buttons_y, x, label.c_str());
      x += int(label.size()) + 2;
    }
  }

  void DrawDialog(const DialogView& d, const EditState* e, int focus) {
    const DialogText* t = FindDialogText(d.number);
    if (!t) return;
    Box b = Layout(t->text, d.kind == DialogKind::Edit);
    EditState kept{d.edit_text, d.edit_text.size(), false};
    DrawBox(b, t->title, d.kind == DialogKind::Edit ? (e ? e : &kept) : nullptr);
    DrawButtons(b, ButtonsOf(d), focus);
    // The cursor is moved after the box and buttons, since each drawing call moves it too.
    if (e && focus == -1) {
      int fw = b.w - 4;
      size_t first = e->caret >= size_t(fw - 1) ? e->caret - size_t(fw - 1) : 0;
      move(b.field_y, b.x + 2 + int(e->caret - first));
      curs_set(1);
    } else if (focus != -2) {
      curs_set(0);
    }
  }

  // Draws the frame and every dialog of shown, the last one live (with the
  // edit state and focus given; focus -2: none is live).
  void DrawAll(const std::vector<DialogView>& shown, const EditState* e, int focus) {
    DrawFrame();
    // Later dialogs cover earlier ones, and the live one comes last, so its cursor setting stands.
    // -3 matches no button, leaving a dialog without highlight.
    for (size_t i = 0; i < shown.size(); ++i) {
      bool live = i + 1 == shown.size() && focus != -2;
      DrawDialog(shown[i], live ? e : nullptr, live ? focus : -3);
    }
    if (focus == -2) curs_set(0);
    refresh();
  }

  void ShowHelp(const std::vector<DialogView>& shown, uint16_t help) {
    std::vector<DialogView> with_help = shown;
    with_help.push_back({help, DialogKind::Help, 0});
    for (;;) {
      DrawAll(with_help, nullptr, 0);
      int ch = getch();
      if (ch == '\r' || ch == '\n' || ch == KEY_ENTER || ch == 27 || ch == ' ') return;
    }
  }

  static void EditKey(EditState* e, int ch) {
    bool printable = ch >= 32 && ch < 127;
    bool erase = ch == KEY_BACKSPACE || ch == 127 || ch == 8 || ch == KEY_DC;
    // A printable key clears the marked text and goes on to be inserted; an erasing key is
    // finished once the text is gone.
    if (e->select_all && (printable || erase)) {
      e->text.clear();
      e->caret = 0;
      e->select_all = false;
      if (erase) return;
    }
    e->select_all = false;
    // The bounds tested here keep caret within the text. Characters beyond kEditLimit are ignored.
    if (ch == KEY_LEFT && e->caret > 0) --e->caret;
    else if (ch == KEY_RIGHT && e->caret < e->text.size()) ++e->caret;
    else if (ch == KEY_HOME) e->caret = 0;
    else if (ch == KEY_END) e->caret = e->text.size();
    else if ((ch == KEY_BACKSPACE || ch == 127 || ch == 8) && e->caret > 0) e->text.erase(--e->caret, 1);
    else if (ch == KEY_DC && e->caret < e->text.size()) e->text.erase(e->caret, 1);
    else if (printable && e->text.size() < kEditLimit) e->text.insert(e->caret++, 1, char(ch));
  }

  SCREEN* term_;
  const std::string* caption_;
  const uint16_t* bitmap_;
  std::vector<DialogView> shown_;
  size_t files_ = 0;
};

}  // namespace

std::unique_ptr<Screen> NewTerminalScreen(const std::string* caption, const uint16_t* bitmap) {
  // Tested before curses starts, so redirected input or output gets no control sequences and the
  // caller gets null.
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return nullptr;
  // Curses takes its character set from the locale, so this must come before newterm.
  std::setlocale(LC_ALL, "");
  // Unlike initscr, newterm reports failure by null instead of ending the program.
  SCREEN* term = newterm(nullptr, stdout, stdin);
  if (!term) return nullptr;
  set_term(term);
  return std::make_unique<TerminalScreen>(term, caption, bitmap);
}

}  // namespace setupkit

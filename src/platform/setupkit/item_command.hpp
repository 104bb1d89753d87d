// A program item's DOS command line as a desktop entry's command.
//
// The words of the command line are separated by blanks. "notepad.exe" and
// "write.exe" (with or without a DOS path or ".exe") open their file with
// the desktop's viewer: "xdg-open FILE". Any other first word that is a DOS
// path is the program: its host path, where a ".exe", ".com" or ".bat" that
// the host file lacks is dropped (host programs carry no suffix); it runs in
// a terminal, in its own directory. Every later word that is a DOS path
// becomes its host path; other words stay as they are.
#pragma once

#include <string>
#include <vector>

namespace setupkit {

struct ItemCommand {
  std::vector<std::string> argv;
  bool terminal = false;
  std::string directory;  // host working directory, empty for none
};

// False when a DOS path in the command line is on no drive.
bool TranslateItemCommand(const std::string& dos_command, ItemCommand* out);

// The desktop entry "Exec=" value of argv: quoted and escaped as desktop
// entries require (quoting, "%%", string escapes).
std::string DesktopExec(const std::vector<std::string>& argv);

// A desktop entry string value: backslash, line feed, tab and return escaped.
std::string DesktopString(const std::string& text);

}  // namespace setupkit

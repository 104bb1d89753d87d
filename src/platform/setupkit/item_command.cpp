// Program items' command lines on the host (see item_command.hpp).
#include "platform/setupkit/item_command.hpp"

#include <strings.h>
#include <sys/stat.h>

#include <cstring>

#include "platform/setupkit/drive_map.hpp"

namespace setupkit {
namespace {

// Turns a DOS command line into host words, and host words into desktop entry text.
// TranslateItemCommand splits at blanks, recognises viewers through BaseName and IsViewer, and
// sends DOS paths through HostPath; DesktopExec quotes the words and hands the result to
// DesktopString. BaseName cuts at a colon too, so "C:write.exe" gives "write.exe".
std::string BaseName(const std::string& w) {
  size_t cut = w.find_last_of("\\/:");
  return cut == std::string::npos ? w : w.substr(cut + 1);
}

bool IsViewer(const std::string& word) {
  std::string b = BaseName(word);
  return strcasecmp(b.c_str(), "notepad.exe") == 0 || strcasecmp(b.c_str(), "notepad") == 0 ||
         strcasecmp(b.c_str(), "write.exe") == 0 || strcasecmp(b.c_str(), "write") == 0;
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::string HostProgram(const std::string& host) {
  // The name as given wins if it exists. Otherwise "/x/run.exe" becomes "/x/run", but only when
  // that file is there.
  if (Exists(host) || host.size() < 4) return host;
  std::string suffix = host.substr(host.size() - 4);
  for (const char* s : {".exe", ".com", ".bat"}) {
    std::string bare = host.substr(0, host.size() - 4);
    if (strcasecmp(suffix.c_str(), s) == 0 && Exists(bare)) return bare;
  }
  return host;
}

}  // namespace

bool TranslateItemCommand(const std::string& dos_command, ItemCommand* out) {
  std::vector<std::string> words;
  size_t pos = 0;
  while ((pos = dos_command.find_first_not_of(" \t", pos)) != std::string::npos) {
    size_t end = dos_command.find_first_of(" \t", pos);
    // For the last word end is npos: substr then stops at the end of the string, and the next
    // search ends the loop.
    words.push_back(dos_command.substr(pos, end - pos));
    pos = end;
  }
  if (words.empty()) return false;
  *out = ItemCommand{};
  size_t first_arg = 1;
  if (IsViewer(words[0])) {
    out->argv.push_back("xdg-open");
  } else if (IsDosPath(words[0])) {
    std::string host;
    if (!HostPath(words[0], &host)) return false;
    host = HostProgram(host);
    out->argv.push_back(host);
    out->terminal = true;
    size_t slash = host.rfind('/');
    // A program directly under the root keeps "/"; "/opt/x/run" gives "/opt/x".
    out->directory = host.substr(0, slash == 0 || slash == std::string::npos ? 1 : slash);
  } else {
    // Any other first word is copied by the loop below like an argument.
    first_arg = 0;
  }
  for (size_t i = first_arg; i < words.size(); ++i) {
    std::string host = words[i];
    // A failure here can leave out partly filled, so its content counts only when the result is
    // true.
    if (IsDosPath(words[i]) && !HostPath(words[i], &host)) return false;
    out->argv.push_back(host);
  }
  return true;
}

std::string DesktopExec(const std::vector<std::string>& argv) {
  std::string exec;
  for (const std::string& a : argv) {
    if (!exec.empty()) exec += ' ';
    bool quote = a.empty() || a.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string::npos;
    std::string word = quote ? "\"" : "";
    for (char c : a) {
      // DesktopString later doubles this backslash, so a$b ends up as "a\\$b" within its quotes.
      if (quote && std::strchr("\"`$\\", c)) word += '\\';
      word += c;
    }
    if (quote) word += '"';
    // A single "%" starts a field code in an Exec value, so "50%" must be written "50%%".
    for (char c : word) {
      if (c == '%') exec += "%%";
      else exec += c;
    }
  }
  return DesktopString(exec);
}

std::string DesktopString(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace setupkit

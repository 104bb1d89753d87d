// The command line as one text and back (see command_line.hpp).
#include "platform/setupkit/command_line.hpp"

#include "platform/setupkit/setupkit.hpp"

namespace setupkit {

// Splits a command line into words and joins program arguments into such a line, quoting so that
// splitting gives the same arguments back.
std::vector<std::string> SplitCommandLine(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false, quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    // Before any other character a backslash is kept, so C:\DOS passes unchanged.
    if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
      word += line[++i];
      in_word = true;
    } else if (c == '"') {
      quoted = !quoted;
      // Makes "" count as an empty word.
      in_word = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

std::string JoinCommandLine(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (!line.empty()) line += ' ';
    // A backslash also forces quoting: C:\A is written as "C:\\A", which splits back to C:\A.
    if (!a.empty() && a.find_first_of(" \t\"\\") == std::string::npos) {
      line += a;
      continue;
    }
    line += '"';
    for (char c : a) {
      if (c == '"' || c == '\\') line += '\\';
      line += c;
    }
    line += '"';
  }
  return line;
}

}  // namespace setupkit

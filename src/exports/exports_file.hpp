// Reading the text file `exports` line by line: a line ends at a line feed (a
// carriage return before it is dropped) and is handed out whole, however
// long, so a line number is always the file's own. The one place that reads
// the file.
#pragma once

#include <fstream>
#include <string>

class ExportsFile {
 public:
  // False when the file cannot be opened for reading.
  bool open(const char* name);
  // The next line, without its line end; null at the end of the file. The
  // text stays valid until the next call.
  const char* next_line();
  // The length of the last line handed out (a NUL byte in it makes it
  // longer than its C text).
  size_t length() const { return line_.size(); }

 private:
  std::ifstream in_;
  std::string line_;
};

// Reading the text file `exports` in parts of at most 199 characters: a line
// ends at a line feed (a carriage return before it is dropped), and a longer
// line is handed out as several parts, each counted as a line of its own.
// The one place that reads the file.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

constexpr uint16_t EXPORTS_PART_MAX = 199;

class ExportsFile {
 public:
  // False when the file cannot be opened for reading.
  bool open(const char* name);
  // The next part into part (NUL-terminated); false at the end of the file.
  bool next_part(char (&part)[EXPORTS_PART_MAX + 1]);

 private:
  std::ifstream in_;
  std::string line_;
  size_t taken_ = 0;
  bool pending_ = false;  // parts of line_ remain to be handed out
};

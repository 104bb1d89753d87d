// Splitting a command line into its words: blanks separate words, double
// quotes group blanks into a word, a backslash before a quote makes it plain.
#pragma once

#include <string>
#include <vector>

namespace setupkit {
std::vector<std::string> SplitCommandLine(const std::string& line);
}  // namespace setupkit

// Small host file helpers the toolkit's parts share.
#pragma once

#include <string>

namespace setupkit {

// Makes every missing directory of path after its first `keep` characters
// (which must name an existing directory). True when path is a directory.
bool MakeHostDirectories(const std::string& path, size_t keep);

// Writes text to path through a temporary file renamed over it, so a reader
// sees the old or the new file whole.
bool WriteFileWhole(const std::string& path, const std::string& text);

// The whole file; false when it cannot be read.
bool ReadFileWhole(const std::string& path, std::string* text);

// A line of a text file without the spaces, tabs and carriage returns (of a
// DOS line end) at either end.
std::string Trim(const std::string& line);

}  // namespace setupkit

// Lines of the exports file. The file closes with the object.
#include "exports/exports_file.hpp"

bool ExportsFile::open(const char* name) {
  in_.open(name, std::ios::in | std::ios::binary);
  return in_.is_open();
}

const char* ExportsFile::next_line() {
  if (!std::getline(in_, line_)) return nullptr;
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();
  return line_.c_str();
}

// Line parts of the exports file. The file closes with the object.
#include "exports/exports_file.hpp"

#include <cstring>

bool ExportsFile::open(const char* name) {
  in_.open(name, std::ios::in | std::ios::binary);
  return in_.is_open();
}

bool ExportsFile::next_part(char (&part)[EXPORTS_PART_MAX + 1]) {
  if (!pending_) {
    if (!std::getline(in_, line_)) return false;
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    taken_ = 0;
    pending_ = true;
  }
  size_t length = line_.size() - taken_;
  if (length > EXPORTS_PART_MAX) length = EXPORTS_PART_MAX;
  std::memcpy(part, line_.data() + taken_, length);
  part[length] = '\0';
  taken_ += length;
  pending_ = taken_ < line_.size();
  return true;
}

// The DOS path of a directory and a name, owned for one operation.
#pragma once

#include <cstdint>

#include "inode/inode_tree.hpp"

// FN2FP of dir_inode, then a backslash and name when name is given (or,
// with trailing_separator, a backslash alone), composed in the object's own
// buffer: one operation's path costs no allocation. text is null when FN2FP
// fails or the path does not fit.
struct dos_path {
  dos_path(uint32_t dir_inode, const char* name, bool trailing_separator = false);
  dos_path(const dos_path&) = delete;
  dos_path& operator=(const dos_path&) = delete;

  char* text = nullptr;

 private:
  // The directory's path, a separator, a name as long as a handle's, the end.
  char buffer_[FN2FP_BUFFER + 1 + 1024 + 1];
};

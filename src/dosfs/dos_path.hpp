// The DOS path of a directory and a name, owned for one operation.
#pragma once

#include <cstdint>

// FN2FP of dir_inode, then a backslash and name when name is given (or,
// with trailing_separator, a backslash alone). The text is released when
// the object goes out of scope, on every way out of the operation. text is
// null when FN2FP or the allocation fails.
struct dos_path {
  dos_path(uint32_t dir_inode, const char* name, bool trailing_separator = false);
  ~dos_path();
  dos_path(const dos_path&) = delete;
  dos_path& operator=(const dos_path&) = delete;

  char* text = nullptr;
};

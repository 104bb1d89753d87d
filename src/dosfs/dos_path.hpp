// The DOS path of a directory and a name, owned for one operation.
#pragma once

#include <cstdint>

#include "dosfs/dosfs.hpp"

// FN2FP of the object's directory, then a backslash and its name when it has
// one (or, with trailing_separator, a backslash alone). The text is released
// when the path goes out of scope, on every way out of the operation. text
// is null when the object has no directory, or FN2FP or the allocation
// fails.
struct dos_path {
  explicit dos_path(const dos_object& object, bool trailing_separator = false);
  ~dos_path();
  dos_path(const dos_path&) = delete;
  dos_path& operator=(const dos_path&) = delete;

  char* text = nullptr;
};

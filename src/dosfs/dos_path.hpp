// The DOS path of a directory and a name, composed for one operation.
#pragma once

#include <cstdint>

#include "dosfs/dosfs.hpp"

// FN2FP of the object's directory, then a backslash and its name when it has
// one (or, with trailing_separator, a backslash alone), composed in the
// path's own buffer: one operation's path costs no allocation. text is null
// when the object has no directory, FN2FP fails or the path does not fit.
struct dos_path {
  explicit dos_path(const dos_object& object, bool trailing_separator = false);
  dos_path(const dos_path&) = delete;
  dos_path& operator=(const dos_path&) = delete;

  char* text = nullptr;

 private:
  // The directory's path, a separator, a name as long as a handle's, the end.
  char buffer_[FN2FP_BUFFER + 1 + 1024 + 1];
};

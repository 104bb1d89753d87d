// Composing DOS paths from the inode tree.
#include "dosfs/dos_path.hpp"

#include <cstring>

#include "common/memory.hpp"
#include "inode/inode_tree.hpp"

dos_path::dos_path(const dos_object& object, bool trailing_separator) {
  if (object.dir == nullptr) return;
  const char* name = object.name;
  char* dir = FN2FP(object.dir->inode);
  if (dir == nullptr) return;
  size_t dir_length = std::strlen(dir);
  size_t name_length = (name != nullptr) ? std::strlen(name) : 0;
  // The trailing separator makes a drive's top directory its root ("c:\");
  // below it a directory is named without one, as DOS wants.
  bool separator = name != nullptr || (trailing_separator && dir_length == 2);
  size_t total = dir_length + (separator ? 1 : 0) + name_length + 1;
  if (total <= 0xFFFF) text = static_cast<char*>(local_alloc(static_cast<uint16_t>(total)));
  if (text != nullptr) {
    std::memcpy(text, dir, dir_length);
    if (separator) text[dir_length] = '\\';
    if (name_length > 0) std::memcpy(text + dir_length + 1, name, name_length);
  }
  local_free(dir);
}

dos_path::~dos_path() {
  if (text != nullptr) local_free(text);
}

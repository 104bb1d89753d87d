// Composing DOS paths from the inode tree.
#include "dosfs/dos_path.hpp"

#include <cstring>

#include "inode/inode_tree.hpp"

dos_path::dos_path(const dos_object& object, bool trailing_separator) {
  if (object.dir == nullptr || !FN2FP_into(object.dir->inode, buffer_, FN2FP_BUFFER)) return;
  const char* name = object.name;
  size_t dir_length = std::strlen(buffer_);
  size_t name_length = (name != nullptr) ? std::strlen(name) : 0;
  // The trailing separator makes a drive's top directory its root ("c:\");
  // below it a directory is named without one, as DOS wants.
  bool separator = name != nullptr || (trailing_separator && dir_length == 2);
  if (dir_length + (separator ? 1 : 0) + name_length + 1 > sizeof buffer_) return;
  if (separator) buffer_[dir_length] = '\\';
  if (name_length > 0) std::memcpy(buffer_ + dir_length + 1, name, name_length);
  buffer_[dir_length + (separator ? 1 : 0) + name_length] = '\0';
  text = buffer_;
}

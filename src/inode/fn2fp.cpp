// FN2FP: the DOS path of a directory node, rebuilt from its ancestors. The
// drive node's name is the drive letter, so a drive gives "c:" and a
// directory below it "c:\USERS\JOE". A path deeper than 40 levels or longer
// than the 1024-byte buffer gives no text rather than a cut one.
#include <cstring>

#include "common/memory.hpp"
#include "common/trace.hpp"
#include "inode/inode_tree.hpp"

namespace {
constexpr uint16_t kMaxLevels = 40;
}  // namespace

bool FN2FP_into(uint32_t inode, char* text, uint16_t size) {
  inode_node* node = node_of(inode);
  if (node == nullptr || inode == 0 || size == 0) return false;

  inode_node* levels[kMaxLevels];
  uint16_t count = 0;
  while (node != nullptr && node->inode != 0) {
    if (count == kMaxLevels) return false;
    levels[count++] = node;
    node = node_of(node->parent);
  }
  if (node == nullptr) return false;

  size_t used = 0;
  for (uint16_t i = count; i > 0; --i) {
    const char* name = levels[i - 1]->name;
    size_t length = std::strlen(name);
    // The drive name is followed by ":", every lower name preceded by "\".
    if (used + length + 1 >= size) return false;
    if (i != count) text[used++] = '\\';
    std::memcpy(text + used, name, length);
    used += length;
    if (i == count) text[used++] = ':';
  }
  text[used] = '\0';
  return true;
}

char* FN2FP(uint32_t inode) {
  inode_node* node = node_of(inode);
  if (node == nullptr || inode == 0) return nullptr;
  auto* text = static_cast<char*>(local_alloc(FN2FP_BUFFER));
  if (text == nullptr) {
    trace_printf("FN2FP -> no memory");
    return nullptr;
  }
  if (!FN2FP_into(inode, text, FN2FP_BUFFER)) {
    local_free(text);
    return nullptr;
  }
  return text;
}

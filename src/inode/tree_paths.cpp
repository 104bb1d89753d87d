// Walking and changing the tree by "\"-separated paths: making the nodes of a
// path, finding a node from a directory, removing a directory with everything
// below it, and entering an exported directory at start-up.
#include <cstring>

#include "common/memory.hpp"
#include "inode/tree_nodes.hpp"

namespace {

constexpr uint16_t kComponentMax = 1023;

// Copies the component at *pos into out (at most 1023 characters and a NUL)
// after skipping any "\" in front of it, and moves *pos past it and its "\".
// out is empty when the path is used up.
void next_component(const char** pos, char (&out)[kComponentMax + 1]) {
  const char* p = *pos;
  while (*p == '\\') ++p;
  uint16_t length = 0;
  while (*p != '\0' && *p != '\\' && length < kComponentMax) out[length++] = *p++;
  out[length] = '\0';
  if (*p == '\\') ++p;
  *pos = p;
}

inode_node* child_named(inode_node* dir, const char* name) {
  for (inode_node* child = first_child_of(dir); child != nullptr; child = child->next_sibling) {
    if (std::strcmp(child->name, name) == 0) return child;
  }
  return nullptr;
}

// Frees node and every node below it. Works leaf by leaf, always taking the
// first child, so deep trees need no recursion.
void free_subtree(inode_node* top) {
  inode_node* node = top;
  for (;;) {
    inode_node* child = first_child_of(node);
    if (child != nullptr) {
      node = child;
      continue;
    }
    if (node == top) break;
    inode_node* parent = node_of(node->parent);
    parent->first_child = node->next_sibling != nullptr ? static_cast<uint16_t>(node->next_sibling->inode) : 0;
    node_destroy(node);
    node = parent;
  }
  node_destroy(top);
}

void unlink_from_parent(inode_node* node) {
  inode_node* parent = node_of(node->parent);
  if (parent == nullptr) return;
  if (parent->first_child == node->inode) {
    parent->first_child = node->next_sibling != nullptr ? static_cast<uint16_t>(node->next_sibling->inode) : 0;
    return;
  }
  for (inode_node* older = first_child_of(parent); older != nullptr; older = older->next_sibling) {
    if (older->next_sibling == node) {
      older->next_sibling = node->next_sibling;
      return;
    }
  }
}

}  // namespace

inode_node* node_add_child(const char* name, inode_node* dir) {
  if (std::strcmp(name, ".") == 0) return dir;
  if (std::strcmp(name, "..") == 0) return node_of(dir->parent);
  inode_node* node = node_create(name, dir);
  if (node == nullptr) return nullptr;
  node->next_sibling = first_child_of(dir);
  dir->first_child = static_cast<uint16_t>(node->inode);
  return node;
}

uint32_t add_path(const char* path, inode_node* start) {
  if (start == nullptr) return 0;
  inode_node* node = start;
  char component[kComponentMax + 1];
  const char* pos = path;
  while (*pos != '\0') {
    next_component(&pos, component);
    if (component[0] == '\0') continue;
    node = node_add_child(component, node);
    if (node == nullptr) return 0;
  }
  return node->inode;
}

// "." and ".." are taken before the test for children, so that they also
// work from a directory without subdirectories.
inode_node* find_path(const char* path, uint32_t dir_inode) {
  if (dir_inode == 0) return nullptr;
  inode_node* node = node_of(dir_inode);
  char component[kComponentMax + 1];
  const char* pos = path;
  while (node != nullptr) {
    next_component(&pos, component);
    if (component[0] == '\0') return node;
    if (std::strcmp(component, ".") == 0) continue;
    if (std::strcmp(component, "..") == 0) {
      node = node_of(node->parent);
      continue;
    }
    node = child_named(node, component);
  }
  return nullptr;
}

void remove_path(const char* name, uint32_t dir_inode) {
  inode_node* node = find_path(name, dir_inode);
  // The virtual root holds the whole tree; it is never removed.
  if (node == nullptr || node->inode == 0) return;
  record_dropped(node->inode);
  node_release(node);
}

void node_release(inode_node* node) {
  unlink_from_parent(node);
  free_subtree(node);
}

void node_move(inode_node* node, inode_node* parent) {
  unlink_from_parent(node);
  node->parent = static_cast<uint16_t>(parent->inode);
  node->next_sibling = first_child_of(parent);
  parent->first_child = static_cast<uint16_t>(node->inode);
  share_moved(node);
}

uint32_t add_export_root(int16_t drive, const char* path, directory_identity_at identity_at) {
  inode_node* root = node_of(0);
  if (root == nullptr || drive < 1 || drive > 26) return 0;
  size_t length = std::strlen(path);
  if (length > 0xFFFF - 3) return 0;
  auto* text = static_cast<char*>(local_alloc(static_cast<uint16_t>(length + 3)));
  if (text == nullptr) return 0;
  text[0] = static_cast<char>('a' + drive - 1);
  text[1] = '\\';
  std::memcpy(text + 2, path, length + 1);
  // The DOS path of the names walked so far ("c:\PUB"), for identity_at.
  auto* walked = static_cast<char*>(local_alloc(static_cast<uint16_t>(length + 3)));
  if (walked == nullptr) {
    local_free(text);
    return 0;
  }
  walked[0] = text[0];
  walked[1] = ':';
  walked[2] = '\0';
  size_t walked_length = 2;

  root->drive = static_cast<uint8_t>(drive);
  uint32_t number = 0;
  inode_node* node = root;
  char component[kComponentMax + 1];
  const char* pos = text;
  while (*pos != '\0' && node != nullptr) {
    next_component(&pos, component);
    if (component[0] == '\0') continue;
    object_identity seen{};
    bool known = false;
    if (node != root) {
      size_t n = std::strlen(component);
      walked[walked_length++] = '\\';
      std::memcpy(walked + walked_length, component, n + 1);
      walked_length += n;
      known = identity_at != nullptr && identity_at(walked, &seen);
    }
    number = entry_number(&node->names, component, node, NFS_MODE_DIRECTORY, known ? &seen : nullptr);
    node = number == 0 ? nullptr : node_of(number);
    if (node == nullptr) number = 0;
  }
  root->drive = 0;
  mark_export_root(node_of(number));
  local_free(walked);
  local_free(text);
  return number;
}

// Making and freeing single nodes of the inode tree, shared by the files of
// the tree. Internal to the inode tree.
#pragma once

#include <cstdint>

#include "inode/inode_tree.hpp"

// A new node named name under parent (null for the virtual root), in the
// next free slot; null when the pool, the table or name storage is
// exhausted. The node is not linked into the parent's child list.
inode_node* node_create(const char* name, inode_node* parent);
// Empties the node's slot, releases its name and entry list and returns it to
// the pool. Links to it must already be gone.
void node_destroy(inode_node* node);
// "." gives dir, ".." its parent; any other name a new child put at the head
// of dir's child list. Null when the node cannot be made.
inode_node* node_add_child(const char* name, inode_node* dir);
// The next file number (16001 first).
uint32_t new_file_number();
// The inode after n in numbering order: 7999 is followed by 1, never by 0.
uint16_t next_slot(uint16_t n);
// The newest child of node, null when it has none (first_child 0 means no
// child, not the virtual root).
inline inode_node* first_child_of(const inode_node* node) {
  return node->first_child == 0 ? nullptr : node_of(node->first_child);
}

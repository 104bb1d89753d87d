// The pool the inode tree takes its nodes from: blocks of up to 800 nodes in
// global memory, with a free list whose most recently freed node is handed
// out first. Internal to the inode tree.
#pragma once

#include <cstdint>

#include "inode/inode_tree.hpp"

constexpr uint16_t NODE_BLOCK_SIZE = 800;

// A zero-filled node, or null when not even a block of one node can be had.
inode_node* pool_take();
// Puts a node back on the free list.
void pool_give(inode_node* node);
// Releases every block (the nodes in them are gone).
void pool_release_all();
// Nodes on the free list.
uint32_t pool_free_count();

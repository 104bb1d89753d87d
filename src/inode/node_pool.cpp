// Node pool of the inode tree. When the free list is empty a block of 800
// nodes is taken; if global memory cannot give that many, half as many is
// tried, and so on down to one node. Free nodes are chained through
// next_sibling. Each block starts with a link to the previously taken block
// so that all of them can be released at exit.
#include "inode/node_pool.hpp"

#include <cstring>

#include "common/memory.hpp"

namespace {

struct node_block {
  node_block* next;
  uint16_t count;
  // count nodes follow (aligned by the node type)
};

constexpr uint32_t kNodesOffset =
    (sizeof(node_block) + alignof(inode_node) - 1) / alignof(inode_node) * alignof(inode_node);

node_block* blocks = nullptr;
inode_node* free_list = nullptr;
uint32_t free_count = 0;

bool take_block() {
  for (uint16_t count = NODE_BLOCK_SIZE; count >= 1; count /= 2) {
    uint32_t bytes = kNodesOffset + uint32_t{count} * sizeof(inode_node);
    auto* block = static_cast<node_block*>(global_alloc(static_cast<uint16_t>(bytes)));
    if (block == nullptr) continue;
    block->next = blocks;
    block->count = count;
    blocks = block;
    auto* nodes = reinterpret_cast<inode_node*>(reinterpret_cast<char*>(block) + kNodesOffset);
    for (uint16_t i = count; i > 0; --i) pool_give(&nodes[i - 1]);
    return true;
  }
  return false;
}

}  // namespace

static_assert(kNodesOffset + NODE_BLOCK_SIZE * sizeof(inode_node) <= 0xFFFF,
              "a node block must fit one global block");

inode_node* pool_take() {
  if (free_list == nullptr && !take_block()) return nullptr;
  inode_node* node = free_list;
  free_list = node->next_sibling;
  --free_count;
  std::memset(node, 0, sizeof(*node));
  return node;
}

void pool_give(inode_node* node) {
  std::memset(node, 0, sizeof(*node));
  node->next_sibling = free_list;
  free_list = node;
  ++free_count;
}

void pool_release_all() {
  while (blocks != nullptr) {
    node_block* next = blocks->next;
    global_free(blocks);
    blocks = next;
  }
  free_list = nullptr;
  free_count = 0;
}

uint32_t pool_free_count() { return free_count; }

// Shares of the directory table among the exports. Every node below an
// export's root belongs to the nearest root above it; the roots and the
// nodes on the way to them are the tree's frame and belong to none. Each
// root is owed an equal share of the slots the frame leaves, and a root past
// its share takes a free slot only while as many stay free as the other
// roots are still owed. So the clients of one export, however many
// directories they make or list, leave every other export its share.
#include "inode/tree_nodes.hpp"

namespace {

constexpr uint8_t kRoot = 1;    // an export's root
constexpr uint8_t kFrame = 2;   // a root or a node on the way to one

struct table_shares {
  bool active = false;   // counted from shares_begin on
  uint8_t flags[INODE_TABLE_SIZE] = {};
  uint16_t owner[INODE_TABLE_SIZE] = {};  // the root a node belongs to, 0 for none
  uint16_t held[INODE_TABLE_SIZE] = {};   // by root: the nodes it holds
  uint16_t share = 0;    // slots each root is owed
  uint32_t owed = 0;     // what the roots below their share are still owed
  uint32_t free = 0;     // empty slots
};
table_shares shares;

// The root a new node under parent belongs to; 0 for none.
uint16_t owner_below(const inode_node* parent) {
  if (parent == nullptr) return 0;
  return (shares.flags[parent->inode] & kRoot) ? static_cast<uint16_t>(parent->inode) : shares.owner[parent->inode];
}

// The nearest root at or above node (walked, for start-up and moves).
uint16_t nearest_root(const inode_node* node) {
  for (uint16_t depth = 0; node != nullptr && node->inode != 0 && depth < INODE_TABLE_SIZE; ++depth) {
    if (shares.flags[node->inode] & kRoot) return static_cast<uint16_t>(node->inode);
    node = node_of(node->parent);
  }
  return 0;
}

void hold(uint16_t slot, uint16_t root) {
  shares.owner[slot] = root;
  if (root == 0) return;
  if (shares.held[root] < shares.share) --shares.owed;
  ++shares.held[root];
}

void let_go(uint16_t slot) {
  uint16_t root = shares.owner[slot];
  shares.owner[slot] = 0;
  if (root == 0 || shares.held[root] == 0) return;
  --shares.held[root];
  if (shares.held[root] < shares.share) ++shares.owed;
}

}  // namespace

void mark_export_root(const inode_node* root) {
  if (root == nullptr || root->inode == 0) return;
  shares.flags[root->inode] |= kRoot;
  for (const inode_node* n = root; n != nullptr && n->inode != 0; n = node_of(n->parent)) {
    shares.flags[n->inode] |= kFrame;
  }
}

bool in_frame(const inode_node* node) { return node != nullptr && (shares.flags[node->inode] & kFrame) != 0; }

void shares_begin() {
  uint32_t roots = 0;
  uint32_t counted = 0;
  shares.free = 0;
  for (uint16_t slot = 1; slot < INODE_TABLE_SIZE; ++slot) {
    shares.held[slot] = 0;
    shares.owner[slot] = 0;
    if (shares.flags[slot] & kRoot) ++roots;
  }
  for (uint16_t slot = 1; slot < INODE_TABLE_SIZE; ++slot) {
    const inode_node* node = node_of(slot);
    if (node == nullptr) {
      ++shares.free;
      continue;
    }
    if (shares.flags[slot] & kFrame) continue;
    uint16_t root = nearest_root(node);
    shares.owner[slot] = root;
    if (root != 0) {
      ++shares.held[root];
      ++counted;
    }
  }
  shares.share = roots == 0 ? 0 : static_cast<uint16_t>((shares.free + counted) / roots);
  shares.owed = 0;
  for (uint16_t slot = 1; slot < INODE_TABLE_SIZE; ++slot) {
    if ((shares.flags[slot] & kRoot) && shares.held[slot] < shares.share) shares.owed += shares.share - shares.held[slot];
  }
  shares.active = true;
}

void shares_reset() { shares = table_shares{}; }

bool share_has_room(const inode_node* parent) {
  if (!shares.active) return true;
  if (shares.free == 0) return false;
  uint16_t root = owner_below(parent);
  if (root == 0 || shares.held[root] < shares.share) return true;
  return shares.free > shares.owed;
}

void share_take(const inode_node* node) {
  if (!shares.active || node == nullptr) return;
  if (shares.free > 0) --shares.free;
  hold(static_cast<uint16_t>(node->inode), owner_below(node_of(node->parent)));
}

void share_give(const inode_node* node) {
  if (node == nullptr || node->inode == 0) return;
  uint16_t slot = static_cast<uint16_t>(node->inode);
  if (shares.active) {
    let_go(slot);
    ++shares.free;
  }
  shares.flags[slot] = 0;
}

void share_moved(const inode_node* top) {
  if (!shares.active || top == nullptr || (shares.flags[top->inode] & kFrame)) return;
  // The moved node and everything below it now belong to the root above
  // their new place; a root among them keeps what lies below it.
  const inode_node* node = top;
  for (;;) {
    uint16_t slot = static_cast<uint16_t>(node->inode);
    if (!(shares.flags[slot] & kFrame)) {
      let_go(slot);
      hold(slot, owner_below(node_of(node->parent)));
    }
    const inode_node* child = (shares.flags[slot] & kRoot) ? nullptr : first_child_of(node);
    if (child != nullptr) {
      node = child;
      continue;
    }
    while (node != top && node->next_sibling == nullptr) node = node_of(node->parent);
    if (node == top) return;
    node = node->next_sibling;
  }
}

uint16_t share_held(const inode_node* root) { return root == nullptr ? 0 : shares.held[root->inode]; }
uint16_t share_of_each() { return shares.share; }

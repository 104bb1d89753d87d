// The inode table and the numbering of nodes. Slot n of inode_table holds
// the node whose inode is n; the virtual root takes slot 0 and no later node
// ever does. Numbers are tried in rising order from next_inode, wrapping from
// 7999 to 1 and skipping slots still in use, so a freed number comes back
// only once the cursor has gone round to it.
#include <cstring>

#include "common/memory.hpp"
#include "common/trace.hpp"
#include "inode/node_pool.hpp"
#include "inode/tree_nodes.hpp"
#include "inode/tree_state.hpp"

inode_node** inode_table = nullptr;
// Beside the table, slot by slot: the identity of each node's host directory.
object_identity* node_identities = nullptr;
uint16_t next_inode = 0;
uint32_t file_number_counter = FIRST_FILE_NUMBER - 1;

uint16_t next_slot(uint16_t n) {
  uint16_t next = static_cast<uint16_t>(n + 1);
  return next >= INODE_TABLE_SIZE ? 1 : next;
}

uint32_t new_file_number() { return ++file_number_counter; }

namespace {

// The slot for a new node, advancing next_inode; INODE_TABLE_SIZE when every
// slot is in use.
uint16_t choose_slot() {
  uint16_t tried = next_inode;
  next_inode = next_slot(next_inode);
  if (inode_table[tried] == nullptr) return tried;
  uint16_t slot = next_inode;
  while (slot != tried && inode_table[slot] != nullptr) slot = next_slot(slot);
  next_inode = next_slot(slot);
  return inode_table[slot] == nullptr ? slot : INODE_TABLE_SIZE;
}

// A global copy of text; null (with the message) when there is no room.
char* store_name(const char* text) {
  size_t length = std::strlen(text);
  char* copy = length < 0xFFFF ? static_cast<char*>(global_alloc(static_cast<uint16_t>(length + 1))) : nullptr;
  if (copy == nullptr) {
    trace_printf("Fatal error: Global Alloc failed");
    return nullptr;
  }
  std::memcpy(copy, text, length);
  return copy;
}

}  // namespace

inode_node* node_create(const char* name, inode_node* parent) {
  if (!share_has_room(parent)) return nullptr;
  inode_node* node = pool_take();
  if (node == nullptr) return nullptr;
  uint16_t slot = choose_slot();
  pool_give(node);
  if (slot == INODE_TABLE_SIZE) return nullptr;
  return node_create_at(slot, name, parent);
}

inode_node* node_create_at(uint16_t slot, const char* name, inode_node* parent) {
  if (slot >= INODE_TABLE_SIZE || inode_table[slot] != nullptr) return nullptr;
  inode_node* node = pool_take();
  if (node == nullptr) return nullptr;
  node->inode = slot;
  if (parent != nullptr) {
    node->parent = static_cast<uint16_t>(parent->inode);
    node->drive = parent->drive;
  }
  node->name = store_name(name);
  if (node->name == nullptr) {
    pool_give(node);
    return nullptr;
  }
  if (!entry_list_init(&node->names)) {
    trace_printf("Fatal error: Global Alloc failed");
    global_free(node->name);
    pool_give(node);
    return nullptr;
  }
  inode_table[slot] = node;
  share_take(node);
  return node;
}

bool node_rename(inode_node* node, const char* name) {
  // A name no longer than the old one takes the old one's place.
  if (std::strlen(name) <= std::strlen(node->name)) {
    std::strcpy(node->name, name);
    return true;
  }
  char* copy = store_name(name);
  if (copy == nullptr) return false;
  global_free(node->name);
  node->name = copy;
  return true;
}

void node_destroy(inode_node* node) {
  share_give(node);
  forget_move(node->inode);
  if (node_identities != nullptr) node_identities[node->inode] = {};
  inode_table[node->inode] = nullptr;
  global_free(node->name);
  entry_list_release(&node->names);
  pool_give(node);
}

int16_t tree_init() {
  inode_table = static_cast<inode_node**>(global_alloc(INODE_TABLE_SIZE * sizeof(inode_node*)));
  if (inode_table == nullptr) return 1;
  next_inode = 0;
  file_number_counter = FIRST_FILE_NUMBER - 1;
  // The identities beside the table are taken after the first node, so
  // that the pool's first block is the second allocation of a start.
  if (node_create("/", nullptr) == nullptr ||
      (node_identities = static_cast<object_identity*>(
           huge_alloc(INODE_TABLE_SIZE * sizeof(object_identity)))) == nullptr) {
    global_free(inode_table);
    inode_table = nullptr;
    pool_release_all();
    return 1;
  }
  return 0;
}

void tree_free() {
  if (inode_table == nullptr) return;
  for (uint16_t slot = 0; slot < INODE_TABLE_SIZE; ++slot) {
    inode_node* node = inode_table[slot];
    if (node == nullptr) continue;
    global_free(node->name);
    entry_list_release(&node->names);
  }
  pool_release_all();
  moves_release();
  shares_reset();
  tree_state_end();
  global_free(inode_table);
  inode_table = nullptr;
  huge_free(node_identities);
  node_identities = nullptr;
}

const object_identity& node_identity(const inode_node* node) { return node_identities[node->inode]; }

void set_node_identity(const inode_node* node, const object_identity& identity) {
  node_identities[node->inode] = identity;
}

void note_identity(inode_node* node, const object_identity& identity) {
  if (node == nullptr || node->inode == 0 || !identity_known(identity)) return;
  const object_identity& known = node_identities[node->inode];
  bool fuller = same_object(known, identity) && known.birth == 0 && identity.birth != 0;
  if (identity_known(known) && same_object(known, identity) && !fuller) return;
  node_identities[node->inode] = identity;
  record_directory(node, false);
}

inode_node* node_of(uint32_t inode) {
  if (inode >= INODE_TABLE_SIZE || inode_table == nullptr) return nullptr;
  return inode_table[inode];
}

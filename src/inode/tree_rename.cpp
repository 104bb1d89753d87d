// The server's own renames and removals, carried into the tree. A renamed
// object keeps its number: a file's entry takes the new name (in the target
// directory's list when it moves), a directory's node takes the new name and
// goes under the target's node with everything below it. So the handles a
// client holds for the object, or for anything below it, keep naming it.
#include "common/trace.hpp"
#include "inode/tree_nodes.hpp"

namespace {

constexpr char kForgotten = 0x01;

// The node an entry of dir names when it is a subdirectory with its node.
inode_node* child_node(const inode_node* dir, uint32_t number) {
  if (number == 0 || number >= INODE_TABLE_SIZE) return nullptr;
  inode_node* node = node_of(number);
  return node != nullptr && node->parent == dir->inode ? node : nullptr;
}

// Whether dir is node or lies below it (moving node under dir would make a loop).
bool holds(const inode_node* node, const inode_node* dir) {
  for (const inode_node* n = dir; n != nullptr; n = n->inode == 0 ? nullptr : node_of(n->parent)) {
    if (n == node) return true;
  }
  return false;
}

// Forgets the entry at position and frees the subdirectory it names, unless
// that holds keep (a directory the caller still works in).
void drop_at(inode_node* dir, uint32_t position, const inode_node* keep = nullptr) {
  uint32_t number = number_in(dir, position);
  inode_node* node = child_node(dir, number);
  forget_in(dir, position);
  if (number != 0) record_dropped(number);
  if (node != nullptr && (keep == nullptr || !holds(node, keep))) node_release(node);
}

// Enters number under name in dir, where the object left a forgotten entry
// when it was there before, else at the end.
bool place(inode_node* dir, const char* name, uint32_t number) {
  uint32_t before = number_position(dir, number, false);
  if (before != NO_ENTRY && name_in(dir, before)[0] == kForgotten) return rename_in(dir, before, name);
  return append_to(dir, name, number);
}

// The rename itself; positions stay valid throughout, the lists are packed
// after it.
void carry_rename(inode_node* from, const char* from_name, inode_node* to, const char* to_name) {
  uint32_t source = live_position(from, from_name);
  uint32_t target = live_position(to, to_name);
  // The file the rename replaced is gone (not the source under another
  // spelling of its name).
  if (target != NO_ENTRY && !(from == to && target == source)) drop_at(to, target, from);
  if (source == NO_ENTRY) return;  // never met: its new name is met when asked for

  uint32_t number = number_in(from, source);
  inode_node* node = child_node(from, number);
  // A directory whose node could not be made has nothing to carry; neither
  // can a node go below itself, nor keep a name it has no room for.
  bool carried = false;
  bool listed = true;
  if (number != 0 && (number >= INODE_TABLE_SIZE || node != nullptr) &&
      (node == nullptr || (!holds(node, to) && node_rename(node, to_name)))) {
    if (from == to) {
      carried = listed = rename_in(from, source, to_name);
    } else if ((listed = place(to, to_name, number))) {
      forget_in(from, source);
      if (node != nullptr) node_move(node, to);
      note_move(number, static_cast<uint16_t>(to->inode));
      carried = true;
    }
  }
  if (carried && node != nullptr) record_directory(node, false);
  if (carried && node == nullptr) record_file(number, to, to_name);
  if (!listed) trace_printf("Error : Global Memory Realloc failed ");
  // What cannot be carried is forgotten: its handles go stale.
  if (!carried) drop_at(from, source, to);
}

}  // namespace

uint32_t find_entry(const inode_node* dir, const char* name) {
  uint32_t position = live_position(dir, name);
  return position == NO_ENTRY ? 0 : number_in(dir, position);
}

void drop_entry(inode_node* dir, const char* name) {
  uint32_t position = live_position(dir, name);
  if (position != NO_ENTRY) drop_at(dir, position);
  entry_list_tidy(dir);
}

void rename_entry(inode_node* from, const char* from_name, inode_node* to, const char* to_name) {
  carry_rename(from, from_name, to, to_name);
  entry_list_tidy(from);
  entry_list_tidy(to);
}

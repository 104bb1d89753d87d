// Where the object a handle names lies now. A handle names an object by the
// directory that listed it when the handle was made and its number there;
// the server's own renames carry the number along, to another name or into
// another directory. A file moved to another directory leaves handles behind
// that name the old one, so the moves are recorded: number to directory, in
// one open-addressed table (linear probing) of at most 8191 slots. A
// record only says where to look; what counts is the directory's list.
#include "common/memory.hpp"
#include "inode/tree_nodes.hpp"

namespace {

struct move_record {
  uint32_t number;  // 0: a free slot (no object has number 0)
  uint16_t dir_inode;
};

constexpr uint16_t kFirstSlots = 64;
constexpr uint16_t kMostSlots = 0xFFFF / sizeof(move_record);

move_record* slots = nullptr;
uint16_t slot_count = 0;
uint16_t used = 0;
// Moves left unrecorded before the full table is swept again: a sweep that
// found every record true is not repeated at once, so that each move costs
// about a few list searches, not a sweep of the whole table.
uint16_t unrecorded_before_sweep = 0;

uint16_t home_of(uint32_t number, uint16_t count) {
  return static_cast<uint16_t>((number * 2654435761u) % count);
}

// The slot holding number, or the free slot where it would go.
uint16_t slot_of(uint32_t number) {
  uint16_t i = home_of(number, slot_count);
  while (slots[i].number != 0 && slots[i].number != number) i = static_cast<uint16_t>((i + 1) % slot_count);
  return i;
}

// Whether the object is still where its record says: listed live in that
// directory, and for a directory also that directory's child.
bool still_there(const move_record& r) {
  inode_node* dir = node_of(r.dir_inode);
  if (dir == nullptr || number_position(dir, r.number, true) == NO_ENTRY) return false;
  if (r.number >= INODE_TABLE_SIZE) return true;
  inode_node* node = node_of(r.number);
  return node != nullptr && node->parent == r.dir_inode;
}

// A table of count slots holding the records still true; false, with the
// table unchanged, when there is no memory for it.
bool rebuild(uint16_t count) {
  auto* fresh = static_cast<move_record*>(global_alloc(static_cast<uint16_t>(count * sizeof(move_record))));
  if (fresh == nullptr) return false;
  move_record* old = slots;
  uint16_t old_count = slot_count;
  slots = fresh;
  slot_count = count;
  used = 0;
  for (uint16_t i = 0; i < old_count; ++i) {
    if (old[i].number == 0 || !still_there(old[i])) continue;
    slots[slot_of(old[i].number)] = old[i];
    ++used;
  }
  if (old != nullptr) global_free(old);
  return true;
}

bool has_room() { return slot_count != 0 && (used + 1) * 4 <= slot_count * 3; }

// Room for one more record, keeping a quarter of the slots free: the
// records that are no longer true go first, and the table doubles (up to
// its largest size) only when most of them still are.
bool make_room() {
  if (has_room()) return true;
  if (unrecorded_before_sweep > 0) {
    --unrecorded_before_sweep;
    return false;
  }
  uint16_t true_records = 0;
  for (uint16_t i = 0; i < slot_count; ++i) {
    if (slots[i].number != 0 && still_there(slots[i])) ++true_records;
  }
  uint16_t count = slot_count == 0 ? kFirstSlots : slot_count;
  if (true_records * 2 > slot_count && slot_count < kMostSlots) {
    count = static_cast<uint16_t>(slot_count * 2 < kMostSlots ? slot_count * 2 : kMostSlots);
  }
  if ((!rebuild(count) && (count == slot_count || !rebuild(slot_count))) || used * 8 > slot_count * 5) {
    unrecorded_before_sweep = slot_count / 8;
  }
  return has_room();
}

}  // namespace

void note_move(uint32_t number, uint16_t dir_inode) {
  if (number == 0) return;
  if (slots != nullptr) {
    uint16_t i = slot_of(number);
    if (slots[i].number == number) {
      slots[i].dir_inode = dir_inode;
      return;
    }
  }
  if (!make_room()) return;
  uint16_t i = slot_of(number);
  slots[i] = {number, dir_inode};
  ++used;
}

uint16_t moved_to(uint32_t number) {
  if (slots == nullptr || number == 0) return 0;
  const move_record& r = slots[slot_of(number)];
  return r.number == number ? r.dir_inode : 0;
}

void forget_move(uint32_t number) {
  if (slots == nullptr || number == 0) return;
  uint16_t hole = slot_of(number);
  if (slots[hole].number != number) return;
  // Records after the hole that could not sit in their home slot move up.
  for (uint16_t j = hole;;) {
    slots[hole].number = 0;
    for (;;) {
      j = static_cast<uint16_t>((j + 1) % slot_count);
      if (slots[j].number == 0) {
        --used;
        return;
      }
      uint16_t home = home_of(slots[j].number, slot_count);
      bool stays = hole < j ? (hole < home && home <= j) : (hole < home || home <= j);
      if (!stays) break;
    }
    slots[hole] = slots[j];
    hole = j;
  }
}

void moves_release() {
  if (slots != nullptr) global_free(slots);
  slots = nullptr;
  slot_count = 0;
  used = 0;
  unrecorded_before_sweep = 0;
}

inode_node* object_directory(uint32_t dir_inode, uint32_t number, const char** name) {
  if (dir_inode >= INODE_TABLE_SIZE) return nullptr;
  inode_node* dir = nullptr;
  if (number < INODE_TABLE_SIZE) {
    inode_node* node = node_of(number);
    if (node == nullptr || number == 0) return nullptr;
    // A directory is known by its own node; the handle's directory part
    // must still name one, unless the server has moved the directory since.
    if (node_of(dir_inode) == nullptr && moved_to(number) == 0) return nullptr;
    dir = node_of(node->parent);
  } else {
    dir = node_of(dir_inode);
    if (dir == nullptr || number_position(dir, number, true) == NO_ENTRY) {
      uint16_t moved = moved_to(number);
      dir = moved != 0 ? node_of(moved) : nullptr;
    }
  }
  if (dir == nullptr) return nullptr;
  uint32_t position = number_position(dir, number, true);
  if (position == NO_ENTRY) return nullptr;
  if (name != nullptr) *name = name_in(dir, position);
  return dir;
}

// The entry list of a directory node: the names met in the directory with
// their numbers, in one byte block. Each entry is the name's bytes, a NUL and
// the 32-bit number least significant byte first; a 0xFF byte ends the list.
// A forgotten entry's first byte is 0x01: name lookups pass over it, lookups
// by number still find it. Numbers below 8000 are directory inodes, numbers
// above it file numbers.
#include <cstring>

#include "common/memory.hpp"
#include "inode/tree_nodes.hpp"
#include "platform/dos/names.hpp"
#include "shell/trace.hpp"

namespace {

constexpr uint8_t kEnd = 0xFF;
constexpr uint8_t kForgotten = 0x01;

uint32_t read_number(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void write_number(uint8_t* p, uint32_t number) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(number >> (8 * i));
}

// The number bytes of the entry that starts at p.
uint8_t* number_of(uint8_t* p) { return p + std::strlen(reinterpret_cast<char*>(p)) + 1; }
const uint8_t* number_of(const uint8_t* p) { return p + std::strlen(reinterpret_cast<const char*>(p)) + 1; }

// The number bytes of the first live entry named like name, or null.
const uint8_t* find_name(const uint8_t* list, const char* name) {
  for (const uint8_t* p = list; *p != kEnd; p = number_of(p) + 4) {
    if (*p != kForgotten && dos::ascii_equal(reinterpret_cast<const char*>(p), name)) return number_of(p);
  }
  return nullptr;
}

// The bucket of a name's letters, the same for every spelling of one DOS
// name.
uint16_t bucket_of(const char* name) {
  uint32_t h = 2166136261u;
  for (const char* c = name; *c != '\0'; ++c) {
    h = (h ^ static_cast<uint8_t>(dos::ascii_upper(*c))) * 16777619u;
  }
  return static_cast<uint16_t>(h % previous_entries::kBuckets);
}

// The entry (its first byte) whose number is number, or null.
const uint8_t* find_number(const uint8_t* list, uint32_t number) {
  for (const uint8_t* p = list; *p != kEnd; p = number_of(p) + 4) {
    if (read_number(number_of(p)) == number) return p;
  }
  return nullptr;
}

// Bytes of the list before its end byte.
uint32_t list_length(const uint8_t* list) {
  const uint8_t* p = list;
  while (*p != kEnd) p = number_of(p) + 4;
  return static_cast<uint32_t>(p - list);
}

bool is_directory_number(uint32_t number) { return number < INODE_TABLE_SIZE; }

// A new number of the given kind for name in dir.
uint32_t new_number(const char* name, inode_node* dir, bool directory) {
  return directory ? add_path(name, dir) : new_file_number();
}

}  // namespace

uint32_t entry_number(uint8_t** list, const char* name, inode_node* dir, uint32_t mode) {
  bool directory = (mode & NFS_MODE_DIRECTORY) != 0;
  if (const uint8_t* found = find_name(*list, name)) {
    uint32_t number = read_number(found);
    // A directory met while no node could be made for it holds 0: it gets
    // its node now, else it would stay without one for the rest of the run.
    if (is_directory_number(number) != directory || (directory && number == 0)) {
      number = new_number(name, dir, directory);
      write_number(const_cast<uint8_t*>(found), number);
    }
    return number;
  }

  uint32_t old_length = list_length(*list);
  uint32_t name_length = static_cast<uint32_t>(std::strlen(name));
  uint32_t new_size = old_length + name_length + 1 + 4 + 1;
  auto* grown = new_size <= 0xFFFF ? static_cast<uint8_t*>(global_realloc(*list, static_cast<uint16_t>(new_size)))
                                   : nullptr;
  if (grown == nullptr) {
    trace_printf("Error : Global Memory Realloc failed ");
    return 0;
  }
  *list = grown;
  // When no node can be made for a directory the entry keeps 0.
  uint8_t* entry = grown + old_length;
  std::memcpy(entry, name, name_length + 1);
  uint32_t number = new_number(name, dir, directory);
  write_number(entry + name_length + 1, number);
  grown[new_size - 1] = kEnd;
  return number;
}

namespace {

// The number for name given its previous entry's number bytes (or null).
uint32_t number_from_previous(const uint8_t* found, const char* name, inode_node* dir,
                              uint16_t dos_attributes) {
  bool directory = (dos_attributes & DOS_ATTR_DIRECTORY) != 0;
  if (found != nullptr) {
    uint32_t number = read_number(found);
    if (is_directory_number(number) == directory && number != 0) return number;
  }
  return new_number(name, dir, directory);
}

}  // namespace

uint32_t entry_number_from_list(const uint8_t* previous_list, const char* name, inode_node* dir,
                                uint16_t dos_attributes) {
  const uint8_t* found = (previous_list != nullptr) ? find_name(previous_list, name) : nullptr;
  return number_from_previous(found, name, dir, dos_attributes);
}

previous_entries::previous_entries(const uint8_t* previous_list) : list(previous_list), resume(previous_list) {
  std::memset(names, 0, sizeof names);
  if (list == nullptr) return;
  for (const uint8_t* p = list; *p != kEnd; p = number_of(p) + 4) {
    if (*p == kForgotten) continue;
    uint8_t& n = names[bucket_of(reinterpret_cast<const char*>(p))];
    if (n < 2) ++n;
  }
}

uint32_t entry_number_from_list(previous_entries* previous, const char* name, inode_node* dir,
                                uint16_t dos_attributes) {
  const uint8_t* found = nullptr;
  uint8_t candidates = (previous->list != nullptr) ? previous->names[bucket_of(name)] : 0;
  if (candidates > 1) {
    found = find_name(previous->list, name);
  } else if (candidates == 1) {
    // At most one live entry can match: the first one met from anywhere.
    const uint8_t* start = previous->resume;
    const uint8_t* p = start;
    do {
      if (*p == kEnd) {
        p = previous->list;
        if (p == start) break;
        continue;
      }
      const uint8_t* next = number_of(p) + 4;
      if (*p != kForgotten && dos::ascii_equal(reinterpret_cast<const char*>(p), name)) {
        found = number_of(p);
        previous->resume = next;
        break;
      }
      p = next;
    } while (p != start);
  }
  return number_from_previous(found, name, dir, dos_attributes);
}

const char* entry_name(inode_node* dir, uint32_t number) {
  if (dir == nullptr) return nullptr;
  return reinterpret_cast<const char*>(find_number(dir->names, number));
}

void forget_entry(const char* name, inode_node* dir) {
  if (dir == nullptr) return;
  for (uint8_t* p = dir->names; *p != kEnd; p = number_of(p) + 4) {
    if (std::strcmp(reinterpret_cast<char*>(p), name) == 0) {
      *p = kForgotten;
      return;
    }
  }
}

inode_node* resolve_entry(uint32_t dir_inode, uint32_t number, int16_t* kind) {
  *kind = 1;
  inode_node* dir = node_of(dir_inode);
  if (dir == nullptr) return nullptr;
  if (number < INODE_TABLE_SIZE) {
    for (inode_node* child = first_child_of(dir); child != nullptr; child = child->next_sibling) {
      if (child->inode == number) return child;
    }
    return nullptr;
  }
  if (find_number(dir->names, number) == nullptr) return nullptr;
  *kind = 0;
  return dir;
}

namespace {

// The first byte of the entry at position, or null past the end.
uint8_t* entry_at(uint8_t* list, uint32_t position) {
  uint8_t* p = list;
  for (uint32_t i = 0; i < position; ++i) {
    if (*p == kEnd) return nullptr;
    p = number_of(p) + 4;
  }
  return *p == kEnd ? nullptr : p;
}

// Resizes the list block to size bytes; false, with the list untouched,
// when that cannot be had.
bool resize_list(inode_node* dir, uint32_t size) {
  auto* grown = size <= 0xFFFF ? static_cast<uint8_t*>(global_realloc(dir->names, static_cast<uint16_t>(size)))
                               : nullptr;
  if (grown == nullptr) return false;
  dir->names = grown;
  return true;
}

}  // namespace

uint32_t live_position(const inode_node* dir, const char* name) {
  uint32_t like = NO_ENTRY;
  uint32_t position = 0;
  for (const uint8_t* p = dir->names; *p != kEnd; p = number_of(p) + 4, ++position) {
    if (*p == kForgotten) continue;
    const char* text = reinterpret_cast<const char*>(p);
    if (std::strcmp(text, name) == 0) return position;
    if (like == NO_ENTRY && dos::ascii_equal(text, name)) like = position;
  }
  return like;
}

uint32_t number_position(const inode_node* dir, uint32_t number, bool live) {
  uint32_t position = 0;
  for (const uint8_t* p = dir->names; *p != kEnd; p = number_of(p) + 4, ++position) {
    if (read_number(number_of(p)) == number && (!live || *p != kForgotten)) return position;
  }
  return NO_ENTRY;
}

uint32_t number_in(const inode_node* dir, uint32_t position) {
  return read_number(number_of(entry_at(dir->names, position)));
}

const char* name_in(const inode_node* dir, uint32_t position) {
  return reinterpret_cast<const char*>(entry_at(dir->names, position));
}

void forget_in(inode_node* dir, uint32_t position) { *entry_at(dir->names, position) = kForgotten; }

bool rename_in(inode_node* dir, uint32_t position, const char* name) {
  uint32_t offset = static_cast<uint32_t>(entry_at(dir->names, position) - dir->names);
  uint32_t old_length = static_cast<uint32_t>(std::strlen(reinterpret_cast<char*>(dir->names + offset)));
  uint32_t new_length = static_cast<uint32_t>(std::strlen(name));
  uint32_t size = list_length(dir->names) + 1;  // the end byte included
  uint32_t tail = offset + old_length;          // from the entry's NUL to the end byte
  if (new_length > old_length && !resize_list(dir, size + new_length - old_length)) return false;
  std::memmove(dir->names + offset + new_length, dir->names + tail, size - tail);
  std::memcpy(dir->names + offset, name, new_length);
  return true;
}

bool append_to(inode_node* dir, const char* name, uint32_t number) {
  uint32_t old_length = list_length(dir->names);
  uint32_t name_length = static_cast<uint32_t>(std::strlen(name));
  if (!resize_list(dir, old_length + name_length + 1 + 4 + 1)) return false;
  uint8_t* entry = dir->names + old_length;
  std::memcpy(entry, name, name_length + 1);
  write_number(entry + name_length + 1, number);
  entry[name_length + 1 + 4] = kEnd;
  return true;
}

uint16_t entry_cursor::name_length() const {
  return static_cast<uint16_t>(std::strlen(reinterpret_cast<const char*>(p)));
}

uint32_t entry_cursor::number() const { return read_number(number_of(p)); }

uint32_t entry_count(const inode_node* dir) {
  uint32_t n = 0;
  for (entry_cursor c = entries_of(dir); !c.at_end(); c.next()) ++n;
  return n;
}

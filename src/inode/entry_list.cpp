// The entry list of a directory node: the names met in the directory with
// their numbers, in one byte block. Each entry is the name's bytes, a NUL and
// the 32-bit number least significant byte first; a 0xFF byte ends the list.
// A forgotten entry's first byte is 0x01: name lookups pass over it, lookups
// by number still find it. Numbers below 8000 are directory inodes, numbers
// above it file numbers.
//
// Beside the bytes, one slot per position holds the entry's offset and its
// links in two chained hash tables, one by name (letters folded to one case)
// and one by number. A lookup walks one chain and takes the match of the
// lowest position, so its result is that of a search of the list from its
// start. The blocks grow by half again when full, so building a list of n
// entries copies O(n) bytes; the tables double when they hold as many
// entries as buckets.
//
// Each slot also holds the entry's READDIR cookie. Cookies rise with the
// position and are never changed, so that packing the list (dropping its
// forgotten entries, once they pass a third of it) leaves every listing in
// progress where it was: it continues after the cookie it was given,
// wherever that entry is now, or was.
#include <cstring>

#include "common/memory.hpp"
#include "common/trace.hpp"
#include "inode/tree_nodes.hpp"
#include "platform/dos/names.hpp"

namespace {

constexpr uint8_t kEnd = 0xFF;
constexpr uint8_t kForgotten = 0x01;
constexpr uint32_t kFirstBuckets = 16;
// Cookies 0 to 2 are the start, "." and ".."; a list whose cookies run out
// (four thousand million entries added) is numbered again from the first.
constexpr uint32_t kFirstCookie = 3;
constexpr uint32_t kLastCookie = 0xFFFFFFF0u;
// What an entry costs beside its bytes, for the share that forgotten ones
// may take before the list is packed; and the least they may take.
constexpr uint32_t kSlotCost = sizeof(entry_slot) + sizeof(entry_bucket);
constexpr uint32_t kTidyFloor = 4096;

uint32_t read_number(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void write_number(uint8_t* p, uint32_t number) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(number >> (8 * i));
}

// The same for every spelling of one DOS name.
uint32_t name_hash(const char* name) {
  uint32_t h = 2166136261u;
  for (const char* c = name; *c != '\0'; ++c) h = (h ^ static_cast<uint8_t>(dos::fold_char(*c))) * 16777619u;
  return h ^ (h >> 15);
}

uint32_t number_hash(uint32_t number) {
  uint32_t h = number * 2654435761u;
  return h ^ (h >> 16);
}

const char* name_at(const entry_list* list, uint32_t position) {
  return reinterpret_cast<const char*>(list->bytes + list->slots[position].offset);
}

uint8_t* number_bytes(const entry_list* list, uint32_t position) {
  uint8_t* p = list->bytes + list->slots[position].offset;
  return p + std::strlen(reinterpret_cast<char*>(p)) + 1;
}

uint32_t number_at(const entry_list* list, uint32_t position) {
  return read_number(number_bytes(list, position));
}

bool is_forgotten(const entry_list* list, uint32_t position) {
  return list->bytes[list->slots[position].offset] == kForgotten;
}

// The bytes an entry takes: its name, the NUL and the number.
uint32_t entry_bytes(const entry_list* list, uint32_t position) {
  return static_cast<uint32_t>(std::strlen(name_at(list, position))) + 1 + 4;
}

// Marks a live entry forgotten; false when it already was.
bool mark_forgotten(entry_list* list, uint32_t position) {
  if (is_forgotten(list, position)) return false;
  list->book->forgotten_bytes += entry_bytes(list, position);
  list->book->forgotten++;
  list->bytes[list->slots[position].offset] = kForgotten;
  return true;
}

entry_bucket& number_bucket(const entry_list* list, uint32_t number) {
  return list->buckets[number_hash(number) & (list->book->bucket_count - 1)];
}

// A name's chain is that of its hash when it was linked: a forgotten
// entry's changed first byte does not move it.
void link_name(entry_list* list, uint32_t position) {
  entry_bucket& b = list->buckets[list->slots[position].name_hash & (list->book->bucket_count - 1)];
  list->slots[position].name_next = b.name_head;
  b.name_head = position;
}

void unlink_name(entry_list* list, uint32_t position) {
  uint32_t* link = &list->buckets[list->slots[position].name_hash & (list->book->bucket_count - 1)].name_head;
  while (*link != position) link = &list->slots[*link].name_next;
  *link = list->slots[position].name_next;
}

void link_number(entry_list* list, uint32_t position) {
  entry_bucket& b = number_bucket(list, number_at(list, position));
  list->slots[position].number_next = b.number_head;
  b.number_head = position;
}

void unlink_number(entry_list* list, uint32_t position) {
  uint32_t* link = &number_bucket(list, number_at(list, position)).number_head;
  while (*link != position) link = &list->slots[*link].number_next;
  *link = list->slots[position].number_next;
}

// Gives the entry at position another number.
void renumber(entry_list* list, uint32_t position, uint32_t number) {
  unlink_number(list, position);
  write_number(number_bytes(list, position), number);
  link_number(list, position);
}

// The position of the live entry named name as DOS resolves a name: the
// first spelt exactly so, else the first spelt like it without letter case;
// NO_ENTRY when none. Exact first, so that a directory holding two names
// that differ only in letter case keeps one entry, and one number, for each.
uint32_t find_name(const entry_list* list, const char* name) {
  if (list->count == 0) return NO_ENTRY;
  uint32_t exact = NO_ENTRY;
  uint32_t like = NO_ENTRY;
  uint32_t hash = name_hash(name);
  for (uint32_t p = list->buckets[hash & (list->book->bucket_count - 1)].name_head; p != NO_ENTRY;
       p = list->slots[p].name_next) {
    const char* candidate = name_at(list, p);
    if (list->slots[p].name_hash != hash || *candidate == static_cast<char>(kForgotten)) continue;
    if (p < exact && std::strcmp(candidate, name) == 0) exact = p;
    if (p < like && dos::same_name(candidate, name)) like = p;
  }
  return exact != NO_ENTRY ? exact : like;
}

// The position of the first entry with that number, or NO_ENTRY.
uint32_t find_number(const entry_list* list, uint32_t number) {
  if (list->count == 0) return NO_ENTRY;
  uint32_t found = NO_ENTRY;
  for (uint32_t p = number_bucket(list, number).number_head; p != NO_ENTRY;
       p = list->slots[p].number_next) {
    if (p < found && number_at(list, p) == number) found = p;
  }
  return found;
}

// Grows a block to hold at least `needed` units of `unit` bytes, by half
// again at least; false, with the block untouched, when memory runs out.
template <typename T>
bool grow(T** block, uint32_t* capacity, uint32_t needed, uint32_t least) {
  if (needed <= *capacity) return true;
  uint64_t want = uint64_t{*capacity} + *capacity / 2;
  if (want < needed) want = needed;
  if (want < least) want = least;
  uint64_t bytes = want * sizeof(T);
  if (bytes > 0xFFFFFFF0u) {
    want = needed;
    bytes = want * sizeof(T);
    if (bytes > 0xFFFFFFF0u) return false;
  }
  auto* grown = static_cast<T*>(huge_realloc(*block, static_cast<uint32_t>(bytes)));
  if (grown == nullptr) return false;
  *block = grown;
  *capacity = static_cast<uint32_t>(want);
  return true;
}

// Twice as many buckets, every entry linked again; false when memory runs out.
bool rehash(entry_list* list, uint32_t bucket_count) {
  auto* buckets = static_cast<entry_bucket*>(huge_alloc(bucket_count * sizeof(entry_bucket)));
  if (buckets == nullptr) return false;
  for (uint32_t b = 0; b < bucket_count; ++b) buckets[b] = {NO_ENTRY, NO_ENTRY};
  huge_free(list->buckets);
  list->buckets = buckets;
  list->book->bucket_count = bucket_count;
  for (uint32_t p = 0; p < list->count; ++p) {
    link_name(list, p);
    link_number(list, p);
  }
  return true;
}

bool is_directory_number(uint32_t number) { return number < INODE_TABLE_SIZE; }

// A new number of the given kind for name in dir, recorded for the state
// file; a new directory's node takes the identity the host showed.
uint32_t new_number(const char* name, inode_node* dir, bool directory, const object_identity* identity) {
  if (!directory) {
    uint32_t number = new_file_number();
    record_file(number, dir, name);
    return number;
  }
  uint32_t inode = add_path(name, dir);
  inode_node* node = node_of(inode);
  if (inode == 0 || node == nullptr) return inode;
  if (identity != nullptr) set_node_identity(node, *identity);
  record_directory(node, true);
  return inode;
}

// The directory node a directory number of dir's list names, when it has one.
inode_node* subdirectory(uint32_t number) { return number != 0 && number < INODE_TABLE_SIZE ? node_of(number) : nullptr; }

// Gives up a number the directory's list no longer holds: a directory's
// node goes with everything below it (the host no longer shows it there),
// unless it is an export's root or on the way to one.
void give_up(uint32_t number) {
  record_dropped(number);
  inode_node* node = subdirectory(number);
  if (node != nullptr && !in_frame(node)) node_release(node);
}

// Whether the entry at position, spelt otherwise than name, names a
// directory the host has shown to be another object than identity (a host
// directory holding "pub" and "PUB"): the name then stands for a directory
// of its own.
bool another_directory(const entry_list* list, uint32_t position, const char* name,
                       const object_identity* identity) {
  if (identity == nullptr || !identity_known(*identity)) return false;
  if (std::strcmp(name_at(list, position), name) == 0) return false;
  const inode_node* node = subdirectory(number_at(list, position));
  if (node == nullptr) return false;
  const object_identity& known = node_identity(node);
  return identity_known(known) && !same_object(known, *identity);
}

// The position name takes in list: find_name's, unless that entry stands for
// another directory. NO_ENTRY when it has none.
uint32_t position_for(const entry_list* list, const char* name, const object_identity* identity) {
  uint32_t position = find_name(list, name);
  if (position == NO_ENTRY || another_directory(list, position, name, identity)) return NO_ENTRY;
  return position;
}

// The number a name of the given kind keeps: the one it had when of the same
// kind (and not 0, a directory met while no node could be made), else a new
// one. A kept directory's node takes the identity the host showed.
uint32_t kept_or_new(uint32_t had, bool known, const char* name, inode_node* dir, bool directory,
                     const object_identity* identity) {
  if (known && is_directory_number(had) == directory && had != 0) {
    if (directory && identity != nullptr) note_identity(subdirectory(had), *identity);
    return had;
  }
  return new_number(name, dir, directory, identity);
}

// Appends an entry, `met` when a call rather than a listing enters it;
// everything it needs is had before anything changes.
bool append_entry(entry_list* list, const char* name, uint32_t number, bool met) {
  if (list->book->next_cookie >= kLastCookie) entry_list_pack(list, true);
  uint32_t name_length = static_cast<uint32_t>(std::strlen(name));
  uint64_t needed = uint64_t{list->length} + name_length + 1 + 4 + 1;
  if (needed > 0xFFFFFFF0u || list->count == NO_ENTRY - 1) return false;
  if (!grow(&list->bytes, &list->capacity, static_cast<uint32_t>(needed), 64) ||
      !grow(&list->slots, &list->book->slot_capacity, list->count + 1, 8)) {
    return false;
  }
  if (list->count + 1 > list->book->bucket_count) {
    uint32_t buckets = list->book->bucket_count == 0 ? kFirstBuckets : list->book->bucket_count * 2;
    if (!rehash(list, buckets)) return false;
  }
  uint8_t* entry = list->bytes + list->length;
  std::memcpy(entry, name, name_length + 1);
  write_number(entry + name_length + 1, number);
  entry[name_length + 1 + 4] = kEnd;
  uint32_t position = list->count++;
  entry_slot& slot = list->slots[position];
  slot.offset = list->length;
  slot.name_hash = name_hash(name);
  slot.cookie = list->book->next_cookie++;
  slot.seen = list->book->stamp;
  slot.met = met ? 1 : 0;
  list->length += name_length + 1 + 4;
  link_name(list, position);
  link_number(list, position);
  return true;
}

// The entry a listing's name stands for: the first live one spelt so, else
// the first live one spelt otherwise that the running reading has not met
// (and that stands for no other directory).
uint32_t meet_position(const entry_list* list, const char* name, const object_identity* identity) {
  if (list->count == 0) return NO_ENTRY;
  uint32_t exact = NO_ENTRY;
  uint32_t like = NO_ENTRY;
  uint32_t hash = name_hash(name);
  bool reading = list->book->listing.reading != 0;
  for (uint32_t p = list->buckets[hash & (list->book->bucket_count - 1)].name_head; p != NO_ENTRY;
       p = list->slots[p].name_next) {
    const char* text = name_at(list, p);
    if (list->slots[p].name_hash != hash || *text == static_cast<char>(kForgotten)) continue;
    if (p < exact && std::strcmp(text, name) == 0) exact = p;
    if (p < like && (!reading || list->slots[p].seen != list->book->stamp) && dos::same_name(text, name) &&
        !another_directory(list, p, name, identity)) {
      like = p;
    }
  }
  return exact != NO_ENTRY ? exact : like;
}

// Whether the forgotten entries take enough of the list to pack it.
bool worth_packing(const entry_list* list) {
  uint64_t dead = list->book->forgotten_bytes + uint64_t{list->book->forgotten} * kSlotCost;
  uint64_t all = list->length + uint64_t{list->count} * kSlotCost;
  return list->book->forgotten > 0 && dead >= kTidyFloor && dead * 3 > all;
}

}  // namespace

bool entry_list_init(entry_list* list) {
  std::memset(list, 0, sizeof *list);
  list->book = static_cast<entry_book*>(global_alloc(sizeof(entry_book)));
  if (list->book == nullptr) return false;
  list->bytes = static_cast<uint8_t*>(huge_alloc(1));
  if (list->bytes == nullptr) {
    global_free(list->book);
    list->book = nullptr;
    return false;
  }
  list->bytes[0] = kEnd;
  list->capacity = 1;
  list->book->next_cookie = kFirstCookie;
  list->book->reading_from = kFirstCookie;
  list->book->met_from = kFirstCookie;
  list->book->listing.watch = -1;
  return true;
}

void entry_list_release(entry_list* list) {
  huge_free(list->bytes);
  huge_free(list->slots);
  huge_free(list->buckets);
  if (list->book != nullptr) global_free(list->book);
  std::memset(list, 0, sizeof *list);
}

bool entry_list_pack(entry_list* list, bool renumber_cookies) {
  uint32_t live = list->count - list->book->forgotten;
  uint32_t length = list->length - list->book->forgotten_bytes;
  uint32_t buckets = kFirstBuckets;
  while (buckets < live && buckets < 0x80000000u) buckets *= 2;
  auto* bytes = static_cast<uint8_t*>(huge_alloc(length + 1));
  auto* slots = static_cast<entry_slot*>(huge_alloc((live > 0 ? live : 1) * sizeof(entry_slot)));
  auto* table = static_cast<entry_bucket*>(huge_alloc(buckets * sizeof(entry_bucket)));
  if (bytes == nullptr || slots == nullptr || table == nullptr) {
    huge_free(bytes);
    huge_free(slots);
    huge_free(table);
    return false;
  }
  uint32_t kept = 0;
  uint32_t at = 0;
  for (uint32_t p = 0; p < list->count; ++p) {
    if (is_forgotten(list, p)) continue;
    uint32_t size = entry_bytes(list, p);
    std::memcpy(bytes + at, list->bytes + list->slots[p].offset, size);
    slots[kept] = list->slots[p];
    slots[kept].offset = at;
    if (renumber_cookies) slots[kept].cookie = kFirstCookie + kept;
    at += size;
    ++kept;
  }
  bytes[at] = kEnd;
  huge_free(list->bytes);
  huge_free(list->slots);
  huge_free(list->buckets);
  list->bytes = bytes;
  list->slots = slots;
  list->buckets = table;
  list->length = length;
  list->capacity = length + 1;
  list->count = kept;
  list->book->slot_capacity = live > 0 ? live : 1;
  list->book->bucket_count = buckets;
  list->book->forgotten = 0;
  list->book->forgotten_bytes = 0;
  for (uint32_t b = 0; b < buckets; ++b) table[b] = {NO_ENTRY, NO_ENTRY};
  for (uint32_t p = 0; p < kept; ++p) {
    link_name(list, p);
    link_number(list, p);
  }
  if (renumber_cookies) {
    // Listings in progress lose their place; the next listing examines all.
    list->book->next_cookie = kFirstCookie + kept;
    list->book->reading_from = kFirstCookie;
    list->book->met_from = kFirstCookie;
    list->book->listing.complete = false;
  }
  return true;
}

bool entry_append(entry_list* list, const char* name, uint32_t number) {
  if (worth_packing(list)) entry_list_pack(list, false);
  return append_entry(list, name, number, true);
}

void entry_list_tidy(inode_node* dir) {
  if (dir != nullptr && worth_packing(&dir->names)) entry_list_pack(&dir->names, false);
}

uint32_t entry_number(entry_list* list, const char* name, inode_node* dir, uint32_t mode,
                      const object_identity* identity) {
  bool directory = (mode & NFS_MODE_DIRECTORY) != 0;
  uint32_t position = position_for(list, name, directory ? identity : nullptr);
  if (position != NO_ENTRY) {
    uint32_t number = number_at(list, position);
    // A directory met while no node could be made for it holds 0: it gets
    // its node now, else it would stay without one for the rest of the run.
    if (is_directory_number(number) != directory || (directory && number == 0)) {
      if (number != 0) give_up(number);
      number = new_number(name, dir, directory, identity);
      renumber(list, position, number);
    } else if (directory && identity != nullptr) {
      note_identity(subdirectory(number), *identity);
    }
    return number;
  }
  // The room is made first, so that a list that cannot grow leaves no node
  // or number taken. When no node can be made for a directory the entry
  // keeps 0.
  if (!entry_append(list, name, 0)) {
    trace_printf("Error : Global Memory Realloc failed ");
    return 0;
  }
  uint32_t number = new_number(name, dir, directory, identity);
  renumber(list, list->count - 1, number);
  return number;
}

uint32_t entry_number_from_list(const entry_list* previous, const char* name, inode_node* dir,
                                uint16_t dos_attributes, const object_identity* identity) {
  bool directory = (dos_attributes & DOS_ATTR_DIRECTORY) != 0;
  uint32_t position = previous != nullptr ? position_for(previous, name, directory ? identity : nullptr) : NO_ENTRY;
  uint32_t had = position != NO_ENTRY ? number_at(previous, position) : 0;
  return kept_or_new(had, position != NO_ENTRY, name, dir, directory, identity);
}

void reading_begin(inode_node* dir, uint32_t serial) {
  entry_list* list = &dir->names;
  if (++list->book->stamp == 0) {
    // The stamps went round: none may look met by this reading.
    list->book->stamp = 1;
    for (uint32_t p = 0; p < list->count; ++p) list->slots[p].seen = 0;
  }
  list->book->reading_from = list->book->next_cookie;
  list->book->listing.reading = serial;
}

bool reading_meet(inode_node* dir, const char* name, uint16_t dos_attributes,
                  const object_identity* identity) {
  entry_list* list = &dir->names;
  bool directory = (dos_attributes & DOS_ATTR_DIRECTORY) != 0;
  uint32_t position = meet_position(list, name, directory ? identity : nullptr);
  if (position == NO_ENTRY) {
    if (worth_packing(list)) entry_list_pack(list, false);
    if (!append_entry(list, name, 0, false)) return false;
    renumber(list, list->count - 1, new_number(name, dir, directory, identity));
    return true;
  }
  uint32_t had = number_at(list, position);
  uint32_t number = kept_or_new(had, true, name, dir, directory, identity);
  if (number != had) {
    if (had != 0) give_up(had);
    renumber(list, position, number);
  }
  // The host's spelling is what a listing shows; without room the entry
  // keeps the one it had.
  if (std::strcmp(name_at(list, position), name) != 0) rename_in(dir, position, name);
  list->slots[position].seen = list->book->stamp;
  list->slots[position].met = 0;
  return true;
}

void reading_gone(inode_node* dir, const char* name) {
  entry_list* list = &dir->names;
  if (list->count == 0) return;
  uint32_t hash = name_hash(name);
  for (uint32_t p = list->buckets[hash & (list->book->bucket_count - 1)].name_head; p != NO_ENTRY;
       p = list->slots[p].name_next) {
    if (list->slots[p].name_hash != hash || std::strcmp(name_at(list, p), name) != 0) continue;
    uint32_t number = number_at(list, p);
    if (mark_forgotten(list, p) && number != 0) give_up(number);
  }
}

void reading_end(inode_node* dir) {
  entry_list* list = &dir->names;
  for (uint32_t p = 0; p < list->count; ++p) {
    const entry_slot& slot = list->slots[p];
    if (slot.cookie >= list->book->reading_from || slot.seen == list->book->stamp) continue;
    uint32_t number = number_at(list, p);
    if (mark_forgotten(list, p) && number != 0) give_up(number);
  }
  list->book->met_from = list->book->reading_from;
  list->book->listing.reading = 0;
  if (list->book->forgotten > 0) entry_list_pack(list, false);
}

uint32_t next_met(const inode_node* dir, uint32_t after, const char** name) {
  const entry_list* list = &dir->names;
  uint32_t from = after >= list->book->met_from ? after : list->book->met_from - 1;
  for (uint32_t p = position_after_cookie(dir, from); p < list->count; ++p) {
    if (list->slots[p].met == 0 || is_forgotten(list, p)) continue;
    *name = name_at(list, p);
    return list->slots[p].cookie;
  }
  return 0;
}

void met_examined(inode_node* dir) { dir->names.book->met_from = dir->names.book->next_cookie; }

uint32_t position_after_cookie(const inode_node* dir, uint32_t cookie) {
  const entry_list* list = &dir->names;
  uint32_t low = 0;
  uint32_t high = list->count;
  while (low < high) {
    uint32_t middle = low + (high - low) / 2;
    if (list->slots[middle].cookie <= cookie) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

uint32_t cookie_in(const inode_node* dir, uint32_t position) { return dir->names.slots[position].cookie; }

bool forgotten_in(const inode_node* dir, uint32_t position) { return is_forgotten(&dir->names, position); }

const char* entry_name(inode_node* dir, uint32_t number) {
  if (dir == nullptr) return nullptr;
  uint32_t position = find_number(&dir->names, number);
  return position == NO_ENTRY ? nullptr : name_at(&dir->names, position);
}

entry_cursor entry_at(const inode_node* dir, uint32_t position) {
  const entry_list& list = dir->names;
  if (position >= list.count) return entry_cursor{list.bytes + list.length};
  return entry_cursor{list.bytes + list.slots[position].offset};
}

uint32_t live_position(const inode_node* dir, const char* name) { return find_name(&dir->names, name); }

uint32_t number_position(const inode_node* dir, uint32_t number, bool live) {
  const entry_list* list = &dir->names;
  if (list->count == 0) return NO_ENTRY;
  uint32_t found = NO_ENTRY;
  for (uint32_t p = number_bucket(list, number).number_head; p != NO_ENTRY; p = list->slots[p].number_next) {
    if (p < found && number_at(list, p) == number && (!live || *name_at(list, p) != static_cast<char>(kForgotten))) {
      found = p;
    }
  }
  return found;
}

uint32_t number_in(const inode_node* dir, uint32_t position) { return number_at(&dir->names, position); }

const char* name_in(const inode_node* dir, uint32_t position) { return name_at(&dir->names, position); }

void forget_in(inode_node* dir, uint32_t position) { mark_forgotten(&dir->names, position); }

bool rename_in(inode_node* dir, uint32_t position, const char* name) {
  entry_list* list = &dir->names;
  uint32_t offset = list->slots[position].offset;
  uint32_t old_length = static_cast<uint32_t>(std::strlen(name_at(list, position)));
  uint32_t new_length = static_cast<uint32_t>(std::strlen(name));
  uint32_t size = list->length + 1;     // the end byte included
  uint32_t tail = offset + old_length;  // from the entry's NUL to the end byte
  if (new_length > old_length &&
      !grow(&list->bytes, &list->capacity, size + new_length - old_length, 64)) {
    return false;
  }
  // A forgotten entry given a name is live again.
  if (is_forgotten(list, position)) {
    list->book->forgotten--;
    list->book->forgotten_bytes -= old_length + 1 + 4;
  }
  unlink_name(list, position);
  std::memmove(list->bytes + offset + new_length, list->bytes + tail, size - tail);
  std::memcpy(list->bytes + offset, name, new_length);
  list->length = list->length + new_length - old_length;
  // The entries after it moved by the difference.
  for (uint32_t p = position + 1; p < list->count; ++p) list->slots[p].offset += new_length - old_length;
  list->slots[position].name_hash = name_hash(name);
  link_name(list, position);
  return true;
}

bool append_to(inode_node* dir, const char* name, uint32_t number) {
  return entry_append(&dir->names, name, number);
}

uint16_t entry_cursor::name_length() const {
  return static_cast<uint16_t>(std::strlen(reinterpret_cast<const char*>(p)));
}

uint32_t entry_cursor::number() const {
  return read_number(p + std::strlen(reinterpret_cast<const char*>(p)) + 1);
}

// The inode tree: every directory the server has met, numbered 1 to 7999 by
// its slot in inode_table, with the list of names met inside it and their
// numbers (files from 16001 upwards). Number 0 is the virtual root "/",
// parent of the drive nodes. The state file (tree_state.hpp) keeps the
// numbers from one run to the next.
#pragma once

#include <cstdint>

#include "inode/object_identity.hpp"

constexpr uint16_t INODE_TABLE_SIZE = 8000;
constexpr uint32_t FIRST_FILE_NUMBER = 16001;
constexpr uint32_t NFS_MODE_DIRECTORY = 0040000;  // directory bit of an NFS mode
constexpr uint16_t DOS_ATTR_DIRECTORY = 0x10;

// No position: the end of a bucket's chain, or a name or number not found.
constexpr uint32_t NO_ENTRY = 0xFFFFFFFFu;

// A directory's entry list: the names met in it, in the order they were
// added, each with its number. `bytes` holds for each entry the name's bytes,
// a NUL and the 32-bit number least significant byte first, then one 0xFF
// byte; a forgotten entry's name starts with 0x01. Beside the bytes an index
// finds an entry by its position, by its name (letters without regard to
// case) and by its number, each in about constant time, so that a list of
// any length costs each call about the same.
//
// Each entry has a READDIR cookie of its own, given in the order entries
// are added and never changed, so that a listing in progress continues
// where it was however the list changes meanwhile. Forgotten entries keep
// their place until they pass a share of the list; then the list is packed
// (positions change, cookies do not), so that its memory follows what the
// directory holds now.
struct entry_slot {
  uint32_t offset;       // of the entry's first byte in `bytes`
  uint32_t name_hash;    // of the name it was given (letters folded)
  uint32_t name_next;    // next position in the same name bucket, NO_ENTRY at the end
  uint32_t number_next;  // next position in the same number bucket
  uint32_t cookie;       // 3 and up, rising with the position
  uint8_t seen;          // the stamp of the last reading of the directory that met it
  uint8_t met;           // 1: entered by a call (a LOOKUP, a CREATE), not by a listing
};
struct entry_bucket {
  uint32_t name_head;    // a position, NO_ENTRY when the bucket is empty
  uint32_t number_head;
};
// What the DOS file layer knows of the listing that the list holds; the
// tree keeps it with the list (a new node's list starts never listed) and
// reads none of it but `complete` and `reading`.
struct listing_mark {
  bool complete;      // a listing has given the list every entry the directory held
  uint16_t mask;      // the search mask of that listing
  int32_t watch;      // the DOS layer's mark of the directory's changes since
  uint32_t serial;
  uint32_t reading;   // nonzero while a reading of the whole directory runs: its serial
};
// The list's bookkeeping, in a block of its own so that a node stays small.
struct entry_book {
  uint32_t slot_capacity;
  uint32_t bucket_count;     // a power of two, or 0 before the first entry
  uint32_t forgotten;        // forgotten entries
  uint32_t forgotten_bytes;  // bytes they take in `bytes`
  uint32_t next_cookie;      // the cookie of the next entry added
  uint32_t reading_from;     // next_cookie when the running reading began
  uint32_t met_from;         // entries met by calls from this cookie on are not examined yet
  uint8_t stamp;             // of the running (or last) reading
  listing_mark listing;
};
struct entry_list {
  uint8_t* bytes;
  entry_slot* slots;  // one per position
  entry_bucket* buckets;
  entry_book* book;
  uint32_t length;    // bytes before the end byte
  uint32_t capacity;  // bytes of the block
  uint32_t count;     // entries, forgotten ones included
};

// One directory, with the list of names met inside it.
struct inode_node {
  char* name;
  uint32_t inode;
  uint8_t drive;  // 1 = A: ... 26 = Z:; 0 for the virtual root
  entry_list names;
  uint16_t parent;
  uint16_t first_child;  // newest child, 0 when none
  inode_node* next_sibling;  // next older child of the same parent
};

extern inode_node** inode_table;
extern uint16_t next_inode;
extern uint32_t file_number_counter;

// 0 when the table and the virtual root exist, 1 on failure.
int16_t tree_init();
// Releases every node's name and entry list, the pool and the table.
void tree_free();

// The node in a slot; null when the slot is empty or number >= 8000.
inode_node* node_of(uint32_t inode);
// DOS path of a directory ("c:" for a drive node, "c:\USERS\JOE" below it),
// in a local_alloc block of FN2FP_BUFFER bytes the caller releases with
// local_free; null when the number has no node, the path is deeper than 40
// levels or longer than the block, or memory runs out.
constexpr uint16_t FN2FP_BUFFER = 1024;
char* FN2FP(uint32_t inode);
// The same path into the caller's text of size bytes; false when FN2FP
// gives none or it does not fit.
bool FN2FP_into(uint32_t inode, char* text, uint16_t size);

// Walks path ("\"-separated) from start, making a node for each component;
// the inode reached, 0 when a node cannot be made.
uint32_t add_path(const char* path, inode_node* start);
// The node reached from directory dir_inode along path ("." and ".."
// allowed; names case-sensitive); null when none.
inode_node* find_path(const char* path, uint32_t dir_inode);
// Removes the child directory `name` of dir_inode and everything below it.
void remove_path(const char* name, uint32_t dir_inode);
// What the host holds at a DOS path ("c:\PUB"): true with the identity of
// the directory there, false when there is none.
using directory_identity_at = bool (*)(const char* dos_path, object_identity* identity);
// Enters an exported directory (path begins with "\", its names as the host
// spells them) on a drive; its inode. Each name takes the entry spelt exactly
// so, else one spelt like it that is not known as another host directory
// (identity_at tells which directory each name leads to; null: none known),
// else an entry of its own: two exports of host directories whose names
// differ only in letter case get two nodes.
uint32_t add_export_root(int16_t drive, const char* path, directory_identity_at identity_at = nullptr);

// Shares of the directory table (node_shares.cpp): once the exports are
// entered, every export's root is owed an equal share of the slots left,
// and the clients of one export cannot take the slots another is owed.
// Counts the nodes each root holds; called after the exports file is read.
void shares_begin();
// Whether a directory node may be made below dir now: a slot is free, and
// dir's export holds less than its share or leaves free the slots the other
// exports are still owed.
bool share_has_room(const inode_node* dir);
// The nodes below an export's root that it holds, and each root's share.
uint16_t share_held(const inode_node* root);
uint16_t share_of_each();

// The number of name in a directory's entry list (dir->names), found
// (letters compared without case) or appended. mode is the NFS mode of the
// object (NFS_MODE_DIRECTORY bit for a directory); identity, when given, is
// the host's for it (a directory's node takes it). 0 on failure.
uint32_t entry_number(entry_list* list, const char* name, inode_node* dir, uint32_t mode,
                      const object_identity* identity = nullptr);

// An empty list (its end byte alone); false when memory runs out.
bool entry_list_init(entry_list* list);
// Releases the list's blocks; the list is then empty of blocks.
void entry_list_release(entry_list* list);
// Appends an entry; false, with the list unchanged, when memory runs out.
// The list is packed first when its forgotten entries take enough of it.
bool entry_append(entry_list* list, const char* name, uint32_t number);
// Drops the forgotten entries: the rest keep their order, numbers and
// cookies (renumber_cookies: cookies from 3 again, which ends every listing
// in progress). False, with the list unchanged, when memory runs out.
bool entry_list_pack(entry_list* list, bool renumber_cookies);
// The number a listing gives name, from a list of the names the directory
// had: the number of the first live entry of that name in previous when of
// the same kind, else a new one. dos_attributes has DOS_ATTR_DIRECTORY for a
// directory. previous is only read. identity, when given, is what the listing saw of the object: a
// directory's node takes it, and a directory found under another identity
// than its node's is another directory (the node takes the new one).
uint32_t entry_number_from_list(const entry_list* previous, const char* name, inode_node* dir,
                                uint16_t dos_attributes, const object_identity* identity = nullptr);
// The name of the first entry with that number (a forgotten one included);
// null when none.
const char* entry_name(inode_node* dir, uint32_t number);
// Packs the list when its forgotten entries pass a third of it (and a few
// kilobytes): they leave it, the rest keep their numbers and cookies.
void entry_list_tidy(inode_node* dir);

// --- Listings: the list kept in step with what a DOS listing shows ----------
// A listing meets the names the directory holds, one by one. Reading the
// whole directory: reading_begin, reading_meet for every name found, then
// reading_end, which forgets the live entries from before it began that it
// did not meet (an entry added meanwhile stays: it is examined by the next
// listing). Applying the host's reported changes: reading_meet for a name
// the directory holds, reading_gone for one it no longer shows.
void reading_begin(inode_node* dir, uint32_t serial);
// The entry of name (the first live one spelt so, else the first live one
// spelt otherwise that this reading did not meet yet) keeps its number when
// of the same kind, else gets a new one, and takes the host's spelling; a
// name without an entry is appended with a new number. dos_attributes has
// DOS_ATTR_DIRECTORY for a directory; identity, when given, is the host's
// (a directory's node takes it). False when the list cannot grow.
bool reading_meet(inode_node* dir, const char* name, uint16_t dos_attributes,
                  const object_identity* identity);
// Forgets the live entries named exactly name: the directory no longer
// shows it. Their numbers are given up (a subdirectory's node goes with what
// lies below it, unless it is an export's root or on the way to one).
void reading_gone(inode_node* dir, const char* name);
// Ends the reading: what it did not meet is forgotten as reading_gone
// forgets, and the list packed.
void reading_end(inode_node* dir);
// The live entries that calls entered (entry_number, a move) since the last
// listing examined them, one at a time: the cookie of the first after
// `after`, 0 when none; its name in *name (valid until the list changes).
uint32_t next_met(const inode_node* dir, uint32_t after, const char** name);
// Every entry entered so far has been examined.
void met_examined(inode_node* dir);

// --- Cookies ------------------------------------------------------------------
// The position of the first entry whose cookie is above cookie (the list's
// count when none): where a READDIR continues.
uint32_t position_after_cookie(const inode_node* dir, uint32_t cookie);
// The cookie, number and name of an existing position (0 for the first),
// and whether its entry is forgotten.
uint32_t cookie_in(const inode_node* dir, uint32_t position);
uint32_t number_in(const inode_node* dir, uint32_t position);
const char* name_in(const inode_node* dir, uint32_t position);
bool forgotten_in(const inode_node* dir, uint32_t position);

// The directory whose list holds, as a live entry, the object a handle
// names by (dir_inode, number), and the entry's name (valid until that list
// changes). For a file: dir_inode, or the directory the server last moved it
// to; for a directory: its node's parent (dir_inode must still name a node,
// unless the server moved the directory). Null when the tree no longer holds
// the object there (its entry forgotten, its node gone, or never met).
inode_node* object_directory(uint32_t dir_inode, uint32_t number, const char** name);
// Carries a rename the disk has made into the tree: the object keeps its
// number under the new name, its entry (and a directory's node, with
// everything below it) in the target directory when it moves; the file it
// replaced is forgotten. Names are matched as DOS matches them: exactly,
// else without letter case. A name never met is left to be met later.
void rename_entry(inode_node* from, const char* from_name, inode_node* to, const char* to_name);
// The number of the live entry of name (matched as above), 0 when none;
// nothing is added.
uint32_t find_entry(const inode_node* dir, const char* name);
// Forgets the live entry of name (matched as above) and frees the node of
// the subdirectory it names with everything below it (REMOVE, RMDIR).
void drop_entry(inode_node* dir, const char* name);

// Walks a directory's entry list in order, forgotten entries included.
struct entry_cursor {
  const uint8_t* p;
  bool at_end() const { return p == nullptr || *p == 0xFF; }
  const char* name() const { return reinterpret_cast<const char*>(p); }
  uint16_t name_length() const;
  uint32_t number() const;
  // A forgotten entry keeps its place and number.
  bool forgotten() const { return *p == 0x01; }
  void next() { p += name_length() + 1 + 4; }
};
inline entry_cursor entries_of(const inode_node* dir) { return entry_cursor{dir->names.bytes}; }
// The cursor at a position of the list (counted from 0), at the end when the
// list has no such position.
entry_cursor entry_at(const inode_node* dir, uint32_t position);

// The number of entries in a directory's list, forgotten ones included.
inline uint32_t entry_count(const inode_node* dir) { return dir->names.count; }

// Writes the tree to the trace log (Show, Tree).
void print_tree();

// The identity of the host directory a node stands for; not known (file_id
// 0) until the host has been asked.
const object_identity& node_identity(const inode_node* node);
// The host shows directory node with identity: the node takes it when it
// knows none, knows less (no birth time), or knows another object's.
void note_identity(inode_node* node, const object_identity& identity);

// The inode tree: every directory the server has met, numbered 1 to 7999 by
// its slot in inode_table, with the list of names met inside it and their
// numbers (files from 16001 upwards). Number 0 is the virtual root "/",
// parent of the drive nodes. The tree lives in memory for one run only.
#pragma once

#include <cstdint>

constexpr uint16_t INODE_TABLE_SIZE = 8000;
constexpr uint32_t FIRST_FILE_NUMBER = 16001;
constexpr uint32_t NFS_MODE_DIRECTORY = 0040000;  // directory bit of an NFS mode
constexpr uint16_t DOS_ATTR_DIRECTORY = 0x10;

// One directory. `names` is its entry list: for each entry the name's bytes,
// a NUL, the 32-bit number least significant byte first; then one 0xFF byte.
// A forgotten entry's name starts with 0x01.
struct inode_node {
  char* name;
  uint32_t inode;
  uint8_t drive;  // 1 = A: ... 26 = Z:; 0 for the virtual root
  uint8_t* names;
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
// in a local_alloc block the caller releases with local_free; null when the
// number has no node or memory runs out.
char* FN2FP(uint32_t inode);

// Walks path ("\"-separated) from start, making a node for each component;
// the inode reached, 0 when a node cannot be made.
uint32_t add_path(const char* path, inode_node* start);
// The node reached from directory dir_inode along path ("." and ".."
// allowed; names case-sensitive); null when none.
inode_node* find_path(const char* path, uint32_t dir_inode);
// Removes the child directory `name` of dir_inode and everything below it.
void remove_path(const char* name, uint32_t dir_inode);
// kind is set to 1, then to 0 when number is a file found in the directory's
// entry list (result: the directory node); for a directory number, the child
// with that inode. Null when not found.
inode_node* resolve_entry(uint32_t dir_inode, uint32_t number, int16_t* kind);
// Enters an exported directory (path begins with "\") on a drive; its inode.
uint32_t add_export_root(int16_t drive, const char* path);

// The number of name in a directory's entry list (normally &dir->names),
// found (letters compared without case) or appended; the list may move.
// mode is the NFS mode of the object (NFS_MODE_DIRECTORY bit for a
// directory). 0 on failure.
uint32_t entry_number(uint8_t** list, const char* name, inode_node* dir, uint32_t mode);
// The number to give name while a directory's list is rebuilt from a DOS
// listing: its number in previous_list when of the same kind, else a new
// one. dos_attributes has DOS_ATTR_DIRECTORY for a directory.
uint32_t entry_number_from_list(const uint8_t* previous_list, const char* name, inode_node* dir,
                                uint16_t dos_attributes);
// The same lookup for every name of one listing, each in about constant
// time while the listing keeps the previous list's order: a search starts
// just after the last match and wraps, and is taken only when a count of the
// list's names by a hash of their letters says the name has at most one
// entry to match (otherwise the first match is searched for from the start).
// The results are those of the call above. previous_list is only read and
// must not change while the record is in use.
struct previous_entries {
  static constexpr uint16_t kBuckets = 4096;
  explicit previous_entries(const uint8_t* previous_list);
  const uint8_t* list;
  const uint8_t* resume;      // the entry after the last match
  uint8_t names[kBuckets];    // live entries per hash of their letters, up to 2
};
uint32_t entry_number_from_list(previous_entries* previous, const char* name, inode_node* dir,
                                uint16_t dos_attributes);
// The name of the first entry with that number (a forgotten one included);
// null when none.
const char* entry_name(inode_node* dir, uint32_t number);
// Marks the first entry named exactly name (case-sensitive) as forgotten.
void forget_entry(const char* name, inode_node* dir);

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
inline entry_cursor entries_of(const inode_node* dir) { return entry_cursor{dir->names}; }

// The number of entries in a directory's list, forgotten ones included.
uint32_t entry_count(const inode_node* dir);

// Writes the tree to the trace log (Show, Tree).
void print_tree();

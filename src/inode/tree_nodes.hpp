// Making and freeing single nodes of the inode tree, shared by the files of
// the tree. Internal to the inode tree.
#pragma once

#include <cstdint>

#include "inode/inode_tree.hpp"

// A new node named name under parent (null for the virtual root), in the
// next free slot; null when the pool, the table or name storage is
// exhausted. The node is not linked into the parent's child list.
inode_node* node_create(const char* name, inode_node* parent);
// Sets the identity node_identity gives (nothing is recorded).
void set_node_identity(const inode_node* node, const object_identity& identity);
// The same in a given slot, which must be free (the state file's numbers
// are put back where they were).
inode_node* node_create_at(uint16_t slot, const char* name, inode_node* parent);
// Empties the node's slot, releases its name and entry list and returns it to
// the pool. Links to it must already be gone.
void node_destroy(inode_node* node);
// "." gives dir, ".." its parent; any other name a new child put at the head
// of dir's child list. Null when the node cannot be made.
inode_node* node_add_child(const char* name, inode_node* dir);
// The next file number (16001 first).
uint32_t new_file_number();
// The inode after n in numbering order: 7999 is followed by 1, never by 0.
uint16_t next_slot(uint16_t n);
// The newest child of node, null when it has none (first_child 0 means no
// child, not the virtual root).
inline inode_node* first_child_of(const inode_node* node) {
  return node->first_child == 0 ? nullptr : node_of(node->first_child);
}

// --- Entries by position (0 for the first), forgotten ones counted ---------
// The live entry named name, or else the first live one named like it
// (letters without case), as a DOS path is resolved; NO_ENTRY when none.
uint32_t live_position(const inode_node* dir, const char* name);
// The first entry with that number (only live ones when live); NO_ENTRY.
uint32_t number_position(const inode_node* dir, uint32_t number, bool live);
void forget_in(inode_node* dir, uint32_t position);
// Gives the entry at position another name, keeping its place and number;
// a forgotten entry is live again. False, with the list unchanged, when the
// list cannot grow.
bool rename_in(inode_node* dir, uint32_t position, const char* name);
// Appends an entry; false, with the list unchanged, when it cannot grow.
bool append_to(inode_node* dir, const char* name, uint32_t number);

// --- Nodes ------------------------------------------------------------------
// Gives a node another name; false, with the old name kept, when there is
// no room for it.
bool node_rename(inode_node* node, const char* name);
// Moves a node with everything below it to the head of parent's child list.
void node_move(inode_node* node, inode_node* parent);
// Unlinks a node from its parent and frees it and everything below it.
void node_release(inode_node* node);

// --- Shares of the table (node_shares.cpp) ----------------------------------
// Marks an export's root, and the nodes on the way to it, as the tree's
// frame, which belongs to no share.
void mark_export_root(const inode_node* root);
// Whether node is an export's root or on the way to one.
bool in_frame(const inode_node* node);
// A node made (counted against its export's share), freed, or moved with
// everything below it to another place.
void share_take(const inode_node* node);
void share_give(const inode_node* node);
void share_moved(const inode_node* top);
// Forgets every mark and count (tree_free).
void shares_reset();

// --- Objects the server moved to another directory -------------------------
// Records that object number (a file number or a directory's inode) now lies
// in directory dir_inode, so that handles made before the move still find it.
// Nothing is recorded when the record has no room: those handles go stale.
void note_move(uint32_t number, uint16_t dir_inode);
// The directory last recorded for number; 0 when none.
uint16_t moved_to(uint32_t number);
// Drops the record of a directory whose node is freed (its inode may be
// given to another directory).
void forget_move(uint32_t number);
// Releases the record (tree_free).
void moves_release();

// --- The state file's records (tree_state.cpp) ------------------------------
// Each number given, placed again or given up is recorded for the state
// file while it is kept; nothing is recorded before tree_state_begin.
// A new directory node (fresh), or one renamed, moved or seen as another
// object since (its parent, name and identity now).
void record_directory(const inode_node* node, bool fresh);
// A file number entered, or moved to another name or directory, in dir.
void record_file(uint32_t number, const inode_node* dir, const char* name);
// A number no longer given to anything (a directory's takes what lay below).
void record_dropped(uint32_t number);

// Repeat windows. READ answers the same request again within 1000 ms, and
// READDIR within 5000 ms, from its stored result without touching the disk,
// so that a retransmission costs nothing. A change the server makes to the
// file or directory a stored result describes ends that result's window, so
// a client never reads back what was there before its own change; a repeat
// with nothing changed is still answered from the stored result.
#pragma once

#include <cstdint>

#include "inode/inode_tree.hpp"

constexpr uint32_t READ_REPEAT_MS = 1000;
constexpr uint32_t READDIR_REPEAT_MS = 5000;

// The file numbered object_id is changed (WRITE, SETATTR).
void end_read_window_of_file(uint32_t object_id);
// The file called name in dir is changed, replaced or removed (CREATE,
// REMOVE, RENAME).
void end_read_window_of_name(inode_node* dir, const char* name);
// The listing of dir changes (CREATE, REMOVE, RENAME, MKDIR, RMDIR).
void end_readdir_window_of(const inode_node* dir);
// dir or one of its subdirectories changes or goes away (RMDIR).
void end_readdir_window_within(const inode_node* dir);

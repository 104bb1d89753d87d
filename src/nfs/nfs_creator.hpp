// The creator's write window. On DOS the handle that creates a read-only file
// may still write it; NFS has no open, so the server gives the client
// machine that created a read-only file that same chance for a while.
//
// The file is read-only on the host from its creation: everyone else, and
// the creator once its window has closed, is refused as for any read-only
// file. The window belongs to the caller's source address (the one thing
// the server believes of a caller) and covers WRITE and SETATTR of the file,
// each of which starts it again. It closes when the creator sets the file's
// time stamp (tar x and cp -p do so once the data is written; a later write
// is then refused as DOS refuses one after the handle is closed), or
// CREATOR_WINDOW_MS after the creation or the creator's last call. Windows
// live in memory only: a restart closes them all, and the files simply stay
// read-only. REMOVE is never lifted: a read-only file is not deleted, as on
// DOS.
#pragma once

#include <cstdint>

#include "rpc/svc.hpp"

constexpr uint32_t CREATOR_WINDOW_MS = 60000;
// Windows open at a time.
// A machine's new window takes the place of a closed or expired one, else
// of that machine's own window idle longest; another machine's live window
// is never taken.
constexpr int CREATOR_WINDOWS = 64;

// The caller of request created the read-only file object_id. A request
// with no transport is the caller at address 0; without a request nothing
// is opened.
void open_creator_window(uint32_t object_id, const svc_request* request);
// True when the caller of request created the file object_id and its window
// is still open; the window then starts again.
bool in_creator_window(uint32_t object_id, const svc_request* request);
// The creator is done with the file object_id: its window closes.
void close_creator_window(uint32_t object_id);

// Access on every NFS call: a handle's bytes are the client's to forge, so
// each call but NULL is checked against the export table with the caller's
// source address, as a mount is.
#pragma once

#include <cstdint>

#include "inode/fhandle.hpp"

// The handle's export is the export root met first when walking up the tree
// from the handle's object (its directory when the object is a file) whose
// parent is the handle's export_parent. Returns NFS_OK when that export
// names client_address (network byte order) or names no clients; then, when
// the export is read-only for the caller, raises the handle's read_only byte
// so that every change through it is refused (the byte can add a refusal,
// never lift one). NFSERR_STALE when there is no such export, NFSERR_ACCES
// when its client list does not name the caller.
int16_t nfs_check_access(fhandle* handle, uint32_t client_address);

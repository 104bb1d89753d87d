// Access on every NFS call: a handle's bytes are the client's to forge, so
// each call but NULL is checked against the export table with the caller's
// source address, as a mount is; and what the call then does on the disk
// stays beneath the directory of the export its handle belongs to.
#pragma once

#include <cstdint>

#include "inode/fhandle.hpp"
#include "nfs/nfs_handles.hpp"


// The handle's export is the export root met first when walking up the tree
// from the handle's object (its directory when the object is a file) whose
// parent is the handle's export_parent. Returns NFS_OK when that export
// names client_address (network byte order) or names no clients, with
// *object the handle resolved (resolve_handle) and *through the record that
// let the caller in; then, when the export is read-only for the caller,
// raises the handle's read_only byte so that every change through it is
// refused (the byte can add a refusal, never lift one). NFSERR_STALE when
// the handle resolves to nothing or there is no such export, NFSERR_ACCES
// when its client list does not name the caller.
int16_t nfs_check_access(fhandle* handle, uint32_t client_address, const export_record** through,
                         handle_object* object);

// While it lives, every DOS call stays beneath the directory of the export
// (dos::set_boundary): a host link inside the export is followed only while
// it stays inside, so no link leads a client of one export into another
// export's files. Made with no export, it sets no boundary. The boundary is
// lifted when it ends.
class export_boundary {
 public:
  explicit export_boundary(const export_record* record);
  ~export_boundary();
  export_boundary(const export_boundary&) = delete;
  export_boundary& operator=(const export_boundary&) = delete;
};

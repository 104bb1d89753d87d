// What every NFS procedure does with the handles it is given: the three
// handle checks, the handles it derives from them, and the credential rule.
#pragma once

#include <cstdint>

#include "inode/fhandle.hpp"
#include "inode/inode_tree.hpp"
#include "nfs/nfs_types.hpp"
#include "rpc/svc.hpp"

// Directory check: the node of dir_inode (the directory whose list holds the
// object); null when the number is out of the table or its slot is free.
inode_node* directory_check(const fhandle_fields& h);
// Object-directory check: the node of object_id when the handle names a
// directory; null otherwise.
inode_node* object_directory_check(const fhandle_fields& h);

// The object's name as found in its directory's entry list, copied so that
// it stays valid while the list changes.
struct object_name {
  char text[1024];
};
// Name lookup: the name that has number object_id in dir's list. False
// when the list has no such number.
bool name_lookup(inode_node* dir, const fhandle_fields& h, object_name* out);

// A handle made from another: the new dir_inode and object_id, the old
// export_parent and read_only, zeros after.
fhandle derived_handle(const fhandle_fields& from, uint32_t dir_inode, uint32_t object_id);

// The credential rule: every caller sees itself as the owner of every file.
// With a request, uid and gid become the caller's AUTH_UNIX ids widened
// with their sign (0 when the call carries no AUTH_UNIX credential, so that
// nothing of an earlier caller is left in a repeated result). Without a
// request nothing changes.
void credential_rule(fattr* attributes, const svc_request* request);


// What every NFS procedure does with the handles it is given: what a handle
// names now, the handles derived from it, and the credential rule.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dosfs/dosfs.hpp"
#include "dosfs/nfs_types.hpp"
#include "inode/fhandle.hpp"
#include "inode/inode_tree.hpp"
#include "rpc/svc.hpp"
#include "rpc/svc_program.hpp"

// The object's name as found in its directory's entry list, copied so that
// it stays valid while the list changes.
struct object_name {
  char text[1024];
};

// What a handle names now, as the tree holds it (object_directory): the
// directory whose list holds the object, the object's own node when it is a
// directory, and its name in that list, with the identity of the host
// object the handle was made for. The server's renames carry objects along,
// so a handle made before one still resolves.
struct handle_object {
  inode_node* dir;
  inode_node* node;  // null for a file
  object_name name;
  uint32_t number;   // the object's number (a directory's inode)
  object_identity identity;  // the handle's
};
// False when the handle is stale: made by a server that put no identity
// into its handles, naming what the tree no longer holds, or a directory
// whose node stands for another host directory now. A file's
// identity is checked where the host's status of it is taken
// (same_as_handle, fileRead, file_write).
bool resolve_handle(const fhandle_fields& h, handle_object* out);

struct export_record;

// What the access check of a call grants its procedure, left in the
// request (svc_request::granted): the export the call came through, and
// what each handle the row's check names resolves to, in the row's order.
// Each handle of a call is resolved once, there.
struct nfs_grant {
  const export_record* through;
  handle_object objects[2];
};
static_assert(sizeof(nfs_grant) <= SVC_GRANT_AREA);
static_assert(alignof(nfs_grant) <= alignof(std::max_align_t));
inline const nfs_grant& grant_of(const svc_request* request) {
  return *static_cast<const nfs_grant*>(request->granted);
}

// The object a resolved handle names, in the one form the DOS file layer
// takes: by its name in the directory that lists it; a drive's top
// directory, which the tree's virtual root lists but no DOS directory holds,
// as its own node.
dos_object object_of(const handle_object& o);
// Whether the host object seen is the one the handle was made for.
bool same_as_handle(const handle_object& o, const object_identity& seen);

// A handle made from another: the new dir_inode and object_id, the old
// export_parent and read_only, and the identity of the host object it is
// made for.
fhandle derived_handle(const fhandle_fields& from, uint32_t dir_inode, uint32_t object_id,
                       const object_identity& identity);

// The credential rule: every caller sees itself as the owner of every file.
// uid and gid become the caller's AUTH_UNIX ids widened with their sign (0
// when the call carries no AUTH_UNIX credential, so that nothing of an
// earlier caller is left in a repeated result).
void credential_rule(fattr* attributes, const svc_request* request);

// What a handle names, derived handles and the credential rule shared by
// the NFS procedures.
#include "nfs/nfs_handles.hpp"

#include <cstring>

#include "dosfs/dosfs.hpp"
#include "rpc/auth.hpp"

namespace {

void copy_name(const char* name, object_name* out) {
  size_t length = strnlen(name, sizeof out->text - 1);
  std::memcpy(out->text, name, length);
  out->text[length] = '\0';
}

}  // namespace

bool resolve_handle(const fhandle_fields& h, handle_object* out) {
  if (h.format != FHANDLE_FORMAT) return false;
  out->number = h.object_id;
  out->identity = h.identity;
  const char* name = nullptr;
  out->dir = object_directory(h.dir_inode, h.object_id, &name);
  out->node = h.object_id < INODE_TABLE_SIZE ? node_of(h.object_id) : nullptr;
  // A directory is its node, wherever the node lies now, while the node
  // stands for the host directory the handle was made for. One the tree
  // holds under another number only (its records lost) is not taken: its
  // fileid would change, which a client takes for a stale handle anyway.
  if (h.object_id < INODE_TABLE_SIZE && (out->node == nullptr || !same_object(node_identity(out->node), h.identity))) {
    return false;
  }
  if (out->dir == nullptr) return false;
  copy_name(name, &out->name);
  return true;
}

dos_object object_of(const handle_object& o) {
  if (o.dir->inode == 0) return {o.node, nullptr, o.number, o.identity};
  return {o.dir, o.name.text, o.number, o.identity};
}

bool same_as_handle(const handle_object& o, const object_identity& seen) { return same_object(seen, o.identity); }

fhandle derived_handle(const fhandle_fields& from, uint32_t dir_inode, uint32_t object_id,
                       const object_identity& identity) {
  fhandle_fields f{};
  f.dir_inode = dir_inode;
  f.object_id = object_id;
  f.export_parent = from.export_parent;
  f.read_only = from.read_only;
  f.identity = identity;
  return fhandle_make(f);
}

void credential_rule(fattr* attributes, const svc_request* request) {
  int16_t uid = 0;
  int16_t gid = 0;
  if (request->credential.flavor == AUTH_UNIX && request->client_credential != nullptr) {
    const auto* cred = reinterpret_cast<const auth_unix*>(request->client_credential);
    uid = cred->uid;
    gid = cred->gid;
  }
  attributes->uid = static_cast<uint32_t>(static_cast<int32_t>(uid));
  attributes->gid = static_cast<uint32_t>(static_cast<int32_t>(gid));
}

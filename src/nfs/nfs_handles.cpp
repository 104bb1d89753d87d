// The handle checks, derived handles and the credential rule shared by the
// NFS procedures.
#include "nfs/nfs_handles.hpp"

#include <cstring>

#include "rpc/auth.hpp"

inode_node* directory_check(const fhandle_fields& h) {
  return h.dir_inode < INODE_TABLE_SIZE ? node_of(h.dir_inode) : nullptr;
}

inode_node* object_directory_check(const fhandle_fields& h) {
  return h.object_id < INODE_TABLE_SIZE ? node_of(h.object_id) : nullptr;
}

bool name_lookup(inode_node* dir, const fhandle_fields& h, object_name* out) {
  const char* name = entry_name(dir, h.object_id);
  if (name == nullptr) return false;
  std::strncpy(out->text, name, sizeof out->text - 1);
  out->text[sizeof out->text - 1] = '\0';
  return true;
}

fhandle derived_handle(const fhandle_fields& from, uint32_t dir_inode, uint32_t object_id) {
  fhandle_fields f{};
  f.dir_inode = dir_inode;
  f.object_id = object_id;
  f.export_parent = from.export_parent;
  f.read_only = from.read_only;
  return fhandle_make(f);
}

void credential_rule(fattr* attributes, const svc_request* request) {
  if (request == nullptr) return;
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

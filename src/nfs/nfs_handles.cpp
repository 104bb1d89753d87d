// What a handle names, derived handles and the credential rule shared by
// the NFS procedures.
#include "nfs/nfs_handles.hpp"

#include <cstring>

#include "dosfs/dosfs.hpp"
#include "rpc/auth.hpp"

bool resolve_handle(const fhandle_fields& h, handle_object* out) {
  const char* name = nullptr;
  out->dir = object_directory(h.dir_inode, h.object_id, &name);
  // On false only dir has been written, as null; node and name still hold whatever the caller had
  // there.
  if (out->dir == nullptr) return false;
  // Numbers below INODE_TABLE_SIZE belong to directories; callers tell a file by the null node.
  out->node = h.object_id < INODE_TABLE_SIZE ? node_of(h.object_id) : nullptr;
  // At most 1023 bytes are copied, which leaves room for the terminator; a longer name is cut.
  size_t length = strnlen(name, sizeof out->name.text - 1);
  std::memcpy(out->name.text, name, length);
  out->name.text[length] = '\0';
  return true;
}

fhandle derived_handle(const fhandle_fields& from, uint32_t dir_inode, uint32_t object_id) {
  fhandle_fields f{};
  f.dir_inode = dir_inode;
  f.object_id = object_id;
  f.export_parent = from.export_parent;
  // A read_only byte raised by the access check thus passes on to handles made from this one.
  f.read_only = from.read_only;
  return fhandle_make(f);
}

void credential_rule(fattr* attributes, const svc_request* request) {
  if (request == nullptr) return;
  int16_t uid = 0;
  int16_t gid = 0;
  // The flavor is tested before the cast, since it tells what the credential bytes hold.
  if (request->credential.flavor == AUTH_UNIX && request->client_credential != nullptr) {
    const auto* cred = reinterpret_cast<const auth_unix*>(request->client_credential);
    uid = cred->uid;
    gid = cred->gid;
  }
  // An id of -2 becomes 4294967294, not 65534.
  attributes->uid = static_cast<uint32_t>(static_cast<int32_t>(uid));
  attributes->gid = static_cast<uint32_t>(static_cast<int32_t>(gid));
}

nfsstat reply_status(int16_t code) {
  return code >= 0 && nfsstat_known(static_cast<uint32_t>(code)) ? static_cast<nfsstat>(code)
                                                                 : errno_to_nfsstat(code);
}

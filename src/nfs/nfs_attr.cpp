// The NFS procedures that report and set attributes and turn names into
// handles: NULL, GETATTR, SETATTR, LOOKUP and READLINK, and what the mount
// service asks of GETATTR and LOOKUP.
#include <cstring>

#include "common/trace.hpp"
#include "dosfs/dosfs.hpp"
#include "inode/tree_state.hpp"
#include "nfs/nfs_access.hpp"
#include "nfs/nfs_creator.hpp"
#include "nfs/nfs_handles.hpp"
#include "nfs/nfs_procs.hpp"
#include "nfs/nfs_repeat.hpp"
#include "nfs/nfs_service.hpp"
#include "nfs/nfs_switches.hpp"

namespace {

attrstat getattr_result;
attrstat setattr_result;
diropres lookup_result;
readlinkres readlink_result;

// A directory reports 300 bytes for every name its list holds, forgotten
// ones included, so that clients size their listing buffers by it; an empty
// list keeps the 2048 the DOS layer reports.
void directory_size_rule(attrstat* r, uint32_t object_id) {
  if (r->status != NFS_OK || r->attributes.type != NFDIR) return;
  inode_node* own = node_of(object_id);
  uint32_t n = own != nullptr ? entry_count(own) : 0;
  if (n >= 1) r->attributes.size = n < 0xFFFFFFFFu / 300 ? 300 * n : 0xFFFFFFFFu;
}

// The attributes of what a handle names (a drive's top directory: those of
// the drive's root). A name the tree holds that the disk no longer has there (removed or
// renamed behind the server), or holds as another object than the one the
// handle was made for, makes the handle stale.
nfsstat object_attributes(const handle_object& o, fattr* attributes) {
  object_identity seen{};
  nfsstat status = attributes_of(object_of(o), attributes, &seen);
  if (status == NFS_OK && !same_as_handle(o, seen)) return NFSERR_STALE;
  return status == NFSERR_NOENT ? NFSERR_STALE : status;
}

// GETATTR of a resolved handle, before the credential rule.
void getattr_of(const handle_object& o, attrstat* r) {
  std::memset(r, 0, sizeof *r);
  r->status = object_attributes(o, &r->attributes);
  directory_size_rule(r, o.number);
  if (trace_nfs) trace_string(NFS_TRACE_GETATTR, o.name.text, r->attributes.size, r->attributes.mode);
}

// LOOKUP of name in the directory a resolved handle h names, before the
// credential rule.
void lookup_in(const fhandle_fields& h, const handle_object& o, const char* name, diropres* r) {
  std::memset(r, 0, sizeof *r);
  if (trace_nfs) trace_string(NFS_TRACE_LOOKUP, name, h.object_id);
  inode_node* d = o.node;
  if (d == nullptr) {
    r->status = NFSERR_STALE;
    return;
  }
  bool dot = std::strcmp(name, ".") == 0;
  bool dotdot = std::strcmp(name, "..") == 0;
  inode_node* found = d;
  // ".." never leaves the export: at its root it is the root itself. The
  // root is known by the handle (dir_inode is export_parent) or by the tree
  // (the directory's parent is export_parent), so that a handle whose
  // dir_inode was altered cannot step above the export either.
  if (dotdot && h.dir_inode != h.export_parent && d->parent != h.export_parent) {
    found = node_of(d->parent);
  }
  if (found == nullptr || found->inode == 0) {
    r->status = NFSERR_STALE;
    return;
  }
  bool by_name = !dot && !dotdot;
  object_identity seen{};
  r->status = attributes_of(object_in(found, by_name ? name : nullptr), &r->ok.attributes, &seen);
  if (r->status != NFS_OK) return;
  r->ok.file = by_name ? derived_handle(h, d->inode, r->ok.attributes.fileid, seen)
                       : derived_handle(h, found->parent, found->inode, seen);
}

}  // namespace

void* nfsproc_null(void*, svc_request*) {
  if (trace_nfs) trace_string(NFS_TRACE_NULL);
  static char empty;
  return &empty;
}

attrstat* nfsproc_getattr(fhandle*, svc_request* request) {
  attrstat* r = &getattr_result;
  getattr_of(grant_of(request).objects[0], r);
  if (r->status == NFS_OK) credential_rule(&r->attributes, request);
  return r;
}

int16_t nfs_fetch_attributes(const export_record* through, const fhandle& handle) {
  export_boundary boundary(through);
  handle_object o;
  attrstat fetched;
  fetched.status = NFSERR_STALE;
  if (resolve_handle(fhandle_read(handle), &o)) getattr_of(o, &fetched);
  tree_state_flush();
  return static_cast<int16_t>(fetched.status);
}

int16_t nfs_mount_beneath(const export_record* through, fhandle* handle, const char* rest) {
  export_boundary boundary(through);
  int16_t status = 0;
  for (const char* p = rest; status == 0 && *p != '\0';) {
    if (*p == '\\') {
      ++p;
      continue;
    }
    size_t length = std::strcspn(p, "\\");
    char name[256];
    if (length >= sizeof name) return 2;
    std::memcpy(name, p, length);
    name[length] = '\0';
    p += length;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return 2;
    fhandle_fields h = fhandle_read(*handle);
    handle_object dir;
    diropres* r = &lookup_result;
    r->status = NFSERR_STALE;
    if (resolve_handle(h, &dir)) lookup_in(h, dir, name, r);
    if (r->status == NFS_OK && r->ok.attributes.type != NFDIR) {
      status = 20;
    } else if (r->status == NFS_OK) {
      *handle = r->ok.file;
    } else {
      status = r->status == NFSERR_ACCES ? 13 : 2;
    }
  }
  tree_state_flush();
  return status;
}

attrstat* nfsproc_setattr(sattrargs* args, svc_request* request) {
  attrstat* r = &setattr_result;
  fhandle_fields h = fhandle_read(args->file);
  if (h.read_only) {
    r->status = NFSERR_ROFS;
    return r;
  }
  const handle_object& o = grant_of(request).objects[0];
  dos_object target = object_of(o);
  if (target.dir == nullptr) {
    r->status = NFSERR_STALE;
    return r;
  }
  const sattr* s = &args->attributes;
  if (trace_nfs) trace_string(NFS_TRACE_SETATTR, o.name.text, s->size, s->mode);
  std::memset(r, 0, sizeof *r);
  end_read_window_of_file(h.object_id);
  // A drive's top directory, which no directory lists by name, has no
  // creator either.
  bool creator = target.name != nullptr && in_creator_window(h.object_id, request);
  r->status = set_attributes(target, s, &r->attributes, creator);
  if (creator && s->mtime.seconds != SATTR_UNCHANGED) close_creator_window(h.object_id);
  if (r->status == NFSERR_NOENT) r->status = NFSERR_STALE;
  if (r->status == NFS_OK) credential_rule(&r->attributes, request);
  return r;
}

diropres* nfsproc_lookup(diropargs* args, svc_request* request) {
  diropres* r = &lookup_result;
  lookup_in(fhandle_read(args->dir), grant_of(request).objects[0], args->name, r);
  if (r->status == NFS_OK) credential_rule(&r->ok.attributes, request);
  return r;
}

readlinkres* nfsproc_readlink(fhandle*, svc_request* request) {
  readlinkres* r = &readlink_result;
  if (trace_nfs) trace_string(NFS_TRACE_READLINK);
  // The server has no symbolic links: anything that is still there is no
  // link.
  fattr scratch{};
  nfsstat there = object_attributes(grant_of(request).objects[0], &scratch);
  r->status = there == NFS_OK ? NFSERR_PERM : there;
  r->data = nullptr;
  return r;
}

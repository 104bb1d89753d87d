// The NFS procedures that change the name space: CREATE, REMOVE, RENAME,
// MKDIR and RMDIR, and the two the server refuses, LINK and SYMLINK. Each
// change first ends the repeat windows of the stored READ and READDIR
// results that describe what it changes.
#include <cstring>

#include "common/trace.hpp"
#include "dosfs/dosfs.hpp"
#include "exports/export_table.hpp"
#include "nfs/nfs_creator.hpp"
#include "nfs/nfs_handles.hpp"
#include "nfs/nfs_procs.hpp"
#include "nfs/nfs_repeat.hpp"
#include "nfs/nfs_switches.hpp"

namespace {

diropres create_result;
nfsstat remove_result;
nfsstat rename_result;
nfsstat link_result;
nfsstat symlink_result;
diropres mkdir_result;
nfsstat rmdir_result;

// The directory a resolved handle names, for the procedures that change
// one: null with NFSERR_NOENT when it names a file.
inode_node* changed_directory(const handle_object& o, nfsstat* status) {
  if (o.node == nullptr) *status = NFSERR_NOENT;
  return o.node;
}

// Whether the name in dir is an exported directory or holds one. Such a
// directory keeps its name: the exports file names it by its path.
bool holds_export(const inode_node* dir, const char* name) {
  uint32_t number = find_entry(dir, name);
  if (number == 0 || number >= INODE_TABLE_SIZE) return false;
  for (const export_record* r = export_list; r != nullptr; r = r->next) {
    for (const inode_node* n = node_of(r->root_inode); n != nullptr && n->inode != 0; n = node_of(n->parent)) {
      if (n->inode == number) return true;
    }
  }
  return false;
}

}  // namespace

diropres* nfsproc_create(createargs* args, svc_request* request) {
  diropres* r = &create_result;
  fhandle_fields h = fhandle_read(args->where.dir);
  const char* name = args->where.name;
  const handle_object& o = grant_of(request).objects[0];
  if (h.read_only) {
    trace_printf("write: read only filesystem");
    r->status = NFSERR_ROFS;
    return r;
  }
  std::memset(r, 0, sizeof *r);
  inode_node* d = o.node;
  if (d == nullptr) {
    r->status = NFSERR_NOENT;
    return r;
  }
  if (trace_nfs) trace_string(NFS_TRACE_CREATE, d->name, name);
  end_readdir_window_of(d);
  end_read_window_of_name(d, name);
  object_identity seen{};
  r->status = file_create(object_in(d, name), &args->attributes, &r->ok.attributes, &seen);
  if (r->status != NFS_OK) return r;
  // Created read-only (an existing file cut to 0 keeps its attribute): its
  // creator may still write it for a while.
  if ((r->ok.attributes.mode & 0222) == 0) open_creator_window(r->ok.attributes.fileid, request);
  r->ok.file = derived_handle(h, d->inode, r->ok.attributes.fileid, seen);
  credential_rule(&r->ok.attributes, request);
  return r;
}

nfsstat* nfsproc_remove(diropargs* args, svc_request* request) {
  nfsstat* r = &remove_result;
  fhandle_fields h = fhandle_read(args->dir);
  if (trace_nfs) trace_string(NFS_TRACE_REMOVE, args->name);
  if (h.read_only) {
    *r = NFSERR_ROFS;
    return r;
  }
  inode_node* d = changed_directory(grant_of(request).objects[0], r);
  if (d == nullptr) return r;
  end_readdir_window_of(d);
  end_read_window_of_name(d, args->name);
  *r = file_remove(object_in(d, args->name));
  return r;
}

nfsstat* nfsproc_rename(renameargs* args, svc_request* request) {
  nfsstat* r = &rename_result;
  if (trace_nfs) trace_string(NFS_TRACE_RENAME, args->from.name, args->to.name);
  // The target is tested first, then the source, each for a usable
  // directory and then for the read-only flag. The row's check granted the
  // source first.
  const nfs_grant& grant = grant_of(request);
  inode_node* dirs[2] = {};
  const diropargs* sides[2] = {&args->to, &args->from};
  const handle_object* objects[2] = {&grant.objects[1], &grant.objects[0]};
  for (int i = 0; i < 2; ++i) {
    fhandle_fields h = fhandle_read(sides[i]->dir);
    dirs[i] = changed_directory(*objects[i], r);
    if (dirs[i] == nullptr) return r;
    if (h.read_only) {
      *r = NFSERR_ROFS;
      return r;
    }
  }
  inode_node* to = dirs[0];
  inode_node* from = dirs[1];
  if (holds_export(from, args->from.name) || holds_export(to, args->to.name)) {
    *r = NFSERR_ACCES;
    return r;
  }
  // A directory that moves lists another "..": its stored listing ends too.
  end_readdir_window_within(from);
  end_readdir_window_of(to);
  end_read_window_of_name(from, args->from.name);
  end_read_window_of_name(to, args->to.name);
  *r = file_rename(object_in(from, args->from.name), object_in(to, args->to.name));
  return r;
}

nfsstat* nfsproc_link(linkargs*, svc_request*) {
  if (trace_nfs) trace_string(NFS_TRACE_LINK);
  link_result = NFSERR_NOSPC;
  return &link_result;
}

nfsstat* nfsproc_symlink(symlinkargs*, svc_request*) {
  if (trace_nfs) trace_string(NFS_TRACE_SYMLINK);
  symlink_result = NFSERR_NOSPC;
  return &symlink_result;
}

diropres* nfsproc_mkdir(createargs* args, svc_request* request) {
  diropres* r = &mkdir_result;
  fhandle_fields h = fhandle_read(args->where.dir);
  const char* name = args->where.name;
  if (trace_nfs) trace_string(NFS_TRACE_MKDIR, name);
  inode_node* d = changed_directory(grant_of(request).objects[0], &r->status);
  if (d == nullptr) return r;
  if (h.read_only) {
    r->status = NFSERR_ROFS;
    return r;
  }
  std::memset(r, 0, sizeof *r);
  end_readdir_window_of(d);
  r->status = make_directory(object_in(d, name));
  if (r->status != NFS_OK) return r;
  // Asking for the new directory's attributes gives it its tree node.
  object_identity seen{};
  r->status = attributes_of(object_in(d, name), &r->ok.attributes, &seen);
  if (r->status != NFS_OK) {
    // A directory the client is told was not made is not left on the disk.
    remove_directory(object_in(d, name));
    return r;
  }
  credential_rule(&r->ok.attributes, request);
  r->ok.file = derived_handle(h, d->inode, r->ok.attributes.fileid, seen);
  return r;
}

nfsstat* nfsproc_rmdir(diropargs* args, svc_request* request) {
  nfsstat* r = &rmdir_result;
  fhandle_fields h = fhandle_read(args->dir);
  if (trace_nfs) trace_string(NFS_TRACE_RMDIR, args->name);
  // A file's handle names the directory that lists it.
  const handle_object& o = grant_of(request).objects[0];
  inode_node* d = o.node != nullptr ? o.node : o.dir;
  if (h.read_only) {
    *r = NFSERR_ROFS;
    return r;
  }
  end_readdir_window_within(d);
  *r = remove_directory(object_in(d, args->name));
  return r;
}

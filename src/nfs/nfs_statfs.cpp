// STATFS: the size and free space of the drive a directory handle lies on.
#include "dosfs/dosfs.hpp"
#include "nfs/nfs_handles.hpp"
#include "nfs/nfs_procs.hpp"
#include "shell/switches.hpp"
#include "shell/trace.hpp"

namespace {

statfsres statfs_result;

}  // namespace

statfsres* nfsproc_statfs(fhandle* args, svc_request*) {
  statfsres* r = &statfs_result;
  if (trace_nfs) trace_string(NFS_TRACE_STATFS);
  fhandle_fields h = fhandle_read(*args);
  inode_node* node = h.dir_inode < INODE_TABLE_SIZE ? object_directory_check(h) : nullptr;
  if (node == nullptr) {
    r->status = NFSERR_STALE;
    return r;
  }
  r->status = disk_status(&r->info, node->drive);
  return r;
}

// STATFS: the size and free space of the drive a directory handle lies on.
#include "common/trace.hpp"
#include "dosfs/dosfs.hpp"
#include "nfs/nfs_handles.hpp"
#include "nfs/nfs_procs.hpp"
#include "nfs/nfs_switches.hpp"

namespace {

statfsres statfs_result;

}  // namespace

statfsres* nfsproc_statfs(fhandle* args, svc_request*) {
  statfsres* r = &statfs_result;
  if (trace_nfs) trace_string(NFS_TRACE_STATFS);
  handle_object o;
  if (!resolve_handle(fhandle_read(*args), &o) || o.node == nullptr) {
    r->status = NFSERR_STALE;
    return r;
  }
  r->status = directory_present(o.node->inode);
  if (r->status != NFS_OK) return r;
  r->status = disk_status(&r->info, o.node->drive);
  if (r->status == NFS_OK) r->info.tsize = max_transfer_size;
  return r;
}

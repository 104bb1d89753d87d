// STATFS: the size and free space of the drive a directory handle lies on.
#include "common/trace.hpp"
#include "dosfs/dosfs.hpp"
#include "nfs/nfs_handles.hpp"
#include "nfs/nfs_procs.hpp"
#include "nfs/nfs_switches.hpp"

namespace {

statfsres statfs_result;

}  // namespace

statfsres* nfsproc_statfs(fhandle*, svc_request* request) {
  statfsres* r = &statfs_result;
  if (trace_nfs) trace_string(NFS_TRACE_STATFS);
  const handle_object& o = grant_of(request).objects[0];
  if (o.node == nullptr) {
    r->status = NFSERR_STALE;
    return r;
  }
  r->status = directory_present(o.node);
  if (r->status != NFS_OK) return r;
  r->status = disk_status(&r->info, o.node->drive);
  if (r->status == NFS_OK) r->info.tsize = max_transfer_size;
  return r;
}

// The NFS procedures. Each takes its decoded argument record and the request,
// which carries what the row's access check granted (nfs_grant: the export,
// each handle resolved), and returns its one fixed result record, valid
// until the next call of the same procedure.
#pragma once

#include <cstdint>

#include "inode/fhandle.hpp"
#include "nfs/nfs_xdr.hpp"
#include "rpc/svc.hpp"

// The procedure numbers of RFC 1094.
enum nfs_procedure : uint32_t {
  NFSPROC_NULL = 0,
  NFSPROC_GETATTR = 1,
  NFSPROC_SETATTR = 2,
  NFSPROC_LOOKUP = 4,
  NFSPROC_READLINK = 5,
  NFSPROC_READ = 6,
  NFSPROC_WRITE = 8,
  NFSPROC_CREATE = 9,
  NFSPROC_REMOVE = 10,
  NFSPROC_RENAME = 11,
  NFSPROC_LINK = 12,
  NFSPROC_SYMLINK = 13,
  NFSPROC_MKDIR = 14,
  NFSPROC_RMDIR = 15,
  NFSPROC_READDIR = 16,
  NFSPROC_STATFS = 17,
};

// NFS trace texts of the string table.
enum nfs_trace_id : uint16_t {
  NFS_TRACE_NULL = 32,
  NFS_TRACE_GETATTR = 33,
  NFS_TRACE_SETATTR = 34,
  NFS_TRACE_READLINK = 35,
  NFS_TRACE_CREATE = 38,
  NFS_TRACE_REMOVE = 39,
  NFS_TRACE_RENAME = 40,
  NFS_TRACE_LINK = 41,
  NFS_TRACE_SYMLINK = 42,
  NFS_TRACE_MKDIR = 43,
  NFS_TRACE_RMDIR = 44,
  NFS_TRACE_LOOKUP = 45,
  NFS_TRACE_READDIR = 46,
  NFS_TRACE_STATFS = 47,
  NFS_TRACE_NO_SOCKOPT = 48,
  NFS_TRACE_NO_SOCKET = 49,
  NFS_TRACE_NO_TRANSPORT = 50,
  NFS_TRACE_NO_BIND = 51,
};

void* nfsproc_null(void* args, svc_request* request);
attrstat* nfsproc_getattr(fhandle* args, svc_request* request);
attrstat* nfsproc_setattr(sattrargs* args, svc_request* request);
diropres* nfsproc_lookup(diropargs* args, svc_request* request);
readlinkres* nfsproc_readlink(fhandle* args, svc_request* request);
readres* nfsproc_read(readargs* args, svc_request* request);
attrstat* nfsproc_write(writeargs* args, svc_request* request);
diropres* nfsproc_create(createargs* args, svc_request* request);
nfsstat* nfsproc_remove(diropargs* args, svc_request* request);
nfsstat* nfsproc_rename(renameargs* args, svc_request* request);
nfsstat* nfsproc_link(linkargs* args, svc_request* request);
nfsstat* nfsproc_symlink(symlinkargs* args, svc_request* request);
diropres* nfsproc_mkdir(createargs* args, svc_request* request);
nfsstat* nfsproc_rmdir(diropargs* args, svc_request* request);
readdirres* nfsproc_readdir(readdirargs* args, svc_request* request);
statfsres* nfsproc_statfs(fhandle* args, svc_request* request);

// The start of a batch (svc_batch.hpp): the DOS layer's round, in which a
// name's status taken once stands for the batch.
void nfs_batch_start();
// The end of a batch, before its replies leave: the WRITEs of the batch
// whose commit was put off are committed, once per file, and a commit that
// fails turns each of its file's WRITE replies into that error; the data of
// the batch's last READ is kept for the repeat window; the round ends.
void nfs_batch_end();

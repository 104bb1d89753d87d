// The NFS service's start and its procedure table, run by the RPC runtime's
// one dispatcher (rpc/svc_program.hpp).
//
// Every procedure is one row of the table. Before a procedure runs, every
// handle in its arguments is checked against the export table with the
// caller's source address (nfs_access.hpp): the row's check names the
// offsets of the handles in its argument record. A procedure then runs
// within the boundary of the export it came through, so that nothing it does
// on the disk leaves that export.
#include "nfs/nfs_service.hpp"

#include <cstddef>

#include "exports/export_table.hpp"
#include "inode/tree_state.hpp"
#include "nfs/nfs_access.hpp"
#include "nfs/nfs_handles.hpp"
#include "nfs/nfs_procs.hpp"
#include "nfs/nfs_xdr.hpp"
#include "rpc/svc_batch.hpp"
#include "rpc/svc_program.hpp"
#include "rpc/svc_start.hpp"

namespace {

// The access check of a row whose argument record holds handles at offsets
// A and B (kNoHandle: none): every handle is checked against the export
// table with the caller's source address; a refusal is answered with the
// status alone, which is what every NFS result with a nonzero status looks
// like on the wire. A call whose two handles belong to two exports is
// refused too: it works within one export, as a client works within one
// mounted file system (RFC 1094 has no status for "another device"). What
// the check grants (the export, each handle resolved) it leaves in the
// request for the procedure (nfs_grant). The inode table never moves here,
// so it needs no locking around the procedure.
constexpr int16_t kNoHandle = -1;
nfsstat refusal;

void* refuse(nfsstat status) {
  refusal = status;
  return &refusal;
}

template <int16_t A, int16_t B = kNoHandle>
void* check_handles(void* args, svc_request* request) {
  constexpr int16_t kOffsets[] = {A, B};
  auto* grant = static_cast<nfs_grant*>(request->granted);
  grant->through = nullptr;
  handle_object* object = grant->objects;
  for (int16_t offset : kOffsets) {
    if (offset == kNoHandle) continue;
    auto* handle = reinterpret_cast<fhandle*>(static_cast<char*>(args) + offset);
    const export_record* through = nullptr;
    auto status = static_cast<nfsstat>(nfs_check_access(
        handle, request->transport->remote_address.sin_addr.s_addr, &through, object++));
    if (status != NFS_OK) return refuse(status);
    if (grant->through != nullptr && through->root_inode != grant->through->root_inode) {
      return refuse(NFSERR_ACCES);
    }
    grant->through = through;
  }
  return nullptr;
}
template <int16_t A, int16_t B = kNoHandle>
inline constexpr svc_check HANDLES = &check_handles<A, B>;

// A procedure run within the boundary of the export its check granted.
// Every number its reply may carry is in the state file before the reply
// leaves.
template <auto F>
void* within_export(void* args, svc_request* request) {
  export_boundary boundary(grant_of(request).through);
  void* result = svc_handler_of<F>::call(args, request);
  tree_state_flush();
  return result;
}
template <auto F>
inline constexpr svc_handler BOUNDED = &within_export<F>;

constexpr uint32_t kV2 = svc_version_bit(NFS_VERSION);
constexpr xdrproc kVoid = XDRPROC<xdr_void>;

constexpr svc_procedure kProcedures[] = {
    {NFSPROC_NULL, "NFSPROC_NULL", kV2, kVoid, kVoid, nfsproc_null, 0, nullptr},
    {NFSPROC_GETATTR, "NFSPROC_GETATTR", kV2, XDRPROC<xdr_fhandle>, XDRPROC<xdr_attrstat>,
     BOUNDED<nfsproc_getattr>, sizeof(fhandle), HANDLES<0>},
    {NFSPROC_SETATTR, "NFSPROC_SETATTR", kV2, XDRPROC<xdr_sattrargs>, XDRPROC<xdr_attrstat>,
     BOUNDED<nfsproc_setattr>, sizeof(sattrargs), HANDLES<offsetof(sattrargs, file)>},
    {NFSPROC_LOOKUP, "NFSPROC_LOOKUP", kV2, XDRPROC<xdr_diropargs>, XDRPROC<xdr_diropres>,
     BOUNDED<nfsproc_lookup>, sizeof(diropargs), HANDLES<offsetof(diropargs, dir)>},
    {NFSPROC_READLINK, "NFSPROC_READLINK", kV2, XDRPROC<xdr_fhandle>, XDRPROC<xdr_readlinkres>,
     BOUNDED<nfsproc_readlink>, sizeof(fhandle), HANDLES<0>},
    {NFSPROC_READ, "NFSPROC_READ", kV2, XDRPROC<xdr_readargs>, XDRPROC<xdr_readres>, BOUNDED<nfsproc_read>,
     sizeof(readargs), HANDLES<offsetof(readargs, file)>},
    {NFSPROC_WRITE, "NFSPROC_WRITE", kV2, XDRPROC<xdr_writeargs>, XDRPROC<xdr_attrstat>,
     BOUNDED<nfsproc_write>, sizeof(writeargs), HANDLES<offsetof(writeargs, file)>},
    {NFSPROC_CREATE, "NFSPROC_CREATE", kV2, XDRPROC<xdr_createargs>, XDRPROC<xdr_diropres>,
     BOUNDED<nfsproc_create>, sizeof(createargs), HANDLES<offsetof(createargs, where.dir)>},
    {NFSPROC_REMOVE, "NFSPROC_REMOVE", kV2, XDRPROC<xdr_diropargs>, XDRPROC<xdr_nfsstat>,
     BOUNDED<nfsproc_remove>, sizeof(diropargs), HANDLES<offsetof(diropargs, dir)>},
    {NFSPROC_RENAME, "NFSPROC_RENAME", kV2, XDRPROC<xdr_renameargs>, XDRPROC<xdr_nfsstat>,
     BOUNDED<nfsproc_rename>, sizeof(renameargs),
     HANDLES<offsetof(renameargs, from.dir), offsetof(renameargs, to.dir)>},
    {NFSPROC_LINK, "NFSPROC_LINK", kV2, XDRPROC<xdr_linkargs>, XDRPROC<xdr_nfsstat>, BOUNDED<nfsproc_link>,
     sizeof(linkargs), HANDLES<offsetof(linkargs, from), offsetof(linkargs, to.dir)>},
    {NFSPROC_SYMLINK, "NFSPROC_SYMLINK", kV2, XDRPROC<xdr_symlinkargs>, XDRPROC<xdr_nfsstat>,
     BOUNDED<nfsproc_symlink>, sizeof(symlinkargs), HANDLES<offsetof(symlinkargs, from.dir)>},
    {NFSPROC_MKDIR, "NFSPROC_MKDIR", kV2, XDRPROC<xdr_createargs>, XDRPROC<xdr_diropres>,
     BOUNDED<nfsproc_mkdir>, sizeof(createargs), HANDLES<offsetof(createargs, where.dir)>},
    {NFSPROC_RMDIR, "NFSPROC_RMDIR", kV2, XDRPROC<xdr_diropargs>, XDRPROC<xdr_nfsstat>,
     BOUNDED<nfsproc_rmdir>, sizeof(diropargs), HANDLES<offsetof(diropargs, dir)>},
    {NFSPROC_READDIR, "NFSPROC_READDIR", kV2, XDRPROC<xdr_readdirargs>, XDRPROC<xdr_readdirres>,
     BOUNDED<nfsproc_readdir>, sizeof(readdirargs), HANDLES<offsetof(readdirargs, dir)>},
    {NFSPROC_STATFS, "NFSPROC_STATFS", kV2, XDRPROC<xdr_fhandle>, XDRPROC<xdr_statfsres>,
     BOUNDED<nfsproc_statfs>, sizeof(fhandle), HANDLES<0>},
};
static_assert(svc_largest_args(kProcedures) == sizeof(renameargs) ||
              svc_largest_args(kProcedures) == sizeof(symlinkargs));

// Every call's arguments are decoded into this one block: no call allocates
// for it.
alignas(8) char args_block[svc_largest_args(kProcedures)];

constexpr svc_program kProgram = {
    .procedures = kProcedures,
    .count = sizeof kProcedures / sizeof kProcedures[0],
    .args_size = svc_largest_args(kProcedures),
    .args_block = args_block,
    .refusal = XDRPROC<xdr_nfsstat>,
    .no_procedure_line = "Function not supported",
};

constexpr svc_service kService = {
    .program = NFS_PROGRAM,
    .versions = kV2,
    .dispatch = nfs_dispatch,
    .port = NFS_PORT,
    .reuse_address = true,
    .send_size = SVC_NFS_DATAGRAM,
    .recv_size = SVC_NFS_DATAGRAM,
    .lines = {.no_socket = {NFS_TRACE_NO_SOCKET},
              .no_sockopt = {NFS_TRACE_NO_SOCKOPT},
              .no_bind = {NFS_TRACE_NO_BIND},
              .no_transport = {NFS_TRACE_NO_TRANSPORT},
              .no_register = {0, "unable to register (NFS_PROGRAM, NFS_VERSION, udp).\n"}},
};

}  // namespace

void nfs_dispatch(svc_request* request, svc_transport* transport) {
  svc_run(kProgram, request, transport);
}

svc_outcome nfs_call(uint32_t procedure, void* args, svc_request* request) {
  const svc_procedure* row = svc_find_procedure(kProgram, NFS_VERSION, procedure);
  if (row == nullptr) return {nullptr, false};
  return svc_call(*row, args, request);
}

int16_t nfs_start(HWND window, uint16_t message) {
  if (!svc_at_batch_start(nfs_batch_start) || !svc_at_batch_end(nfs_batch_end)) return 1;
  return svc_start(kService, window, message);
}

// The NFS service's start and its procedure table, run by the RPC runtime's
// one dispatcher (rpc/svc_program.hpp).
//
// Every procedure is one row of the table. Before a procedure runs, every
// handle in its arguments is checked against the export table with the
// caller's source address (nfs_access.hpp): the row's check names the
// offsets of the handles in its argument record.
#include "nfs/nfs_service.hpp"

#include <cstddef>

#include "nfs/nfs_access.hpp"
#include "nfs/nfs_procs.hpp"
#include "nfs/nfs_xdr.hpp"
#include "rpc/svc_program.hpp"
#include "rpc/svc_start.hpp"

namespace {

// The access check of a row whose argument record holds handles at offsets
// A and B (kNoHandle: none): every handle is checked against the export
// table with the caller's source address; a refusal is answered with the
// status alone, which is what every NFS result with a nonzero status looks
// like on the wire. The inode table never moves here, so it needs no
// locking around the procedure.
constexpr int16_t kNoHandle = -1;
nfsstat refusal;

template <int16_t A, int16_t B = kNoHandle>
void* check_handles(void* args, svc_request* request) {
  constexpr int16_t kOffsets[] = {A, B};
  for (int16_t offset : kOffsets) {
    if (offset == kNoHandle) continue;
    auto* handle = reinterpret_cast<fhandle*>(static_cast<char*>(args) + offset);
    auto status = static_cast<nfsstat>(
        nfs_check_access(handle, request->transport->remote_address.sin_addr.s_addr));
    if (status != NFS_OK) {
      refusal = status;
      return &refusal;
    }
  }
  return nullptr;
}
template <int16_t A, int16_t B = kNoHandle>
inline constexpr svc_check HANDLES = &check_handles<A, B>;

constexpr uint32_t kV2 = svc_version_bit(NFS_VERSION);
constexpr xdrproc kVoid = XDRPROC<xdr_void>;

constexpr svc_procedure kProcedures[] = {
    {0, "NFSPROC_NULL", kV2, kVoid, kVoid, nfsproc_null, 0, nullptr},
    {1, "NFSPROC_GETATTR", kV2, XDRPROC<xdr_fhandle>, XDRPROC<xdr_attrstat>,
     HANDLER<nfsproc_getattr>, sizeof(fhandle), HANDLES<0>},
    {2, "NFSPROC_SETATTR", kV2, XDRPROC<xdr_sattrargs>, XDRPROC<xdr_attrstat>,
     HANDLER<nfsproc_setattr>, sizeof(sattrargs), HANDLES<offsetof(sattrargs, file)>},
    {4, "NFSPROC_LOOKUP", kV2, XDRPROC<xdr_diropargs>, XDRPROC<xdr_diropres>,
     HANDLER<nfsproc_lookup>, sizeof(diropargs), HANDLES<offsetof(diropargs, dir)>},
    {5, "NFSPROC_READLINK", kV2, XDRPROC<xdr_fhandle>, XDRPROC<xdr_readlinkres>,
     HANDLER<nfsproc_readlink>, sizeof(fhandle), HANDLES<0>},
    {6, "NFSPROC_READ", kV2, XDRPROC<xdr_readargs>, XDRPROC<xdr_readres>, HANDLER<nfsproc_read>,
     sizeof(readargs), HANDLES<offsetof(readargs, file)>},
    {8, "NFSPROC_WRITE", kV2, XDRPROC<xdr_writeargs>, XDRPROC<xdr_attrstat>,
     HANDLER<nfsproc_write>, sizeof(writeargs), HANDLES<offsetof(writeargs, file)>},
    {9, "NFSPROC_CREATE", kV2, XDRPROC<xdr_createargs>, XDRPROC<xdr_diropres>,
     HANDLER<nfsproc_create>, sizeof(createargs), HANDLES<offsetof(createargs, where.dir)>},
    {10, "NFSPROC_REMOVE", kV2, XDRPROC<xdr_diropargs>, XDRPROC<xdr_nfsstat>,
     HANDLER<nfsproc_remove>, sizeof(diropargs), HANDLES<offsetof(diropargs, dir)>},
    {11, "NFSPROC_RENAME", kV2, XDRPROC<xdr_renameargs>, XDRPROC<xdr_nfsstat>,
     HANDLER<nfsproc_rename>, sizeof(renameargs),
     HANDLES<offsetof(renameargs, from.dir), offsetof(renameargs, to.dir)>},
    {12, "NFSPROC_LINK", kV2, XDRPROC<xdr_linkargs>, XDRPROC<xdr_nfsstat>, HANDLER<nfsproc_link>,
     sizeof(linkargs), HANDLES<offsetof(linkargs, from), offsetof(linkargs, to.dir)>},
    {13, "NFSPROC_SYMLINK", kV2, XDRPROC<xdr_symlinkargs>, XDRPROC<xdr_nfsstat>,
     HANDLER<nfsproc_symlink>, sizeof(symlinkargs), HANDLES<offsetof(symlinkargs, from.dir)>},
    {14, "NFSPROC_MKDIR", kV2, XDRPROC<xdr_createargs>, XDRPROC<xdr_diropres>,
     HANDLER<nfsproc_mkdir>, sizeof(createargs), HANDLES<offsetof(createargs, where.dir)>},
    {15, "NFSPROC_RMDIR", kV2, XDRPROC<xdr_diropargs>, XDRPROC<xdr_nfsstat>,
     HANDLER<nfsproc_rmdir>, sizeof(diropargs), HANDLES<offsetof(diropargs, dir)>},
    {16, "NFSPROC_READDIR", kV2, XDRPROC<xdr_readdirargs>, XDRPROC<xdr_readdirres>,
     HANDLER<nfsproc_readdir>, sizeof(readdirargs), HANDLES<offsetof(readdirargs, dir)>},
    {17, "NFSPROC_STATFS", kV2, XDRPROC<xdr_fhandle>, XDRPROC<xdr_statfsres>,
     HANDLER<nfsproc_statfs>, sizeof(fhandle), HANDLES<0>},
};
static_assert(svc_largest_args(kProcedures) == sizeof(renameargs) ||
              svc_largest_args(kProcedures) == sizeof(symlinkargs));

constexpr svc_program kProgram = {
    .procedures = kProcedures,
    .count = sizeof kProcedures / sizeof kProcedures[0],
    .args_size = svc_largest_args(kProcedures),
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

int16_t nfs_start(HWND window, uint16_t message) { return svc_start(kService, window, message); }

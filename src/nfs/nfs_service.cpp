// The NFS service's start, its procedure table and its dispatcher.
//
// Every procedure is one row of the table; the dispatcher is a loop over it
// and knows no procedure by name. Before a procedure runs, every handle in
// its arguments is checked against the export table with the caller's
// source address (nfs_access.hpp); a refusal is answered with the status
// alone, which is what every NFS result with a nonzero status looks like on
// the wire.
#include "nfs/nfs_service.hpp"

#include <cstddef>
#include <cstring>

#include "common/memory.hpp"
#include "common/trace.hpp"
#include "nfs/nfs_access.hpp"
#include "nfs/nfs_procs.hpp"
#include "nfs/nfs_xdr.hpp"

using namespace winsock;

namespace {

using handler = void* (*)(void* args, svc_request* request);

// A typed procedure (record*, request) called through the table's shape.
template <auto F>
struct handler_of;
template <typename A, typename R, R* (*F)(A*, svc_request*)>
struct handler_of<F> {
  static void* call(void* args, svc_request* request) {
    return F(static_cast<A*>(args), request);
  }
};
template <auto F>
inline constexpr handler HANDLER = &handler_of<F>::call;

bool_t xdr_void_proc(XDR* xdrs, void* objp, uint16_t) { return xdr_void(xdrs, objp); }

constexpr int16_t kNoHandle = -1;

struct nfs_procedure {
  uint32_t number;
  const char* name;
  xdrproc args;
  xdrproc result;
  handler run;
  uint16_t args_size;
  // Offsets in the argument record of the handles the call is checked by.
  int16_t handles[2];
};

constexpr nfs_procedure kProcedures[] = {
    {0, "NFSPROC_NULL", xdr_void_proc, xdr_void_proc, nfsproc_null, 0, {kNoHandle, kNoHandle}},
    {1, "NFSPROC_GETATTR", XDRPROC<xdr_fhandle>, XDRPROC<xdr_attrstat>, HANDLER<nfsproc_getattr>,
     sizeof(fhandle), {0, kNoHandle}},
    {2, "NFSPROC_SETATTR", XDRPROC<xdr_sattrargs>, XDRPROC<xdr_attrstat>,
     HANDLER<nfsproc_setattr>, sizeof(sattrargs), {offsetof(sattrargs, file), kNoHandle}},
    {4, "NFSPROC_LOOKUP", XDRPROC<xdr_diropargs>, XDRPROC<xdr_diropres>, HANDLER<nfsproc_lookup>,
     sizeof(diropargs), {offsetof(diropargs, dir), kNoHandle}},
    {5, "NFSPROC_READLINK", XDRPROC<xdr_fhandle>, XDRPROC<xdr_readlinkres>,
     HANDLER<nfsproc_readlink>, sizeof(fhandle), {0, kNoHandle}},
    {6, "NFSPROC_READ", XDRPROC<xdr_readargs>, XDRPROC<xdr_readres>, HANDLER<nfsproc_read>,
     sizeof(readargs), {offsetof(readargs, file), kNoHandle}},
    {8, "NFSPROC_WRITE", XDRPROC<xdr_writeargs>, XDRPROC<xdr_attrstat>, HANDLER<nfsproc_write>,
     sizeof(writeargs), {offsetof(writeargs, file), kNoHandle}},
    {9, "NFSPROC_CREATE", XDRPROC<xdr_createargs>, XDRPROC<xdr_diropres>,
     HANDLER<nfsproc_create>, sizeof(createargs), {offsetof(createargs, where.dir), kNoHandle}},
    {10, "NFSPROC_REMOVE", XDRPROC<xdr_diropargs>, XDRPROC<xdr_nfsstat>, HANDLER<nfsproc_remove>,
     sizeof(diropargs), {offsetof(diropargs, dir), kNoHandle}},
    {11, "NFSPROC_RENAME", XDRPROC<xdr_renameargs>, XDRPROC<xdr_nfsstat>,
     HANDLER<nfsproc_rename>, sizeof(renameargs),
     {offsetof(renameargs, from.dir), offsetof(renameargs, to.dir)}},
    {12, "NFSPROC_LINK", XDRPROC<xdr_linkargs>, XDRPROC<xdr_nfsstat>, HANDLER<nfsproc_link>,
     sizeof(linkargs), {offsetof(linkargs, from), offsetof(linkargs, to.dir)}},
    {13, "NFSPROC_SYMLINK", XDRPROC<xdr_symlinkargs>, XDRPROC<xdr_nfsstat>,
     HANDLER<nfsproc_symlink>, sizeof(symlinkargs), {offsetof(symlinkargs, from.dir), kNoHandle}},
    {14, "NFSPROC_MKDIR", XDRPROC<xdr_createargs>, XDRPROC<xdr_diropres>, HANDLER<nfsproc_mkdir>,
     sizeof(createargs), {offsetof(createargs, where.dir), kNoHandle}},
    {15, "NFSPROC_RMDIR", XDRPROC<xdr_diropargs>, XDRPROC<xdr_nfsstat>, HANDLER<nfsproc_rmdir>,
     sizeof(diropargs), {offsetof(diropargs, dir), kNoHandle}},
    {16, "NFSPROC_READDIR", XDRPROC<xdr_readdirargs>, XDRPROC<xdr_readdirres>,
     HANDLER<nfsproc_readdir>, sizeof(readdirargs), {offsetof(readdirargs, dir), kNoHandle}},
    {17, "NFSPROC_STATFS", XDRPROC<xdr_fhandle>, XDRPROC<xdr_statfsres>, HANDLER<nfsproc_statfs>,
     sizeof(fhandle), {0, kNoHandle}},
};

// One argument block serves every procedure: it holds the largest record.
constexpr uint16_t largest_args() {
  uint16_t n = 0;
  for (const nfs_procedure& p : kProcedures) n = p.args_size > n ? p.args_size : n;
  return n;
}
constexpr uint16_t kArgsSize = largest_args();
static_assert(kArgsSize == sizeof(renameargs) || kArgsSize == sizeof(symlinkargs));

const nfs_procedure* find_procedure(uint32_t number) {
  for (const nfs_procedure& p : kProcedures) {
    if (p.number == number) return &p;
  }
  return nullptr;
}

// The access check of every handle of the call; NFS_OK or the refusal.
nfsstat check_handles(const nfs_procedure* p, void* args, const svc_transport* transport) {
  for (int16_t offset : p->handles) {
    if (offset == kNoHandle) continue;
    auto* handle = reinterpret_cast<fhandle*>(static_cast<char*>(args) + offset);
    auto status = static_cast<nfsstat>(
        nfs_check_access(handle, transport->remote_address.sin_addr.s_addr));
    if (status != NFS_OK) return status;
  }
  return NFS_OK;
}

}  // namespace

void nfs_dispatch(svc_request* request, svc_transport* transport) {
  const nfs_procedure* p = find_procedure(request->procedure);
  if (p == nullptr) {
    trace_printf("Function not supported");
    reply_no_procedure(transport);
    return;
  }
  void* args = local_alloc(kArgsSize);
  if (args == nullptr) {
    reply_system_error(transport);
    return;
  }
  if (!transport->ops->get_args(transport, p->args, args)) {
    reply_garbage_args(transport);
    transport->ops->free_args(transport, p->args, args);
    return;
  }
  // The inode table never moves here, so it needs no locking around the
  // procedure.
  nfsstat refusal = check_handles(p, args, transport);
  xdrproc result_proc = p->result;
  void* result = nullptr;
  if (refusal != NFS_OK) {
    result_proc = XDRPROC<xdr_nfsstat>;
    result = &refusal;
  } else {
    result = p->run(args, request);
  }
  if (result != nullptr && !send_reply(transport, result_proc, result)) {
    reply_system_error(transport);
  }
  transport->ops->free_args(transport, p->args, args);
}

int16_t nfs_start(HWND window, uint16_t message) {
  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) {
    trace_string(NFS_TRACE_NO_SOCKET);
    return 1;
  }
  int16_t on = 1;
  if (setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on) != 0) {
    trace_string(NFS_TRACE_NO_SOCKOPT);
  }
  sockaddr_in address;
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(NFS_PORT);
  if (bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    trace_string(NFS_TRACE_NO_BIND, WSAGetLastError());
    closesocket(s);
    return 1;
  }
  svc_transport* transport = create_service_transport(s, SVC_KIND_NFS);
  if (transport == nullptr) {
    trace_string(NFS_TRACE_NO_TRANSPORT);
    return 1;
  }
  if (!register_service(transport, NFS_PROGRAM, NFS_VERSION, nfs_dispatch, IPPROTO_UDP)) {
    trace_printf("unable to register (NFS_PROGRAM, NFS_VERSION, udp).\n");
    return 1;
  }
  if (WSAAsyncSelect(s, window, message, FD_READ) != 0) {
    closesocket(s);
    return 1;
  }
  return 0;
}

// The mount service: its start, the procedure table and dispatcher (after the
// RPC runtime's dispatcher contract), and the procedures MNT, UMNT, DUMP,
// EXPORT and NULL with their result areas and the DUMP and EXPORT caches.
#include "mount/mount_service.hpp"

#include <cstring>

#include "common/memory.hpp"
#include "common/trace.hpp"
#include "exports/export_table.hpp"
#include "inode/inode_tree.hpp"
#include "mount/export_list.hpp"
#include "mount/mount_list.hpp"
#include "nfs/nfs_service.hpp"

using namespace winsock;

namespace {

enum : uint16_t {
  kTraceNoSocket = 67,
  kTraceNoBind = 68,
  kTraceNoServer = 69,
  kTraceNoRegister = 70,
  kTraceNoMemory = 71,
};

fhstatus mnt_result;
char empty_result;
// The DUMP cache (null: none) and the reply area DUMP answers through.
mountbody* dump_cache = nullptr;
mountbody* dump_result = nullptr;
// Built at the first EXPORT, then kept: the export table never changes.
exportnode* export_cache = nullptr;

void drop_dump_cache() {
  mountlist_free(dump_cache);
  dump_cache = nullptr;
}

void slashes_to_backslashes(char* path) {
  for (char* p = path; *p != '\0'; ++p) {
    if (*p == '/') *p = '\\';
  }
}

uint32_t source_address(const svc_request* request) {
  return request->transport->remote_address.sin_addr.s_addr;
}

// One row per served procedure; every other number is PROC_UNAVAIL, and so
// is a row asked for under a version it is not marked with. Version 2 is
// version 1 on the wire. Version 3 (for clients such as showmount, which ask
// for nothing older) serves only the procedures whose arguments and results
// are the same on the wire as in version 1; its MNT result differs, so MNT
// is not a version 3 call.
enum : uint8_t { kV1 = 1 << 0, kV2 = 1 << 1, kV3 = 1 << 2 };

struct mount_procedure {
  uint32_t number;
  xdrproc args;
  xdrproc result;
  void* (*handler)(char* path, svc_request* request);
  uint8_t versions;
};

bool_t xdr_void_proc(XDR* xdrs, void* objp, uint16_t) { return xdr_void(xdrs, objp); }

void* mountproc_null(char*, svc_request*) { return &empty_result; }
void* mnt_row(char* path, svc_request* request) { return mountproc_mnt(path, request); }
void* dump_row(char* path, svc_request* request) { return mountproc_dump(path, request); }
void* export_row(char* path, svc_request* request) { return mountproc_export(path, request); }

constexpr mount_procedure kProcedures[] = {
    {MOUNTPROC_NULL, xdr_void_proc, xdr_void_proc, mountproc_null, kV1 | kV2 | kV3},
    {MOUNTPROC_MNT, XDRPROC<xdr_dirpath>, XDRPROC<xdr_fhstatus>, mnt_row, kV1 | kV2},
    {MOUNTPROC_DUMP, xdr_void_proc, XDRPROC<xdr_mountlist>, dump_row, kV1 | kV2 | kV3},
    {MOUNTPROC_UMNT, XDRPROC<xdr_dirpath>, xdr_void_proc, mountproc_umnt, kV1 | kV2 | kV3},
    {MOUNTPROC_EXPORT, xdr_void_proc, XDRPROC<xdr_exports>, export_row, kV1 | kV2 | kV3},
};

// The registered versions, each with its mark in the table.
constexpr struct {
  uint32_t version;
  uint8_t mark;
} kVersions[] = {{MOUNTVERS, kV1}, {MOUNTVERS_2, kV2}, {MOUNTVERS_3, kV3}};

const mount_procedure* find_procedure(uint32_t version, uint32_t number) {
  uint8_t mark = 0;
  for (const auto& v : kVersions) {
    if (v.version == version) mark = v.mark;
  }
  for (const mount_procedure& row : kProcedures) {
    if (row.number == number) return (row.versions & mark) != 0 ? &row : nullptr;
  }
  return nullptr;
}

}  // namespace

int16_t mount_start(HWND window, uint16_t message) {
  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) {
    trace_string(kTraceNoSocket);
    return 1;
  }
  // Unlike the port mapper and NFS, no address-reuse option: a second server
  // on the same port must fail here.
  sockaddr_in address;
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(MOUNT_PORT);
  if (bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    trace_string(kTraceNoBind, WSAGetLastError());
    closesocket(s);
    return 1;
  }
  svc_transport* xprt = create_service_transport(s, SVC_KIND_LISTS);
  if (xprt == nullptr) {
    trace_string(kTraceNoServer);
    return 1;
  }
  for (const auto& v : kVersions) {
    if (!register_service(xprt, MOUNTPROG, v.version, mount_dispatch, IPPROTO_UDP)) {
      trace_string(kTraceNoRegister);
      return 1;
    }
  }
  if (WSAAsyncSelect(s, window, message, FD_READ) != 0) {
    closesocket(s);
    return 1;
  }
  return 0;
}

void mount_dispatch(svc_request* request, svc_transport* transport) {
  // The argument block holds one text pointer.
  constexpr uint16_t kArgsSize = sizeof(char*);
  auto* args = static_cast<char**>(local_alloc(kArgsSize));
  if (args == nullptr) {
    trace_string(kTraceNoMemory);
    reply_system_error(transport);
    return;
  }
  const mount_procedure* row = find_procedure(request->version, request->procedure);
  if (row == nullptr) {
    reply_no_procedure(transport);
    local_free(args);
    return;
  }
  std::memset(args, 0, kArgsSize);
  if (!transport->ops->get_args(transport, row->args, args)) {
    reply_garbage_args(transport);
    transport->ops->free_args(transport, row->args, args);
    return;
  }
  void* result = row->handler(*args, request);
  if (!send_reply(transport, row->result, result)) reply_system_error(transport);
  transport->ops->free_args(transport, row->args, args);
}

fhstatus* mountproc_mnt(char* path, svc_request* request) {
  std::memset(&mnt_result, 0, sizeof mnt_result);
  mnt_result.status = MNT_NOENT;
  if (path == nullptr) return &mnt_result;
  slashes_to_backslashes(path);
  if (inode_table == nullptr) {
    trace_printf("unable to lock global memory");
    return &mnt_result;
  }
  uint32_t client = source_address(request);
  uint8_t read_only = 0;
  int16_t status = MNT_NOENT;
  uint32_t root_inode = find_export(path, client, &read_only, &status);
  if (root_inode == 0) {
    // A refusal always carries its reason; never report a grant without a handle.
    mnt_result.status = status == MNT_ACCES ? MNT_ACCES : MNT_NOENT;
    return &mnt_result;
  }
  inode_node* root = node_of(root_inode);
  if (root == nullptr) return &mnt_result;
  mnt_result.status = MNT_OK;
  mnt_result.directory = fhandle_make({root->parent, root_inode, root->parent, read_only});
  mount_list_add(path, client);
  drop_dump_cache();
  // Fetched as GETATTR would, with no request, and discarded: a failure
  // shows at the client's first NFS call, not here.
  nfs_fetch_attributes(&mnt_result.directory);
  return &mnt_result;
}

void* mountproc_umnt(char* path, svc_request* request) {
  if (path != nullptr) {
    slashes_to_backslashes(path);
    mount_list_remove(path, source_address(request));
  }
  drop_dump_cache();
  return &empty_result;
}

mountbody** mountproc_dump(char*, svc_request*) {
  if (dump_cache == nullptr && mount_list != nullptr) dump_cache = mountlist_build();
  dump_result = dump_cache;
  return &dump_result;
}

exportnode** mountproc_export(char*, svc_request*) {
  if (export_cache == nullptr) export_cache = build_export_list();
  return &export_cache;
}

void mount_service_reset() {
  mount_list_clear();
  drop_dump_cache();
  // The export list is local blocks throughout, so the free direction of its
  // own routine releases it.
  XDR xdrs;
  xdrmem_create(&xdrs, nullptr, 0, XDR_FREE);
  xdr_exports(&xdrs, &export_cache);
  export_cache = nullptr;
}

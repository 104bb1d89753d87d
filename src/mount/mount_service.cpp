// The mount service: its start and its procedure table (run by the RPC
// runtime's one dispatcher), and the procedures MNT, UMNT, DUMP, EXPORT and
// NULL with their result areas and the DUMP and EXPORT caches.
#include "mount/mount_service.hpp"

#include <cstring>

#include "common/memory.hpp"
#include "common/trace.hpp"
#include "exports/export_table.hpp"
#include "inode/inode_tree.hpp"
#include "mount/export_list.hpp"
#include "mount/mount_list.hpp"
#include "nfs/nfs_service.hpp"
#include "rpc/svc_program.hpp"
#include "rpc/svc_start.hpp"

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
mountlist_head dump_result;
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
// is not a version 3 call. Every row's argument record is the one text
// pointer of a path (none for NULL, DUMP, UMNTALL, EXPORT and EXPORTALL).
constexpr uint32_t kV1 = svc_version_bit(MOUNTVERS);
constexpr uint32_t kV2 = svc_version_bit(MOUNTVERS_2);
constexpr uint32_t kV3 = svc_version_bit(MOUNTVERS_3);
constexpr xdrproc kVoid = XDRPROC<xdr_void>;

char* path_of(void* args) { return *static_cast<char**>(args); }

void* null_row(void*, svc_request*) { return &empty_result; }
void* mnt_row(void* args, svc_request* request) { return mountproc_mnt(path_of(args), request); }
void* dump_row(void* args, svc_request* request) { return mountproc_dump(path_of(args), request); }
void* umnt_row(void* args, svc_request* request) { return mountproc_umnt(path_of(args), request); }
void* umntall_row(void* args, svc_request* request) { return mountproc_umntall(path_of(args), request); }
void* export_row(void* args, svc_request* request) {
  return mountproc_export(path_of(args), request);
}

constexpr svc_procedure kProcedures[] = {
    {MOUNTPROC_NULL, "MOUNTPROC_NULL", kV1 | kV2 | kV3, kVoid, kVoid, null_row, 0, nullptr},
    {MOUNTPROC_MNT, "MOUNTPROC_MNT", kV1 | kV2, XDRPROC<xdr_dirpath>, XDRPROC<xdr_fhstatus>, mnt_row,
     sizeof(char*), nullptr},
    {MOUNTPROC_DUMP, "MOUNTPROC_DUMP", kV1 | kV2 | kV3, kVoid, XDRPROC<xdr_mountlist_head>, dump_row, 0,
     nullptr},
    {MOUNTPROC_UMNT, "MOUNTPROC_UMNT", kV1 | kV2 | kV3, XDRPROC<xdr_dirpath>, kVoid, umnt_row,
     sizeof(char*), nullptr},
    {MOUNTPROC_UMNTALL, "MOUNTPROC_UMNTALL", kV1 | kV2, kVoid, kVoid, umntall_row, 0, nullptr},
    {MOUNTPROC_EXPORT, "MOUNTPROC_EXPORT", kV1 | kV2 | kV3, kVoid, XDRPROC<xdr_exports>, export_row,
     0, nullptr},
    // EXPORTALL is EXPORT under another number.
    {MOUNTPROC_EXPORTALL, "MOUNTPROC_EXPORTALL", kV1 | kV2, kVoid, XDRPROC<xdr_exports>, export_row, 0,
     nullptr},
};

constexpr svc_program kProgram = {
    .procedures = kProcedures,
    .count = sizeof kProcedures / sizeof kProcedures[0],
    .args_size = svc_largest_args(kProcedures),
    .no_memory_string = kTraceNoMemory,
};

// A DUMP record over TCP: presence flag, a dotted address (up to 15
// characters) and a path no longer than its MNT call; the whole list of
// them, its end and the reply header fit the longest reply.
constexpr uint32_t kLongestDumpRecord = 4 + (4 + 16) + (4 + SVC_SHORT_DATAGRAM);
static_assert(MOUNT_LIST_MAX * kLongestDumpRecord + 4 + 24 <= SVC_TCP_LONG_REPLY);

// Unlike the port mapper and NFS, no address-reuse option: a second server
// on the same port must fail at the bind.
constexpr svc_service kService = {
    .program = MOUNTPROG,
    .versions = kV1 | kV2 | kV3,
    .dispatch = mount_dispatch,
    .port = MOUNT_PORT,
    .reuse_address = false,
    .send_size = SVC_LIST_REPLY,
    .recv_size = SVC_SHORT_DATAGRAM,
    // DUMP over TCP lists the whole mount list.
    .longest_stream_reply = SVC_TCP_LONG_REPLY,
    .lines = {.no_socket = {kTraceNoSocket},
              .no_bind = {kTraceNoBind},
              .no_transport = {kTraceNoServer},
              .no_register = {kTraceNoRegister}},
};

}  // namespace

int16_t mount_start(HWND window, uint16_t message) { return svc_start(kService, window, message); }

void mount_dispatch(svc_request* request, svc_transport* transport) {
  svc_run(kProgram, request, transport);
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
  int16_t status = EXPORT_NOT_FOUND;
  const char* rest = "";
  const export_record* granted = find_export(path, client, &read_only, &status, &rest);
  if (granted == nullptr) {
    // A refusal always carries its reason; never report a grant without a handle.
    mnt_result.status = status == EXPORT_REFUSED ? MNT_ACCES : MNT_NOENT;
    return &mnt_result;
  }
  uint32_t root_inode = granted->root_inode;
  inode_node* root = node_of(root_inode);
  if (root == nullptr) return &mnt_result;
  fhandle handle = fhandle_make({root->parent, root_inode, root->parent, read_only, node_identity(root)});
  // Fetched as GETATTR fetches them, and discarded: a failure shows at the
  // client's first NFS call, not here. A root the host had not shown yet
  // (its directory made since the start) learns its identity here, and the
  // handle carries it.
  nfs_fetch_attributes(granted, handle);
  handle = fhandle_make({root->parent, root_inode, root->parent, read_only, node_identity(root)});
  // A directory beneath the export is reached from its root as LOOKUP
  // reaches it.
  if (*rest != '\0') {
    status = nfs_mount_beneath(granted, &handle, rest);
    if (status != MNT_OK) {
      mnt_result.status = static_cast<uint16_t>(status);
      return &mnt_result;
    }
  }
  mnt_result.status = MNT_OK;
  mnt_result.directory = handle;
  mount_list_add(path, client);
  drop_dump_cache();
  return &mnt_result;
}

void* mountproc_umntall(char*, svc_request* request) {
  mount_list_remove_all(source_address(request));
  drop_dump_cache();
  return &empty_result;
}

void* mountproc_umnt(char* path, svc_request* request) {
  if (path != nullptr) {
    slashes_to_backslashes(path);
    mount_list_remove(path, source_address(request));
  }
  drop_dump_cache();
  return &empty_result;
}

mountlist_head* mountproc_dump(char*, svc_request* request) {
  if (dump_cache == nullptr && mount_list != nullptr) dump_cache = mountlist_build();
  dump_result.list = dump_cache;
  dump_result.count = mountlist_fitting(dump_cache, svc_reply_room(request->transport));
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

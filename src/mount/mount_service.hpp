// The mount program (100005, versions 1 and 2, and the lists of version 3) on
// UDP port 1058: clients name an exported directory and get the handle of its
// root (MNT), say when they stop using it (UMNT), and list the mounts (DUMP)
// and the exports (EXPORT). A client is known only by the IPv4 source address
// of its request.
#pragma once

#include <cstdint>

#include "mount/mount_types.hpp"
#include "mount/mount_xdr.hpp"
#include "platform/windows/event_loop.hpp"
#include "rpc/svc.hpp"

constexpr uint32_t MOUNTPROG = 100005;
constexpr uint32_t MOUNTVERS = 1;
// Version 2 (which boot loaders such as U-Boot call) is version 1 unchanged on
// the wire plus PATHCONF; PATHCONF is PROC_UNAVAIL here.
constexpr uint32_t MOUNTVERS_2 = 2;
// Also registered, for the procedures that version 3 shares with version 1
// unchanged (NULL, DUMP, UMNT, EXPORT); its MNT is PROC_UNAVAIL.
constexpr uint32_t MOUNTVERS_3 = 3;
constexpr uint16_t MOUNT_PORT = 1058;

enum : uint32_t {
  MOUNTPROC_NULL = 0,
  MOUNTPROC_MNT = 1,
  MOUNTPROC_DUMP = 2,
  MOUNTPROC_UMNT = 3,
  MOUNTPROC_UMNTALL = 4,
  MOUNTPROC_EXPORT = 5,
  MOUNTPROC_EXPORTALL = 6,
  MOUNTPROC_PATHCONF = 7  // version 2 only
};

// Mount statuses (errno numbers).
enum : uint16_t { MNT_OK = 0, MNT_NOENT = 2, MNT_ACCES = 13 };

// Opens port 1058, creates the transport (calls of at most 400 bytes, replies
// up to the largest datagram), registers the program (versions 1, 2 and 3) and
// asks for `message` to window for each datagram.
// 0 when the service is up, 1 when it failed (it has said why, except for a
// failed readiness request).
int16_t mount_start(HWND window, uint16_t message);
void mount_dispatch(svc_request* request, svc_transport* transport);

// The procedures, as the dispatcher calls them: the decoded argument (a path
// text for MNT and UMNT, unused otherwise) and the request; each returns its
// result record, valid until its next call.
fhstatus* mountproc_mnt(char* path, svc_request* request);
void* mountproc_umnt(char* path, svc_request* request);
// Removes every record of the caller's address, with UMNT's line for each.
void* mountproc_umntall(char* unused, svc_request* request);
// The mount list, newest first: over UDP as many whole records as the
// reply datagram holds, over TCP all of them.
mountlist_head* mountproc_dump(char* unused, svc_request* request);
exportnode** mountproc_export(char* unused, svc_request* request);

// Releases the mount list and both reply caches (tests).
void mount_service_reset();

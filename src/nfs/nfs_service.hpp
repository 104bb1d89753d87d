// The NFS version 2 service over UDP port 2049: its start, its dispatcher and
// what the mount service asks of it after granting a mount.
#pragma once

#include <cstdint>

#include "inode/fhandle.hpp"
#include "platform/windows/event_loop.hpp"
#include "rpc/svc.hpp"
#include "rpc/svc_program.hpp"

struct export_record;

constexpr uint32_t NFS_PROGRAM = 100003;
constexpr uint32_t NFS_VERSION = 2;
constexpr uint16_t NFS_PORT = 2049;

// Binds the socket, creates its transport, registers program 100003 version
// 2 and asks for `message` to window whenever the socket has a datagram.
// 0 when the service is up, 1 otherwise (the reason is in the trace log).
int16_t nfs_start(HWND window, uint16_t message);

// The dispatcher of program 100003 version 2 (the runtime's dispatcher shape).
void nfs_dispatch(svc_request* request, svc_transport* transport);

// A procedure of the table run on decoded arguments as the dispatcher runs
// it: the row's access check (from the request's transport address), then
// the procedure within the export's boundary. No reply is sent. (The
// service's tests call procedures so.) Null for a number the table has not.
svc_outcome nfs_call(uint32_t procedure, void* args, svc_request* request);

// What MNT asks of the NFS service for a mount that `through` granted, no
// request and no access check of its own: the attributes of the object a
// handle names, fetched as GETATTR fetches them (with its trace line when
// trace_nfs is on) and discarded; like every call, within the export. The
// NFS status (0 NFS_OK).
int16_t nfs_fetch_attributes(const export_record* through, const fhandle& handle);

// MNT of a directory beneath an export: from the handle of the export's
// root, each name of rest ("\"-separated) looked up as LOOKUP does (within
// the export, no "." or ".."), and the handle of the directory reached put
// in its place. A mount status: 0, 2 when a name is missing (or is "." or
// "..", or a host link that leaves the export, which no LOOKUP reaches
// either), 20 when one is no directory, 13 when a name is refused (a DOS
// device name).
int16_t nfs_mount_beneath(const export_record* through, fhandle* handle, const char* rest);

// The port mapper program (100000, version 2) on UDP port 111, answered from
// the port mapping table. DUMP lists the table; CALLIT is accepted but never answered (it would
// reflect traffic to other services).
#pragma once

#include <cstdint>

#include "platform/windows/event_loop.hpp"
#include "rpc/svc.hpp"
#include "rpc/xdr.hpp"

constexpr uint32_t PMAP_PROG = 100000;
constexpr uint32_t PMAP_VERS = 2;
constexpr uint16_t PMAP_PORT = 111;

enum : uint32_t {
  PMAPPROC_NULL = 0,
  PMAPPROC_SET = 1,
  PMAPPROC_UNSET = 2,
  PMAPPROC_GETPORT = 3,
  PMAPPROC_DUMP = 4,
  PMAPPROC_CALLIT = 5
};

struct mapping {
  uint32_t prog;
  uint32_t vers;
  uint32_t prot;
  uint32_t port;
};

struct call_args {
  uint32_t prog;
  uint32_t vers;
  uint32_t proc;
  uint16_t args_length;
  char* args;
};

bool_t xdr_pmap(XDR* xdrs, mapping* m);
bool_t xdr_call_args(XDR* xdrs, call_args* a);

// On: the port mapper already on 127.0.0.1:111 (the system's, rpcbind) holds
// the mappings of the server's services, and the server opens no port 111
// (HALVEX_PORTMAPPER=system; start-up sets it). Off: the server is its own
// port mapper.
extern bool pmap_beside_system;

// Opens, binds and registers the service; window receives message for each
// datagram. Beside the system's port mapper it instead checks that one
// answers and sends the mappings registered from then on to it. 0 when the
// service is up, 1 when it failed (it has said why).
int16_t pmap_start(HWND window, uint16_t message);
// At exit: takes the mappings out of the system's port mapper again.
// Nothing for the server's own port mapper, whose table ends with it.
void pmap_stop();
void pmap_dispatch(svc_request* request, svc_transport* transport);

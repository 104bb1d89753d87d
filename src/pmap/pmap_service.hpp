// The port mapper program (100000, version 2) on UDP port 111, answered from
// the port mapping table. DUMP and CALLIT are accepted but never answered.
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

// Opens, binds and registers the service; window receives message for each
// datagram. 0 when the service is up, 1 when it failed (it has said why).
int16_t pmap_start(HWND window, uint16_t message);
void pmap_dispatch(svc_request* request, svc_transport* transport);

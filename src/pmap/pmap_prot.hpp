// The port mapper protocol (program 100000, version 2, RFC 1057): its
// numbers, its records and their XDR routines, shared by the server's own
// port mapper (pmap_service.hpp) and its client of the system's
// (pmap_system.hpp).
#pragma once

#include <cstdint>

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

// The test service of the transport tests, a dispatcher of the runtime's
// shape: procedure 1 echoes a u_long, 2 answers with a result too big for a
// 400-byte buffer, 3 answers nothing, 4 answers as many units as its u_long
// asks for (0, 1, 2 ...: a reply as long as asked for), any other number is
// PROC_UNAVAIL.
#pragma once

#include <cstdint>
#include <vector>

#include "common/memory.hpp"
#include "rpc/svc.hpp"

namespace echo_service {

constexpr uint32_t kCounting = 4;

inline uint32_t echoed;
inline char big_result[600];
inline uint32_t dispatched = 0;  // calls that reached the dispatcher
inline std::vector<uint32_t> echoed_in_order;  // procedure 1's values, as served

inline bool_t xdr_big(XDR* xdrs, void* p, uint16_t) {
  return xdr_opaque(xdrs, static_cast<char*>(p), sizeof big_result);
}

inline bool_t xdr_counting(XDR* xdrs, void* count, uint16_t) {
  for (uint32_t i = 0; i < *static_cast<uint32_t*>(count); ++i) {
    if (!xdr_u_long(xdrs, &i)) return 0;
  }
  return 1;
}

inline void dispatch(svc_request* request, svc_transport* xprt) {
  ++dispatched;
  if (request->procedure == 0 || request->procedure > kCounting) {
    reply_no_procedure(xprt);
    return;
  }
  auto* args = static_cast<uint32_t*>(local_alloc(sizeof(uint32_t)));
  if (args == nullptr) {
    reply_system_error(xprt);
    return;
  }
  xdrproc arg_proc = XDRPROC<xdr_u_long>;
  if (!xprt->ops->get_args(xprt, arg_proc, args)) {
    reply_garbage_args(xprt);
    xprt->ops->free_args(xprt, arg_proc, args);
    local_free(args);
    return;
  }
  bool_t sent = 1;
  if (request->procedure == 1) {
    echoed = *args;
    echoed_in_order.push_back(echoed);
    sent = send_reply(xprt, XDRPROC<xdr_u_long>, &echoed);
  } else if (request->procedure == 2) {
    sent = send_reply(xprt, xdr_big, big_result);
  } else if (request->procedure == kCounting) {
    echoed = *args;
    sent = send_reply(xprt, xdr_counting, &echoed);
  }
  if (!sent) reply_system_error(xprt);
  xprt->ops->free_args(xprt, arg_proc, args);
  local_free(args);
}

}  // namespace echo_service

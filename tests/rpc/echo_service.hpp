// The test service of the transport tests, a dispatcher of the runtime's
// shape: procedure 1 echoes a u_long, 2 answers with a result too big for a
// 400-byte buffer, 3 answers nothing, any other number is PROC_UNAVAIL.
#pragma once

#include <cstdint>

#include "common/memory.hpp"
#include "rpc/svc.hpp"

namespace echo_service {

inline uint32_t echoed;
inline char big_result[600];
inline uint32_t dispatched = 0;  // calls that reached the dispatcher

inline bool_t xdr_big(XDR* xdrs, void* p, uint16_t) {
  return xdr_opaque(xdrs, static_cast<char*>(p), sizeof big_result);
}

inline void dispatch(svc_request* request, svc_transport* xprt) {
  ++dispatched;
  if (request->procedure == 0 || request->procedure > 3) {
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
    return;
  }
  bool_t sent = 1;
  if (request->procedure == 1) {
    echoed = *args;
    sent = send_reply(xprt, XDRPROC<xdr_u_long>, &echoed);
  } else if (request->procedure == 2) {
    sent = send_reply(xprt, xdr_big, big_result);
  }
  if (!sent) reply_system_error(xprt);
  xprt->ops->free_args(xprt, arg_proc, args);
}

}  // namespace echo_service

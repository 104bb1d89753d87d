// The port mapper service: its start, its procedure table and its
// dispatcher, which follows the dispatcher contract of the RPC runtime.
#include "pmap/pmap_service.hpp"

#include <cstring>

#include "common/memory.hpp"
#include "common/trace.hpp"
#include "pmap/pmap_system.hpp"
#include "rpc/pmap_table.hpp"

using namespace winsock;

namespace {

// Trace lines (string table ids).
enum : uint16_t {
  kTraceNull = 16,
  kTraceGetport = 18,
  kTraceDump = 19,
  kTraceCallit = 20,
  kTraceNoSocket = 21,
  kTraceNoSockopt = 22,
  kTraceNoBind = 23,
  kTraceNoServer = 24,
  kTraceNoRegister = 25,
  kTraceNoSelect = 26,
};

// Results live here until the next call of the same procedure.
int16_t set_result;
int16_t unset_result;
uint32_t getport_result;

void* pmapproc_null(void*, svc_request*) {
  if (trace_pmap) trace_string(kTraceNull);
  static char empty;
  return &empty;
}

void* pmapproc_set(void* args, svc_request*) {
  auto* m = static_cast<mapping*>(args);
  set_result = pmap_set(m->prog, m->vers, static_cast<uint16_t>(m->prot),
                        static_cast<uint16_t>(m->port));
  return &set_result;
}

void* pmapproc_unset(void* args, svc_request*) {
  auto* m = static_cast<mapping*>(args);
  unset_result = pmap_unset(m->prog, m->vers, m->prot);
  return &unset_result;
}

void* pmapproc_getport(void* args, svc_request*) {
  auto* m = static_cast<mapping*>(args);
  if (trace_pmap) trace_string(kTraceGetport, m->prog, m->vers, m->prot);
  getport_result = pmap_getport(m->prog, m->vers, m->prot);
  return &getport_result;
}

void* pmapproc_dump(void*, svc_request*) {
  if (trace_pmap) trace_string(kTraceDump);
  return nullptr;
}

void* pmapproc_callit(void*, svc_request*) {
  if (trace_pmap) trace_string(kTraceCallit);
  return nullptr;
}

struct pmap_procedure {
  xdrproc args;
  xdrproc result;
  void* (*handler)(void* args, svc_request* request);
};

bool_t xdr_void_proc(XDR* xdrs, void* objp, uint16_t) { return xdr_void(xdrs, objp); }

constexpr pmap_procedure kProcedures[] = {
    /* PMAPPROC_NULL    */ {xdr_void_proc, xdr_void_proc, pmapproc_null},
    /* PMAPPROC_SET     */ {XDRPROC<xdr_pmap>, XDRPROC<xdr_bool>, pmapproc_set},
    /* PMAPPROC_UNSET   */ {XDRPROC<xdr_pmap>, XDRPROC<xdr_bool>, pmapproc_unset},
    /* PMAPPROC_GETPORT */ {XDRPROC<xdr_pmap>, XDRPROC<xdr_u_long>, pmapproc_getport},
    /* PMAPPROC_DUMP    */ {xdr_void_proc, xdr_void_proc, pmapproc_dump},
    /* PMAPPROC_CALLIT  */ {XDRPROC<xdr_call_args>, xdr_void_proc, pmapproc_callit},
};
constexpr uint32_t kProcedureCount = sizeof kProcedures / sizeof kProcedures[0];

// The argument block holds the larger argument record.
constexpr uint16_t kArgsSize = sizeof(call_args) > sizeof(mapping) ? sizeof(call_args)
                                                                     : sizeof(mapping);

}  // namespace

bool pmap_beside_system = false;

bool_t xdr_pmap(XDR* xdrs, mapping* m) {
  return xdr_u_long(xdrs, &m->prog) && xdr_u_long(xdrs, &m->vers) && xdr_u_long(xdrs, &m->prot) &&
         xdr_u_long(xdrs, &m->port);
}

bool_t xdr_call_args(XDR* xdrs, call_args* a) {
  return xdr_u_long(xdrs, &a->prog) && xdr_u_long(xdrs, &a->vers) && xdr_u_long(xdrs, &a->proc) &&
         xdr_bytes(xdrs, &a->args, &a->args_length, 65535);
}

int16_t pmap_start(HWND window, uint16_t message) {
  if (pmap_beside_system) {
    if (pmap_system_start() != 0) return 1;
    set_mapping_sink(pmap_system_set);
    return 0;
  }
  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) {
    trace_string(kTraceNoSocket);
    return 1;
  }
  int16_t on = 1;
  if (setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on) != 0) {
    trace_string(kTraceNoSockopt);
  }
  sockaddr_in address;
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(PMAP_PORT);
  if (bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    trace_string(kTraceNoBind, WSAGetLastError());
    closesocket(s);
    return 1;
  }
  svc_transport* xprt = create_service_transport(s, SVC_KIND_SHORT);
  if (xprt == nullptr) {
    trace_string(kTraceNoServer);
    return 1;
  }
  if (!register_service(xprt, PMAP_PROG, PMAP_VERS, pmap_dispatch, IPPROTO_UDP)) {
    trace_string(kTraceNoRegister);
    return 1;
  }
  if (WSAAsyncSelect(s, window, message, FD_READ) != 0) {
    trace_string(kTraceNoSelect, WSAGetLastError());
    closesocket(s);
    return 1;
  }
  return 0;
}

void pmap_stop() {
  pmap_system_stop();
  set_mapping_sink(nullptr);
}

void pmap_dispatch(svc_request* request, svc_transport* transport) {
  if (request->procedure >= kProcedureCount) {
    reply_no_procedure(transport);
    return;
  }
  const pmap_procedure& proc = kProcedures[request->procedure];
  void* args = local_alloc(kArgsSize);
  if (args == nullptr) {
    reply_system_error(transport);
    return;
  }
  std::memset(args, 0, kArgsSize);
  if (!transport->ops->get_args(transport, proc.args, args)) {
    reply_garbage_args(transport);
    transport->ops->free_args(transport, proc.args, args);
    return;
  }
  void* result = proc.handler(args, request);
  if (result != nullptr && !send_reply(transport, proc.result, result)) {
    reply_system_error(transport);
  }
  transport->ops->free_args(transport, proc.args, args);
}

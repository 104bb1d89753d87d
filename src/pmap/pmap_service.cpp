// The port mapper service: its start and its procedure table, run by the RPC
// runtime's one dispatcher.
#include "pmap/pmap_service.hpp"

#include "common/memory.hpp"
#include "common/trace.hpp"
#include "pmap/pmap_system.hpp"
#include "rpc/pmap_table.hpp"
#include "rpc/svc_program.hpp"
#include "rpc/svc_start.hpp"

namespace {

// Trace lines (string table ids).
enum : uint16_t {
  // Id 17 is taken by the table, where pmap_set prints the registration line itself.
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

// The result has no content, but the pointer must not be null: a null return, as from DUMP and
// CALLIT, leaves the call unanswered.
void* pmapproc_null(void*, svc_request*) {
  if (trace_pmap) trace_string(kTraceNull);
  static char empty;
  return &empty;
}

// SET and UNSET change where clients are sent, so they are taken only from
// programs of this machine, as rpcbind takes them: a call from 127.0.0.1.
// (Other loopback addresses stand for other machines where the server is
// tested, as they can on a host that routes them.)
constexpr uint32_t kThisMachine = 0x7F000001;

bool from_this_machine(const svc_request* request) {
  return request != nullptr && request->transport != nullptr &&
         winsock::ntohl(request->transport->remote_address.sin_addr.s_addr) == kThisMachine;
}

void* pmapproc_set(void* args, svc_request* request) {
  auto* m = static_cast<mapping*>(args);
  // A port no UDP or TCP socket can have is refused, not cut to one it can.
  set_result = from_this_machine(request) && m->port <= 0xFFFF &&
               pmap_set(m->prog, m->vers, m->prot, static_cast<uint16_t>(m->port));
  return &set_result;
}

void* pmapproc_unset(void* args, svc_request* request) {
  auto* m = static_cast<mapping*>(args);
  unset_result = from_this_machine(request) && pmap_unset(m->prog, m->vers, m->prot);
  return &unset_result;
}

// An unknown mapping is still answered, with port 0, because the returned pointer is never null.
void* pmapproc_getport(void* args, svc_request*) {
  auto* m = static_cast<mapping*>(args);
  if (trace_pmap) trace_string(kTraceGetport, m->prog, m->vers, m->prot);
  getport_result = pmap_getport(m->prog, m->vers, m->prot);
  return &getport_result;
}

// The whole table, as rpcbind lists it (rpcinfo -p).
void* pmapproc_dump(void*, svc_request*) {
  if (trace_pmap) trace_string(kTraceDump);
  static char table;  // the result routine encodes the table itself
  return &table;
}

// The arguments are decoded by the table's row, but no call is forwarded.
void* pmapproc_callit(void*, svc_request*) {
  if (trace_pmap) trace_string(kTraceCallit);
  return nullptr;
}

constexpr uint32_t kV2 = svc_version_bit(PMAP_VERS);
constexpr xdrproc kVoid = XDRPROC<xdr_void>;

constexpr svc_procedure kProcedures[] = {
    {PMAPPROC_NULL, "PMAPPROC_NULL", kV2, kVoid, kVoid, pmapproc_null, 0, nullptr},
    {PMAPPROC_SET, "PMAPPROC_SET", kV2, XDRPROC<xdr_pmap>, XDRPROC<xdr_bool>, pmapproc_set,
     sizeof(mapping), nullptr},
    {PMAPPROC_UNSET, "PMAPPROC_UNSET", kV2, XDRPROC<xdr_pmap>, XDRPROC<xdr_bool>, pmapproc_unset,
     sizeof(mapping), nullptr},
    {PMAPPROC_GETPORT, "PMAPPROC_GETPORT", kV2, XDRPROC<xdr_pmap>, XDRPROC<xdr_u_long>,
     pmapproc_getport, sizeof(mapping), nullptr},
    {PMAPPROC_DUMP, "PMAPPROC_DUMP", kV2, kVoid, XDRPROC<xdr_pmap_table>, pmapproc_dump, 0, nullptr},
    {PMAPPROC_CALLIT, "PMAPPROC_CALLIT", kV2, XDRPROC<xdr_call_args>, kVoid, pmapproc_callit,
     sizeof(call_args), nullptr},
};

// Count and args_size are worked out from the rows at compile time, so they follow when a row is
// added.
constexpr svc_program kProgram = {
    .procedures = kProcedures,
    .count = sizeof kProcedures / sizeof kProcedures[0],
    .args_size = svc_largest_args(kProcedures),
};

constexpr svc_service kService = {
    .program = PMAP_PROG,
    .versions = kV2,
    .dispatch = pmap_dispatch,
    .port = PMAP_PORT,
    .reuse_address = true,
    // DUMP lists the whole table.
    .send_size = SVC_LIST_REPLY,
    .recv_size = SVC_SHORT_DATAGRAM,
    .lines = {.no_socket = {kTraceNoSocket},
              .no_sockopt = {kTraceNoSockopt},
              .no_bind = {kTraceNoBind},
              .no_transport = {kTraceNoServer},
              .no_register = {kTraceNoRegister},
              .no_select = {kTraceNoSelect}},
};

}  // namespace

bool pmap_beside_system = false;

// The sink is switched only after the system's port mapper has answered; on failure registrations
// keep going to pmap_set. Services must register after this call to reach the system's mapper.
// Window and message are unused in that mode.
int16_t pmap_start(HWND window, uint16_t message) {
  if (pmap_beside_system) {
    if (pmap_system_start() != 0) return 1;
    set_mapping_sink(pmap_system_set);
    return 0;
  }
  return svc_start(kService, window, message);
}

// Needs no look at pmap_beside_system: pmap_system_stop returns at once when its socket is not
// open, and a null sink puts pmap_set back.
void pmap_stop() {
  pmap_system_stop();
  set_mapping_sink(nullptr);
}

void pmap_dispatch(svc_request* request, svc_transport* transport) {
  svc_run(kProgram, request, transport);
}

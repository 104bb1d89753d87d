// The registries, of transports (every kind, one table) and of services,
// (program, version) to dispatcher, and the request handler that takes one call of a transport's batch, authenticates
// it and hands it to the right dispatcher or answers it with the standard
// errors.
#include <cstring>

#include "common/memory.hpp"
#include "rpc/auth.hpp"
#include "rpc/pmap_table.hpp"
#include "rpc/svc_batch.hpp"
#include "rpc/svc.hpp"

namespace {

// Entries form a singly linked list with the newest first. An entry belongs to no transport: one
// (program, version) pair serves calls arriving over UDP and TCP alike.
struct service_entry {
  service_entry* next;
  uint32_t program;
  uint32_t version;
  dispatcher dispatch;
};

service_entry* service_list = nullptr;
// Never null, as set_mapping_sink turns null back into pmap_set, so register_service calls it
// unchecked.
mapping_sink mapping_target = pmap_set;

// The request handler's credential work area: the credential body, the
// verifier body and the client_credential area, 400 bytes each. It is
// cleared for every request so that nothing of one caller reaches the next.
constexpr uint16_t kCredOffset = 0;
constexpr uint16_t kVerfOffset = MAX_AUTH_BYTES;
constexpr uint16_t kClientOffset = 2 * MAX_AUTH_BYTES;
alignas(8) char work_area[3 * MAX_AUTH_BYTES];
// The client area starts at byte 800 of an array aligned to 8, so the offset itself must suit
// auth_unix_area for a record placed there to be aligned.
static_assert(kClientOffset % alignof(auth_unix_area) == 0);

}  // namespace

transport_table_t transport_table;

bool svc_enter_transport(svc_transport* xprt) {
  for (uint16_t i = 0; i < SVC_TRANSPORT_SLOTS; ++i) {
    if (transport_table.slots[i] != nullptr) continue;
    transport_table.slots[i] = xprt;
    // count is a high-water mark that leaving does not lower. With slots 0 to 2 filled and 1
    // vacated it stays 3, so lookups must skip null slots, and the next transport to enter takes
    // slot 1.
    if (i >= transport_table.count) transport_table.count = static_cast<uint16_t>(i + 1);
    return true;
  }
  return false;
}

void svc_leave_transport(svc_transport* xprt) {
  for (svc_transport*& slot : transport_table.slots) {
    if (slot == xprt) slot = nullptr;
  }
}

svc_transport* svc_transport_of(winsock::SOCKET sock) {
  for (uint16_t i = 0; i < transport_table.count; ++i) {
    svc_transport* xprt = transport_table.slots[i];
    if (xprt != nullptr && xprt->socket == sock) return xprt;
  }
  return nullptr;
}

// The kind is compared as well as the port, because a service's TCP listener shares the port
// number of its UDP socket.
svc_transport* svc_datagram_on(uint16_t port) {
  for (uint16_t i = 0; i < transport_table.count; ++i) {
    svc_transport* xprt = transport_table.slots[i];
    if (xprt != nullptr && xprt->kind == svc_kind::datagram && xprt->port == port) return xprt;
  }
  return nullptr;
}

bool_t register_service(svc_transport* xprt, uint32_t program, uint32_t version,
                        dispatcher dispatch, int16_t protocol) {
  service_entry* e = service_list;
  while (e != nullptr && !(e->program == program && e->version == version)) e = e->next;
  // The same pair with the same dispatcher is no conflict: svc_start registers once for UDP and
  // again for TCP, and the second pass reuses the entry and adds only its mapping.
  if (e != nullptr && e->dispatch != dispatch) return 0;
  if (e == nullptr) {
    e = static_cast<service_entry*>(local_alloc(sizeof(service_entry)));
    if (e == nullptr) return 0;
    e->program = program;
    e->version = version;
    e->dispatch = dispatch;
    e->next = service_list;
    service_list = e;
  }
  // The entry is linked by now, so it stays in the list even when the mapping below is refused.
  if (protocol == 0) return 1;
  return mapping_target(program, version, static_cast<uint32_t>(protocol), xprt->port);
}

void set_mapping_sink(mapping_sink sink) { mapping_target = sink != nullptr ? sink : pmap_set; }

// On success the stream stands just past the call header, where the arguments begin. xid is
// written only then.
bool_t svc_decode_call(XDR* xdrs, char* call, uint16_t length, rpc_msg* msg, uint32_t* xid) {
  if (length < SVC_MIN_CALL) return 0;
  xdrmem_create(xdrs, call, length, XDR_DECODE);
  if (!xdr_call_msg(xdrs, msg)) return 0;
  *xid = msg->xid;
  return 1;
}

void serve_socket(winsock::SOCKET sock, uint16_t event) {
  svc_transport* xprt = svc_transport_of(sock);
  if (xprt != nullptr) xprt->ops->serve(xprt, event);
}

void serve_call(svc_transport* xprt) {
  std::memset(work_area, 0, sizeof work_area);
  rpc_msg msg;
  std::memset(&msg, 0, sizeof msg);
  msg.call.cred.body = work_area + kCredOffset;
  msg.call.verf.body = work_area + kVerfOffset;
  svc_request request;
  std::memset(&request, 0, sizeof request);
  request.client_credential = work_area + kClientOffset;

  // The body pointers must be set before this, since decoding fills the areas they point to. A
  // failed receive gets no reply.
  if (!xprt->ops->receive(xprt, &msg)) return;
  request.program = msg.call.prog;
  request.version = msg.call.vers;
  request.procedure = msg.call.proc;
  request.credential = msg.call.cred;
  request.transport = xprt;

  // Authentication precedes the lookup, so a bad credential is refused even for an unregistered
  // program.
  int16_t why = authenticate(&request, &msg);
  if (why != AUTH_OK) {
    reply_auth_error(xprt, why);
    return;
  }

  bool program_seen = false;
  // The bounds start inverted so that the first entry seen sets both. With versions 3 and 2 listed
  // and 4 called, low goes to 3 then 2, high stays 3, and the reply names 2 to 3.
  uint32_t low = 0xFFFFFFFFu;
  uint32_t high = 0;
  for (service_entry* e = service_list; e != nullptr; e = e->next) {
    if (e->program != request.program) continue;
    if (e->version == request.version) {
      e->dispatch(&request, xprt);
      return;
    }
    program_seen = true;
    if (e->version < low) low = e->version;
    if (e->version > high) high = e->version;
  }
  if (program_seen) {
    reply_version_mismatch(xprt, low, high);
  } else {
    reply_no_program(xprt);
  }
}

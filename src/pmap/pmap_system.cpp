// A small client of the system's port mapper (RFC 1057, program 100000
// version 2 over UDP): NULL to see that one answers, UNSET and SET for the
// services' mappings, GETPORT to tell a SET whose first answer was lost from
// one refused. Every call goes to 127.0.0.1:111 and waits for the reply with
// its own xid from there.
#include "pmap/pmap_system.hpp"

#include <cstring>

#include "common/trace.hpp"
#include "platform/windows/event_loop.hpp"
#include "platform/winsock/winsock.hpp"
#include "pmap/pmap_prot.hpp"
#include "rpc/rpc_msg.hpp"

using namespace winsock;

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
constexpr int kTries = 3;
constexpr int32_t kWaitMicroseconds = 1000000;  // for each try
constexpr uint16_t kDatagram = 400;
// At most this many mappings are entered (the server has eight: four over
// UDP, the same four over TCP).
constexpr int kMostMappings = 16;

SOCKET client = INVALID_SOCKET;
uint32_t next_xid = 0;
mapping entered[kMostMappings];
int entered_count = 0;

// Whether a mapping of program and version is entered, for any protocol.
bool entered_pair(uint32_t program, uint32_t version) {
  for (int i = 0; i < entered_count; ++i) {
    if (entered[i].prog == program && entered[i].vers == version) return true;
  }
  return false;
}

sockaddr_in port_mapper_address() {
  sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons(PMAP_PORT);
  a.sin_addr.s_addr = htonl(kLoopback);
  return a;
}

// A call of procedure with AUTH_NULL credential and verifier, and the
// mapping as its argument unless it is NULL; its length, 0 when it cannot be
// coded.
uint16_t encode_call(char* buffer, uint32_t xid, uint32_t procedure, mapping* m) {
  XDR xdrs;
  xdrmem_create(&xdrs, buffer, kDatagram, XDR_ENCODE);
  uint32_t header[] = {xid, static_cast<uint32_t>(CALL), RPC_VERSION, PMAP_PROG, PMAP_VERS, procedure,
                       AUTH_NULL, 0, AUTH_NULL, 0};
  for (uint32_t& unit : header) {
    if (!xdr_u_long(&xdrs, &unit)) return 0;
  }
  if (m != nullptr && !xdr_pmap(&xdrs, m)) return 0;
  return xdr_getpos(&xdrs);
}

// True when the datagram is the accepted, successful reply to xid; the
// stream is then at its result.
bool accepted_reply_to(XDR* xdrs, uint32_t xid) {
  uint32_t got_xid = 0, mtype = 0, reply_stat = 0, flavor = 0, length = 0, accept_stat = 0;
  if (!xdr_u_long(xdrs, &got_xid) || got_xid != xid) return false;
  if (!xdr_u_long(xdrs, &mtype) || mtype != static_cast<uint32_t>(REPLY)) return false;
  if (!xdr_u_long(xdrs, &reply_stat) || reply_stat != static_cast<uint32_t>(MSG_ACCEPTED)) return false;
  if (!xdr_u_long(xdrs, &flavor) || !xdr_u_long(xdrs, &length) || length > MAX_AUTH_BYTES) return false;
  char verifier[MAX_AUTH_BYTES];
  if (length > 0 && !xdr_opaque(xdrs, verifier, static_cast<uint16_t>(length))) return false;
  return xdr_u_long(xdrs, &accept_stat) && accept_stat == static_cast<uint32_t>(SUCCESS);
}

// One call, resent until its reply comes; false when none came. *result is
// the reply's one result unit (0 for NULL).
bool call(uint32_t procedure, mapping* m, uint32_t* result) {
  char buffer[kDatagram];
  uint32_t xid = ++next_xid;
  uint16_t length = encode_call(buffer, xid, procedure, m);
  if (length == 0) return false;
  sockaddr_in to = port_mapper_address();
  for (int attempt = 0; attempt < kTries; ++attempt) {
    if (sendto(client, buffer, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) != length) {
      continue;
    }
    // Answers to other xids (an earlier try's) are read and passed over
    // until this try's time is up.
    uint32_t start = GetTickCount();
    for (;;) {
      int32_t left = kWaitMicroseconds - static_cast<int32_t>(GetTickCount() - start) * 1000;
      if (left <= 0) break;
      winsock::fd_set readable;
      readable.fd_count = 1;
      readable.fd_array[0] = client;
      winsock::timeval wait{0, left};
      if (select(0, &readable, nullptr, nullptr, &wait) <= 0) break;
      char reply[kDatagram];
      sockaddr_in from;
      int16_t from_length = sizeof from;
      int32_t n = recvfrom(client, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), &from_length);
      if (n <= 0 || from.sin_addr.s_addr != to.sin_addr.s_addr || from.sin_port != to.sin_port) continue;
      XDR xdrs;
      xdrmem_create(&xdrs, reply, static_cast<uint16_t>(n), XDR_DECODE);
      if (!accepted_reply_to(&xdrs, xid)) continue;
      *result = 0;
      return procedure == PMAPPROC_NULL || xdr_u_long(&xdrs, result);
    }
  }
  return false;
}

}  // namespace

int16_t pmap_system_start() {
  if (client == INVALID_SOCKET) client = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (client == INVALID_SOCKET) {
    trace_printf("pmap>>>  cannot create a socket for the system port mapper, reason: %d", WSAGetLastError());
    return 1;
  }
  next_xid = GetTickCount() << 8;
  uint32_t ignored = 0;
  if (!call(PMAPPROC_NULL, nullptr, &ignored)) {
    trace_printf("pmap>>>  no port mapper answers on 127.0.0.1:111 (HALVEX_PORTMAPPER=system)");
    closesocket(client);
    client = INVALID_SOCKET;
    return 1;
  }
  trace_printf("pmap>>>  beside the system port mapper on 127.0.0.1:111");
  return 0;
}

bool_t pmap_system_set(uint32_t program, uint32_t version, uint32_t protocol, uint16_t port) {
  if (client == INVALID_SOCKET) return 0;
  if (entered_count == kMostMappings) {
    trace_printf("pmap>>>  too many mappings for the system port mapper: prog=%lu, vers=%lu", program, version);
    return 0;
  }
  mapping m{program, version, protocol, port};
  uint32_t result = 0;
  // UNSET takes the mappings of the program and version for every protocol;
  // its answer does not matter (false when there were none). Once one
  // protocol of the pair is entered, the others are added beside it.
  mapping old{program, version, protocol, 0};
  bool answered = entered_pair(program, version) || call(PMAPPROC_UNSET, &old, &result);
  bool taken = answered && call(PMAPPROC_SET, &m, &result) && result != 0;
  if (answered && !taken) {
    // A SET whose answer was lost and sent again is refused as a duplicate:
    // the mapping in force tells.
    mapping query{program, version, protocol, 0};
    uint32_t in_force = 0;
    taken = call(PMAPPROC_GETPORT, &query, &in_force) && in_force == port;
  }
  if (!taken) {
    trace_printf(answered ? "pmap>>>  the system port mapper refused prog=%lu, vers=%lu, proto=%u, port=%u"
                          : "pmap>>>  the system port mapper did not answer for prog=%lu, vers=%lu, proto=%u, port=%u",
                 program, version, protocol, port);
    return 0;
  }
  entered[entered_count++] = m;
  trace_printf("pmap>>>  registered with the system port mapper: prog=%lu, vers=%lu, proto=%u, port=%u", program,
               version, protocol, port);
  return 1;
}

void pmap_system_stop() {
  if (client == INVALID_SOCKET) return;
  // Newest first, as they were entered the other way round; one UNSET takes
  // every protocol of a pair.
  while (entered_count > 0) {
    mapping m = entered[--entered_count];
    if (entered_pair(m.prog, m.vers)) continue;
    m.port = 0;
    uint32_t result = 0;
    if (call(PMAPPROC_UNSET, &m, &result)) {
      trace_printf("pmap>>>  unregistered from the system port mapper: prog=%lu, vers=%lu", m.prog, m.vers);
    } else {
      trace_printf("pmap>>>  the system port mapper did not answer the removal of prog=%lu, vers=%lu", m.prog,
                   m.vers);
    }
  }
  closesocket(client);
  client = INVALID_SOCKET;
}

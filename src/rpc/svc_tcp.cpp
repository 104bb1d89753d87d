// The TCP transport: a listening socket per service and a transport per
// connection, with RFC 1057's record marking. A connection joins the
// fragments of one call into its record buffer, answers it through the same
// request handler as a datagram, and frames the reply as one last fragment
// in its reply buffer (a reply too long for it, in a block of its own); what
// the peer cannot take at once waits there, and no further call is read
// until it has gone. Nothing blocks: every read and write takes what the
// socket has now, and the socket's events bring the rest.
#include <cstring>

#include "common/memory.hpp"
#include "common/trace.hpp"
#include "platform/windows/event_loop.hpp"  // GetTickCount
#include "rpc/svc.hpp"

using namespace winsock;

struct svctcp_data {
  uint16_t send_size;  // of a reply record, without its mark
  uint32_t longest_reply;  // send_size, or more in a block of its own
  uint16_t recv_size;  // of a call record, all fragments joined
  uint32_t xid;        // of the call being answered
  XDR stream;          // over the call record, then over the reply
  char verifier_body[MAX_AUTH_BYTES];
  // The call coming in: whether a byte of it has come, the mark of the
  // fragment being read (mark_length of its 4 bytes so far), what of the
  // fragment is still to come, whether it is the last, and the record
  // joined so far.
  bool record_begun;
  uint8_t mark[4];
  uint8_t mark_length;
  bool last_fragment;
  uint32_t fragment_left;
  uint16_t record_length;
  bool record_whole;
  // The reply going out: the mark and record in reply (or in long_reply,
  // when not null), reply_sent of its reply_length bytes gone.
  char* reply;
  char* long_reply;
  uint32_t reply_length;
  uint32_t reply_sent;
  bool died;
  // GetTickCount of the last call received whole (or of the accept), of
  // the first byte of the call in hand, and of the reply waiting to go.
  uint32_t idle_tick;
  uint32_t call_tick;
  uint32_t reply_tick;
};

namespace {

constexpr uint32_t kLastFragment = 0x80000000u;
constexpr uint16_t kMarkSize = 4;
// Listening sockets: at most one per service.
constexpr uint16_t kListeners = 8;
// Calls answered, and connections taken, in one event, so that one busy
// peer cannot hold the loop; the socket is announced again for the rest.
// Four calls a turn keep a pipelining client's throughput (one a turn costs
// it a poll of every socket per call) and the others' waits short (sixteen
// a turn gave them several times the latency of UDP).
constexpr int kCallsPerEvent = 4;
constexpr int kAcceptsPerEvent = 16;
// What the host may hold unsent for a connection, beyond the reply in its
// own buffer: room for a client's pipeline of READ replies, and a bound on
// what a client that reads nothing leaves in the host (which would
// otherwise grow it to megabytes before the connection's reply stalls).
constexpr int32_t kHostSendBuffer = 65536;
constexpr int kReadsPerEvent = 64;
constexpr int16_t kBacklog = 128;

svc_transport* listeners[kListeners];
svc_transport* connections[SVC_TCP_CONNECTIONS];

bool reply_waiting(const svctcp_data* st) { return st->reply_sent < st->reply_length; }

bool in_hand(const svctcp_data* st) { return st->record_begun || st->record_whole || reply_waiting(st); }

// How a connection waits now: stalled (a call or a reply in hand) or idle,
// and for how long, by the clock its time limit runs on.
struct waiting {
  bool stalled;
  uint32_t ms;
};

waiting how_it_waits(const svctcp_data* st, uint32_t now) {
  if (reply_waiting(st)) return {true, now - st->reply_tick};
  if (in_hand(st)) return {true, now - st->call_tick};
  return {false, now - st->idle_tick};
}

bool past_its_time(const waiting& w) { return w.ms >= (w.stalled ? SVC_TCP_STALL_MS : SVC_TCP_IDLE_MS); }

// Whether a gives way before b: a stalled connection before any idle one,
// then the one that has waited longer.
bool gives_way_before(const waiting& a, const waiting& b) {
  if (a.stalled != b.stalled) return a.stalled;
  return a.ms > b.ms;
}

char* reply_bytes(const svctcp_data* st) { return st->long_reply != nullptr ? st->long_reply : st->reply; }

void drop_long_reply(svctcp_data* st) {
  if (st->long_reply != nullptr) huge_free(st->long_reply);
  st->long_reply = nullptr;
}

// --- transport operations of a connection ---

bool_t svctcp_receive(svc_transport* xprt, rpc_msg* msg) {
  svctcp_data* st = xprt->tcp_data;
  if (!st->record_whole) return 0;
  uint16_t n = st->record_length;
  // The record is served once, whether or not it decodes.
  st->record_whole = false;
  st->record_length = 0;
  if (n < SVC_MIN_CALL) return 0;
  xdrmem_create(&st->stream, xprt->buffer, n, XDR_DECODE);
  if (!xdr_call_msg(&st->stream, msg)) return 0;
  st->xid = msg->xid;
  return 1;
}

int16_t svctcp_status(svc_transport* xprt) {
  const svctcp_data* st = xprt->tcp_data;
  if (st->died) return XPRT_DIED;
  return st->record_whole ? XPRT_MOREREQS : XPRT_IDLE;
}

bool_t svctcp_get_args(svc_transport* xprt, xdrproc proc, void* args) {
  return proc(&xprt->tcp_data->stream, args, XDR_NO_LIMIT);
}

// Sends what the socket takes now of the reply in hand; false when the
// connection is gone.
bool flush_reply(svc_transport* xprt) {
  svctcp_data* st = xprt->tcp_data;
  while (reply_waiting(st)) {
    int32_t n = send(xprt->socket, reply_bytes(st) + st->reply_sent,
                     static_cast<int32_t>(st->reply_length - st->reply_sent), 0);
    if (n == SOCKET_ERROR) {
      if (WSAGetLastError() == WSAEWOULDBLOCK) return true;  // FD_WRITE brings the rest
      st->died = true;
      return false;
    }
    st->reply_sent += static_cast<uint32_t>(n);
  }
  st->reply_sent = st->reply_length = 0;
  drop_long_reply(st);
  return true;
}

// Encodes the reply into size bytes after the mark's place at into; its
// length, 0 when it does not fit.
uint32_t encode_reply(XDR* xdrs, char* into, uint32_t size, rpc_msg* msg) {
  xdrmem_create(xdrs, into + kMarkSize, size, XDR_ENCODE);
  return xdr_reply_msg(xdrs, msg) ? xdrmem_length(xdrs) : 0;
}

// A reply too long for the connection's buffer is encoded again into a
// block of its longest reply, of which only what it fills is kept while it
// goes; its length, 0 when it does not fit that either (or the connection
// has no longer replies).
uint32_t encode_long_reply(svctcp_data* st, rpc_msg* msg) {
  if (st->longest_reply <= st->send_size) return 0;
  auto* block = static_cast<char*>(huge_alloc(kMarkSize + st->longest_reply));
  if (block == nullptr) return 0;
  uint32_t length = encode_reply(&st->stream, block, st->longest_reply, msg);
  if (length == 0) {
    huge_free(block);
    return 0;
  }
  void* fitted = huge_realloc(block, kMarkSize + length);
  st->long_reply = static_cast<char*>(fitted != nullptr ? fitted : block);
  return length;
}

bool_t svctcp_reply(svc_transport* xprt, rpc_msg* msg) {
  svctcp_data* st = xprt->tcp_data;
  if (st->died || st->reply_length != 0) return 0;
  msg->xid = st->xid;
  uint32_t length = encode_reply(&st->stream, st->reply, st->send_size, msg);
  if (length == 0) length = encode_long_reply(st, msg);
  if (length == 0) return 0;
  uint32_t mark = htonl(kLastFragment | length);
  std::memcpy(reply_bytes(st), &mark, kMarkSize);
  st->reply_length = kMarkSize + length;
  st->reply_sent = 0;
  st->reply_tick = GetTickCount();
  // A reply that waits for room is still a reply sent: it goes with FD_WRITE.
  return flush_reply(xprt) ? 1 : 0;
}

bool_t svctcp_free_args(svc_transport* xprt, xdrproc proc, void* args) {
  return free_decoded_args(&xprt->tcp_data->stream, proc, args);
}

void release(svc_transport* xprt) {
  if (xprt == nullptr) return;
  if (xprt->tcp_data != nullptr) {
    if (xprt->tcp_data->reply != nullptr) global_free(xprt->tcp_data->reply);
    drop_long_reply(xprt->tcp_data);
    local_free(xprt->tcp_data);
  }
  if (xprt->buffer != nullptr) global_free(xprt->buffer);
  local_free(xprt);
}

void svctcp_destroy(svc_transport* xprt) {
  for (auto*& slot : connections) {
    if (slot == xprt) slot = nullptr;
  }
  for (auto*& slot : listeners) {
    if (slot == xprt) slot = nullptr;
  }
  closesocket(xprt->socket);
  release(xprt);
}

constexpr transport_ops kConnectionOps = {svctcp_receive, svctcp_status,    svctcp_get_args,
                                          svctcp_reply,   svctcp_free_args, svctcp_destroy};

// A listener answers nothing itself.
bool_t listener_receive(svc_transport*, rpc_msg*) { return 0; }
int16_t listener_status(svc_transport*) { return XPRT_IDLE; }
bool_t listener_get_args(svc_transport*, xdrproc, void*) { return 0; }
bool_t listener_reply(svc_transport*, rpc_msg*) { return 0; }

constexpr transport_ops kListenerOps = {listener_receive, listener_status,  listener_get_args,
                                        listener_reply,   svctcp_free_args, svctcp_destroy};

// --- reading records ---

// Reads into the record until it is whole or the socket has nothing more;
// marks the connection died when the peer has gone or claims a record
// longer than the service takes.
void read_record(svc_transport* xprt) {
  svctcp_data* st = xprt->tcp_data;
  // Bounded, so that a stream of empty fragments cannot hold the loop; the
  // socket is announced again for what is left.
  for (int reads = 0; reads < kReadsPerEvent && !st->record_whole && !st->died; ++reads) {
    char* into;
    uint32_t wanted;
    if (st->mark_length < kMarkSize) {
      into = reinterpret_cast<char*>(st->mark) + st->mark_length;
      wanted = kMarkSize - st->mark_length;
    } else {
      into = xprt->buffer + st->record_length;
      wanted = st->fragment_left;
    }
    int32_t n = wanted == 0 ? 0 : recv(xprt->socket, into, static_cast<int32_t>(wanted), 0);
    if (wanted != 0) {
      if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) return;
      if (n <= 0) {  // closed or reset: a call half received goes with it
        st->died = true;
        return;
      }
      if (!st->record_begun) {
        st->record_begun = true;
        st->call_tick = GetTickCount();
      }
    }
    if (st->mark_length < kMarkSize) {
      st->mark_length = static_cast<uint8_t>(st->mark_length + n);
      if (st->mark_length < kMarkSize) continue;
      uint32_t mark;
      std::memcpy(&mark, st->mark, kMarkSize);
      mark = ntohl(mark);
      st->last_fragment = (mark & kLastFragment) != 0;
      st->fragment_left = mark & ~kLastFragment;
      if (st->fragment_left > static_cast<uint32_t>(st->recv_size - st->record_length)) {
        st->died = true;  // longer than the service's calls: refused by closing
        return;
      }
    } else {
      st->record_length = static_cast<uint16_t>(st->record_length + n);
      st->fragment_left -= static_cast<uint32_t>(n);
    }
    if (st->mark_length == kMarkSize && st->fragment_left == 0) {
      st->mark_length = 0;
      if (st->last_fragment) {
        st->record_whole = true;
        st->record_begun = false;
        st->idle_tick = GetTickCount();
      }
    }
  }
}

// Sends what waits; once nothing does, reads on and answers the calls the
// connection has, one at a time, at most kCallsPerEvent of them, so that a
// connection with many calls queued takes its turn with the other sockets.
// Calls left over are still in the socket, whose last receive lets it be
// announced again; a reply left waiting stops the reading until FD_WRITE
// has sent it.
void serve_connection(svc_transport* xprt) {
  svctcp_data* st = xprt->tcp_data;
  for (int calls = 0; calls < kCallsPerEvent && !st->died; ++calls) {
    if (!flush_reply(xprt) || st->reply_length != 0) return;
    read_record(xprt);
    if (xprt->ops->status(xprt) != XPRT_MOREREQS) return;
    serve_call(xprt);
  }
}

// --- connections ---

uint32_t peer_address(const svc_transport* c) { return c->remote_address.sin_addr.s_addr; }

// The connection that gives way first, of those from address (of all when
// null); null when there are none.
svc_transport* first_to_give_way(const uint32_t* address) {
  svc_transport* first = nullptr;
  waiting first_waits{false, 0};
  uint32_t now = GetTickCount();
  for (svc_transport* c : connections) {
    if (c == nullptr || (address != nullptr && peer_address(c) != *address)) continue;
    waiting w = how_it_waits(c->tcp_data, now);
    if (first == nullptr || gives_way_before(w, first_waits)) {
      first = c;
      first_waits = w;
    }
  }
  return first;
}

svc_transport** free_connection_slot() {
  for (auto*& slot : connections) {
    if (slot == nullptr) return &slot;
  }
  return nullptr;
}

svc_transport* new_transport(SOCKET sock, uint16_t send_size, uint16_t recv_size, uint32_t longest_reply,
                             bool listening) {
  auto* xprt = static_cast<svc_transport*>(local_alloc(sizeof(svc_transport)));
  auto* st = static_cast<svctcp_data*>(local_alloc(sizeof(svctcp_data)));
  if (xprt != nullptr) xprt->tcp_data = st;
  if (xprt == nullptr || st == nullptr) {
    if (xprt == nullptr && st != nullptr) local_free(st);
    release(xprt);
    return nullptr;
  }
  st->send_size = send_size;
  st->recv_size = recv_size;
  st->longest_reply = longest_reply > send_size ? longest_reply : send_size;
  if (!listening) {
    xprt->buffer = static_cast<char*>(global_alloc(recv_size));
    st->reply = static_cast<char*>(global_alloc(static_cast<uint16_t>(send_size + kMarkSize)));
    if (xprt->buffer == nullptr || st->reply == nullptr) {
      release(xprt);
      return nullptr;
    }
  }
  xprt->socket = sock;
  xprt->ops = listening ? &kListenerOps : &kConnectionOps;
  xprt->verifier.body = st->verifier_body;
  st->idle_tick = GetTickCount();
  return xprt;
}

// The slot of a new connection from address: a free one, unless the address
// holds its SVC_TCP_PER_ADDRESS connections already or the table is full;
// then the place of the connection that gives way first, of that address or
// of all. No machine can take more than its share, and no connection keeps
// its place against a newcomer by holding a call half sent.
svc_transport** slot_for(uint32_t address) {
  svc_transport** slot = nullptr;
  svc_transport* gives_way = nullptr;
  if (svctcp_connections_from(address) >= SVC_TCP_PER_ADDRESS) {
    gives_way = first_to_give_way(&address);
  } else {
    slot = free_connection_slot();
    if (slot == nullptr) gives_way = first_to_give_way(nullptr);
  }
  if (gives_way != nullptr) {
    svctcp_destroy(gives_way);
    slot = free_connection_slot();
  }
  return slot;
}

// Takes the connections waiting on the listener, each into slot_for's slot.
void accept_waiting(svc_transport* listener) {
  const svctcp_data* ls = listener->tcp_data;
  for (int i = 0; i < kAcceptsPerEvent; ++i) {
    sockaddr_in peer;
    int16_t length = sizeof peer;
    SOCKET s = accept(listener->socket, reinterpret_cast<sockaddr*>(&peer), &length);
    if (s == INVALID_SOCKET) {
      if (WSAGetLastError() == WSAEWOULDBLOCK) return;
      continue;  // a connection the layer could not keep is gone; take the next
    }
    svc_transport** slot = slot_for(peer.sin_addr.s_addr);
    if (slot == nullptr) {
      closesocket(s);
      continue;
    }
    int32_t host_buffer = kHostSendBuffer;
    setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&host_buffer), sizeof host_buffer);
    svc_transport* xprt = new_transport(s, ls->send_size, ls->recv_size, ls->longest_reply, false);
    if (xprt == nullptr) {
      trace_printf("svctcp: out of memory\n");
      closesocket(s);
      continue;
    }
    xprt->port = listener->port;
    xprt->remote_address = peer;
    xprt->remote_length = length;
    *slot = xprt;
  }
}

}  // namespace

svc_transport* svctcp_create(SOCKET sock, uint16_t send_size, uint16_t recv_size, uint32_t longest_reply) {
  sockaddr_in address;
  if (socket_address(sock, &address) != 0 || listen(sock, kBacklog) != 0) {
    trace_printf("svctcp: cannot listen\n");
    closesocket(sock);
    return nullptr;
  }
  svc_transport** slot = nullptr;
  for (auto*& s : listeners) {
    if (s == nullptr) {
      slot = &s;
      break;
    }
  }
  // A reply and its mark fit one allocation; a call of recv_size, another.
  if (send_size > 65535 - kMarkSize) send_size = 65535 - kMarkSize;
  svc_transport* xprt =
      slot != nullptr ? new_transport(sock, send_size, recv_size, longest_reply, true) : nullptr;
  if (xprt == nullptr) {
    trace_printf(slot == nullptr ? "svctcp_create: transport table full\n" : "svctcp_create: out of memory\n");
    closesocket(sock);
    return nullptr;
  }
  xprt->port = ntohs(address.sin_port);
  *slot = xprt;
  return xprt;
}

uint32_t svctcp_longest_reply(const svc_transport* xprt) { return xprt->tcp_data->longest_reply; }

svc_transport* svctcp_find(SOCKET sock) {
  for (svc_transport* c : connections) {
    if (c != nullptr && c->socket == sock) return c;
  }
  for (svc_transport* l : listeners) {
    if (l != nullptr && l->socket == sock) return l;
  }
  return nullptr;
}

void svctcp_serve(svc_transport* xprt, uint16_t event) {
  if (xprt->ops == &kListenerOps) {
    if (event == FD_ACCEPT) accept_waiting(xprt);
    return;
  }
  // Every event of a connection comes down to the same work: send what
  // waits, then read and answer. A closed peer shows as the end of its data.
  serve_connection(xprt);
  if (xprt->ops->status(xprt) == XPRT_DIED) xprt->ops->destroy(xprt);
}

void svctcp_sweep() {
  uint32_t now = GetTickCount();
  for (svc_transport*& c : connections) {
    if (c != nullptr && past_its_time(how_it_waits(c->tcp_data, now))) svctcp_destroy(c);
  }
}

void svctcp_close_connections() {
  for (svc_transport*& c : connections) {
    if (c != nullptr) svctcp_destroy(c);
  }
}

uint16_t svctcp_connections() {
  uint16_t n = 0;
  for (const svc_transport* c : connections) n = static_cast<uint16_t>(n + (c != nullptr));
  return n;
}

uint16_t svctcp_connections_from(uint32_t address) {
  uint16_t n = 0;
  for (const svc_transport* c : connections) {
    n = static_cast<uint16_t>(n + (c != nullptr && peer_address(c) == address));
  }
  return n;
}

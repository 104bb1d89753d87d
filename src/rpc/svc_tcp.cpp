// The TCP transports, with RFC 1057's record marking: a listener per service
// and a transport per connection it accepts, each a kind of its own.
//
// A connection receives into its input buffer: one receive a turn brings
// what the socket has, and every record that is whole there (its fragments
// joined in place) is a call of the connection's batches. The replies of a
// batch are framed, each as one last fragment, one after another in the
// output buffer (a reply too long for it in a block of its own, which ends
// its batch), and leave together; what the peer cannot take at once waits
// there, and no further call is served until it has gone. Nothing blocks:
// every read and write takes what the socket has now, and the socket's
// events bring the rest.
#include "rpc/svc_tcp.hpp"

#include <algorithm>
#include <cstring>

#include "common/memory.hpp"
#include "common/trace.hpp"
#include "platform/windows/event_loop.hpp"  // GetTickCount
#include "rpc/svc.hpp"
#include "rpc/svc_batch.hpp"

using namespace winsock;

namespace {

constexpr uint32_t kLastFragment = 0x80000000u;
constexpr uint16_t kMarkSize = 4;
// Listening sockets: at most one per service.
constexpr uint16_t kListeners = 8;
// The calls of a connection's batch at most, and the bytes its output
// buffer may take: every call of a batch has room for a reply of send_size.
// Four calls keep a pipelining client's throughput and the other sockets'
// waits short (sixteen in a row gave the others several times the latency
// of UDP); services with long replies get one.
constexpr uint16_t kCallsPerBatch = 8;
constexpr uint32_t kOutputBytes = kCallsPerBatch * (SVC_NFS_DATAGRAM + kMarkSize);
// Batches served in one event, so that one busy peer cannot hold the loop;
// its socket is announced again for what the receive left.
constexpr int kBatchesPerEvent = 4;
constexpr int kAcceptsPerEvent = 16;
// What the host may hold unsent for a connection, beyond the replies in its
// own buffer: room for a client's pipeline of READ replies, and a bound on
// what a client that reads nothing leaves in the host (which would
// otherwise grow it to megabytes before the connection's reply stalls).
constexpr int32_t kHostSendBuffer = 65536;
constexpr int16_t kBacklog = 128;

}  // namespace

// A listener's part: the sizes its connections take.
struct svctcp_listener {
  uint16_t send_size;
  uint32_t longest_reply;
  uint16_t recv_size;
};

// One call of a connection's batch: its record in the input buffer (joined)
// and its reply in the output buffer.
struct svctcp_call {
  uint32_t at;
  uint16_t length;
  uint32_t end;  // where the record ended in the input buffer, marks and all
  uint32_t xid;
  uint32_t reply_at;
  uint32_t reply_length;  // mark included; 0: none
};

struct svctcp_connection {
  uint16_t send_size;      // of a reply record, without its mark
  uint32_t longest_reply;  // send_size, or more in a block of its own
  uint16_t recv_size;      // of a call record, all fragments joined
  XDR stream;              // over the call in hand, then over its reply
  char verifier_body[MAX_AUTH_BYTES];
  // What came in and was not yet served: in_length bytes of in, records
  // first, the record still coming last; joined of them (from the first
  // unserved byte) are the parts of that record already joined in place.
  char* in;
  uint32_t in_size;
  uint32_t in_most;  // what in may grow to: a batch's records
  uint32_t in_length;
  bool received_this_turn;
  // The batch: depth calls at most, taken of them, next the one to serve.
  uint16_t depth;
  uint16_t taken;
  uint16_t next;
  svctcp_call calls[SVC_BATCH_CALLS];
  // The replies going out: out_length bytes of out (allocated at the first
  // reply), then long_reply's long_length, out_sent of them all gone.
  char* out;
  uint32_t out_size;
  uint32_t out_length;
  char* long_reply;
  uint32_t long_length;
  uint32_t out_sent;
  bool died;
  // GetTickCount of the last call received whole (or of the accept), of
  // the first byte of the call in hand, and of the replies waiting to go.
  uint32_t idle_tick;
  uint32_t call_tick;
  uint32_t reply_tick;
};

namespace {

bool reply_waiting(const svctcp_connection* c) { return c->out_sent < c->out_length + c->long_length; }

// The record still coming: bytes of it received (or a mark begun).
bool record_begun(const svctcp_connection* c) {
  uint32_t served = c->taken > 0 ? c->calls[c->taken - 1].end : 0;
  return c->in_length > served;
}

bool in_hand(const svctcp_connection* c) { return record_begun(c) || reply_waiting(c); }

// How a connection waits now: stalled (a call or a reply in hand) or idle,
// and for how long, by the clock its time limit runs on.
struct waiting {
  bool stalled;
  uint32_t ms;
};

waiting how_it_waits(const svctcp_connection* c, uint32_t now) {
  if (reply_waiting(c)) return {true, now - c->reply_tick};
  if (in_hand(c)) return {true, now - c->call_tick};
  return {false, now - c->idle_tick};
}

bool past_its_time(const waiting& w) { return w.ms >= (w.stalled ? SVC_TCP_STALL_MS : SVC_TCP_IDLE_MS); }

// Whether a gives way before b: a stalled connection before any idle one,
// then the one that has waited longer.
bool gives_way_before(const waiting& a, const waiting& b) {
  if (a.stalled != b.stalled) return a.stalled;
  return a.ms > b.ms;
}

uint32_t get_mark(const char* p) {
  uint32_t mark;
  std::memcpy(&mark, p, kMarkSize);
  return ntohl(mark);
}

// --- records out of the input buffer ---

// The next whole record at from (its first mark), its fragments joined in
// place after that mark: its length in *length and where it ended in *end;
// false when it is not whole yet (the fragments whole so far are joined, and
// what follows them moved up, so that a record of many fragments never takes
// more room than its bytes and two marks). A fragment that would take the
// record past recv_size kills the connection.
bool whole_record(svctcp_connection* c, uint32_t from, uint16_t* length, uint32_t* end) {
  uint32_t data = from + kMarkSize;  // where the joined bytes go
  uint32_t joined = 0;
  uint32_t at = from;  // the next mark
  while (true) {
    if (c->in_length - at < kMarkSize) return false;
    uint32_t mark = get_mark(c->in + at);
    uint32_t fragment = mark & ~kLastFragment;
    if (fragment > static_cast<uint32_t>(c->recv_size) - joined) {
      c->died = true;  // longer than the service's calls: refused by closing
      return false;
    }
    if (c->in_length - at - kMarkSize < fragment) return false;
    // Join: the fragment's bytes go right after those joined so far, over
    // the mark between them.
    if (at + kMarkSize != data + joined) std::memmove(c->in + data + joined, c->in + at + kMarkSize, fragment);
    uint32_t next = at + kMarkSize + fragment;
    joined += fragment;
    if ((mark & kLastFragment) != 0) {
      *length = static_cast<uint16_t>(joined);
      *end = next;
      return true;
    }
    // Not the last: what follows moves up behind the bytes joined, and the
    // first mark says what they are now, a fragment of them all, so that a
    // look again later finds the record as far as it came.
    uint32_t rest = c->in_length - next;
    std::memmove(c->in + data + joined, c->in + next, rest);
    c->in_length = data + joined + rest;
    uint32_t first = htonl(joined);
    std::memcpy(c->in + from, &first, kMarkSize);
    at = data + joined;
  }
}

// Drops the records the last batch served from the input buffer.
void drop_served(svctcp_connection* c) {
  if (c->taken == 0) return;
  uint32_t served = c->calls[c->taken - 1].end;
  std::memmove(c->in, c->in + served, c->in_length - served);
  c->in_length -= served;
  c->taken = c->next = 0;
}

// Receives what the socket has into the input buffer, once a turn; marks the
// connection died when the peer has gone.
void receive_once(svc_transport* xprt) {
  svctcp_connection* c = xprt->tcp_data;
  if (c->received_this_turn || c->died || c->in_length >= c->in_size) return;
  c->received_this_turn = true;
  int32_t n = recv(xprt->socket, c->in + c->in_length, static_cast<int32_t>(c->in_size - c->in_length), 0);
  if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) return;
  if (n <= 0) {  // closed or reset: a call half received goes with it
    c->died = true;
    return;
  }
  if (!record_begun(c)) c->call_tick = GetTickCount();
  c->in_length += static_cast<uint32_t>(n);
  // A receive that filled the buffer had more waiting: the buffer grows, up
  // to a batch's records, so that a client that keeps many calls
  // outstanding has them served (and its WRITEs committed) together. A
  // connection that sends little never grows it.
  if (c->in_length == c->in_size && c->in_size < c->in_most) {
    uint32_t size = c->in_size * 2 < c->in_most ? c->in_size * 2 : c->in_most;
    void* grown = huge_realloc(c->in, size);
    if (grown != nullptr) {
      c->in = static_cast<char*>(grown);
      c->in_size = size;
    }
  }
}

// --- the operations of a connection ---

bool_t connection_receive(svc_transport* xprt, rpc_msg* msg) {
  svctcp_connection* c = xprt->tcp_data;
  if (c->next >= c->taken) return 0;
  uint16_t at = c->next++;
  svctcp_call& call = c->calls[at];
  xprt->batch_call = at;
  xprt->buffer = c->in + call.at;
  // The record is served once, whether or not it decodes.
  return svc_decode_call(&c->stream, xprt->buffer, call.length, msg, &call.xid);
}

int16_t connection_status(svc_transport* xprt) {
  const svctcp_connection* c = xprt->tcp_data;
  if (c->died) return XPRT_DIED;
  return c->next < c->taken ? XPRT_MOREREQS : XPRT_IDLE;
}

bool_t connection_get_args(svc_transport* xprt, xdrproc proc, void* args) {
  return proc(&xprt->tcp_data->stream, args, XDR_NO_LIMIT);
}

// Encodes the reply into size bytes after the mark's place at into; its
// length, 0 when it does not fit.
uint32_t encode_reply(XDR* xdrs, char* into, uint32_t size, rpc_msg* msg) {
  xdrmem_create(xdrs, into + kMarkSize, size, XDR_ENCODE);
  return xdr_reply_msg(xdrs, msg) ? xdrmem_length(xdrs) : 0;
}

void put_mark(char* at, uint32_t length) {
  uint32_t mark = htonl(kLastFragment | length);
  std::memcpy(at, &mark, kMarkSize);
}

// A reply too long for the output buffer is encoded again into a block of
// its longest reply, of which only what it fills is kept while it goes; it
// ends the batch. Its length with the mark, 0 when it does not fit that
// either (or the connection has no longer replies).
uint32_t encode_long_reply(svctcp_connection* c, rpc_msg* msg) {
  if (c->longest_reply <= c->send_size || c->long_reply != nullptr) return 0;
  auto* block = static_cast<char*>(huge_alloc(kMarkSize + c->longest_reply));
  if (block == nullptr) return 0;
  uint32_t length = encode_reply(&c->stream, block, c->longest_reply, msg);
  if (length == 0) {
    huge_free(block);
    return 0;
  }
  void* fitted = huge_realloc(block, kMarkSize + length);
  c->long_reply = static_cast<char*>(fitted != nullptr ? fitted : block);
  put_mark(c->long_reply, length);
  c->long_length = kMarkSize + length;
  // What comes after it waits, in the input buffer, for the next batch.
  c->taken = c->next;
  return c->long_length;
}

// The room of a reply encoded at at: send_size, as far as the output buffer
// has it.
uint32_t room_at(const svctcp_connection* c, uint32_t at) {
  uint32_t left = at + kMarkSize <= c->out_size ? c->out_size - at - kMarkSize : 0;
  return left < c->send_size ? left : c->send_size;
}

// Where the reply of call i goes: where it stands, once made; the end of
// the replies so far, for the call in hand's first.
uint32_t reply_place(const svctcp_connection* c, uint16_t i) {
  return c->calls[i].reply_length != 0 ? c->calls[i].reply_at : c->out_length;
}

bool_t connection_reply(svc_transport* xprt, rpc_msg* msg) {
  svctcp_connection* c = xprt->tcp_data;
  if (c->died || c->out == nullptr) return 0;
  svctcp_call& call = c->calls[xprt->batch_call];
  msg->xid = call.xid;
  uint32_t at = reply_place(c, xprt->batch_call);
  uint32_t after = at + call.reply_length;
  uint32_t tail = c->out_length - after;  // the replies of the calls after it
  if (tail == 0) {
    // The last reply so far (made anew when it is replaced): built where it
    // goes.
    uint32_t length = encode_reply(&c->stream, c->out + at, room_at(c, at), msg);
    if (length == 0) {
      call.reply_at = at;
      call.reply_length = 0;
      c->out_length = at;
      return encode_long_reply(c, msg) != 0 ? 1 : 0;
    }
    put_mark(c->out + at, length);
    call.reply_at = at;
    call.reply_length = kMarkSize + length;
    c->out_length = at + call.reply_length;
    return 1;
  }
  // A reply replaced before the batch's replies leave, with others after
  // it: built after them all, then turned into its place, the old one's
  // bytes dropped and those after it moved by the difference.
  uint32_t end = c->out_length;
  if (end + kMarkSize > c->out_size) return 0;
  uint32_t length = encode_reply(&c->stream, c->out + end, room_at(c, end), msg);
  if (length == 0) return 0;
  put_mark(c->out + end, length);
  uint32_t framed = kMarkSize + length;
  std::rotate(c->out + after, c->out + end, c->out + end + framed);
  std::memmove(c->out + at, c->out + after, framed + tail);
  int64_t delta = int64_t{framed} - call.reply_length;
  for (uint16_t i = static_cast<uint16_t>(xprt->batch_call + 1); i < c->taken; ++i) {
    if (c->calls[i].reply_length != 0) c->calls[i].reply_at = static_cast<uint32_t>(c->calls[i].reply_at + delta);
  }
  call.reply_length = framed;
  c->out_length = static_cast<uint32_t>(end + delta);
  return 1;
}

bool_t connection_free_args(svc_transport* xprt, xdrproc proc, void* args) {
  return free_decoded_args(&xprt->tcp_data->stream, proc, args);
}

void drop_long_reply(svctcp_connection* c) {
  if (c->long_reply != nullptr) huge_free(c->long_reply);
  c->long_reply = nullptr;
  c->long_length = 0;
}

// Sends what the socket takes now of the replies waiting; false when the
// connection is gone.
bool send_waiting(svc_transport* xprt) {
  svctcp_connection* c = xprt->tcp_data;
  while (reply_waiting(c)) {
    bool in_out = c->out_sent < c->out_length;
    const char* from = in_out ? c->out + c->out_sent : c->long_reply + (c->out_sent - c->out_length);
    uint32_t left = in_out ? c->out_length - c->out_sent : c->out_length + c->long_length - c->out_sent;
    int32_t n = send(xprt->socket, from, static_cast<int32_t>(left), 0);
    if (n == SOCKET_ERROR) {
      if (WSAGetLastError() == WSAEWOULDBLOCK) return true;  // FD_WRITE brings the rest
      c->died = true;
      return false;
    }
    c->out_sent += static_cast<uint32_t>(n);
  }
  c->out_sent = c->out_length = 0;
  drop_long_reply(c);
  return true;
}

// Takes every whole record at the start of the input buffer (up to depth)
// into a new batch, receiving first when there is none; the first receive
// of a turn only, so that one turn serves what one receive brought.
uint16_t connection_take(svc_transport* xprt) {
  svctcp_connection* c = xprt->tcp_data;
  drop_served(c);
  if (c->died || reply_waiting(c)) return 0;
  for (int attempt = 0; attempt < 2 && c->taken == 0 && !c->died; ++attempt) {
    if (attempt == 1) receive_once(xprt);
    uint32_t from = 0;
    while (c->taken < c->depth && !c->died) {
      svctcp_call& call = c->calls[c->taken];
      if (!whole_record(c, from, &call.length, &call.end)) break;
      call.at = from + kMarkSize;
      call.reply_at = call.reply_length = 0;
      call.xid = 0;
      from = call.end;
      ++c->taken;
    }
  }
  if (c->taken == 0) return 0;
  if (c->out == nullptr) {
    c->out = static_cast<char*>(huge_alloc(c->out_size));
    if (c->out == nullptr) {
      trace_printf("svctcp: out of memory\n");
      c->died = true;
      c->taken = 0;
      return 0;
    }
  }
  c->idle_tick = GetTickCount();
  if (!record_begun(c)) c->call_tick = c->idle_tick;
  return c->taken;
}

void connection_flush(svc_transport* xprt) {
  svctcp_connection* c = xprt->tcp_data;
  if (c->out_length + c->long_length == 0) return;
  c->out_sent = 0;
  c->reply_tick = GetTickCount();
  // Replies that wait for room are still replies sent: they go with FD_WRITE.
  send_waiting(xprt);
}

char* connection_reply_buffer(svc_transport* xprt, uint32_t* size) {
  svctcp_connection* c = xprt->tcp_data;
  uint32_t at = reply_place(c, xprt->batch_call);
  if (c->out == nullptr || xprt->batch_call + 1 != c->next) return nullptr;
  *size = room_at(c, at);
  return c->out + at + kMarkSize;
}

uint32_t connection_longest_reply(const svc_transport* xprt) { return xprt->tcp_data->longest_reply; }

void release(svc_transport* xprt) {
  if (xprt == nullptr) return;
  if (xprt->tcp_data != nullptr) {
    svctcp_connection* c = xprt->tcp_data;
    if (c->in != nullptr) huge_free(c->in);
    if (c->out != nullptr) huge_free(c->out);
    drop_long_reply(c);
    local_free(c);
  }
  if (xprt->listener_data != nullptr) local_free(xprt->listener_data);
  local_free(xprt);
}

void svctcp_destroy(svc_transport* xprt) {
  svc_leave_transport(xprt);
  closesocket(xprt->socket);
  release(xprt);
}

// Every event of a connection comes down to the same work: send what waits,
// then take the calls the receive brings and answer them, a batch at a time.
// A closed peer shows as the end of its data.
void connection_serve(svc_transport* xprt, uint16_t) {
  svctcp_connection* c = xprt->tcp_data;
  c->received_this_turn = false;
  if (send_waiting(xprt)) {
    for (int batches = 0; batches < kBatchesPerEvent && !c->died && !reply_waiting(c); ++batches) {
      if (svc_serve_batch(xprt) == 0) break;
    }
  }
  if (c->died) svctcp_destroy(xprt);
}

constexpr transport_ops kConnectionOps = {
    connection_receive,      connection_status, connection_get_args, connection_reply,
    connection_free_args,    svctcp_destroy,    connection_take,     connection_flush,
    connection_reply_buffer, connection_longest_reply, connection_serve, nullptr};

// --- connections ---

uint32_t peer_address(const svc_transport* c) { return c->remote_address.sin_addr.s_addr; }

bool is_connection(const svc_transport* x) { return x != nullptr && x->kind == svc_kind::connection; }

// The connection that gives way first, of those from address (of all when
// null); null when there are none.
svc_transport* first_to_give_way(const uint32_t* address) {
  svc_transport* first = nullptr;
  waiting first_waits{false, 0};
  uint32_t now = GetTickCount();
  for (svc_transport* x : transport_table.slots) {
    if (!is_connection(x) || (address != nullptr && peer_address(x) != *address)) continue;
    waiting w = how_it_waits(x->tcp_data, now);
    if (first == nullptr || gives_way_before(w, first_waits)) {
      first = x;
      first_waits = w;
    }
  }
  return first;
}

// Whether a new connection from address may have a place: unless the
// address holds its SVC_TCP_PER_ADDRESS connections already or the table
// holds SVC_TCP_CONNECTIONS; then the connection that gives way first, of
// that address or of all, is closed for it. No machine can take more than
// its share, and no connection keeps its place against a newcomer by
// holding a call half sent.
bool place_for(uint32_t address) {
  svc_transport* gives_way = nullptr;
  if (svctcp_connections_from(address) >= SVC_TCP_PER_ADDRESS) {
    gives_way = first_to_give_way(&address);
  } else if (svctcp_connections() >= SVC_TCP_CONNECTIONS) {
    gives_way = first_to_give_way(nullptr);
  } else {
    return true;
  }
  if (gives_way == nullptr) return false;
  svctcp_destroy(gives_way);
  return true;
}

// Calls of a connection a batch takes: as many as the output buffer holds
// replies of send_size.
uint16_t connection_depth(uint16_t send_size) {
  uint32_t depth = kOutputBytes / (send_size + kMarkSize);
  if (depth < 1) depth = 1;
  return static_cast<uint16_t>(depth < kCallsPerBatch ? depth : kCallsPerBatch);
}

svc_transport* new_connection(SOCKET sock, const svctcp_listener& l) {
  auto* xprt = static_cast<svc_transport*>(local_alloc(sizeof(svc_transport)));
  auto* c = static_cast<svctcp_connection*>(local_alloc(sizeof(svctcp_connection)));
  if (xprt != nullptr) xprt->tcp_data = c;
  if (xprt == nullptr || c == nullptr) {
    if (xprt == nullptr && c != nullptr) local_free(c);
    release(xprt);
    return nullptr;
  }
  c->send_size = l.send_size;
  c->recv_size = l.recv_size;
  c->longest_reply = l.longest_reply;
  c->depth = connection_depth(l.send_size);
  c->out_size = c->depth * (uint32_t{l.send_size} + kMarkSize);
  // A whole record of recv_size with its mark, and the start of the next;
  // more once a receive shows that more waits.
  c->in_size = 2 * (uint32_t{l.recv_size} + kMarkSize);
  c->in_most = c->depth * (uint32_t{l.recv_size} + kMarkSize);
  if (c->in_most < c->in_size) c->in_most = c->in_size;
  c->in = static_cast<char*>(huge_alloc(c->in_size));
  if (c->in == nullptr) {
    release(xprt);
    return nullptr;
  }
  xprt->socket = sock;
  xprt->kind = svc_kind::connection;
  xprt->ops = &kConnectionOps;
  xprt->verifier.body = c->verifier_body;
  c->idle_tick = GetTickCount();
  return xprt;
}

// Takes the connections waiting on the listener, each into the place
// place_for makes.
void accept_waiting(svc_transport* listener) {
  const svctcp_listener& l = *listener->listener_data;
  for (int i = 0; i < kAcceptsPerEvent; ++i) {
    sockaddr_in peer;
    int16_t length = sizeof peer;
    SOCKET s = accept(listener->socket, reinterpret_cast<sockaddr*>(&peer), &length);
    if (s == INVALID_SOCKET) {
      if (WSAGetLastError() == WSAEWOULDBLOCK) return;
      continue;  // a connection the layer could not keep is gone; take the next
    }
    if (!place_for(peer.sin_addr.s_addr)) {
      closesocket(s);
      continue;
    }
    int32_t host_buffer = kHostSendBuffer;
    setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&host_buffer), sizeof host_buffer);
    svc_transport* xprt = new_connection(s, l);
    if (xprt == nullptr || !svc_enter_transport(xprt)) {
      trace_printf("svctcp: out of memory\n");
      if (xprt != nullptr) release(xprt);
      closesocket(s);
      continue;
    }
    xprt->port = listener->port;
    xprt->remote_address = peer;
    xprt->remote_length = length;
  }
}

// --- the operations of a listener: it takes connections, and answers
// nothing itself ---

void listener_serve(svc_transport* xprt, uint16_t event) {
  if (event == FD_ACCEPT) accept_waiting(xprt);
}

uint32_t listener_longest_reply(const svc_transport* xprt) { return xprt->listener_data->longest_reply; }

constexpr transport_ops kListenerOps = {nullptr, nullptr,        nullptr, nullptr, nullptr,
                                        svctcp_destroy, nullptr, nullptr, nullptr, listener_longest_reply,
                                        listener_serve, nullptr};

uint16_t listener_count() {
  uint16_t n = 0;
  for (const svc_transport* x : transport_table.slots) n = static_cast<uint16_t>(n + (x != nullptr && x->kind == svc_kind::listener));
  return n;
}

}  // namespace

svc_transport* svctcp_create(SOCKET sock, uint16_t send_size, uint16_t recv_size, uint32_t longest_reply) {
  sockaddr_in address;
  if (socket_address(sock, &address) != 0 || listen(sock, kBacklog) != 0) {
    trace_printf("svctcp: cannot listen\n");
    closesocket(sock);
    return nullptr;
  }
  if (listener_count() >= kListeners) {
    trace_printf("svctcp_create: transport table full\n");
    closesocket(sock);
    return nullptr;
  }
  // A reply and its mark fit one allocation; a call of recv_size, another.
  if (send_size > 65535 - kMarkSize) send_size = 65535 - kMarkSize;
  auto* xprt = static_cast<svc_transport*>(local_alloc(sizeof(svc_transport)));
  auto* l = static_cast<svctcp_listener*>(local_alloc(sizeof(svctcp_listener)));
  if (xprt != nullptr) xprt->listener_data = l;
  if (xprt == nullptr || l == nullptr || !svc_enter_transport(xprt)) {
    if (xprt == nullptr && l != nullptr) local_free(l);
    release(xprt);
    trace_printf("svctcp_create: out of memory\n");
    closesocket(sock);
    return nullptr;
  }
  l->send_size = send_size;
  l->recv_size = recv_size;
  l->longest_reply = longest_reply > send_size ? longest_reply : send_size;
  xprt->socket = sock;
  xprt->kind = svc_kind::listener;
  xprt->ops = &kListenerOps;
  xprt->port = ntohs(address.sin_port);
  return xprt;
}

void svctcp_sweep() {
  uint32_t now = GetTickCount();
  for (svc_transport* x : transport_table.slots) {
    if (is_connection(x) && past_its_time(how_it_waits(x->tcp_data, now))) svctcp_destroy(x);
  }
}

void svctcp_close_connections() {
  for (svc_transport* x : transport_table.slots) {
    if (is_connection(x)) svctcp_destroy(x);
  }
}

uint16_t svctcp_connections() {
  uint16_t n = 0;
  for (const svc_transport* x : transport_table.slots) n = static_cast<uint16_t>(n + is_connection(x));
  return n;
}

uint16_t svctcp_connections_from(uint32_t address) {
  uint16_t n = 0;
  for (const svc_transport* x : transport_table.slots) {
    n = static_cast<uint16_t>(n + (is_connection(x) && peer_address(x) == address));
  }
  return n;
}

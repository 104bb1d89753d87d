// The UDP transport: one per service socket, with a batch of datagram
// buffers (each receives a call and then builds its reply), an XDR stream
// over the buffer of the call in hand and the operations of transport_ops.
#include <cstring>

#include "common/memory.hpp"
#include "common/trace.hpp"
#include "rpc/svc_batch.hpp"
#include "rpc/svc.hpp"

using namespace winsock;

namespace {

// The buffer holds whole 4-byte units of XDR; the largest such size that
// 16 bits hold.
constexpr uint32_t kUnit = 4;
constexpr uint32_t kLargestBuffer = 65532;

bool_t svcudp_receive(svc_transport* xprt, rpc_msg* msg) {
  svcudp_data* su = xprt->udp_data;
  if (su->next >= su->taken) return 0;
  uint16_t at = su->next++;
  svcudp_call& call = su->calls[at];
  xprt->batch_call = at;
  xprt->buffer = call.buffer;
  xprt->remote_address = call.sender;
  xprt->remote_length = sizeof(sockaddr_in);
  return svc_decode_call(&su->stream, call.buffer, call.length, msg, &call.xid);
}

int16_t svcudp_status(svc_transport* xprt) {
  const svcudp_data* su = xprt->udp_data;
  return su->next < su->taken ? XPRT_MOREREQS : XPRT_IDLE;
}

bool_t svcudp_get_args(svc_transport* xprt, xdrproc proc, void* args) {
  return proc(&xprt->udp_data->stream, args, XDR_NO_LIMIT);
}

bool_t svcudp_reply(svc_transport* xprt, rpc_msg* msg) {
  svcudp_data* su = xprt->udp_data;
  svcudp_call& call = su->calls[xprt->batch_call];
  XDR* xdrs = &su->stream;
  xdrmem_create(xdrs, call.buffer, su->send_size, XDR_ENCODE);
  msg->xid = call.xid;
  call.reply_length = 0;
  if (!xdr_reply_msg(xdrs, msg)) return 0;
  call.reply_length = xdr_getpos(xdrs);
  return 1;
}

bool_t svcudp_free_args(svc_transport* xprt, xdrproc proc, void* args) {
  return free_decoded_args(&xprt->udp_data->stream, proc, args);
}

// Receives the datagrams waiting into the buffers after the batch's taken
// ones: the number received. A datagram longer than recv_size is read whole
// and dropped, whatever room the buffer keeps for replies.
uint16_t receive_waiting(svc_transport* xprt) {
  svcudp_data* su = xprt->udp_data;
  uint16_t from = su->taken;
  uint16_t room = static_cast<uint16_t>(su->depth - from);
  if (room == 0) return 0;
  datagram_slot slots[SVC_BATCH_CALLS];
  for (uint16_t i = 0; i < room; ++i) {
    slots[i].buf = su->calls[from + i].buffer;
    slots[i].len = su->recv_size;
  }
  int16_t n = recvfrom_batch(xprt->socket, slots, room);
  uint16_t received = n > 0 ? static_cast<uint16_t>(n) : 0;
  for (uint16_t i = 0; i < received; ++i) {
    svcudp_call& call = su->calls[from + i];
    call.sender = slots[i].peer;
    call.length = static_cast<uint16_t>(slots[i].received);
    call.reply_length = 0;
    call.xid = 0;
  }
  su->taken = static_cast<uint16_t>(from + received);
  return received;
}

uint16_t svcudp_take(svc_transport* xprt) {
  svcudp_data* su = xprt->udp_data;
  su->taken = su->next = 0;
  return receive_waiting(xprt);
}

void svcudp_flush(svc_transport* xprt) {
  svcudp_data* su = xprt->udp_data;
  datagram_slot slots[SVC_BATCH_CALLS];
  uint16_t count = 0;
  for (uint16_t i = 0; i < su->taken; ++i) {
    svcudp_call& call = su->calls[i];
    if (call.reply_length == 0) continue;
    slots[count].buf = call.buffer;
    slots[count].len = call.reply_length;
    slots[count].peer = call.sender;
    ++count;
    call.reply_length = 0;
  }
  if (count > 0) sendto_batch(xprt->socket, slots, count);
  su->taken = su->next = 0;
}

char* svcudp_reply_buffer(svc_transport* xprt, uint32_t* size) {
  *size = xprt->udp_data->send_size;
  return xprt->udp_data->calls[xprt->batch_call].buffer;
}

void release_parts(svc_transport* xprt, svcudp_data* su) {
  if (su != nullptr) {
    for (svcudp_call& call : su->calls) global_free(call.buffer);
    local_free(su);
  }
  if (xprt != nullptr) local_free(xprt);
}

void svcudp_destroy(svc_transport* xprt) {
  svc_leave_transport(xprt);
  closesocket(xprt->socket);
  xdr_destroy(&xprt->udp_data->stream);
  release_parts(xprt, xprt->udp_data);
}

uint32_t svcudp_longest_reply(const svc_transport* xprt) { return xprt->udp_data->send_size; }

void svcudp_serve(svc_transport* xprt, uint16_t event) {
  if (event == FD_READ) svc_serve_batch(xprt);
}

constexpr transport_ops kUdpOps = {svcudp_receive,      svcudp_status,        svcudp_get_args,
                                   svcudp_reply,        svcudp_free_args,     svcudp_destroy,
                                   svcudp_take,         svcudp_flush,         svcudp_reply_buffer,
                                   svcudp_longest_reply, svcudp_serve,   receive_waiting};

// The bytes of calls the host may hold unread for a datagram socket: two
// batches of the largest (the host counts its own records against it too,
// and keeps twice what is asked for that), so that the calls a batch's
// replies bring are not dropped while it is served.
constexpr int32_t kHostReceiveBuffer = 2 * static_cast<int32_t>(SVC_BATCH_BYTES);

// Calls a batch of buffers of size bytes holds.
uint16_t batch_depth(uint16_t size) {
  uint32_t depth = SVC_BATCH_BYTES / size;
  if (depth < 1) depth = 1;
  return static_cast<uint16_t>(depth < SVC_BATCH_CALLS ? depth : SVC_BATCH_CALLS);
}

}  // namespace

svc_transport* svcudp_create(SOCKET sock, uint16_t send_size, uint16_t recv_size) {
  sockaddr_in address;
  if (socket_address(sock, &address) != 0) {
    trace_printf("svcudp: cannot get socket addr\n");
    closesocket(sock);
    return nullptr;
  }
  // Without it the host keeps the default, and drops now and then what a
  // batch of clients sends at once.
  int32_t host_buffer = kHostReceiveBuffer;
  setsockopt(sock, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&host_buffer), sizeof host_buffer);
  auto* xprt = static_cast<svc_transport*>(local_alloc(sizeof(svc_transport)));
  auto* su = static_cast<svcudp_data*>(local_alloc(sizeof(svcudp_data)));
  if (xprt == nullptr || su == nullptr) {
    trace_printf("svcudp_create: out of memory\n");
    release_parts(xprt, su);
    closesocket(sock);
    return nullptr;
  }
  uint32_t size = send_size > recv_size ? send_size : recv_size;
  size = (size + kUnit - 1) & ~(kUnit - 1);
  if (size > kLargestBuffer) size = kLargestBuffer;  // rounding up must not pass 16 bits
  su->buffer_size = static_cast<uint16_t>(size);
  su->send_size = send_size < su->buffer_size ? send_size : su->buffer_size;
  su->recv_size = recv_size < su->buffer_size ? recv_size : su->buffer_size;
  su->depth = batch_depth(su->buffer_size);
  for (uint16_t i = 0; i < su->depth; ++i) {
    su->calls[i].buffer = static_cast<char*>(global_alloc(su->buffer_size));
    if (su->calls[i].buffer == nullptr) {
      trace_printf("svcudp_create: out of memory\n");
      release_parts(xprt, su);
      closesocket(sock);
      return nullptr;
    }
  }
  xprt->buffer = su->calls[0].buffer;
  xdrmem_create(&su->stream, xprt->buffer, su->buffer_size, XDR_DECODE);
  xprt->udp_data = su;
  xprt->kind = svc_kind::datagram;
  xprt->verifier.body = su->verifier_body;
  xprt->ops = &kUdpOps;
  xprt->port = ntohs(address.sin_port);
  xprt->socket = sock;
  // Every transport of the process goes into the registry; a full one is
  // refused rather than leaving a transport that no datagram can reach.
  if (!svc_enter_transport(xprt)) {
    trace_printf("svcudp_create: transport table full\n");
    release_parts(xprt, su);
    closesocket(sock);
    return nullptr;
  }
  return xprt;
}

bool_t free_decoded_args(XDR* xdrs, xdrproc proc, void* args) {
  xdrs->op = XDR_FREE;
  proc(xdrs, args, XDR_NO_LIMIT);
  return 1;
}

int16_t socket_address(SOCKET sock, sockaddr_in* address) {
  int16_t len = sizeof(sockaddr_in);
  return getsockname(sock, reinterpret_cast<sockaddr*>(address), &len) == 0 ? 0 : -1;
}

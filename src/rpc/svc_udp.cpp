// The UDP transport: one per service socket, with its datagram buffer, its
// XDR stream over that buffer and the operations of transport_ops, plus the
// socket operations it reads and writes datagrams with.
#include <cstring>

#include "common/memory.hpp"
#include "common/trace.hpp"
#include "rpc/svc.hpp"

using namespace winsock;

transport_table_t transport_table;

namespace {

// The buffer holds whole 4-byte units of XDR; the largest such size that
// 16 bits hold.
constexpr uint32_t kUnit = 4;
constexpr uint32_t kLargestBuffer = 65532;

bool_t svcudp_receive(svc_transport* xprt, rpc_msg* msg) {
  svcudp_data* su = xprt->udp_data;
  xprt->remote_length = sizeof(sockaddr_in);
  // A call longer than recv_size is read whole and dropped, whatever room
  // the buffer keeps for replies.
  uint16_t n = receive_datagram(xprt->socket, xprt->buffer, su->recv_size, &xprt->remote_address);
  if (n < SVC_MIN_CALL) return 0;
  // Over exactly the bytes received: decoding cannot reach what an earlier
  // datagram left in the buffer.
  xdrmem_create(&su->stream, xprt->buffer, n, XDR_DECODE);
  if (!xdr_call_msg(&su->stream, msg)) return 0;
  su->xid = msg->xid;
  return 1;
}

int16_t svcudp_status(svc_transport*) { return XPRT_IDLE; }

bool_t svcudp_get_args(svc_transport* xprt, xdrproc proc, void* args) {
  return proc(&xprt->udp_data->stream, args, XDR_NO_LIMIT);
}

bool_t svcudp_reply(svc_transport* xprt, rpc_msg* msg) {
  svcudp_data* su = xprt->udp_data;
  XDR* xdrs = &su->stream;
  xdrmem_create(xdrs, xprt->buffer, su->send_size, XDR_ENCODE);
  msg->xid = su->xid;
  if (!xdr_reply_msg(xdrs, msg)) return 0;
  uint16_t length = xdr_getpos(xdrs);
  return send_datagram(xprt->socket, &xprt->remote_address, xprt->buffer, length) == length;
}

bool_t svcudp_free_args(svc_transport* xprt, xdrproc proc, void* args) {
  return free_decoded_args(&xprt->udp_data->stream, proc, args);
}

void svcudp_destroy(svc_transport* xprt) {
  for (auto*& slot : transport_table.slots) {
    if (slot == xprt) slot = nullptr;
  }
  closesocket(xprt->socket);
  xdr_destroy(&xprt->udp_data->stream);
  global_free(xprt->buffer);
  local_free(xprt->udp_data);
  local_free(xprt);
}

constexpr transport_ops kUdpOps = {svcudp_receive, svcudp_status,    svcudp_get_args,
                                   svcudp_reply,   svcudp_free_args, svcudp_destroy};

void release_parts(svc_transport* xprt, svcudp_data* su, char* buffer) {
  if (buffer != nullptr) global_free(buffer);
  if (su != nullptr) local_free(su);
  if (xprt != nullptr) local_free(xprt);
}

}  // namespace

svc_transport* svcudp_create(SOCKET sock, uint16_t send_size, uint16_t recv_size) {
  sockaddr_in address;
  if (socket_address(sock, &address) != 0) {
    trace_printf("svcudp: cannot get socket addr\n");
    closesocket(sock);
    return nullptr;
  }
  auto* xprt = static_cast<svc_transport*>(local_alloc(sizeof(svc_transport)));
  auto* su = static_cast<svcudp_data*>(local_alloc(sizeof(svcudp_data)));
  if (xprt == nullptr || su == nullptr) {
    trace_printf("svcudp_create: out of memory\n");
    release_parts(xprt, su, nullptr);
    closesocket(sock);
    return nullptr;
  }
  uint32_t size = send_size > recv_size ? send_size : recv_size;
  size = (size + kUnit - 1) & ~(kUnit - 1);
  if (size > kLargestBuffer) size = kLargestBuffer;  // rounding up must not pass 16 bits
  su->buffer_size = static_cast<uint16_t>(size);
  su->send_size = send_size < su->buffer_size ? send_size : su->buffer_size;
  su->recv_size = recv_size < su->buffer_size ? recv_size : su->buffer_size;
  char* buffer = static_cast<char*>(global_alloc(su->buffer_size));
  if (buffer == nullptr) {
    trace_printf("svcudp_create: out of memory\n");
    release_parts(xprt, su, nullptr);
    closesocket(sock);
    return nullptr;
  }
  // Every transport of the process goes into the table; a full table is
  // refused rather than leaving a transport that no datagram can reach.
  if (transport_table.count >= SVC_TRANSPORT_SLOTS) {
    trace_printf("svcudp_create: transport table full\n");
    release_parts(xprt, su, buffer);
    closesocket(sock);
    return nullptr;
  }
  xprt->buffer = buffer;
  xdrmem_create(&su->stream, buffer, su->buffer_size, XDR_DECODE);
  xprt->udp_data = su;
  xprt->verifier.body = su->verifier_body;
  xprt->ops = &kUdpOps;
  xprt->port = ntohs(address.sin_port);
  xprt->socket = sock;
  transport_table.slots[transport_table.count++] = xprt;
  return xprt;
}

bool_t free_decoded_args(XDR* xdrs, xdrproc proc, void* args) {
  xdrs->op = XDR_FREE;
  proc(xdrs, args, XDR_NO_LIMIT);
  local_free(args);
  return 1;
}

uint16_t receive_datagram(SOCKET sock, char* buffer, uint16_t size, sockaddr_in* sender) {
  uint32_t waiting = 0;
  if (ioctlsocket(sock, FIONREAD, &waiting) != 0 || waiting == 0) return 0;
  int16_t fromlen = sizeof(sockaddr_in);
  int32_t n = recvfrom(sock, buffer, size, 0, reinterpret_cast<sockaddr*>(sender), &fromlen);
  // A datagram longer than the buffer was read whole and dropped (error).
  return n > 0 ? static_cast<uint16_t>(n) : 0;
}

uint16_t send_datagram(SOCKET sock, const sockaddr_in* to, const char* buffer, uint16_t length) {
  int32_t n = sendto(sock, buffer, length, 0, reinterpret_cast<const sockaddr*>(to),
                     sizeof(sockaddr_in));
  return n > 0 ? static_cast<uint16_t>(n) : 0;
}

int16_t socket_address(SOCKET sock, sockaddr_in* address) {
  int16_t len = sizeof(sockaddr_in);
  return getsockname(sock, reinterpret_cast<sockaddr*>(address), &len) == 0 ? 0 : -1;
}

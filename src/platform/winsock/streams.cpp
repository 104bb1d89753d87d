// The calls only stream sockets have: listen, accept, recv, send and
// getpeername. Each re-arms the announcements WinSock re-enables after it.
#include "platform/winsock/calls.hpp"
#include "platform/winsock/host_net.hpp"
#include "platform/winsock/socket_table.hpp"
#include "platform/winsock/stream_select.hpp"
#include "platform/winsock/winsock.hpp"

namespace winsock {

namespace {

// The record of a connected stream socket s, checked with flags and the
// caller's buffer, or null with the last error set.
socket_entry* checked_connection(SOCKET s, const char* buf, int32_t len, int16_t flags) {
  socket_entry* e = checked(s);
  if (e == nullptr) return nullptr;
  int16_t code = 0;
  // The first failing test picks the error: flags, then kind, then buffer. A null buf passes when
  // len is 0.
  if (flags != 0) code = WSAEOPNOTSUPP;
  else if (e->kind != socket_kind::connected) code = WSAENOTCONN;
  else if (len < 0 || (buf == nullptr && len > 0)) code = WSAEFAULT;
  if (code == 0) return e;
  WSASetLastError(code);
  return nullptr;
}

}  // namespace

int16_t listen(SOCKET s, int16_t backlog) {
  socket_entry* e = checked(s);
  if (e == nullptr) return SOCKET_ERROR;
  if (e->kind == socket_kind::datagram) return error(WSAEOPNOTSUPP);
  if (e->kind == socket_kind::connected) return error(WSAEISCONN);
  uint32_t address;
  uint16_t port;
  if (host_sockname_ipv4(e->fd, &address, &port) < 0) return host_error();
  // Port 0 is how the host reports a socket without a local port; listening on it anyway would let
  // the host pick one.
  if (port == 0) return error(WSAEINVAL);  // not bound
  if (host_listen(e->fd, backlog > 0 ? backlog : 1) < 0) return host_error();
  // The kind changes before the re-arm because the poll mask depends on it: a socket still marked
  // stream is polled for nothing, even when armed.
  e->kind = socket_kind::listening;
  rearm_input(*e);
  return 0;
}

SOCKET accept(SOCKET s, sockaddr* addr, int16_t* addrlen) {
  socket_entry* listener = checked(s);
  if (listener == nullptr) return INVALID_SOCKET;
  if (listener->kind != socket_kind::listening) {
    error(listener->kind == socket_kind::datagram ? WSAEOPNOTSUPP : WSAEINVAL);
    return INVALID_SOCKET;
  }
  // Checked before the host call, so that a bad address buffer does not cost a waiting connection.
  if (!address_room(addr, addrlen, true)) return INVALID_SOCKET;
  uint32_t address;
  uint16_t port;
  int fd = host_accept_ipv4(listener->fd, &address, &port);
  // Done on failure too: an announced FD_ACCEPT has disarmed the listener, and an accept that
  // finds nothing must not leave it so.
  rearm_input(*listener);
  if (fd < 0) {
    host_error();
    return INVALID_SOCKET;
  }
  socket_entry* e = add_socket(fd, socket_kind::connected);
  if (e == nullptr) {
    // Taken off the queue and closed, or it would be offered again at once.
    host_close_stream(fd);
    error(WSAEMFILE);
    return INVALID_SOCKET;
  }
  if (addr != nullptr) {
    put_address(addr, address, port);
    *addrlen = kAddressLength;
  }
  // The entry is already marked connected, which makes select_stream arm FD_WRITE. Without a
  // selection on the listener nothing happens.
  inherit_selection(*e, *listener);
  return e->handle;
}

int32_t recv(SOCKET s, char* buf, int32_t len, int16_t flags) {
  socket_entry* e = checked_connection(s, buf, len, flags);
  if (e == nullptr) return SOCKET_ERROR;
  // Re-armed ahead of every outcome. With 100 bytes waiting and len 40, the 60 left over can be
  // announced by a new FD_READ.
  rearm_input(*e);
  // The look that found this failure used up the host's only report of it, so it is handed over
  // here, once, before the host is asked again.
  if (e->pending_error != 0) {
    int16_t code = e->pending_error;
    e->pending_error = 0;
    return error(code);
  }
  int32_t n = host_recv(e->fd, buf, static_cast<uint32_t>(len));
  return n < 0 ? host_error() : n;
}

int32_t send(SOCKET s, const char* buf, int32_t len, int16_t flags) {
  socket_entry* e = checked_connection(s, buf, len, flags);
  if (e == nullptr) return SOCKET_ERROR;
  if (len == 0) return 0;
  int32_t n = host_send(e->fd, buf, static_cast<uint32_t>(len));
  if (n < 0) {
    int16_t code = host_last_error();
    // Only a lack of room is cured by waiting for FD_WRITE; other errors leave it as it was.
    if (code == WSAEWOULDBLOCK) rearm_write(*e);
    return error(code);
  }
  // If 600 of 1000 bytes were taken, FD_WRITE tells the caller when to send the other 400; a full
  // send arms nothing.
  if (n < len) rearm_write(*e);
  return n;
}

int16_t getpeername(SOCKET s, sockaddr* name, int16_t* namelen) {
  socket_entry* e = checked(s);
  if (e == nullptr) return SOCKET_ERROR;
  if (e->kind != socket_kind::connected) return error(WSAENOTCONN);
  return give_address(host_peername_ipv4, e->fd, name, namelen);
}

}  // namespace winsock

// The socket calls of the layer that every socket has, and its datagram
// calls: WinSock over the host's sockets, with 16-bit handles, WinSock error
// numbers and readiness announced through the event loop. The calls only
// stream sockets have are in streams.cpp.
#include <cstring>

#include "platform/windows/event_loop.hpp"
#include "platform/winsock/calls.hpp"
#include "platform/winsock/host_net.hpp"
#include "platform/winsock/socket_table.hpp"
#include "platform/winsock/stream_select.hpp"
#include "platform/winsock/winsock.hpp"

namespace winsock {

namespace {

// The event loop's check of a re-armed socket: it looks without taking, so
// that a batch receive that follows takes every datagram straight into its
// caller's buffers.
bool datagram_waiting(int fd) { return host_datagram_waiting(fd); }

// Sizes the stack arrays of both batch calls, which refuse a larger count with WSAEFAULT instead
// of cutting it down.
constexpr uint16_t kBatchMost = 64;

// The record of a datagram socket s, or null with the last error set.
socket_entry* checked_datagram(SOCKET s) {
  socket_entry* e = checked(s);
  // The three stream kinds (stream, listening, connected) all fail here, so the datagram calls
  // below never reach a stream's descriptor.
  if (e != nullptr && e->kind != socket_kind::datagram) {
    WSASetLastError(WSAEOPNOTSUPP);
    return nullptr;
  }
  return e;
}

}  // namespace

// Checks attachment, family, type and protocol before asking the host for anything, then enters
// the new descriptor in the socket table, whose 16-bit handle is what the caller gets.
SOCKET socket(int16_t af, int16_t type, int16_t protocol) {
  if (!layer_attached()) {
    WSASetLastError(WSANOTINITIALISED);
    return INVALID_SOCKET;
  }
  bool stream = type == SOCK_STREAM;
  int16_t code = 0;
  // The first mismatch decides the error: AF_INET with SOCK_STREAM and IPPROTO_UDP passes the
  // first two tests and ends as WSAEPROTONOSUPPORT. Protocol 0 fits either type.
  if (af != AF_INET) code = WSAEAFNOSUPPORT;
  else if (type != SOCK_DGRAM && !stream) code = WSAESOCKTNOSUPPORT;
  else if (protocol != 0 && protocol != (stream ? IPPROTO_TCP : IPPROTO_UDP)) code = WSAEPROTONOSUPPORT;
  if (code != 0) {
    WSASetLastError(code);
    return INVALID_SOCKET;
  }
  int fd = stream ? host_tcp_socket() : host_udp_socket();
  if (fd < 0) {
    WSASetLastError(host_last_error());
    return INVALID_SOCKET;
  }
  // A new stream socket is neither listening nor connected, and in that state its poll mask is
  // empty: selecting it early announces nothing yet.
  socket_entry* e = add_socket(fd, stream ? socket_kind::stream : socket_kind::datagram);
  // The table did not take the descriptor, so it is still owned here and would leak if not closed.
  if (e == nullptr) {
    host_close(fd);
    WSASetLastError(WSAEMFILE);
    return INVALID_SOCKET;
  }
  return e->handle;
}

int16_t setsockopt(SOCKET s, int16_t level, int16_t optname, const char* optval, int16_t optlen) {
  socket_entry* e = checked(s);
  if (e == nullptr) return SOCKET_ERROR;
  if (level != SOL_SOCKET || (optname != SO_REUSEADDR && optname != SO_SNDBUF && optname != SO_RCVBUF)) {
    return error(WSAENOPROTOOPT);
  }
  if (optval == nullptr || optlen < 2) return error(WSAEFAULT);
  int32_t value = 0;
  // The value is copied out because optval need not be aligned for an integer. A length of 3 is
  // read as the 16-bit form, and bytes past the fourth are ignored.
  if (optlen >= 4) {
    std::memcpy(&value, optval, 4);
  } else {
    int16_t v16;
    std::memcpy(&v16, optval, 2);
    // Widening keeps the sign: 0x8000 becomes -32768, which the buffer sizes below refuse. The
    // 16-bit form can thus ask for at most 32767 bytes.
    value = v16;
  }
  if (optname == SO_SNDBUF || optname == SO_RCVBUF) {
    if (value <= 0) return error(WSAEINVAL);
    int result = optname == SO_SNDBUF ? host_set_send_buffer(e->fd, value) : host_set_receive_buffer(e->fd, value);
    return result < 0 ? host_error() : 0;
  }
  return host_set_reuseaddr(e->fd, value != 0) < 0 ? host_error() : 0;
}

int16_t bind(SOCKET s, const sockaddr* name, int16_t namelen) {
  socket_entry* e = checked(s);
  if (e == nullptr) return SOCKET_ERROR;
  uint32_t address;
  uint16_t port;
  // address and port hold nothing until take_address succeeds, so a failure must return before
  // they are used.
  if (!take_address(name, namelen, &address, &port)) return SOCKET_ERROR;
  return host_bind_ipv4(e->fd, address, port) < 0 ? host_error() : 0;
}

int16_t getsockname(SOCKET s, sockaddr* name, int16_t* namelen) {
  socket_entry* e = checked(s);
  if (e == nullptr) return SOCKET_ERROR;
  return give_address(host_sockname_ipv4, e->fd, name, namelen);
}

int16_t ioctlsocket(SOCKET s, uint32_t cmd, uint32_t* argp) {
  socket_entry* e = checked(s);
  if (e == nullptr) return SOCKET_ERROR;
  if (cmd != FIONREAD) return error(WSAEINVAL);
  if (argp == nullptr) return error(WSAEFAULT);
  int fd = e->fd;
  if (e->kind != socket_kind::datagram) {
    // A stream holds no datagrams: what can be read now.
    int32_t n = host_stream_available(fd);
    // Tested while still signed; stored in *argp, -1 would read as 4294967295 bytes.
    if (n < 0) return host_error();
    *argp = static_cast<uint32_t>(n);
    return 0;
  }
  // With a size above 0 the announcement stays off, since the receive that should follow
  // re-enables it.
  int32_t n = host_next_datagram_size(fd);
  *argp = static_cast<uint32_t>(n);
  // Nothing to read means no receive will follow to re-enable the
  // announcement; re-enable it here, or the socket would fall silent.
  if (n == 0) RearmSocketEvent(fd);
  return 0;
}

int32_t recvfrom(SOCKET s, char* buf, int32_t len, int16_t, sockaddr* from, int16_t* fromlen) {
  socket_entry* e = checked_datagram(s);
  if (e == nullptr) return SOCKET_ERROR;
  int fd = e->fd;
  // A null buffer is accepted only with len 0.
  if (len < 0 || (buf == nullptr && len > 0)) return error(WSAEFAULT);
  // Checked before the host call, so that a bad address argument does not cost the caller a
  // datagram.
  if (!address_room(from, fromlen, true)) return SOCKET_ERROR;
  uint32_t address = 0;
  uint16_t port = 0;
  int32_t n = host_recvfrom_ipv4(fd, buf, static_cast<uint32_t>(len), &address, &port);
  // Every receive, successful or not, lets the socket be announced again.
  RearmSocketEvent(fd);
  if (n < 0) return host_error();
  // n is the datagram's full length, not the bytes copied: with len 512 and a datagram of 600, buf
  // holds the first 512 and the call fails.
  if (n > len) return error(WSAEMSGSIZE);  // read whole, dropped
  if (from != nullptr) {
    put_address(from, address, port);
    *fromlen = kAddressLength;
  }
  return n;
}

int32_t sendto(SOCKET s, const char* buf, int32_t len, int16_t, const sockaddr* to, int16_t tolen) {
  socket_entry* e = checked_datagram(s);
  if (e == nullptr) return SOCKET_ERROR;
  if (len < 0 || (buf == nullptr && len > 0)) return error(WSAEFAULT);
  uint32_t address;
  uint16_t port;
  if (!take_address(to, tolen, &address, &port)) return SOCKET_ERROR;
  int32_t n = host_sendto_ipv4(e->fd, buf, static_cast<uint32_t>(len), address, port);
  return n < 0 ? host_error() : n;
}

int16_t recvfrom_batch(SOCKET s, datagram_slot* slots, uint16_t count) {
  socket_entry* e = checked_datagram(s);
  if (e == nullptr) return SOCKET_ERROR;
  if (slots == nullptr || count > kBatchMost) return error(WSAEFAULT);
  host_datagram batch[kBatchMost];
  for (uint16_t i = 0; i < count; ++i) {
    // All slots are checked before the host call, so a bad one fails the batch with no datagram
    // taken. Unlike recvfrom, a null buffer is refused even with len 0.
    if (slots[i].len < 0 || slots[i].buf == nullptr) return error(WSAEFAULT);
    batch[i] = {slots[i].buf, static_cast<uint32_t>(slots[i].len), 0, 0, 0};
  }
  int32_t n = host_recv_batch(e->fd, batch, count);
  // Every receive, successful or not, lets the socket be announced again.
  RearmSocketEvent(e->fd);
  if (n < 0) return host_error();
  // Only the first n slots are written. The others keep their old received and peer values, so the
  // caller must go by the returned count.
  for (int32_t i = 0; i < n; ++i) {
    put_address(reinterpret_cast<sockaddr*>(&slots[i].peer), batch[i].address, batch[i].port);
    slots[i].received = static_cast<int32_t>(batch[i].length);
  }
  return static_cast<int16_t>(n);
}

int16_t sendto_batch(SOCKET s, const datagram_slot* slots, uint16_t count) {
  socket_entry* e = checked_datagram(s);
  if (e == nullptr) return SOCKET_ERROR;
  if (slots == nullptr || count > kBatchMost) return error(WSAEFAULT);
  host_datagram batch[kBatchMost];
  for (uint16_t i = 0; i < count; ++i) {
    uint32_t address;
    uint16_t port;
    if (slots[i].len < 0 || (slots[i].buf == nullptr && slots[i].len > 0)) return error(WSAEFAULT);
    // A bad peer address in one slot stops the whole batch before anything is sent, whereas a
    // datagram the host refuses later is merely passed over.
    if (!take_address(reinterpret_cast<const sockaddr*>(&slots[i].peer), kAddressLength, &address, &port)) {
      return SOCKET_ERROR;
    }
    batch[i] = {slots[i].buf, static_cast<uint32_t>(slots[i].len), address, port, 0};
  }
  // The count does not tell which slots were passed over.
  return static_cast<int16_t>(host_send_batch(e->fd, batch, count));
}

int16_t closesocket(SOCKET s) {
  socket_entry* e = checked(s);
  if (e == nullptr) return SOCKET_ERROR;
  // This frees the handle and its record, so e must not be used afterwards.
  close_socket(e);
  return 0;
}

int16_t select(int16_t, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, const timeval* timeout) {
  if (!layer_attached()) return error(WSANOTINITIALISED);
  // The upper bound on fd_count also protects the two arrays below, as the caller fills in that
  // count.
  if ((writefds != nullptr && writefds->fd_count != 0) ||
      (exceptfds != nullptr && exceptfds->fd_count != 0) || readfds == nullptr ||
      readfds->fd_count == 0 || readfds->fd_count > SELECT_SET_SIZE) {
    return error(WSAEINVAL);
  }
  int fds[SELECT_SET_SIZE];
  bool ready[SELECT_SET_SIZE];
  for (uint16_t i = 0; i < readfds->fd_count; ++i) {
    // One handle that names no open socket fails the call before any waiting, with readfds
    // unchanged. The socket's kind is not checked.
    fds[i] = socket_fd(readfds->fd_array[i]);
    if (fds[i] < 0) return error(WSAENOTSOCK);
  }
  int32_t timeout_ms = -1;
  if (timeout != nullptr) {
    // Microseconds round up, so that a short timeout does not turn into no wait: 1500 gives (1500
    // + 999) / 1000 = 2 ms. The sum is 64-bit because tv_sec * 1000 can exceed 32 bits.
    int64_t ms = int64_t{timeout->tv_sec} * 1000 + (timeout->tv_usec + 999) / 1000;
    // A negative timeout becomes 0, since host_wait_readable takes a negative number as waiting
    // without end.
    timeout_ms = ms < 0 ? 0 : (ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(ms));
  }
  int n = host_wait_readable(fds, ready, readfds->fd_count, timeout_ms);
  if (n < 0) return host_error();
  uint16_t kept = 0;
  for (uint16_t i = 0; i < readfds->fd_count; ++i) {
    // Packs the ready handles to the front in their old order. kept never passes i, so no entry is
    // overwritten before it is read; fd_count bounds the loop and is changed only after it.
    if (ready[i]) readfds->fd_array[kept++] = readfds->fd_array[i];
  }
  readfds->fd_count = kept;
  return static_cast<int16_t>(kept);
}

int16_t WSAAsyncSelect(SOCKET s, HWND hwnd, uint16_t message, uint32_t events) {
  socket_entry* e = checked(s);
  if (e == nullptr) return SOCKET_ERROR;
  bool datagram = e->kind == socket_kind::datagram;
  uint32_t allowed = datagram ? FD_READ : FD_READ | FD_WRITE | FD_ACCEPT | FD_CLOSE;
  // Refused before anything changes, so an earlier selection stays in force. For a datagram socket
  // FD_READ | FD_WRITE (0x03) leaves 0x02 outside the allowed bits and fails.
  if ((events & ~allowed) != 0) return error(WSAEINVAL);
  if (!datagram) {
    // Streams go here for events 0 too: select_stream also records the events in the socket's
    // entry, which its later announcements consult.
    select_stream(*e, hwnd, message, events);
  } else if (events == 0) {
    UnregisterSocketEvent(e->fd);
  } else {
    RegisterSocketEvent(e->fd, hwnd, message, s, FD_READ, datagram_waiting);
  }
  return 0;
}

}  // namespace winsock

// The socket calls of the layer: WinSock's datagram sockets over the host's,
// with 16-bit handles, WinSock error numbers and readiness announced through
// the event loop.
#include <cstring>

#include "platform/windows/event_loop.hpp"
#include "platform/winsock/host_net.hpp"
#include "platform/winsock/socket_table.hpp"
#include "platform/winsock/winsock.hpp"

namespace winsock {

namespace {

constexpr int16_t kAddressLength = 16;

int16_t error(int16_t code) {
  WSASetLastError(code);
  return SOCKET_ERROR;
}

int16_t host_error() { return error(host_last_error()); }

// The descriptor of s, or -1 with the last error set.
int checked_fd(SOCKET s) {
  if (!layer_attached()) {
    WSASetLastError(WSANOTINITIALISED);
    return -1;
  }
  int fd = socket_fd(s);
  if (fd < 0) WSASetLastError(WSAENOTSOCK);
  return fd;
}

void put_address(sockaddr* name, uint32_t address, uint16_t port) {
  sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = port;
  a.sin_addr.s_addr = address;
  std::memcpy(name, &a, sizeof a);
}

// An internet address of the caller: false (WSAEFAULT, WSAEAFNOSUPPORT) when
// the record is too short or of another family.
bool take_address(const sockaddr* name, int16_t namelen, uint32_t* address, uint16_t* port) {
  if (name == nullptr || namelen < kAddressLength) {
    WSASetLastError(WSAEFAULT);
    return false;
  }
  sockaddr_in a;
  std::memcpy(&a, name, sizeof a);
  if (a.sin_family != AF_INET) {
    WSASetLastError(WSAEAFNOSUPPORT);
    return false;
  }
  *address = a.sin_addr.s_addr;
  *port = a.sin_port;
  return true;
}

// The event loop's check of a re-armed socket: a datagram that waits is
// taken and held for the size query and receive that follow it.
bool datagram_waiting(int fd) { return host_next_datagram_size(fd) > 0; }

}  // namespace

static_assert(sizeof(sockaddr_in) == 16 && sizeof(sockaddr) == 16);

SOCKET socket(int16_t af, int16_t type, int16_t protocol) {
  if (!layer_attached()) {
    WSASetLastError(WSANOTINITIALISED);
    return INVALID_SOCKET;
  }
  int16_t code = 0;
  if (af != AF_INET) code = WSAEAFNOSUPPORT;
  else if (type != SOCK_DGRAM) code = WSAESOCKTNOSUPPORT;
  else if (protocol != 0 && protocol != IPPROTO_UDP) code = WSAEPROTONOSUPPORT;
  if (code != 0) {
    WSASetLastError(code);
    return INVALID_SOCKET;
  }
  int fd = host_udp_socket();
  if (fd < 0) {
    WSASetLastError(host_last_error());
    return INVALID_SOCKET;
  }
  SOCKET s = add_socket(fd);
  if (s == 0) {
    host_close(fd);
    WSASetLastError(WSAEMFILE);
    return INVALID_SOCKET;
  }
  return s;
}

int16_t setsockopt(SOCKET s, int16_t level, int16_t optname, const char* optval, int16_t optlen) {
  int fd = checked_fd(s);
  if (fd < 0) return SOCKET_ERROR;
  if (level != SOL_SOCKET || optname != SO_REUSEADDR) return error(WSAENOPROTOOPT);
  if (optval == nullptr || optlen < 2) return error(WSAEFAULT);
  int32_t value = 0;
  if (optlen >= 4) {
    std::memcpy(&value, optval, 4);
  } else {
    int16_t v16;
    std::memcpy(&v16, optval, 2);
    value = v16;
  }
  return host_set_reuseaddr(fd, value != 0) < 0 ? host_error() : 0;
}

int16_t bind(SOCKET s, const sockaddr* name, int16_t namelen) {
  int fd = checked_fd(s);
  if (fd < 0) return SOCKET_ERROR;
  uint32_t address;
  uint16_t port;
  if (!take_address(name, namelen, &address, &port)) return SOCKET_ERROR;
  return host_bind_ipv4(fd, address, port) < 0 ? host_error() : 0;
}

int16_t getsockname(SOCKET s, sockaddr* name, int16_t* namelen) {
  int fd = checked_fd(s);
  if (fd < 0) return SOCKET_ERROR;
  if (name == nullptr || namelen == nullptr || *namelen < kAddressLength) return error(WSAEFAULT);
  uint32_t address;
  uint16_t port;
  if (host_sockname_ipv4(fd, &address, &port) < 0) return host_error();
  put_address(name, address, port);
  *namelen = kAddressLength;
  return 0;
}

int16_t ioctlsocket(SOCKET s, uint32_t cmd, uint32_t* argp) {
  int fd = checked_fd(s);
  if (fd < 0) return SOCKET_ERROR;
  if (cmd != FIONREAD) return error(WSAEINVAL);
  if (argp == nullptr) return error(WSAEFAULT);
  int32_t n = host_next_datagram_size(fd);
  *argp = static_cast<uint32_t>(n);
  // Nothing to read means no receive will follow to re-enable the
  // announcement; re-enable it here, or the socket would fall silent.
  if (n == 0) RearmSocketEvent(fd);
  return 0;
}

int32_t recvfrom(SOCKET s, char* buf, int32_t len, int16_t, sockaddr* from, int16_t* fromlen) {
  int fd = checked_fd(s);
  if (fd < 0) return SOCKET_ERROR;
  if (len < 0 || (buf == nullptr && len > 0)) return error(WSAEFAULT);
  if (from != nullptr && (fromlen == nullptr || *fromlen < kAddressLength)) return error(WSAEFAULT);
  uint32_t address = 0;
  uint16_t port = 0;
  int32_t n = host_recvfrom_ipv4(fd, buf, static_cast<uint32_t>(len), &address, &port);
  // Every receive, successful or not, lets the socket be announced again.
  RearmSocketEvent(fd);
  if (n < 0) return host_error();
  if (n > len) return error(WSAEMSGSIZE);  // read whole, dropped
  if (from != nullptr) {
    put_address(from, address, port);
    *fromlen = kAddressLength;
  }
  return n;
}

int32_t sendto(SOCKET s, const char* buf, int32_t len, int16_t, const sockaddr* to, int16_t tolen) {
  int fd = checked_fd(s);
  if (fd < 0) return SOCKET_ERROR;
  if (len < 0 || (buf == nullptr && len > 0)) return error(WSAEFAULT);
  uint32_t address;
  uint16_t port;
  if (!take_address(to, tolen, &address, &port)) return SOCKET_ERROR;
  int32_t n = host_sendto_ipv4(fd, buf, static_cast<uint32_t>(len), address, port);
  return n < 0 ? host_error() : n;
}

int16_t closesocket(SOCKET s) {
  if (checked_fd(s) < 0) return SOCKET_ERROR;
  int fd = remove_socket(s);
  UnregisterSocketEvent(fd);
  host_close(fd);
  return 0;
}

int16_t select(int16_t, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, const timeval* timeout) {
  if (!layer_attached()) return error(WSANOTINITIALISED);
  if ((writefds != nullptr && writefds->fd_count != 0) ||
      (exceptfds != nullptr && exceptfds->fd_count != 0) || readfds == nullptr ||
      readfds->fd_count == 0 || readfds->fd_count > SELECT_SET_SIZE) {
    return error(WSAEINVAL);
  }
  int fds[SELECT_SET_SIZE];
  bool ready[SELECT_SET_SIZE];
  for (uint16_t i = 0; i < readfds->fd_count; ++i) {
    fds[i] = socket_fd(readfds->fd_array[i]);
    if (fds[i] < 0) return error(WSAENOTSOCK);
  }
  int32_t timeout_ms = -1;
  if (timeout != nullptr) {
    int64_t ms = int64_t{timeout->tv_sec} * 1000 + (timeout->tv_usec + 999) / 1000;
    timeout_ms = ms < 0 ? 0 : (ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(ms));
  }
  int n = host_wait_readable(fds, ready, readfds->fd_count, timeout_ms);
  if (n < 0) return host_error();
  uint16_t kept = 0;
  for (uint16_t i = 0; i < readfds->fd_count; ++i) {
    if (ready[i]) readfds->fd_array[kept++] = readfds->fd_array[i];
  }
  readfds->fd_count = kept;
  return static_cast<int16_t>(kept);
}

int16_t WSAAsyncSelect(SOCKET s, HWND hwnd, uint16_t message, uint32_t events) {
  int fd = checked_fd(s);
  if (fd < 0) return SOCKET_ERROR;
  if ((events & ~FD_READ) != 0) return error(WSAEINVAL);
  if (events == 0) {
    UnregisterSocketEvent(fd);
  } else {
    RegisterSocketEvent(fd, hwnd, message, s, FD_READ, datagram_waiting);
  }
  return 0;
}

}  // namespace winsock

// The host side of the socket layer: BSD socket calls and the mapping of
// their errno values to WinSock error numbers. Asking for the size of the
// next datagram receives it (one host call instead of a peek and a receive);
// it is held here until the receive that follows hands it over, or its
// socket is closed.
#include "platform/winsock/host_net.hpp"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

int saved_errno = 0;

int fail() {
  saved_errno = errno;
  return -1;
}

struct errno_wsa {
  int err;
  int16_t wsa;
};

// errno values the socket calls can give, with the WinSock error that means
// the same condition. Anything else reads as WSAEINVAL.
constexpr errno_wsa kErrors[] = {
    {EINTR, 10004},        {EBADF, 10038},         {EACCES, 10013},       {EPERM, 10013},
    {EFAULT, 10014},       {EINVAL, 10022},        {EMFILE, 10024},       {ENFILE, 10024},
    {EAGAIN, 10035},       {ENOTSOCK, 10038},      {EDESTADDRREQ, 10039}, {EMSGSIZE, 10040},
    {EPROTOTYPE, 10041},   {ENOPROTOOPT, 10042},   {EPROTONOSUPPORT, 10043},
    {EOPNOTSUPP, 10045},   {EAFNOSUPPORT, 10047},  {EADDRINUSE, 10048},   {EADDRNOTAVAIL, 10049},
    {ENETDOWN, 10050},     {ENETUNREACH, 10051},   {ENETRESET, 10052},    {ECONNABORTED, 10053},
    {ECONNRESET, 10054},   {ENOBUFS, 10055},       {ENOMEM, 10055},       {EISCONN, 10056},
    {ENOTCONN, 10057},     {EPIPE, 10058},         {ESHUTDOWN, 10058},    {ETIMEDOUT, 10060},
    {ECONNREFUSED, 10061}, {EHOSTDOWN, 10064},     {EHOSTUNREACH, 10065},
};

sockaddr_in ipv4(uint32_t address, uint16_t port) {
  sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = port;
  a.sin_addr.s_addr = address;
  return a;
}

// The local or the peer's address of a socket (getsockname, getpeername).
int name_ipv4(int (*name)(int, sockaddr*, socklen_t*), int fd, uint32_t* address, uint16_t* port) {
  sockaddr_in a;
  socklen_t len = sizeof a;
  std::memset(&a, 0, sizeof a);
  if (name(fd, reinterpret_cast<sockaddr*>(&a), &len) < 0) return fail();
  *address = a.sin_addr.s_addr;
  *port = a.sin_port;
  return 0;
}

// The datagram taken off one socket's queue by a size query, not yet
// handed over; fd -1 when none is held. A query on another socket while one
// is held peeks instead.
struct held_datagram {
  int fd = -1;
  int32_t length = 0;
  uint32_t address = 0;
  uint16_t port = 0;
  char data[65536];  // more than an IPv4 datagram can carry
};
held_datagram held;

}  // namespace

bool host_inet_aton(const char* text, uint32_t* address) {
  struct in_addr a;
  if (inet_aton(text, &a) == 0) return false;
  *address = a.s_addr;
  return true;
}

bool host_lookup_ipv4(const char* name, uint32_t* address) {
  struct addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  struct addrinfo* res = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &res) != 0 || res == nullptr) return false;
  *address = reinterpret_cast<const struct sockaddr_in*>(res->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(res);
  return true;
}

int16_t host_last_error() {
  for (const auto& e : kErrors) {
    if (e.err == saved_errno) return e.wsa;
  }
  return 10022;
}

int host_udp_socket() {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
  return fd < 0 ? fail() : fd;
}

int host_set_reuseaddr(int fd, bool on) {
  int v = on ? 1 : 0;
  return ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &v, sizeof v) < 0 ? fail() : 0;
}

int host_set_send_buffer(int fd, int32_t bytes) {
  int v = bytes;
  return ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &v, sizeof v) < 0 ? fail() : 0;
}

int host_bind_ipv4(int fd, uint32_t address, uint16_t port) {
  sockaddr_in a = ipv4(address, port);
  return ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 ? fail() : 0;
}

int host_sockname_ipv4(int fd, uint32_t* address, uint16_t* port) {
  return name_ipv4(::getsockname, fd, address, port);
}

int32_t host_next_datagram_size(int fd) {
  if (held.fd == fd) return held.length;
  bool hold = held.fd < 0;
  // Bounded, so that a flood of empty datagrams cannot hold the caller; what
  // is left is announced again by the event loop.
  for (int i = 0; i < 64; ++i) {
    ssize_t n;
    if (hold) {
      sockaddr_in a;
      socklen_t alen = sizeof a;
      std::memset(&a, 0, sizeof a);
      n = ::recvfrom(fd, held.data, sizeof held.data, MSG_TRUNC | MSG_DONTWAIT,
                     reinterpret_cast<sockaddr*>(&a), &alen);
      if (n > 0) {
        held.fd = fd;
        held.length = static_cast<int32_t>(n);
        held.address = a.sin_addr.s_addr;
        held.port = a.sin_port;
        return held.length;
      }
      if (n == 0) continue;  // an empty datagram: dropped by its receipt
    } else {
      char byte;
      n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
      if (n > 0) return static_cast<int32_t>(n);
      if (n == 0) {
        ::recv(fd, &byte, 1, MSG_DONTWAIT);  // an empty datagram: drop it
        continue;
      }
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    if (errno == EINTR) continue;
    // Any other error was a pending one and is cleared by being reported.
  }
  return 0;
}

int32_t host_recvfrom_ipv4(int fd, char* buf, uint32_t len, uint32_t* address, uint16_t* port) {
  if (held.fd == fd) {
    uint32_t length = static_cast<uint32_t>(held.length);
    std::memcpy(buf, held.data, length < len ? length : len);
    *address = held.address;
    *port = held.port;
    held.fd = -1;
    return held.length;
  }
  sockaddr_in a;
  socklen_t alen = sizeof a;
  std::memset(&a, 0, sizeof a);
  ssize_t n = ::recvfrom(fd, buf, len, MSG_TRUNC | MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&a),
                         &alen);
  if (n < 0) return fail();
  *address = a.sin_addr.s_addr;
  *port = a.sin_port;
  return static_cast<int32_t>(n);
}

int32_t host_sendto_ipv4(int fd, const char* buf, uint32_t len, uint32_t address, uint16_t port) {
  sockaddr_in a = ipv4(address, port);
  ssize_t n = ::sendto(fd, buf, len, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a),
                       sizeof a);
  return n < 0 ? fail() : static_cast<int32_t>(n);
}

int host_wait_readable(const int* fds, bool* ready, int count, int32_t timeout_ms) {
  constexpr int kMost = 64;
  if (count < 0 || count > kMost) {
    errno = EINVAL;
    return fail();
  }
  pollfd polled[kMost];
  int found = 0;
  for (int i = 0; i < count; ++i) {
    polled[i] = {fds[i], POLLIN, 0};
    // A held datagram is no longer in the host's queue, but it waits.
    ready[i] = held.fd == fds[i];
    if (ready[i]) ++found;
  }
  if (found > 0) return found;
  int n;
  do {
    n = ::poll(polled, static_cast<nfds_t>(count), timeout_ms < 0 ? -1 : timeout_ms);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return fail();
  for (int i = 0; i < count; ++i) ready[i] = (polled[i].revents & (POLLIN | POLLERR)) != 0;
  return n;
}

void host_close(int fd) {
  if (held.fd == fd) held.fd = -1;
  ::close(fd);
}

int host_tcp_socket() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  return fd < 0 ? fail() : fd;
}

int host_listen(int fd, int backlog) { return ::listen(fd, backlog) < 0 ? fail() : 0; }

int host_accept_ipv4(int fd, uint32_t* address, uint16_t* port) {
  sockaddr_in a;
  socklen_t alen = sizeof a;
  std::memset(&a, 0, sizeof a);
  int c;
  do {
    c = ::accept4(fd, reinterpret_cast<sockaddr*>(&a), &alen, SOCK_NONBLOCK | SOCK_CLOEXEC);
  } while (c < 0 && errno == EINTR);
  if (c < 0) return fail();
  int on = 1;
  ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  *address = a.sin_addr.s_addr;
  *port = a.sin_port;
  return c;
}

int host_peername_ipv4(int fd, uint32_t* address, uint16_t* port) {
  return name_ipv4(::getpeername, fd, address, port);
}

int32_t host_recv(int fd, char* buf, uint32_t len) {
  ssize_t n;
  do {
    n = ::recv(fd, buf, len, MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  return n < 0 ? fail() : static_cast<int32_t>(n);
}

int32_t host_send(int fd, const char* buf, uint32_t len) {
  ssize_t n;
  do {
    n = ::send(fd, buf, len, MSG_DONTWAIT | MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n < 0 ? fail() : static_cast<int32_t>(n);
}

stream_state host_stream_peek(int fd) {
  char byte;
  ssize_t n;
  do {
    n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n > 0) return stream_state::data;
  if (n == 0) return stream_state::end;
  if (errno == EAGAIN || errno == EWOULDBLOCK) return stream_state::empty;
  fail();
  return stream_state::failed;
}

int32_t host_stream_available(int fd) {
  int n = 0;
  return ::ioctl(fd, SIOCINQ, &n) < 0 ? fail() : n;
}

void host_close_stream(int fd) {
  int unsent = 0;
  if (::ioctl(fd, SIOCOUTQ, &unsent) == 0 && unsent > 0) {
    linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  }
  ::close(fd);
}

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
#include <sys/uio.h>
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

int host_set_receive_buffer(int fd, int32_t bytes) {
  int v = bytes;
  return ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &v, sizeof v) < 0 ? fail() : 0;
}

int host_bind_ipv4(int fd, uint32_t address, uint16_t port) {
  sockaddr_in a = ipv4(address, port);
  return ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 ? fail() : 0;
}

int host_sockname_ipv4(int fd, uint32_t* address, uint16_t* port) {
  return name_ipv4(::getsockname, fd, address, port);
}

namespace {

// Bounded, so that a flood of empty datagrams cannot hold the caller; what
// is left is announced again by the event loop.
constexpr int kDropsAtOnce = 64;

// The size of the datagram at the head of fd's queue, looked at without
// taking it; empty datagrams are taken and pending errors cleared on the
// way. 0 when none waits.
int32_t peek_datagram_size(int fd) {
  for (int i = 0; i < kDropsAtOnce; ++i) {
    char byte;
    ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    if (n > 0) return static_cast<int32_t>(n);
    if (n == 0) {
      ::recv(fd, &byte, 1, MSG_DONTWAIT);  // an empty datagram: drop it
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    // EINTR, or a pending error, which is cleared by being reported.
  }
  return 0;
}

}  // namespace

int32_t host_next_datagram_size(int fd) {
  if (held.fd == fd) return held.length;
  // Another socket's datagram is held: this one is only looked at.
  if (held.fd >= 0) return peek_datagram_size(fd);
  for (int i = 0; i < kDropsAtOnce; ++i) {
    sockaddr_in a;
    socklen_t alen = sizeof a;
    std::memset(&a, 0, sizeof a);
    ssize_t n = ::recvfrom(fd, held.data, sizeof held.data, MSG_TRUNC | MSG_DONTWAIT,
                           reinterpret_cast<sockaddr*>(&a), &alen);
    if (n > 0) {
      held.fd = fd;
      held.length = static_cast<int32_t>(n);
      held.address = a.sin_addr.s_addr;
      held.port = a.sin_port;
      return held.length;
    }
    if (n == 0) continue;  // an empty datagram: dropped by its receipt
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    // EINTR, or a pending error, which is cleared by being reported.
  }
  return 0;
}

bool host_datagram_waiting(int fd) { return held.fd == fd || peek_datagram_size(fd) > 0; }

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

namespace {

// The held datagram handed to the first entry of a batch.
void hand_over_held(host_datagram* d) {
  uint32_t length = static_cast<uint32_t>(held.length);
  bool fits = length <= d->len;
  if (fits) std::memcpy(d->buf, held.data, length);
  d->length = fits ? length : 0;
  d->address = held.address;
  d->port = held.port;
  held.fd = -1;
}

constexpr uint32_t kBatchMost = 64;

}  // namespace

int32_t host_recv_batch(int fd, host_datagram* batch, uint32_t count) {
  if (count > kBatchMost) count = kBatchMost;
  uint32_t taken = 0;
  if (count > 0 && held.fd == fd) hand_over_held(&batch[taken++]);
  mmsghdr headers[kBatchMost];
  iovec parts[kBatchMost];
  sockaddr_in peers[kBatchMost];
  uint32_t want = count - taken;
  for (uint32_t i = 0; i < want; ++i) {
    host_datagram& d = batch[taken + i];
    parts[i] = {d.buf, d.len};
    std::memset(&headers[i], 0, sizeof headers[i]);
    headers[i].msg_hdr.msg_name = &peers[i];
    headers[i].msg_hdr.msg_namelen = sizeof peers[i];
    headers[i].msg_hdr.msg_iov = &parts[i];
    headers[i].msg_hdr.msg_iovlen = 1;
  }
  int n = 0;
  for (int tries = 0; want > 0 && tries < kDropsAtOnce; ++tries) {
    n = ::recvmmsg(fd, headers, want, MSG_DONTWAIT, nullptr);
    if (n >= 0) break;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      n = 0;
      break;
    }
    // EINTR, or a pending error, which is cleared by being reported.
    n = 0;
  }
  for (int i = 0; i < n; ++i) {
    host_datagram& d = batch[taken + static_cast<uint32_t>(i)];
    bool cut = (headers[i].msg_hdr.msg_flags & MSG_TRUNC) != 0;
    d.length = cut ? 0 : headers[i].msg_len;
    d.address = peers[i].sin_addr.s_addr;
    d.port = peers[i].sin_port;
  }
  return static_cast<int32_t>(taken + static_cast<uint32_t>(n));
}

int32_t host_send_batch(int fd, const host_datagram* batch, uint32_t count) {
  int32_t whole = 0;
  while (count > 0) {
    uint32_t now = count < kBatchMost ? count : kBatchMost;
    mmsghdr headers[kBatchMost];
    iovec parts[kBatchMost];
    sockaddr_in peers[kBatchMost];
    for (uint32_t i = 0; i < now; ++i) {
      parts[i] = {batch[i].buf, batch[i].len};
      peers[i] = ipv4(batch[i].address, batch[i].port);
      std::memset(&headers[i], 0, sizeof headers[i]);
      headers[i].msg_hdr.msg_name = &peers[i];
      headers[i].msg_hdr.msg_namelen = sizeof peers[i];
      headers[i].msg_hdr.msg_iov = &parts[i];
      headers[i].msg_hdr.msg_iovlen = 1;
    }
    int n = ::sendmmsg(fd, headers, now, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    uint32_t done = n > 0 ? static_cast<uint32_t>(n) : 1;  // the refused one is passed over
    for (int i = 0; i < n; ++i) whole += headers[i].msg_len == batch[i].len ? 1 : 0;
    batch += done;
    count -= done;
  }
  return whole;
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

// The loopback client machines; see loopback_client.hpp.
#include "inproc/loopback_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>


namespace inproc {

// The sum is made in host order and then swapped, so m = 3 gives 0x7F000004, which is 127.0.0.4.
uint32_t loopback_clients::address(int m) const { return htonl(0x7F000001u + static_cast<uint32_t>(m)); }

// Stops at the first failure and leaves the sockets already made in fds_, where close_all finds
// them. An open set must be closed before another call, which overwrites every slot.
bool loopback_clients::open() {
  for (int m = 0; m < kClientMachines; ++m) {
    fds_[m] = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fds_[m] < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = address(m);
    // The port stays 0, so the kernel picks a free one for each machine, and replies come back to
    // it.
    if (bind(fds_[m], reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
    int size = 1 << 20;
    setsockopt(fds_[m], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }
  return true;
}

void loopback_clients::close_all() {
  for (int& fd : fds_) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

bool loopback_clients::send(int m, uint16_t port, const uint8_t* data, size_t n) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  // Every machine sends to the same address; only the bound source address tells the server which
  // client is asking.
  to.sin_addr.s_addr = htonl(0x7F000001u);
  return sendto(fds_[m], data, n, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) == static_cast<ssize_t>(n);
}

bool loopback_clients::take_reply(int m, std::vector<uint8_t>* reply, int wait_ms) {
  if (wait_ms > 0) {
    pollfd p{fds_[m], POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) return false;
  }
  // Larger than the biggest UDP payload over IPv4 (65507 bytes), so no reply is cut short.
  uint8_t buf[65536];
  ssize_t n = recv(fds_[m], buf, sizeof buf, MSG_DONTWAIT);
  // An empty datagram gives n = 0 and counts as a reply, with an empty vector.
  if (n < 0) return false;
  reply->assign(buf, buf + n);
  return true;
}

void loopback_clients::drain() {
  uint8_t buf[65536];
  for (int fd : fds_) {
    // The test is >= 0 so that an empty datagram does not end the draining early.
    while (fd >= 0 && recv(fd, buf, sizeof buf, MSG_DONTWAIT) >= 0) {
    }
  }
}

bool loopback_stream::open(int m, uint16_t port, int buffer_size) {
  // Lets one object be reused; close leaves peer_closed_ as it was, so it is cleared separately.
  close();
  peer_closed_ = false;
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  if (buffer_size > 0) {
    // Set before connect because TCP settles its window scale in the handshake.
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer_size, sizeof buffer_size);
    setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &buffer_size, sizeof buffer_size);
  }
  // The port is chosen at connect, by the whole address pair, so that the
  // many connections of a fuzzing run (each leaving a closed one waiting
  // out its time) never run out of ports.
  int on = 1;
  setsockopt(fd_, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
  // Each write goes out at once, as RPC clients send: with Nagle's delay a
  // piece written while an earlier one waits for its acknowledgement would
  // wait for it too (up to the peer's delayed acknowledgement, 40 ms).
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  sockaddr_in me{};
  me.sin_family = AF_INET;
  me.sin_addr.s_addr = htonl(0x7F000001u + static_cast<uint32_t>(m));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(0x7F000001u);
  // EINPROGRESS is the usual answer on a non-blocking socket; connected later tells how the
  // attempt ended.
  if (bind(fd_, reinterpret_cast<sockaddr*>(&me), sizeof me) != 0 ||
      (connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
    close();
    return false;
  }
  return true;
}

bool loopback_stream::connected(int wait_ms) {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLOUT, 0};
  if (poll(&p, 1, wait_ms) <= 0) return false;
  int error = 0;
  socklen_t length = sizeof error;
  // A failed connection also polls as ready, so the pending socket error decides.
  return getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

size_t loopback_stream::write_some(const uint8_t* data, size_t n) {
  if (fd_ < 0 || n == 0) return 0;
  // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE and by
  // default end the process.
  ssize_t sent = ::send(fd_, data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
  return sent > 0 ? static_cast<size_t>(sent) : 0;
}

bool loopback_stream::read_waiting(std::vector<uint8_t>* in, int wait_ms, size_t limit) {
  if (fd_ < 0 || peer_closed_) return false;
  if (wait_ms > 0) {
    pollfd p{fd_, POLLIN, 0};
    poll(&p, 1, wait_ms);
  }
  uint8_t buf[65536];
  size_t taken = 0;
  while (limit == 0 || taken < limit) {
    // With limit 70000, a full first read of 65536 leaves 4464 to ask for.
    size_t want = limit == 0 ? sizeof buf : std::min(sizeof buf, limit - taken);
    ssize_t n = recv(fd_, buf, want, MSG_DONTWAIT);
    if (n > 0) {
      in->insert(in->end(), buf, buf + n);
      taken += static_cast<size_t>(n);
      continue;
    }
    // ENOTCONN means the handshake is still under way, so it is not taken for a close.
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ENOTCONN)) {
      peer_closed_ = true;
    }
    break;
  }
  // Bytes read before the end was seen are already in *in, even when this returns false.
  return !peer_closed_;
}

bool loopback_stream::hung_up() {
  if (fd_ < 0 || peer_closed_) return true;
  pollfd p{fd_, POLLRDHUP, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

void loopback_stream::close(bool reset) {
  if (fd_ < 0) return;
  if (reset) {
    // Lingering for zero seconds makes close drop unsent data and send a reset.
    linger l{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  }
  ::close(fd_);
  fd_ = -1;
}

}  // namespace inproc

// Host TCP sockets for the far end of tests' connections.
#include "tcp_peer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace test_support {

// Plain blocking calls on a descriptor that the caller owns from tcp_connect until tcp_close or
// tcp_reset. Waiting is limited only on the receiving side, where tcp_receive polls before it
// reads and tcp_drain repeats it.
int tcp_connect(uint16_t port, int receive_buffer) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (receive_buffer > 0)
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

uint16_t tcp_local_port(int fd) {
  sockaddr_in a;
  socklen_t len = sizeof a;
  // Zeroed first, so a failed getsockname yields port 0.
  std::memset(&a, 0, sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

bool tcp_send(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    // send may take only part of the data, so done marks where the next call resumes.
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string tcp_receive(int fd, size_t most, int timeout_ms, int* status) {
  int ignored;
  if (status == nullptr) status = &ignored;
  *status = -1;
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) <= 0) return "";
  std::string buf(most, '\0');
  // poll has reported something to read, so this returns what is there without waiting for the
  // full count.
  ssize_t n = ::recv(fd, buf.data(), most, 0);
  if (n < 0) return "";
  *status = n > 0 ? 1 : 0;
  buf.resize(static_cast<size_t>(n));
  return buf;
}

size_t tcp_drain(int fd, int timeout_ms) {
  size_t total = 0;
  for (;;) {
    int status;
    // Each read gets the whole timeout_ms again: it limits the silence between pieces, not the
    // total time.
    std::string got = tcp_receive(fd, 1 << 16, timeout_ms, &status);
    if (status != 1) return total;
    total += got.size();
  }
}

void tcp_close(int fd) { ::close(fd); }

void tcp_reset(int fd) {
  // Lingering switched on with zero seconds makes close drop unsent data and send a reset.
  linger reset{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(fd);
}

}  // namespace test_support

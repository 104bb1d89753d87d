// The loopback client machines; see loopback_client.hpp.
#include "loopback_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace inproc {

// The addition is done in host order before htonl, so m = 3 gives 127.0.0.4.
uint32_t loopback_clients::address(int m) const { return htonl(0x7F000001u + static_cast<uint32_t>(m)); }

// A failure returns at once and leaves the sockets made so far in fds_ for close_all to close.
bool loopback_clients::open() {
  for (int m = 0; m < kClientMachines; ++m) {
    fds_[m] = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fds_[m] < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = address(m);
    // sin_port is still zero, so the kernel picks a free port for each machine.
    if (bind(fds_[m], reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
    int size = 1 << 20;
    setsockopt(fds_[m], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }
  return true;
}

void loopback_clients::close_all() {
  for (int& fd : fds_) {
    if (fd >= 0) close(fd);
    // With -1 stored, a second call closes nothing and drain passes the entry over.
    fd = -1;
  }
}

bool loopback_clients::send(int m, uint16_t port, const uint8_t* data, size_t n) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(0x7F000001u);
  return sendto(fds_[m], data, n, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) == static_cast<ssize_t>(n);
}

bool loopback_clients::take_reply(int m, std::vector<uint8_t>* reply, int wait_ms) {
  if (wait_ms > 0) {
    pollfd p{fds_[m], POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) return false;
  }
  // Larger than any UDP payload over IPv4 (65507 bytes), so no reply is cut short.
  uint8_t buf[65536];
  ssize_t n = recv(fds_[m], buf, sizeof buf, MSG_DONTWAIT);
  // Zero is an empty datagram and counts as a reply; only a negative result means none was taken.
  if (n < 0) return false;
  reply->assign(buf, buf + n);
  return true;
}

void loopback_clients::drain() {
  uint8_t buf[65536];
  for (int fd : fds_) {
    // An empty datagram gives 0 and the loop goes on; it ends when recv fails, normally because
    // nothing waits.
    while (fd >= 0 && recv(fd, buf, sizeof buf, MSG_DONTWAIT) >= 0) {
    }
  }
}

}  // namespace inproc

// The baseline server: recvfrom, sendto, nothing else.
#include "baseline.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "wire.hpp"

namespace bench {

namespace {
[[noreturn]] void serve(int s, const ReplySizes& sizes) {
  alignas(8) static uint8_t buf[kMaxDatagram];
  for (;;) {
    sockaddr_in from{};
    socklen_t from_len = sizeof from;
    ssize_t n = recvfrom(s, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &from_len);
    if (n < 24) continue;
    // The procedure is the sixth unit of a call; the xid, first, stays in
    // place, which is all the clients match replies by.
    uint32_t proc = ntohl(reinterpret_cast<const uint32_t*>(buf)[5]);
    size_t len = proc < 18 ? sizes.by_proc[proc] : 0;
    if (len == 0) continue;
    sendto(s, buf, len, 0, reinterpret_cast<sockaddr*>(&from), from_len);
  }
}
}  // namespace

pid_t start_baseline(uint16_t port, const ReplySizes& sizes) {
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    std::fprintf(stderr, "baseline: cannot bind port %u: %s\n", port, std::strerror(errno));
    if (s >= 0) close(s);
    return -1;
  }
  pid_t pid = fork();
  if (pid == 0) serve(s, sizes);
  close(s);
  return pid;
}

}  // namespace bench

// The baseline servers: recvfrom, sendto, nothing else; over TCP, poll,
// recv and send.
#include "baseline.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "wire.hpp"

namespace bench {

namespace {

// The receive room (SO_RCVBUF) the server asks for its datagram sockets:
// two batches of its largest calls.
constexpr int kServerReceiveBuffer = 2 * 136000;

// The length of the reply to a call: the size of the real server's reply to
// its procedure (the sixth unit of the call), 0 for none.
size_t reply_length(const uint8_t* call, size_t n, const ReplySizes& sizes) {
  if (n < 24) return 0;
  uint32_t proc;
  std::memcpy(&proc, call + 20, 4);
  proc = ntohl(proc);
  return proc < 18 ? sizes.by_proc[proc] : 0;
}

[[noreturn]] void serve(int s, const ReplySizes& sizes) {
  alignas(8) static uint8_t buf[kMaxDatagram];
  for (;;) {
    sockaddr_in from{};
    socklen_t from_len = sizeof from;
    ssize_t n = recvfrom(s, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &from_len);
    // The xid, first, stays in place, which is all the clients match
    // replies by.
    size_t len = n > 0 ? reply_length(buf, static_cast<size_t>(n), sizes) : 0;
    if (len == 0) continue;
    sendto(s, buf, len, 0, reinterpret_cast<sockaddr*>(&from), from_len);
  }
}
// What one connection has received and not yet answered.
struct Incoming {
  // Room for four of the largest records with their marks. answer_records leaves less than one
  // such record behind, so recv in serve_tcp is not handed a length of zero, whose result of 0
  // would look like a closed connection.
  uint8_t buf[4 * (kMaxDatagram + 4)];
  size_t end = 0;
};

// Answers every whole record in c; false when the connection must close.
bool answer_records(int fd, Incoming& c, const ReplySizes& sizes) {
  alignas(8) static uint8_t reply[4 + kMaxDatagram];
  size_t at = 0;
  while (c.end - at >= 4) {
    uint32_t mark;
    std::memcpy(&mark, c.buf + at, 4);
    size_t n = ntohl(mark) & 0x7FFFFFFFu;
    if (n > kMaxDatagram) return false;
    if (c.end - at - 4 < n) break;
    const uint8_t* call = c.buf + at + 4;
    at += 4 + n;
    size_t len = reply_length(call, n, sizes);
    if (len == 0) continue;
    uint32_t reply_mark = htonl(0x80000000u | static_cast<uint32_t>(len));
    std::memcpy(reply, &reply_mark, 4);
    std::memcpy(reply + 4, call, 4);  // the xid
    for (size_t sent = 0; sent < 4 + len;) {
      ssize_t k = send(fd, reply + sent, 4 + len - sent, MSG_NOSIGNAL);
      if (k <= 0) return false;
      sent += static_cast<size_t>(k);
    }
  }
  std::memmove(c.buf, c.buf + at, c.end - at);
  c.end -= at;
  return true;
}

[[noreturn]] void serve_tcp(int listener, const ReplySizes& sizes) {
  // Entry 0 is the listener. incoming gets an empty entry 0 to match, so one index serves both
  // vectors, and they must grow and shrink together.
  std::vector<pollfd> fds{{listener, POLLIN, 0}};
  std::vector<std::unique_ptr<Incoming>> incoming(1);
  for (;;) {
    if (poll(fds.data(), fds.size(), -1) <= 0) continue;
    // Goes from the back so that erasing entry i shifts only entries already handled. New
    // connections are appended after this loop, when their revents no longer matter to it.
    for (size_t i = fds.size(); i-- > 1;) {
      if (fds[i].revents == 0) continue;
      Incoming& c = *incoming[i];
      ssize_t n = recv(fds[i].fd, c.buf + c.end, sizeof c.buf - c.end, MSG_DONTWAIT);
      if (n > 0) c.end += static_cast<size_t>(n);
      bool gone = n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
      if (gone || !answer_records(fds[i].fd, c, sizes)) {
        close(fds[i].fd);
        fds.erase(fds.begin() + static_cast<long>(i));
        incoming.erase(incoming.begin() + static_cast<long>(i));
      }
    }
    if ((fds[0].revents & POLLIN) != 0) {
      int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        fds.push_back(pollfd{fd, POLLIN, 0});
        incoming.push_back(std::make_unique<Incoming>());
      }
    }
  }
}
}  // namespace

pid_t start_baseline(uint16_t port, const ReplySizes& sizes, bool tcp) {
  int s = socket(AF_INET, (tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
  int on = 1;
  if (s >= 0 && tcp) setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // The receive room the server's datagram socket asks for, so that both
  // lose (or keep) the same calls of a burst.
  int room = kServerReceiveBuffer;
  if (s >= 0 && !tcp) setsockopt(s, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || (tcp && listen(s, 64) != 0)) {
    std::fprintf(stderr, "baseline: cannot %s port %u: %s\n", tcp ? "listen on TCP" : "bind UDP", port,
                 std::strerror(errno));
    if (s >= 0) close(s);
    return -1;
  }
  pid_t pid = fork();
  if (pid == 0) {
    if (tcp) serve_tcp(s, sizes);
    serve(s, sizes);
  }
  close(s);
  return pid;
}

}  // namespace bench

// The host-socket TCP client of the stream transport's tests.
#include "support/stream_client.hpp"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "rpc/record_marking.hpp"

namespace test_support {

namespace {

// Gives tests blocking-style calls with time limits over one non-blocking TCP socket. Reads and
// writes try the socket first and poll through wait_for only when it would block, against a fixed
// deadline on the steady clock. connect has to succeed before data can move. read_record builds on
// read_exact and nothing is buffered between calls, so a read that fails partway through a record
// leaves the stream out of step with the record marks.
long long now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The time left is worked out again on each pass, so a signal that interrupts poll does not
// lengthen the wait. An error or hang-up also counts as ready; the caller's next socket call
// reports it.
bool wait_for(int fd, short events, long long deadline_ms) {
  for (;;) {
    long long left = deadline_ms - now_ms();
    if (left < 0) return false;
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, static_cast<int>(left));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace

stream_client::~stream_client() { close(); }

bool stream_client::connect(uint16_t port, const std::string& local_address, int wait_ms,
                            int receive_buffer) {
  close();
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  if (receive_buffer > 0) {
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  }
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  if (inet_aton(local_address.c_str(), &local.sin_addr) == 0 ||
      ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    close();
    return false;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A non-blocking connect normally answers EINPROGRESS; the outcome is collected below.
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
    close();
    return false;
  }
  // A refused connection makes the socket writable too, so only SO_ERROR tells success from
  // failure.
  int error = 0;
  socklen_t length = sizeof error;
  if (!wait_for(fd_, POLLOUT, now_ms() + wait_ms) ||
      ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
    close();
    return false;
  }
  return true;
}

bool stream_client::write(const std::vector<uint8_t>& bytes) { return write(bytes.data(), bytes.size()); }

bool stream_client::write(const uint8_t* data, size_t n) {
  long long deadline = now_ms() + 1000;
  while (n > 0) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a SIGPIPE
    // that would end the test process.
    ssize_t k = ::send(fd_, data, n, MSG_NOSIGNAL);
    if (k > 0) {
      data += k;
      n -= static_cast<size_t>(k);
      continue;
    }
    if (k < 0 && errno == EINTR) continue;
    if (k < 0 && errno == EAGAIN && wait_for(fd_, POLLOUT, deadline)) continue;
    return false;
  }
  return true;
}

bool stream_client::read_exact(uint8_t* into, size_t n, long long deadline_ms) {
  while (n > 0) {
    ssize_t k = ::recv(fd_, into, n, 0);
    if (k > 0) {
      into += k;
      n -= static_cast<size_t>(k);
      continue;
    }
    // The end of the stream fails the read even when some of the n bytes have already arrived.
    if (k == 0) return false;
    if (errno == EINTR) continue;
    if (errno != EAGAIN || !wait_for(fd_, POLLIN, deadline_ms)) return false;
  }
  return true;
}

bool stream_client::read_record(std::vector<uint8_t>* record, int wait_ms, int* fragments) {
  record->clear();
  // One deadline covers all fragments, so many small ones cannot stretch the wait.
  long long deadline = now_ms() + wait_ms;
  int count = 0;
  for (;;) {
    uint8_t mark[4];
    if (!read_exact(mark, 4, deadline)) return false;
    // The mark is big-endian: 80 00 00 1C has the high bit set and length 0x1C, a last fragment of
    // 28 bytes.
    uint32_t m = uint32_t{mark[0]} << 24 | uint32_t{mark[1]} << 16 | uint32_t{mark[2]} << 8 | mark[3];
    size_t length = m & 0x7FFFFFFFu;
    size_t at = record->size();
    record->resize(at + length);
    if (length > 0 && !read_exact(record->data() + at, length, deadline)) return false;
    ++count;
    if ((m & 0x80000000u) != 0) break;
  }
  if (fragments != nullptr) *fragments = count;
  return true;
}

bool stream_client::closed_by_peer(int wait_ms) {
  long long deadline = now_ms() + wait_ms;
  for (;;) {
    uint8_t skip[4096];
    ssize_t k = ::recv(fd_, skip, sizeof skip, 0);
    if (k == 0) return true;
    if (k < 0 && errno == ECONNRESET) return true;
    if (k > 0 || errno == EINTR) continue;
    if (errno != EAGAIN || !wait_for(fd_, POLLIN, deadline)) return false;
  }
}

bool stream_client::readable() const {
  pollfd p{fd_, POLLIN, 0};
  return fd_ >= 0 && ::poll(&p, 1, 0) > 0;
}

void stream_client::close() {
  if (fd_ >= 0) ::close(fd_);
  // With -1 stored, a second close, from connect or the destructor, does nothing.
  fd_ = -1;
}

std::vector<uint8_t> stream_client::frame(const std::vector<uint8_t>& record,
                                          const std::vector<uint32_t>& fragments) {
  return wire::record(record, std::vector<size_t>(fragments.begin(), fragments.end()));
}

}  // namespace test_support

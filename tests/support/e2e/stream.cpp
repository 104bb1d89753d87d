// Record marking on a client's TCP connection.
#include "e2e/stream.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace e2e {

namespace {

// A reply the tests could mean is far below this; more is a broken stream.
constexpr uint32_t kLongestRecord = 1 << 20;

// Steady time, so deadlines do not move with the system clock.
long long now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Reads four bytes, highest first. The caller must have checked that at + 3 is inside the buffer.
uint32_t unit_at(const std::vector<uint8_t>& in, size_t at) {
  return uint32_t{in[at]} << 24 | uint32_t{in[at + 1]} << 16 | uint32_t{in[at + 2]} << 8 | in[at + 3];
}

}  // namespace

std::vector<uint8_t> record_mark(uint32_t length, bool last) {
  // The top bit marks the last fragment and the other 31 hold the length: 5 with last set gives
  // the bytes 80 00 00 05.
  uint32_t mark = (last ? 0x80000000u : 0u) | (length & 0x7FFFFFFFu);
  return {static_cast<uint8_t>(mark >> 24), static_cast<uint8_t>(mark >> 16), static_cast<uint8_t>(mark >> 8),
          static_cast<uint8_t>(mark)};
}

// The lengths name every fragment but the last, which takes the rest: 10 bytes with {3, 4} go out
// as 3, 4 and 3. Their sum must not pass the record's size. If it equals the size, the last
// fragment is empty.
std::vector<uint8_t> fragmented(const std::vector<uint8_t>& record, const std::vector<size_t>& lengths) {
  std::vector<uint8_t> out;
  size_t at = 0;
  for (size_t n : lengths) {
    std::vector<uint8_t> mark = record_mark(static_cast<uint32_t>(n), false);
    out.insert(out.end(), mark.begin(), mark.end());
    out.insert(out.end(), record.begin() + static_cast<long>(at), record.begin() + static_cast<long>(at + n));
    at += n;
  }
  std::vector<uint8_t> mark = record_mark(static_cast<uint32_t>(record.size() - at), true);
  out.insert(out.end(), mark.begin(), mark.end());
  out.insert(out.end(), record.begin() + static_cast<long>(at), record.end());
  return out;
}

StreamClient::StreamClient(const std::string& local_address, int port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  int on = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // each write its own segment
  sockaddr_in local{};
  local.sin_family = AF_INET;
  // The source address decides which client machine the server sees. The port stays 0, so the
  // system picks one.
  inet_pton(AF_INET, local_address.c_str(), &local.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(fd_);
    // A failed connection leaves -1, after which sending returns false and receive reports closed.
    fd_ = -1;
  }
}

StreamClient::~StreamClient() {
  if (fd_ >= 0) close(fd_);
}

bool StreamClient::send_bytes(const std::vector<uint8_t>& bytes) {
  if (fd_ < 0) return false;
  size_t at = 0;
  while (at < bytes.size()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a connection closed
    // by the server into an error instead of a SIGPIPE that would end the test program.
    ssize_t n = send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

bool StreamClient::send_record(const std::vector<uint8_t>& record) { return send_bytes(fragmented(record, {})); }

bool StreamClient::take_record(std::vector<uint8_t>* record) {
  std::vector<uint8_t> joined;
  size_t at = 0;
  for (;;) {
    // Until the last fragment is complete nothing is removed from in_, so the next call can start
    // again at the first mark.
    if (in_.size() < at + 4) return false;
    uint32_t mark = unit_at(in_, at);
    uint32_t length = mark & 0x7FFFFFFFu;
    if (in_.size() < at + 4 + length) return false;
    joined.insert(joined.end(), in_.begin() + static_cast<long>(at + 4),
                  in_.begin() + static_cast<long>(at + 4 + length));
    at += 4 + length;
    if (mark & 0x80000000u) break;
  }
  // Bytes behind the record stay for the next call, as when two replies came in one read.
  in_.erase(in_.begin(), in_.begin() + static_cast<long>(at));
  *record = std::move(joined);
  return true;
}

StreamClient::Got StreamClient::receive(std::vector<uint8_t>* record, int timeout_ms) {
  if (fd_ < 0) return Got::closed;
  long long deadline = now_ms() + timeout_ms;
  for (;;) {
    // Buffered bytes come first, so a second reply that is already here is returned without
    // waiting, even with a timeout of 0.
    if (take_record(record)) return Got::record;
    if (in_.size() > kLongestRecord) return Got::closed;
    long long left = deadline - now_ms();
    if (left <= 0) return Got::timeout;
    pollfd pfd{fd_, POLLIN, 0};
    // A timeout and an interrupted poll both go back to the top, where the deadline decides.
    if (poll(&pfd, 1, static_cast<int>(left)) <= 0) continue;
    uint8_t buf[65536];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    // A reset counts as closed, just like an orderly end.
    if (n <= 0) return Got::closed;
    in_.insert(in_.end(), buf, buf + n);
  }
}

// Records that arrive during the wait are read and dropped, so a later receive will not return
// them.
bool StreamClient::closed_by_server(int timeout_ms) {
  std::vector<uint8_t> record;
  long long deadline = now_ms() + timeout_ms;
  for (;;) {
    long long left = deadline - now_ms();
    if (left < 0) return false;
    Got got = receive(&record, static_cast<int>(left));
    if (got == Got::closed) return true;
    if (got == Got::timeout) return false;
  }
}

bool StreamClient::has_pending() {
  if (fd_ < 0 || !in_.empty()) return true;
  pollfd pfd{fd_, POLLIN, 0};
  // The end of the stream also makes the socket readable, so false means an open connection with
  // nothing to read.
  return poll(&pfd, 1, 0) > 0;
}

}  // namespace e2e

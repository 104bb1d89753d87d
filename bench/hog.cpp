// The connection hog; see hog.hpp.
#include "hog.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "load.hpp"

namespace bench {

namespace {
constexpr auto kReopenEvery = std::chrono::milliseconds(250);
constexpr auto kSettle = std::chrono::milliseconds(100);
constexpr uint8_t kFirstMarkByte = 0x80;  // of a last fragment: a record begun
}  // namespace

ConnectionHog::ConnectionHog(const sockaddr_in& target) : target_(target) {
  top_up();
  std::this_thread::sleep_for(kSettle);
  thread_ = std::thread(&ConnectionHog::run, this);
}

ConnectionHog::~ConnectionHog() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  for (int fd : fds_) close(fd);
}

void ConnectionHog::top_up() {
  while (fds_.size() < static_cast<size_t>(kHogConnections)) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return;
    sockaddr_in me = loopback(kHogOctet, 0);
    if (bind(s, reinterpret_cast<sockaddr*>(&me), sizeof me) != 0 ||
        connect(s, reinterpret_cast<const sockaddr*>(&target_), sizeof target_) != 0 ||
        send(s, &kFirstMarkByte, 1, MSG_NOSIGNAL) != 1) {
      close(s);
      return;
    }
    fds_.push_back(s);
  }
}

void ConnectionHog::drop_closed() {
  std::vector<pollfd> polled;
  for (int fd : fds_) polled.push_back(pollfd{fd, POLLIN | POLLRDHUP, 0});
  poll(polled.data(), polled.size(), 0);
  std::vector<int> open;
  for (const pollfd& p : polled) {
    if (p.revents == 0) {
      open.push_back(p.fd);
    } else {
      close(p.fd);  // the target sends nothing but its end
    }
  }
  fds_ = std::move(open);
}

void ConnectionHog::run() {
  while (!stop_) {
    std::this_thread::sleep_for(kReopenEvery);
    drop_closed();
    top_up();
  }
}

int ConnectionHog::held() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  std::this_thread::sleep_for(kSettle);
  drop_closed();
  return static_cast<int>(fds_.size());
}

}  // namespace bench

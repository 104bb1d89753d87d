// One machine holding every TCP connection it may: from 127.0.0.7 it opens
// connections to the target until it holds kHogConnections (the server's
// whole table), sends the first byte of a record mark on each and sends no
// more, and every quarter second opens new ones in place of those the
// server has closed. It runs on a thread of its own from construction to
// destruction.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <thread>
#include <vector>

namespace bench {

constexpr int kHogConnections = 64;
constexpr uint8_t kHogOctet = 7;

class ConnectionHog {
 public:
  // Returns once the first connections are made and the server has had a
  // moment to close those it does not keep.
  explicit ConnectionHog(const sockaddr_in& target);
  ~ConnectionHog();
  ConnectionHog(const ConnectionHog&) = delete;
  ConnectionHog& operator=(const ConnectionHog&) = delete;

  // Stops opening new connections; then, once the target has had a moment,
  // how many of the hog's it keeps open.
  int held();

 private:
  void run();
  void top_up();    // opens connections up to kHogConnections
  void drop_closed();  // closes those the target has closed

  sockaddr_in target_;
  std::vector<int> fds_;  // the thread's alone while it runs
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace bench

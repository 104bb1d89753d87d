// Client machines on the loopback network: one UDP socket bound to each of
// 127.0.0.1 ... 127.0.0.4, which send a datagram to a server port and take
// the reply that came back, if any. Kept apart from the server's own socket
// layer (its names would clash with the host's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace inproc {

constexpr int kClientMachines = 4;

class loopback_clients {
 public:
  // False when a socket cannot be made or bound (the reason in errno).
  bool open();
  void close_all();
  // Sends n bytes from client machine m (0 = 127.0.0.1) to 127.0.0.1:port.
  bool send(int m, uint16_t port, const uint8_t* data, size_t n);
  // The waiting reply of machine m, or false when none waits (waits up to
  // wait_ms for one). Earlier stray replies are not kept.
  bool take_reply(int m, std::vector<uint8_t>* reply, int wait_ms = 0);
  // Drops whatever waits on every client socket.
  void drain();
  uint32_t address(int m) const;  // network byte order

 private:
  int fds_[kClientMachines] = {-1, -1, -1, -1};
};

}  // namespace inproc

// Client machines on the loopback network: one UDP socket bound to each of
// 127.0.0.1 ... 127.0.0.4, which send a datagram to a server port and take
// the reply that came back, if any; and TCP connections from them. Kept
// apart from the server's own socket layer (its names would clash with the
// host's).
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

// One TCP connection from a client machine, non-blocking: it writes what
// the socket takes now and reads what has come, so that a test drives both
// ends from one thread.
class loopback_stream {
 public:
  loopback_stream() = default;
  ~loopback_stream() { close(); }
  loopback_stream(const loopback_stream&) = delete;
  loopback_stream& operator=(const loopback_stream&) = delete;

  // Starts a connection from machine m (0 = 127.0.0.1) to 127.0.0.1:port. A
  // buffer_size above 0 is made the socket's receive and send buffer before
  // the connection, so that a client that does not read fills them soon.
  // False when the socket cannot be made.
  bool open(int m, uint16_t port, int buffer_size = 0);
  // Whether the connection is made (waiting up to wait_ms for it).
  bool connected(int wait_ms = 0);
  // Writes what the socket takes now of n bytes: the count (0 when it is
  // full, or the connection is gone).
  size_t write_some(const uint8_t* data, size_t n);
  // Reads everything that waits, up to limit bytes (0: no limit), waiting
  // up to wait_ms for the first; the bytes are appended to *in. False once
  // the peer has closed or reset the connection.
  bool read_waiting(std::vector<uint8_t>* in, int wait_ms = 0, size_t limit = 0);
  // Whether the peer closed or reset it (learnt by read_waiting).
  bool peer_closed() const { return peer_closed_; }
  // Whether the peer has closed or reset it, asked without reading.
  bool hung_up();
  // Closes this end: with a reset (linger 0) or a plain close.
  void close(bool reset = false);
  bool is_open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  bool peer_closed_ = false;
};

}  // namespace inproc

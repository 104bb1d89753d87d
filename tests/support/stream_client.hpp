// A TCP client of the host's own sockets, for tests of the server's stream
// transport: it connects from a chosen loopback address (another client
// machine), writes bytes as they are given, and reads records framed with
// RFC 1057's record marks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

class stream_client {
 public:
  stream_client() = default;
  ~stream_client();
  stream_client(const stream_client&) = delete;
  stream_client& operator=(const stream_client&) = delete;

  // Connects from local_address to 127.0.0.1:port; waits up to wait_ms.
  // receive_buffer, when not 0, is the socket's receive buffer, set before
  // the connection (a client that reads slowly).
  bool connect(uint16_t port, const std::string& local_address = "127.0.0.1", int wait_ms = 2000,
               int receive_buffer = 0);
  bool connected() const { return fd_ >= 0; }
  // Writes all of bytes (blocking up to a second); false when the peer is gone.
  bool write(const std::vector<uint8_t>& bytes);
  bool write(const uint8_t* data, size_t n);
  // One record (fragments joined) within wait_ms; false when none came
  // whole. last_fragments counts the fragments it came in.
  bool read_record(std::vector<uint8_t>* record, int wait_ms = 2000, int* fragments = nullptr);
  // Whether the server has closed the connection (end of data or reset),
  // waiting up to wait_ms; data still to be read is skipped.
  bool closed_by_peer(int wait_ms = 2000);
  // Whether anything waits to be read now: data, the end or a reset.
  bool readable() const;
  void close();

  // A record of bytes in one last fragment, or split at the given fragment
  // lengths (the remainder forms the last fragment).
  static std::vector<uint8_t> frame(const std::vector<uint8_t>& record,
                                    const std::vector<uint32_t>& fragments = {});

 private:
  bool read_exact(uint8_t* into, size_t n, long long deadline_ms);
  int fd_ = -1;
};

}  // namespace test_support

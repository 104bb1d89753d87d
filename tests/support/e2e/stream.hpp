// RPC over TCP as a client sees it: records behind RFC 1057's record marks
// (a 4-byte mark before each fragment, its high bit set on the last one,
// the other 31 bits the fragment's length), on a connection from a chosen
// loopback address (each address is another client machine).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

// The mark before a fragment of length bytes.
std::vector<uint8_t> record_mark(uint32_t length, bool last);
// The record as fragments of the given lengths, the rest of it (possibly
// nothing) the last fragment.
std::vector<uint8_t> fragmented(const std::vector<uint8_t>& record, const std::vector<size_t>& lengths);

// One connection to 127.0.0.1:port from local_address (port 0: any).
class StreamClient {
 public:
  StreamClient(const std::string& local_address, int port);
  ~StreamClient();
  StreamClient(const StreamClient&) = delete;
  StreamClient& operator=(const StreamClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  // Writes the bytes as they are (marks included), all of them.
  bool send_bytes(const std::vector<uint8_t>& bytes);
  // Writes the record as one last fragment.
  bool send_record(const std::vector<uint8_t>& record);

  enum class Got { record, timeout, closed };
  // The next whole record, its fragments joined. Bytes that came after it
  // are kept for the next call.
  Got receive(std::vector<uint8_t>* record, int timeout_ms);
  // True when the server closes the connection (or resets it) within
  // timeout_ms; what it sent before is dropped.
  bool closed_by_server(int timeout_ms);
  // True when a record, or the end of the connection, waits unread: the
  // connection is then no clean start for the next call.
  bool has_pending();

 private:
  // Moves one whole record from in_ to *record; false when in_ holds none yet.
  bool take_record(std::vector<uint8_t>* record);

  int fd_ = -1;
  std::vector<uint8_t> in_;
};

}  // namespace e2e

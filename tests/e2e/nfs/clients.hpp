// Clients for the end-to-end runs: libnfs's raw RPC calls, from a chosen
// loopback address (each address is another client machine), made
// synchronous; and a raw client for what libnfs will not send (cut-short or
// oversized arguments, unknown procedures, forged bytes). Both speak the
// run's transport (over_tcp()): datagrams, or records on a connection.
#pragma once

#include <sys/time.h>
// clang-format off
#include <nfsc/libnfs.h>
#include <nfsc/libnfs-raw.h>
#include <nfsc/libnfs-raw-mount.h>
#include <nfsc/libnfs-raw-nfs.h>
#include <nfsc/libnfs-raw-portmap.h>
// clang-format on

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "e2e/e2e.hpp"
#include "support/stream_client.hpp"

namespace e2e {

constexpr int kPmapPort = 111;
constexpr int kMountPort = 1058;
constexpr int kNfsPort = 2049;

// The port mapper's number of the run's transport (17 UDP, 6 TCP).
uint32_t run_protocol();

// libnfs from local_address: over UDP one context bound to it, over TCP one
// connected context per port, each made on first use. A call is sent to
// 127.0.0.1 at the port of the call's program and waited for; the reply's
// decoded result is handed to a reader while libnfs still holds it. After a
// call without an answer the context is made anew, so that no late reply is
// taken for the next call's.
class LibnfsClient {
 public:
  explicit LibnfsClient(const std::string& local_address = "127.0.0.1");
  ~LibnfsClient();
  LibnfsClient(const LibnfsClient&) = delete;
  LibnfsClient& operator=(const LibnfsClient&) = delete;

  void set_credential(int uid, int gid);

  // start queues the call with (rpc, callback, private data). True when a
  // reply with status SUCCESS came and read ran on its result; otherwise
  // error() says what happened ("Server responded: System Error", "timeout").
  using Start = std::function<int(rpc_context*, rpc_cb, void*)>;
  using Read = std::function<void(void* result)>;
  bool call(int port, const Start& start, const Read& read, int timeout_ms = 3000);
  const std::string& error() const { return error_; }

  // Typed calls used throughout. getport asks for the run's transport.
  bool getport(uint32_t program, uint32_t version, uint32_t* port);
  bool mnt(const std::string& path, int* status, std::string* handle);
  bool umnt(const std::string& path);
  bool dump(std::vector<std::pair<std::string, std::string>>* mounts);
  bool exports(std::vector<std::string>* dirs, std::vector<int>* group_counts = nullptr);

 private:
  // The context that reaches port, made when there is none; null with
  // error_ set when it cannot be made.
  rpc_context* context(int port);
  rpc_context* open_udp();
  rpc_context* open_tcp(int port);
  // Serves rpc until *done or the deadline; false when the context broke.
  bool serve_until(rpc_context* rpc, const bool* done, long long deadline);
  void drop(int port);

  std::string local_address_;
  std::map<int, rpc_context*> contexts_;  // by port; one under port 0 over UDP
  std::string error_;
  int uid_ = -1, gid_ = -1;
};

// The bytes of an RPC reply, split.
struct RawReply {
  bool received = false;
  uint32_t xid = 0;
  uint32_t reply_stat = 0;   // 0 accepted, 1 denied
  uint32_t accept_stat = 0;  // when accepted
  std::vector<uint8_t> body; // what follows the accept status (or the reject status)
};

// The parts of an RPC reply's bytes.
RawReply parse_reply(const std::vector<uint8_t>& message);

// Calls from local_address as datagrams of a UDP socket bound to it, or (with
// stream) as records on a connection per port, made on first use and made
// anew after a call it did not answer cleanly.
class RawClient {
 public:
  explicit RawClient(const std::string& local_address = "127.0.0.1", bool stream = over_tcp());
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  // A call header (AUTH_UNIX credential of uid/gid, AUTH_NULL verifier).
  static std::vector<uint8_t> call_header(uint32_t xid, uint32_t program, uint32_t version,
                                          uint32_t procedure, uint32_t uid = 0, uint32_t gid = 0);
  // Sends a message to 127.0.0.1:port (a datagram, or one record) and
  // waits for one reply.
  RawReply exchange(int port, const std::vector<uint8_t>& message, int timeout_ms = 1500);
  // Sends every message at once (datagrams back to back, or records in one
  // write), then waits for as many replies: those that came, in order.
  std::vector<RawReply> exchange_all(int port, const std::vector<std::vector<uint8_t>>& messages,
                                     int timeout_ms = 1500);
  // Header plus args, with a fresh xid.
  RawReply call(int port, uint32_t program, uint32_t version, uint32_t procedure,
                const std::vector<uint8_t>& args, int timeout_ms = 1500);
  // An xid no other call of the run has, so that a capture never pairs a
  // reply with another client's call.
  static uint32_t fresh_xid();

 private:
  RawReply exchange_datagram(int port, const std::vector<uint8_t>& datagram, int timeout_ms);
  std::vector<RawReply> exchange_datagrams(int port, const std::vector<std::vector<uint8_t>>& datagrams,
                                           int timeout_ms);
  RawReply exchange_record(int port, const std::vector<uint8_t>& record, int timeout_ms);
  // The connection to port, made anew when it holds anything from before.
  test_support::stream_client* clean_stream(int port);

  std::string local_address_;
  bool stream_;
  int fd_ = -1;
  std::map<int, std::unique_ptr<test_support::stream_client>> streams_;
};

// libnfs's decoding arena does not keep the alignment of the records that
// decoded pointers lead to, so their fields are read by copying:
// field<char*>(body, offsetof(mountbody, ml_hostname)).
template <typename T>
T field(const void* record, size_t offset) {
  T v;
  std::memcpy(&v, static_cast<const char*>(record) + offset, sizeof v);
  return v;
}

// XDR helpers for building arguments by hand.
void put_unit(std::vector<uint8_t>* out, uint32_t v);
void put_opaque(std::vector<uint8_t>* out, const void* data, size_t n);  // padded, no length
void put_string(std::vector<uint8_t>* out, const std::string& s);         // length, bytes, pad
uint32_t get_unit(const std::vector<uint8_t>& in, size_t at);

}  // namespace e2e

// The load engine: several client machines (one thread and one UDP socket
// each, bound to 127.0.0.2, 127.0.0.3, ...), each keeping a window of W
// calls outstanding against one target. Replies are matched by xid; a call
// unanswered for the retransmission timeout is sent again with the same xid.
// Over TCP each client machine has one connection instead, its calls and
// replies in records of one fragment (RFC 1057), and nothing is sent again:
// a call still unanswered when the run drains counts as lost. Calls come
// from a Workload, which the client threads share.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

class Workload {
 public:
  virtual ~Workload() = default;
  // Builds the next call with this xid into buf (kMaxDatagram bytes) and
  // returns its length, or 0 when the workload has no more calls. tag is
  // handed back to check() with the reply. Called from several threads.
  virtual size_t build(uint32_t xid, uint8_t* buf, uint64_t* tag) = 0;
  // Looks at a matched reply; false counts it as an error. From several
  // threads.
  virtual bool check(uint64_t tag, const uint8_t* reply, size_t n) = 0;
};

struct LoadOptions {
  int clients = 4;        // client machines 127.0.0.2 ...
  int window = 2;         // calls outstanding per client
  int64_t warmup_ns = 0;  // replies in this first stretch are not counted
  int64_t duration_ns = 0;  // measured stretch; 0 runs until max_calls are answered
  uint64_t max_calls = 0;   // total calls to send; 0 for no limit
  int64_t rto_ns = 200'000'000;  // retransmission timeout
  int max_retries = 50;          // a call is given up after so many resends
  bool tcp = false;              // one TCP connection per client instead of UDP
};

struct LoadResult {
  uint64_t replies = 0;       // answered calls counted in the measured stretch
  uint64_t errors = 0;        // of those, replies check() refused
  uint64_t retransmits = 0;   // resends, whole run
  uint64_t lost = 0;          // calls given up or still unanswered at the end
  uint64_t bytes = 0;         // call plus reply datagram (or record) bytes, measured stretch
  int64_t elapsed_ns = 0;     // length of the measured stretch
  std::vector<uint32_t> latency_ns;  // one per counted reply, from first send
  // CPU time of the serving process over the stretch, filled by the caller
  // (-1 when unknown).
  int64_t cpu_user_ns = -1;
  int64_t cpu_system_ns = -1;
};

// Adds part's counts, bytes, time, CPU and latencies to into.
void merge(LoadResult* into, const LoadResult& part);

// Called at the measured stretch's start and end (from the calling thread),
// so the caller can read the server's CPU time at the same moments.
struct Probe {
  virtual ~Probe() = default;
  virtual void at_start() {}
  virtual void at_end() {}
};

// Runs the clients against target until the stretch (or the call budget) is
// over and every outstanding call is answered or given up.
LoadResult run_load(const sockaddr_in& target, Workload& work, const LoadOptions& opt,
                    Probe* probe);

// One call and its reply, from 127.0.0.2, retrying up to retries times. The
// reply's length, or 0 when none came.
size_t call_once(const sockaddr_in& target, const uint8_t* call, size_t n, uint8_t* reply,
                 int timeout_ms = 1000, int retries = 5);

sockaddr_in loopback(uint8_t last_octet, uint16_t port);

}  // namespace bench

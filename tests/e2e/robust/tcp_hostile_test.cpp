// Hostile TCP clients against the server in this process: records claiming
// more than a service takes (up to 2 GB), connections closed or reset in
// the middle of a record, records half sent and left, idle connections, a
// client that never reads its replies, and a thousand connections at once
// from four machines.
// Each connection the server closes, it closes at once or when its time
// limit passes on the services' clock (the sweep the shell runs on a
// timer); meanwhile it serves other clients over UDP and TCP, and once the
// hostile clients are gone its memory is back at its level.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inproc/client_calls.hpp"
#include "common/memory.hpp"
#include "inproc/inproc_server.hpp"
#include "inproc_test.hpp"
#include "inproc/loopback_client.hpp"
#include "rpc/record_marking.hpp"
#include "rpc/svc.hpp"

namespace {

using calls::bytes;
using calls::handle;
using namespace inproc;
using wire::operator+;

constexpr int kHostile = 2;  // 127.0.0.3, the hostile client's machine
constexpr int kOther = 3;    // 127.0.0.4, a client that behaves

bytes zeros(size_t n) { return bytes(n, 0); }
// A call made exactly size bytes long by zeros after it (a NULL call ignores
// what follows its header).
bytes padded_to(bytes call, size_t size) { return call + zeros(size - call.size()); }
// The first fragment of a record, size bytes of message.
bytes first_fragment(const bytes& message, size_t size) {
  return wire::fragment_mark(static_cast<uint32_t>(size), false) +
         bytes(message.begin(), message.begin() + static_cast<long>(size));
}
// A record with its last byte still to come.
bytes all_but_the_last_byte(const bytes& message) {
  bytes r = wire::record(message);
  r.pop_back();
  return r;
}

class TcpHostile : public InprocTest {
 protected:
  void SetUp() override {
    InprocTest::SetUp();
    if (HasFatalFailure()) return;
    std::vector<uint8_t> out;
    bytes mnt = calls::mount_call(1, "/c");
    ASSERT_TRUE(exchange(kMount, 0, mnt.data(), mnt.size(), &out, 1000));
    ASSERT_TRUE(calls::parse_reply(out).handle_at(1, &root_));
    bytes look = calls::lookup(root_, "README.TXT");
    ASSERT_TRUE(exchange(kNfs, 0, look.data(), look.size(), &out, 1000));
    ASSERT_TRUE(calls::parse_reply(out).handle_at(1, &readme_));
    // The same calls as every later check, once, so that what they keep
    // (the mount list's entries) is part of the level.
    expect_others_served("before");
    serve_events();
    ASSERT_EQ(svctcp_connections(), 0u);
    level_ = memory_blocks_in_use();
  }
  // A client over UDP and one over a new TCP connection are answered: MNT,
  // GETATTR and READ with the file's text.
  void expect_others_served(const std::string& when) {
    SCOPED_TRACE("other clients served " + when);
    std::vector<uint8_t> out;
    bytes getattr = calls::getattr(readme_);
    ASSERT_TRUE(exchange(kNfs, 0, getattr.data(), getattr.size(), &out, 1000)) << "over UDP";
    EXPECT_EQ(calls::parse_reply(out).unit(0), 0u);
    int c = tcp_open(kMount, kOther);
    ASSERT_GE(c, 0);
    bytes mnt = calls::mount_call(1, "/c");
    ASSERT_TRUE(tcp_exchange(c, mnt.data(), mnt.size(), &out, 1000)) << "MNT over TCP";
    EXPECT_EQ(calls::parse_reply(out).unit(0), 0u);
    tcp_close(c);
    c = tcp_open(kNfs, kOther);
    ASSERT_GE(c, 0);
    ASSERT_TRUE(tcp_exchange(c, getattr.data(), getattr.size(), &out, 1000)) << "GETATTR over TCP";
    EXPECT_EQ(calls::parse_reply(out).unit(0), 0u);
    bytes read = calls::read(readme_, 0, 100);
    ASSERT_TRUE(tcp_exchange(c, read.data(), read.size(), &out, 1000)) << "READ over TCP";
    calls::reply r = calls::parse_reply(out);
    ASSERT_EQ(r.unit(0), 0u);
    EXPECT_EQ(std::string(r.result.begin() + 76, r.result.begin() + 76 + r.unit(18)), "hello from C\n");
    tcp_close(c);
  }
  // Every connection closed by now, and the memory back at its level.
  void expect_level(const std::string& when) {
    serve_events();
    EXPECT_EQ(svctcp_connections(), 0u) << when;
    EXPECT_EQ(memory_blocks_in_use(), level_) << "blocks in use " << when;
  }

  // The handle of C:\DATA.BIN, looked up over UDP.
  handle data_bin() {
    bytes look = calls::lookup(root_, "DATA.BIN");
    std::vector<uint8_t> out;
    handle h;
    EXPECT_TRUE(exchange(kNfs, 0, look.data(), look.size(), &out, 1000));
    EXPECT_TRUE(calls::parse_reply(out).handle_at(1, &h));
    return h;
  }
  // n READs of 8 KB of data, one record each, back to back.
  static bytes reads_of(const handle& data, uint32_t n) {
    bytes out;
    for (uint32_t i = 0; i < n; ++i) out = out + wire::record(calls::read(data, (i % 2) * 100, 8192));
    return out;
  }
  handle root_, readme_;
  uint32_t level_ = 0;
};

enum class then { stays, closes, resets };

struct stream_case {
  const char* what;
  service to;
  bytes sent;
  uint32_t dribble_ms;  // 0: sent at once; else a byte at a time, the clock moving this much after each
  then client;          // what the client does once it has sent
  uint32_t later_ms;    // then the clock moves this much and the sweep runs
  bool answered;        // a reply came (for a client that stays)
  bool server_closes;   // the server has closed the connection by the end
};

TEST_F(TcpHostile, RecordsAndConnectionsPastTheirLimitsAreClosedAndNothingElse) {
  // 44 bytes as a record: dribbled at 500 ms a byte, well within the stall
  // limit; at 1 s a byte, past it.
  const bytes pmap_null = calls::pmap_call(0, {}, calls::null_credential());
  const bytes nfs_null = calls::nfs_call(0, {});
  const bytes half = wire::fragment_mark(100, true) + zeros(50);
  const stream_case rows[] = {
      {"a record claiming 2 GB", kNfs, wire::fragment_mark(0x7FFFFFFF, true), 0, then::stays, 0, false, true},
      {"a first fragment claiming 2 GB", kNfs, wire::fragment_mark(0x7FFFFFFF, false), 0, then::stays, 0, false,
       true},
      {"a port mapper record claiming 2 GB", kPmap, wire::fragment_mark(0x7FFFFFFF, true), 0, then::stays, 0,
       false, true},
      {"fragments adding up past NFS's 8500 bytes", kNfs,
       wire::fragment_mark(4300, false) + zeros(4300) + wire::fragment_mark(4201, true) + zeros(4201), 0,
       then::stays, 0, false, true},
      {"a port mapper record one byte past its 400", kPmap, wire::record(padded_to(pmap_null, 401)), 0,
       then::stays, 0, false, true},
      {"a mount record one byte past its 400, in fragments of 10", kMount,
       wire::record(padded_to(calls::mount_call(0), 401), std::vector<size_t>(40, 10)), 0, then::stays, 0, false,
       true},
      {"a port mapper call of its 400 bytes", kPmap, wire::record(padded_to(pmap_null, 400)), 0, then::stays, 0,
       true, false},
      {"an NFS call of its 8500 bytes in three fragments", kNfs,
       wire::record(padded_to(nfs_null, 8500), {1000, 3000}), 0, then::stays, 0, true, false},
      {"closed in the middle of a record", kNfs, half, 0, then::closes, 0, false, true},
      {"reset in the middle of a record", kNfs, half, 0, then::resets, 0, false, true},
      {"closed after a mark alone", kNfs, wire::fragment_mark(40, true), 0, then::closes, 0, false, true},
      {"closed between two fragments", kMount, first_fragment(calls::mount_call(0), 12), 0, then::closes, 0, false,
       true},
      {"closed with its reply unread", kNfs, wire::record(nfs_null), 0, then::closes, 0, false, true},
      {"half a record, past the stall limit", kNfs, half, 0, then::stays, SVC_TCP_STALL_MS + 1, false, true},
      {"half a record, within the stall limit", kNfs, half, 0, then::stays, SVC_TCP_STALL_MS - 1000, false, false},
      {"a mark alone, past the stall limit", kPmap, wire::fragment_mark(40, true), 0, then::stays,
       SVC_TCP_STALL_MS + 1, false, true},
      {"a record dribbled a byte each half second, within the stall limit", kPmap, wire::record(pmap_null), 500,
       then::stays, 0, true, false},
      {"a record dribbled a byte a second, past the stall limit from its start", kPmap,
       all_but_the_last_byte(pmap_null), 1000, then::stays, 0, false, true},
      {"nothing sent, past the idle limit", kNfs, {}, 0, then::stays, SVC_TCP_IDLE_MS + 1, false, true},
      {"nothing sent, within the idle limit", kNfs, {}, 0, then::stays, SVC_TCP_IDLE_MS - 1000, false, false},
      {"a call answered, then the stall limit passes", kNfs, wire::record(nfs_null), 0, then::stays,
       SVC_TCP_STALL_MS + 1, true, false},
      {"a call answered, then the idle limit passes", kNfs, wire::record(nfs_null), 0, then::stays,
       SVC_TCP_IDLE_MS + 1, true, true},
  };
  for (const stream_case& row : rows) {
    SCOPED_TRACE(row.what);
    int c = tcp_open(row.to, kHostile);
    ASSERT_GE(c, 0);
    serve_events();
    ASSERT_TRUE(tcp_connected(c, 1000));
    ASSERT_EQ(svctcp_connections(), 1u);
    uint32_t attempted = memory_allocations_attempted();
    if (row.dribble_ms == 0) {
      tcp_send(c, row.sent.data(), row.sent.size());
    } else {
      for (size_t i = 0; i < row.sent.size() && !tcp_closed(c); ++i) {
        tcp_send(c, &row.sent[i], 1);
        advance_clock(row.dribble_ms);
        sweep_connections();
      }
    }
    if (!row.answered && row.later_ms == 0 && row.client == then::stays) {
      EXPECT_EQ(memory_allocations_attempted(), attempted) << "allocations for a record never served";
    }
    if (row.later_ms != 0) {
      advance_clock(row.later_ms);
      sweep_connections();
    }
    if (row.client == then::stays) {
      std::vector<uint8_t> reply;
      EXPECT_EQ(tcp_take_reply(c, &reply, row.answered ? 1000 : 0), row.answered);
      EXPECT_EQ(tcp_closed(c), row.server_closes);
      EXPECT_EQ(svctcp_connections(), row.server_closes ? 0u : 1u);
    }
    tcp_close(c, row.client == then::resets);
    expect_level("once the connection is gone");
    expect_others_served("after it");
    expect_level("after the other clients");
  }
}

TEST_F(TcpHostile, AClientThatNeverReadsItsRepliesIsClosedOnceTheyStall) {
  handle data = data_bin();
  ASSERT_FALSE(HasFailure());
  int hog = tcp_open(kNfs, kHostile, false, 4096);
  ASSERT_GE(hog, 0);
  // READs of 8 KB, many in each write, none of their replies read.
  bytes burst = reads_of(data, 64);
  bool stalled = false;
  for (int round = 0; round < 400 && !stalled; ++round) {
    stalled = tcp_send(hog, burst.data(), burst.size()) < burst.size();
  }
  ASSERT_TRUE(stalled) << "the server took calls without end while their replies were not read";
  EXPECT_FALSE(tcp_closed(hog));
  // More calls fill the host's buffers and then get nowhere; none of them
  // holds any more of the server's memory.
  uint32_t held = memory_blocks_in_use();
  size_t took = 1;
  for (int round = 0; round < 50 && took != 0; ++round) took = tcp_send(hog, burst.data(), burst.size());
  EXPECT_EQ(took, 0u) << "the server kept reading calls while a reply waited";
  EXPECT_EQ(memory_blocks_in_use(), held);
  expect_others_served("while the replies wait");
  advance_clock(SVC_TCP_STALL_MS / 2);
  sweep_connections();
  EXPECT_FALSE(tcp_closed(hog)) << "closed before its replies stalled for the limit";
  expect_others_served("while the replies still wait");
  advance_clock(SVC_TCP_STALL_MS / 2 + 1);
  sweep_connections();
  EXPECT_TRUE(tcp_closed(hog)) << "still open with its replies stalled past the limit";
  tcp_close(hog);
  expect_level("once the client is gone");
  expect_others_served("after it");
}

// A hundred READs of 8 KB and not one reply read: the host holds only a
// few replies for the connection, so the rest wait in the server, and the
// connection goes at the stall limit rather than living on as idle.
TEST_F(TcpHostile, AHundredReadsLeftUnreadStallWithinTheLimit) {
  handle data = data_bin();
  ASSERT_FALSE(HasFailure());
  int hog = tcp_open(kNfs, kHostile, false, 4096);
  ASSERT_GE(hog, 0);
  bytes reads = reads_of(data, 100);
  ASSERT_EQ(tcp_send(hog, reads.data(), reads.size()), reads.size());
  ASSERT_TRUE(serve_events());
  advance_clock(SVC_TCP_STALL_MS + 1);
  sweep_connections();
  EXPECT_TRUE(tcp_closed(hog)) << "the replies went into the host's buffers and the connection looked idle";
  tcp_close(hog);
  expect_level("once the client is gone");
  expect_others_served("after it");
}

struct flood_case {
  const char* what;
  bool busy;  // each connection holds a record half sent: none is idle
};

// Each of the four client machines opens 250 connections: each holds only
// its last SVC_TCP_PER_ADDRESS, a new one taking the place of its own
// machine's oldest, half sent or idle; other clients are served beside them.
TEST_F(TcpHostile, AThousandConnectionsAtOnceLeaveEachMachineItsShareAndTheServerServing) {
  constexpr int kConnections = 1000;
  constexpr uint16_t kHeld = kClientMachines * SVC_TCP_PER_ADDRESS;
  const flood_case rows[] = {
      {"idle connections", false},
      {"every connection with a record half sent", true},
  };
  const bytes half = wire::fragment_mark(100, true) + zeros(50);
  for (const flood_case& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<int> flood;
    for (int i = 0; i < kConnections; ++i) {
      int c = tcp_open(kNfs, i % kClientMachines);
      ASSERT_GE(c, 0);
      flood.push_back(c);
      advance_clock(1);  // so that "the oldest" names one
      // The server's loop runs as they come, as it would beside the clients.
      ASSERT_TRUE(serve_events());
      ASSERT_LE(svctcp_connections(), kHeld);
      if (row.busy) tcp_send(c, half.data(), half.size());
    }
    for (int c : flood) EXPECT_TRUE(tcp_connected(c, 1000));
    int open = 0;
    for (int i = 0; i < kConnections; ++i) open += tcp_closed(flood[static_cast<size_t>(i)]) ? 0 : 1;
    EXPECT_EQ(open, kHeld);
    EXPECT_EQ(svctcp_connections(), kHeld);
    for (int i = kConnections - kHeld; i < kConnections; ++i) {
      EXPECT_FALSE(tcp_closed(flood[static_cast<size_t>(i)])) << "one of the newest, " << i;
    }
    expect_others_served("beside the flood");
    EXPECT_LE(svctcp_connections(), kHeld);
    if (row.busy) {
      advance_clock(SVC_TCP_STALL_MS + 1);
      sweep_connections();
      EXPECT_EQ(svctcp_connections(), 0u);
    }
    for (int c : flood) tcp_close(c, c % 2 == 0);
    expect_level("once the flood is gone");
  }
}

}  // namespace

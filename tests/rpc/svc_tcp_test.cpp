// The TCP transport over loopback connections, served through the event
// loop as the server serves them: record marks and fragments, calls that
// come together or a byte at a time, records longer than the service takes,
// peers that go in the middle of a call, and the limits on connections.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common/memory.hpp"
#include "echo_service.hpp"
#include "platform/windows/event_loop.hpp"
#include "rpc/svc.hpp"
#include "support/loopback_socket.hpp"
#include "support/stream_client.hpp"
#include "wire.hpp"

namespace {

using namespace winsock;
using test_support::loopback;
using test_support::stream_client;
using wire::bytes;
using wire::call_header;
using wire::unit_at;
using wire::units;
using wire::operator+;

constexpr uint32_t kEchoProg = 0x20000202;  // a program of the user range
constexpr uint16_t kMessage = 0x5123;
constexpr uint16_t kLimit = 400;  // the service's calls and replies

uint32_t fake_now = 0;
uint32_t fake_clock() { return fake_now; }

bytes echo_call(uint32_t xid, uint32_t value, uint32_t procedure = 1) {
  return call_header(xid, kEchoProg, 1, procedure) + units({value});
}

class StreamTransport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WSADATA data;
    WSAStartup(0x0101, &data);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = loopback(0);
    ASSERT_EQ(bind(listener_, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
    svc_transport* xprt = svctcp_create(listener_, kLimit, kLimit, SVC_TCP_LONG_REPLY);
    ASSERT_NE(xprt, nullptr);
    port_ = xprt->port;
    ASSERT_TRUE(register_service(xprt, kEchoProg, 1, echo_service::dispatch, 0));
    ASSERT_EQ(WSAAsyncSelect(listener_, nullptr, kMessage, FD_ACCEPT | FD_READ | FD_WRITE | FD_CLOSE), 0);
  }
  void SetUp() override {
    fake_now = 1000;
    SetTickSource(fake_clock);
    blocks_ = memory_blocks_in_use();
  }
  void TearDown() override {
    svctcp_close_connections();
    SetTickSource(nullptr);
    memory_fail_none();
    EXPECT_EQ(memory_blocks_in_use(), blocks_) << "blocks left behind";
  }

  // Serves what the loop announces for up to ms milliseconds.
  static void pump(int ms = 30) {
    for (int i = 0; i < ms; ++i) {
      MSG m;
      while (PumpMessage(&m, 1)) {
        if (m.message == kMessage) serve_socket(m.wParam, WSAGETSELECTEVENT(m.lParam));
      }
    }
  }
  // A connection the server has taken.
  void connect(stream_client* c, const std::string& from = "127.0.0.1") {
    ASSERT_TRUE(c->connect(port_, from));
    pump();
  }
  // The reply record of the connection, serving until it comes.
  static bool reply(stream_client* c, bytes* record, int* fragments = nullptr) {
    for (int tries = 0; tries < 50; ++tries) {
      pump(10);
      if (c->read_record(record, 10, fragments)) return true;
    }
    return false;
  }
  static bool closed(stream_client* c) {
    for (int tries = 0; tries < 50; ++tries) {
      pump(10);
      if (c->closed_by_peer(10)) return true;
    }
    return false;
  }
  // The echo reply of xid: accepted, SUCCESS, value.
  static void expect_echo(const bytes& record, uint32_t xid, uint32_t value) {
    ASSERT_EQ(record.size(), 28u);
    EXPECT_EQ(unit_at(record, 0), xid);
    EXPECT_EQ(unit_at(record, 4), 1u);   // REPLY
    EXPECT_EQ(unit_at(record, 8), 0u);   // MSG_ACCEPTED
    EXPECT_EQ(unit_at(record, 20), 0u);  // SUCCESS
    EXPECT_EQ(unit_at(record, 24), value);
  }

  static SOCKET listener_;
  static uint16_t port_;
  uint32_t blocks_ = 0;
};

SOCKET StreamTransport::listener_ = 0;
uint16_t StreamTransport::port_ = 0;

// However a client cuts its calls into fragments and writes, each is
// answered whole, in order, in one last fragment.
TEST_F(StreamTransport, CallsInEveryShapeAreAnsweredInOrder) {
  struct shape {
    const char* name;
    std::vector<uint32_t> fragments;  // of each call; the rest is the last
    int calls;                        // in one write
    bool dribble;                     // a byte per write
  };
  const shape shapes[] = {
      {"one fragment", {}, 1, false},
      {"three fragments, one empty", {10, 0, 7}, 1, false},
      {"a fragment per unit", {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}, 1, false},
      {"three calls in one write", {}, 3, false},
      {"two split calls in one write", {12, 0}, 2, false},
      {"dribbled a byte at a time", {9}, 1, true},
  };
  uint32_t xid = 100;
  for (const shape& s : shapes) {
    SCOPED_TRACE(s.name);
    stream_client c;
    connect(&c);
    bytes written;
    for (int i = 0; i < s.calls; ++i) {
      written = written + stream_client::frame(echo_call(xid + i, 7000 + i), s.fragments);
    }
    if (s.dribble) {
      for (uint8_t byte : written) {
        ASSERT_TRUE(c.write(&byte, 1));
        pump(1);
      }
    } else {
      ASSERT_TRUE(c.write(written));
    }
    for (int i = 0; i < s.calls; ++i) {
      bytes record;
      int fragments = 0;
      ASSERT_TRUE(reply(&c, &record, &fragments)) << "reply " << i;
      EXPECT_EQ(fragments, 1);
      expect_echo(record, xid + i, 7000 + i);
    }
    xid += 10;
  }
}

// The whole records one receive brings are a batch: a call answered with
// nothing, and a record that is no call, take no place among the replies,
// and the others are answered in order.
TEST_F(StreamTransport, CallsAnsweredWithNothingLeaveTheOthersInOrder) {
  stream_client c;
  connect(&c);
  bytes written = stream_client::frame(echo_call(200, 1)) + stream_client::frame(echo_call(201, 0, 3)) +
                  stream_client::frame(bytes(12, 0)) + stream_client::frame(echo_call(203, 2)) +
                  stream_client::frame(echo_call(204, 3));
  ASSERT_TRUE(c.write(written));
  for (uint32_t i = 0; i < 3; ++i) {
    bytes record;
    ASSERT_TRUE(reply(&c, &record)) << "reply " << i;
    expect_echo(record, i == 0 ? 200 : 202 + i, i + 1);
  }
}

// A record up to the service's limit is served; one that claims more closes
// the connection at once, whatever it claims, and nothing is kept of it.
TEST_F(StreamTransport, RecordsLongerThanTheLimitCloseTheConnection) {
  struct record_case {
    const char* name;
    uint32_t claimed;  // the record's length
    std::vector<uint32_t> fragments;
    bool answered;
  };
  const record_case cases[] = {
      {"at the limit", kLimit, {}, true},
      {"at the limit in fragments", kLimit, {100, 200}, true},
      {"one byte over", kLimit + 1u, {}, false},
      {"over in fragments", kLimit + 4u, {200, 200}, false},
      {"claiming 2 GB", 0x7FFFFFFFu, {}, false},
  };
  uint32_t xid = 500;
  for (const record_case& rc : cases) {
    SCOPED_TRACE(rc.name);
    stream_client c;
    connect(&c);
    bytes call = echo_call(xid, 42);
    bytes written;
    if (rc.claimed <= 0x10000) {
      call.resize(rc.claimed, 0);  // trailing bytes after the arguments
      written = stream_client::frame(call, rc.fragments);
    } else {
      written = units({0x80000000u | rc.claimed}) + call;
    }
    ASSERT_TRUE(c.write(written));
    if (rc.answered) {
      bytes record;
      ASSERT_TRUE(reply(&c, &record));
      expect_echo(record, xid, 42);
    } else {
      EXPECT_TRUE(closed(&c));
    }
    ++xid;
  }
  // The listener still takes connections and serves them.
  stream_client after;
  connect(&after);
  ASSERT_TRUE(after.write(stream_client::frame(echo_call(900, 9))));
  bytes record;
  ASSERT_TRUE(reply(&after, &record));
  expect_echo(record, 900, 9);
}

// A reply longer than the connection's buffer goes whole, in one record,
// up to SVC_TCP_LONG_REPLY bytes; one longer than that is a SYSTEM_ERR.
TEST_F(StreamTransport, RepliesLongerThanTheBufferGoWholeUpToTheLongestReply) {
  constexpr uint32_t kHeader = 24;
  struct long_case {
    const char* name;
    uint32_t units;
    bool answered;
  };
  const long_case cases[] = {
      {"within the buffer", (kLimit - kHeader) / 4, true},
      {"one unit past the buffer", (kLimit - kHeader) / 4 + 1, true},
      {"a hundred times the buffer", 100 * kLimit / 4, true},
      {"the longest reply", (SVC_TCP_LONG_REPLY - kHeader) / 4, true},
      {"one unit past the longest reply", (SVC_TCP_LONG_REPLY - kHeader) / 4 + 1, false},
  };
  uint32_t xid = 700;
  for (const long_case& lc : cases) {
    SCOPED_TRACE(lc.name);
    stream_client c;
    connect(&c);
    ASSERT_TRUE(c.write(stream_client::frame(echo_call(++xid, lc.units, echo_service::kCounting))));
    // Read on a thread of its own while the loop sends: the reply is more
    // than the sockets hold.
    bytes record;
    int fragments = 0;
    std::atomic<bool> done{false};
    bool whole = false;
    std::thread reader([&] {
      whole = c.read_record(&record, 10000, &fragments);
      done = true;
    });
    while (!done) pump(5);
    reader.join();
    ASSERT_TRUE(whole);
    EXPECT_EQ(fragments, 1);
    EXPECT_EQ(unit_at(record, 0), xid);
    if (!lc.answered) {
      EXPECT_EQ(unit_at(record, 20), static_cast<uint32_t>(SYSTEM_ERR));
      EXPECT_EQ(record.size(), kHeader);
      continue;
    }
    EXPECT_EQ(unit_at(record, 20), 0u);  // SUCCESS
    ASSERT_EQ(record.size(), kHeader + 4 * lc.units);
    for (uint32_t i = 0; i < lc.units; i += lc.units / 7 + 1) EXPECT_EQ(unit_at(record, kHeader + 4 * i), i);
    // The connection serves on once the long reply has gone.
    ASSERT_TRUE(c.write(stream_client::frame(echo_call(++xid, 5))));
    ASSERT_TRUE(reply(&c, &record));
    expect_echo(record, xid, 5);
  }
}

// A peer that goes in the middle of a call takes the call and the
// connection's memory with it.
TEST_F(StreamTransport, APeerGoneInTheMiddleOfACallLeavesNothing) {
  const size_t cuts[] = {2, 4, 30};  // within the mark, after it, within the record
  for (size_t cut : cuts) {
    SCOPED_TRACE(cut);
    stream_client c;
    connect(&c);
    bytes written = stream_client::frame(echo_call(1, 1));
    written.resize(cut);
    ASSERT_TRUE(c.write(written));
    pump();
    EXPECT_EQ(svctcp_connections(), 1u);
    c.close();
    pump();
    EXPECT_EQ(svctcp_connections(), 0u);
  }
}

// A new connection past a limit takes the place of the connection that
// gives way first: past its address's SVC_TCP_PER_ADDRESS, of that
// address's own; past a full table, of all. A stalled connection (a call
// begun, timed from its first byte) gives way before any idle one (timed
// from its last whole call, or its start), then the one that has waited
// longer, whoever's it is. Each case opens its connections in order, 10 ms
// apart, then plays its steps; the newcomer then closes exactly one.
TEST_F(StreamTransport, ANewConnectionPastALimitTakesThePlaceOfTheOneThatGivesWayFirst) {
  enum class act { call, begin, more };  // a whole call answered; a call's first byte; another byte
  struct step {
    size_t connection;
    act what;
    uint32_t at;  // ms after the last connection was opened
  };
  struct give_way_case {
    const char* name;
    std::vector<std::string> from;  // each connection's address, in order
    std::vector<step> steps;
    std::string newcomer;
    size_t gives_way;
  };
  // The whole table: four connections from each of 127.0.1.1 ... 127.0.1.16.
  std::vector<std::string> full;
  for (uint16_t i = 0; i < SVC_TCP_CONNECTIONS; ++i) full.push_back("127.0.1." + std::to_string(1 + i / 4));
  // One machine's four, after one of another machine, which waited longest.
  const std::vector<std::string> four = {"127.0.0.8", "127.0.0.9", "127.0.0.9", "127.0.0.9", "127.0.0.9"};
  const give_way_case cases[] = {
      {"a full table, all idle: the one idle longest", full, {{0, act::call, 5}}, "127.0.2.1", 1},
      {"a full table: a stalled one before those idle longer", full, {{63, act::begin, 5}}, "127.0.2.1", 63},
      {"a full table: the stalled longest, timed from its first byte though it sent since",
       full,
       {{10, act::begin, 5}, {20, act::begin, 6}, {10, act::more, 7}},
       "127.0.2.1",
       10},
      {"a full table, the newcomer's address at its limit: its own, though another's is stalled",
       full,
       {{40, act::begin, 5}},
       "127.0.1.1",
       0},
      {"an address's fifth: its own idle longest, not another's", four, {{1, act::call, 5}}, "127.0.0.9", 2},
      {"an address's fifth: its own stalled one before its own idle ones",
       four,
       {{4, act::begin, 5}},
       "127.0.0.9",
       4},
  };
  uint32_t xid = 3000;
  for (const give_way_case& gc : cases) {
    SCOPED_TRACE(gc.name);
    std::vector<stream_client> clients(gc.from.size());
    for (size_t i = 0; i < clients.size(); ++i) {
      ASSERT_TRUE(clients[i].connect(port_, gc.from[i]));
      pump(3);  // taken at this time of the clock
      fake_now += 10;
    }
    ASSERT_EQ(svctcp_connections(), clients.size());
    uint32_t opened = fake_now;
    for (const step& st : gc.steps) {
      fake_now = opened + st.at;
      stream_client& c = clients[st.connection];
      if (st.what == act::call) {
        ASSERT_TRUE(c.write(stream_client::frame(echo_call(++xid, 1))));
        bytes record;
        ASSERT_TRUE(reply(&c, &record));
      } else {
        const uint8_t mark_byte = st.what == act::begin ? 0x80 : 0x00;
        ASSERT_TRUE(c.write(&mark_byte, 1));
        pump();
      }
    }
    fake_now = opened + 100;
    stream_client newcomer;
    connect(&newcomer, gc.newcomer);
    EXPECT_TRUE(closed(&clients[gc.gives_way]));
    EXPECT_EQ(svctcp_connections(), clients.size());
    for (size_t i = 0; i < clients.size(); ++i) {
      if (i != gc.gives_way) {
        EXPECT_FALSE(clients[i].readable()) << "connection " << i << " closed too";
      }
    }
    ASSERT_TRUE(newcomer.write(stream_client::frame(echo_call(++xid, 2))));
    bytes record;
    ASSERT_TRUE(reply(&newcomer, &record));
    expect_echo(record, xid, 2);
    svctcp_close_connections();
    pump();
  }
}

// The sweep closes a connection idle too long, and one whose call has been
// half received too long; a connection within its time stays.
TEST_F(StreamTransport, TheSweepClosesWhatIsPastItsTime) {
  struct timing {
    const char* name;
    bytes sent;
    uint32_t waited;
    bool closed;
  };
  const bytes half_call = units({0x80000000u | 40, 1});
  const bytes empty_fragment = units({0});  // a record begun, nothing of it yet
  const timing cases[] = {
      {"idle, within its time", {}, SVC_TCP_IDLE_MS - 1, false},
      {"idle too long", {}, SVC_TCP_IDLE_MS, true},
      {"half a call, within its time", half_call, SVC_TCP_STALL_MS - 1, false},
      {"half a call too long", half_call, SVC_TCP_STALL_MS, true},
      {"an empty first fragment, within its time", empty_fragment, SVC_TCP_STALL_MS - 1, false},
      {"an empty first fragment too long", empty_fragment, SVC_TCP_STALL_MS, true},
  };
  for (const timing& t : cases) {
    SCOPED_TRACE(t.name);
    stream_client c;
    connect(&c);
    if (!t.sent.empty()) {
      ASSERT_TRUE(c.write(t.sent));
      pump();
    }
    fake_now += t.waited;
    svctcp_sweep();
    EXPECT_EQ(svctcp_connections(), t.closed ? 0u : 1u);
    if (t.closed) {
      EXPECT_TRUE(closed(&c));
    }
    svctcp_close_connections();
    pump();
  }
}

}  // namespace

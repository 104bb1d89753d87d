// The TCP transport over loopback connections, served through the event
// loop as the server serves them: record marks and fragments, calls that
// come together or a byte at a time, records longer than the service takes,
// peers that go in the middle of a call, and the limits on connections.
#include <gtest/gtest.h>

#include <string>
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

bytes echo_call(uint32_t xid, uint32_t value) { return call_header(xid, kEchoProg, 1, 1) + units({value}); }

class StreamTransport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WSADATA data;
    WSAStartup(0x0101, &data);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = loopback(0);
    ASSERT_EQ(bind(listener_, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
    svc_transport* xprt = svctcp_create(listener_, kLimit, kLimit);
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

// Once the table is full a new connection takes the place of the one idle
// the longest; when none is idle, the new one is closed.
TEST_F(StreamTransport, AFullTableGivesWayToTheIdleLongest) {
  std::vector<stream_client> clients(SVC_TCP_CONNECTIONS);
  for (auto& c : clients) {
    connect(&c);
    fake_now += 10;
  }
  ASSERT_EQ(svctcp_connections(), SVC_TCP_CONNECTIONS);
  // The first is idle the longest, unless it has spoken since.
  ASSERT_TRUE(clients[0].write(stream_client::frame(echo_call(1, 1))));
  bytes record;
  ASSERT_TRUE(reply(&clients[0], &record));
  stream_client newcomer;
  connect(&newcomer);
  EXPECT_TRUE(closed(&clients[1]));
  EXPECT_EQ(svctcp_connections(), SVC_TCP_CONNECTIONS);
  ASSERT_TRUE(newcomer.write(stream_client::frame(echo_call(2, 2))));
  ASSERT_TRUE(reply(&newcomer, &record));
  expect_echo(record, 2, 2);

  // Every connection with half a call in hand: nobody gives way.
  clients[1].close();
  for (size_t i = 0; i < clients.size(); ++i) {
    if (i != 1) {
      ASSERT_TRUE(clients[i].write(units({0x80000000u | 40})));
    }
  }
  ASSERT_TRUE(newcomer.write(units({0x80000000u | 40})));
  pump();
  stream_client refused;
  ASSERT_TRUE(refused.connect(port_));
  EXPECT_TRUE(closed(&refused));
  EXPECT_EQ(svctcp_connections(), SVC_TCP_CONNECTIONS);
}

// The sweep closes a connection idle too long, and one whose call has been
// half received too long; a connection within its time stays.
TEST_F(StreamTransport, TheSweepClosesWhatIsPastItsTime) {
  struct timing {
    const char* name;
    bool half_call;
    uint32_t waited;
    bool closed;
  };
  const timing cases[] = {
      {"idle, within its time", false, SVC_TCP_IDLE_MS - 1, false},
      {"idle too long", false, SVC_TCP_IDLE_MS, true},
      {"half a call, within its time", true, SVC_TCP_STALL_MS - 1, false},
      {"half a call too long", true, SVC_TCP_STALL_MS, true},
  };
  for (const timing& t : cases) {
    SCOPED_TRACE(t.name);
    stream_client c;
    connect(&c);
    if (t.half_call) {
      ASSERT_TRUE(c.write(units({0x80000000u | 40, 1})));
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

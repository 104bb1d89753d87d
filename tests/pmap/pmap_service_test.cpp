// The port mapper's procedures through its dispatcher, over a loopback
// transport of its own: answers, silences, traces and argument errors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/memory.hpp"
#include "pmap/pmap_service.hpp"
#include "rpc/pmap_table.hpp"
#include "rpc/wire.hpp"
#include "support/loopback_socket.hpp"
#include "support/trace_capture.hpp"

namespace {

using namespace winsock;
using test_support::bound_socket;
using test_support::loopback;
using wire::bytes;
using wire::call_header;
using wire::units;
using wire::operator+;
using lines = std::vector<std::string>;

// The trace test spells this number in decimal, 536871681, so a change here must be made in that
// string too.
constexpr uint32_t kProg = 0x20000301;



class PmapService : public ::testing::Test {
 protected:
  // The order matters: sockets need WSAStartup first, and the dispatcher can only be registered on
  // a transport that exists. The port is read back from the socket so that the tests can address
  // it.
  static void SetUpTestSuite() {
    WSADATA data;
    WSAStartup(0x0101, &data);
    server_ = bound_socket();
    svc_transport* xprt = svcudp_create(server_, SVC_SHORT_DATAGRAM, SVC_SHORT_DATAGRAM);
    ASSERT_NE(xprt, nullptr);
    ASSERT_TRUE(register_service(xprt, PMAP_PROG, PMAP_VERS, pmap_dispatch, 0));
    sockaddr_in a;
    socket_address(server_, &a);
    port_ = ntohs(a.sin_port);
  }
  void SetUp() override {
    client_ = bound_socket();
    // The baseline is taken after the suite's transport and registration exist, so these lasting
    // blocks do not count as leaks of a test.
    blocks_ = memory_blocks_in_use();
  }
  void TearDown() override {
    // This covers both versions the tests map, each for UDP (17) and TCP (6). It runs before the
    // block count, and a test using another version must clean up itself.
    for (uint32_t v = 1; v <= 2; ++v) {
      pmap_unset(kProg, v, 17);
      pmap_unset(kProg, v, 6);
    }
    trace_pmap = 0;
    memory_fail_none();
    closesocket(client_);
    EXPECT_EQ(memory_blocks_in_use(), blocks_) << "blocks left behind";
  }

  bytes call(uint32_t xid, uint32_t proc, const bytes& args) { return call_from(client_, xid, proc, args); }
  bytes call_from(SOCKET from, uint32_t xid, uint32_t proc, const bytes& args) {
    bytes d = call_header(xid, PMAP_PROG, PMAP_VERS, proc) + args;
    sockaddr_in to = loopback(port_);
    sendto(from, reinterpret_cast<const char*>(d.data()), static_cast<int16_t>(d.size()), 0,
           reinterpret_cast<const sockaddr*>(&to), sizeof to);
    serve_socket(server_);
    char buf[512];
    int16_t n = recvfrom(from, buf, sizeof buf, 0, nullptr, nullptr);
    return n > 0 ? bytes(buf, buf + n) : bytes{};
  }
  // The accepted SUCCESS reply carrying these result units.
  static bytes success(uint32_t xid, std::initializer_list<uint32_t> result) {
    return units({xid, 1, 0, 0, 0, 0}) + units(result);
  }

  static SOCKET server_;
  static uint16_t port_;
  SOCKET client_ = 0;
  uint32_t blocks_ = 0;
};

SOCKET PmapService::server_ = 0;
uint16_t PmapService::port_ = 0;

TEST_F(PmapService, SetUnsetGetport) {
  EXPECT_EQ(call(1, PMAPPROC_SET, units({kProg, 1, 17, 1058})), success(1, {1}));
  // A second SET of the same program, version and protocol is refused even with another port; call
  // 3 still gets 1058.
  EXPECT_EQ(call(2, PMAPPROC_SET, units({kProg, 1, 17, 4000})), success(2, {0}));
  EXPECT_EQ(call(3, PMAPPROC_GETPORT, units({kProg, 1, 17, 0})), success(3, {1058}));
  EXPECT_EQ(call(4, PMAPPROC_GETPORT, units({kProg, 1, 6, 0})), success(4, {0}));
  EXPECT_EQ(call(5, PMAPPROC_UNSET, units({kProg, 1, 6, 0})), success(5, {0}));
  // The failed UNSET for TCP must leave the UDP mapping alone.
  EXPECT_EQ(call(6, PMAPPROC_GETPORT, units({kProg, 1, 17, 0})), success(6, {1058}));
  // UNSET ignores the port: 9 is not the mapped 1058, yet the mapping goes.
  EXPECT_EQ(call(7, PMAPPROC_UNSET, units({kProg, 1, 17, 9})), success(7, {1}));
  EXPECT_EQ(call(8, PMAPPROC_GETPORT, units({kProg, 1, 17, 0})), success(8, {0}));
  EXPECT_EQ(call(9, PMAPPROC_UNSET, units({kProg, 1, 17, 0})), success(9, {0}));
}

// A protocol is the 32-bit number it is: 0x10011 is no UDP, so a SET of it
// cannot stand beside the real UDP mapping and change what GETPORT answers.
// Only UDP and TCP are mapped, on ports a socket can have.
TEST_F(PmapService, SetOfAnyOtherProtocolOrOfAPortPast16BitsIsRefused) {
  ASSERT_EQ(call(1, PMAPPROC_SET, units({kProg, 2, 17, 2049})), success(1, {1}));
  // The values are chosen to show a number cut to 16 bits: 0x10011 would become 17, 0x10006 would
  // become 6, and port 66336 would become 800.
  struct {
    const char* name;
    uint32_t protocol, port;
  } refused[] = {
      {"UDP with bit 16", 0x10011, 4000}, {"TCP with bit 16", 0x10006, 4000},
      {"protocol 0", 0, 4000},            {"ICMP", 1, 4000},
      {"all ones", 0xFFFFFFFF, 4000},     {"port of 17 bits", 6, 65536 + 800},
  };
  uint32_t xid = 2;
  for (const auto& c : refused) {
    EXPECT_EQ(call(xid, PMAPPROC_SET, units({kProg, 2, c.protocol, c.port})), success(xid, {0}))
        << c.name;
    ++xid;
    EXPECT_EQ(call(xid, PMAPPROC_GETPORT, units({kProg, 2, c.protocol, 0})), success(xid, {0}))
        << c.name;
    ++xid;
    // After each refusal the real UDP mapping must still answer with its own port.
    EXPECT_EQ(call(xid, PMAPPROC_GETPORT, units({kProg, 2, 17, 0})), success(xid, {2049}))
        << c.name;
    ++xid;
  }
  EXPECT_EQ(call(xid, PMAPPROC_GETPORT, units({kProg, 2, 6, 0})), success(xid, {0}));
}

// SET and UNSET are taken from this machine's programs alone (127.0.0.1);
// another machine still asks where a service is.
TEST_F(PmapService, OnlyThisMachineSetsAndUnsets) {
  SOCKET other = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in a = loopback(0);
  a.sin_addr.s_addr = htonl(0x7F000002);
  ASSERT_EQ(bind(other, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(call(1, PMAPPROC_SET, units({kProg, 1, 17, 1058})), success(1, {1}));
  EXPECT_EQ(call_from(other, 2, PMAPPROC_SET, units({kProg, 2, 17, 31337})), success(2, {0}));
  EXPECT_EQ(call_from(other, 3, PMAPPROC_UNSET, units({kProg, 1, 17, 0})), success(3, {0}));
  EXPECT_EQ(call_from(other, 4, PMAPPROC_GETPORT, units({kProg, 1, 17, 0})), success(4, {1058}));
  EXPECT_EQ(call_from(other, 5, PMAPPROC_GETPORT, units({kProg, 2, 17, 0})), success(5, {0}));
  closesocket(other);
}

// The table is bounded: past PMAP_TABLE_MAX mappings a SET is refused, and
// one taken away makes room again.
TEST_F(PmapService, TheTableHoldsABoundedNumberOfMappings) {
  pmap_clear();
  uint32_t xid = 1;
  for (uint32_t i = 0; i < PMAP_TABLE_MAX; ++i) {
    ASSERT_EQ(call(xid, PMAPPROC_SET, units({400000 + i, 1, 17, 5000})), success(xid, {1})) << i;
    ++xid;
  }
  EXPECT_EQ(call(xid, PMAPPROC_SET, units({kProg, 1, 17, 1058})), success(xid, {0}));
  ++xid;
  ASSERT_EQ(call(xid, PMAPPROC_UNSET, units({400000, 1, 17, 0})), success(xid, {1}));
  ++xid;
  EXPECT_EQ(call(xid, PMAPPROC_SET, units({kProg, 1, 17, 1058})), success(xid, {1}));
  pmap_clear();
}

TEST_F(PmapService, NullAnswersEmpty) {
  EXPECT_EQ(call(1, PMAPPROC_NULL, {}), success(1, {}));
}

// DUMP lists every mapping, newest first, as rpcinfo -p reads it; CALLIT
// is never answered (it would reflect traffic to other services).
TEST_F(PmapService, DumpListsTheTableAndCallitIsNeverAnswered) {
  EXPECT_EQ(call(1, PMAPPROC_DUMP, {}), success(1, {0}));
  ASSERT_EQ(call(2, PMAPPROC_SET, units({kProg, 1, 17, 1058})), success(2, {1}));
  ASSERT_EQ(call(3, PMAPPROC_SET, units({kProg, 2, 6, 2049})), success(3, {1}));
  EXPECT_EQ(call(4, PMAPPROC_DUMP, {}), success(4, {1, kProg, 2, 6, 2049, 1, kProg, 1, 17, 1058, 0}));
  EXPECT_EQ(call(5, PMAPPROC_CALLIT, units({kProg, 1, 0, 5}) + wire::padded("hello")), bytes{});
}

TEST_F(PmapService, ErrorReplies) {
  // The last unit of each reply is the accept status: 3 for an unknown procedure, 4 for arguments
  // that cannot be decoded. The last case promises 64 bytes and brings 8, so even CALLIT,
  // otherwise silent, answers with an error.
  struct {
    const char* name;
    uint32_t proc;
    bytes args;
    bytes reply;
  } cases[] = {
      {"procedure 6", 6, {}, units({1, 1, 0, 0, 0, 3})},
      {"procedure 2^32-1", 0xFFFFFFFF, {}, units({1, 1, 0, 0, 0, 3})},
      {"mapping cut short", PMAPPROC_SET, units({kProg, 1, 17}), units({1, 1, 0, 0, 0, 4})},
      {"callit arguments past the end", PMAPPROC_CALLIT, units({kProg, 1, 0, 64}) + bytes(8, 1),
       units({1, 1, 0, 0, 0, 4})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(1, c.proc, c.args), c.reply) << c.name;
  }
  // The SET that was cut short must not have mapped anything.
  EXPECT_EQ(pmap_getport(kProg, 1, 17), 0u);
}

TEST_F(PmapService, ArgumentBlockOutOfMemoryIsASystemError) {
  memory_fail_allocations(0, 1);
  // Status 5 is SYSTEM_ERR, which sets a lack of memory apart from the bad arguments of status 4.
  // TearDown lifts the failure again.
  EXPECT_EQ(call(1, PMAPPROC_GETPORT, units({kProg, 1, 17, 0})), units({1, 1, 0, 0, 0, 5}));
}

// Every prefix of a call, and the call with each byte replaced, is served or
// dropped without harm: nothing read or written outside a buffer (the
// sanitizers watch), nothing left allocated, and an answer only ever carries
// the call's own xid.
TEST_F(PmapService, DamagedCallsAreServedOrDroppedCleanly) {
  // A credential with a name and a group list adds fields of variable length for the damage to
  // hit.
  bytes cred = wire::auth_unix_body(1, "client", 0, 0, {1, 2});
  bytes good = call_header(0x0BADF00D, PMAP_PROG, PMAP_VERS, PMAPPROC_CALLIT, 1, cred) +
               units({kProg, 1, 0, 6}) + wire::padded("abcdef");
  std::vector<bytes> damaged;
  // The prefixes run from an empty datagram to the call without its last byte.
  for (size_t n = 0; n < good.size(); ++n) damaged.emplace_back(good.begin(), good.begin() + n);
  // Bytes 0 to 3 hold the xid and stay whole, so any answer can be checked against 0x0BADF00D.
  for (size_t i = 4; i < good.size(); ++i) {
    for (uint8_t v : {uint8_t{0x00}, uint8_t{0x01}, uint8_t{0x7F}, uint8_t{0xFF}}) {
      bytes d = good;
      d[i] = v;
      damaged.push_back(d);
    }
  }
  for (const bytes& d : damaged) {
    sockaddr_in to = loopback(port_);
    sendto(client_, reinterpret_cast<const char*>(d.data()), static_cast<int16_t>(d.size()), 0,
           reinterpret_cast<const sockaddr*>(&to), sizeof to);
    serve_socket(server_);
    char buf[512];
    int16_t n = recvfrom(client_, buf, sizeof buf, 0, nullptr, nullptr);
    if (n > 0) {
      // The length must be checked before four bytes of the buffer are compared.
      ASSERT_GE(n, 4);
      EXPECT_EQ(bytes(buf, buf + 4), units({0x0BADF00D}));
    }
    pmap_unset(kProg, 1, 0);  // a procedure byte turned into SET maps its arguments
    // Checking after every datagram stops the test at the one that leaked, not at the end of the
    // run.
    ASSERT_EQ(memory_blocks_in_use(), blocks_);
  }
}

TEST_F(PmapService, TraceLinesFollowTheSwitch) {
  {
    TraceCapture trace;
    // Five units are enough for every procedure from 0 to 5: a mapping takes four, and CALLIT
    // reads the fourth as an argument length of 0.
    for (uint32_t proc = 0; proc <= 5; ++proc) call(proc, proc, units({kProg, 1, 17, 0, 0}));
    EXPECT_EQ(trace.lines(), lines{});
  }
  trace_pmap = 1;
  TraceCapture trace;
  call(1, PMAPPROC_NULL, {});
  // Nothing maps this program; the line is traced for the question, whatever the answer.
  call(2, PMAPPROC_GETPORT, units({100003, 2, 17, 0}));
  call(3, PMAPPROC_DUMP, {});
  call(4, PMAPPROC_CALLIT, units({kProg, 1, 0, 0}));
  call(5, PMAPPROC_SET, units({kProg, 1, 17, 1234}));
  call(6, PMAPPROC_UNSET, units({kProg, 1, 17, 1234}));
  // Six calls give five lines, as UNSET traces nothing. The comparison is exact, down to the
  // single space before "dump".
  EXPECT_EQ(trace.lines(),
            (lines{"pmap>>>  proc_null", "pmap>>>  get port: prog=100003, version=2, proto=17",
                   "pmap>>> dump: procedure ignored", "pmap>>>  callit: procedure ignored",
                   "pmap>>>  register program:  program, prog=536871681, vers=1, port=1234"}));
}

}  // namespace

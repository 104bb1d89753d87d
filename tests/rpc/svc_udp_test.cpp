// The UDP transport and the request handler over loopback sockets: what is
// dropped, the standard error replies, the order of checks, and the
// dispatcher contract.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/memory.hpp"
#include "rpc/pmap_table.hpp"
#include "rpc/svc.hpp"
#include "echo_service.hpp"
#include "support/loopback_socket.hpp"
#include "wire.hpp"

namespace {

using namespace winsock;
using test_support::bound_socket;
using test_support::kLoopback;
using test_support::loopback;
using wire::bytes;
using wire::call_header;
using wire::units;
using wire::operator+;

constexpr uint32_t kTestProg = 0x20000101;  // a program of the user range

// The bound address comes back in network order; ntohs gives the host order that loopback() and
// the transport's port use.
uint16_t port_of(SOCKET s) {
  sockaddr_in a;
  socket_address(s, &a);
  return ntohs(a.sin_port);
}

void other_dispatch(svc_request*, svc_transport*) {}

class Transport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WSADATA data;
    WSAStartup(0x0101, &data);
    server_ = bound_socket();
    xprt_ = svcudp_create(server_, SVC_SHORT_DATAGRAM, SVC_SHORT_DATAGRAM);
    ASSERT_NE(xprt_, nullptr);
    ASSERT_TRUE(register_service(xprt_, kTestProg, 3, echo_service::dispatch, 0));
    ASSERT_TRUE(register_service(xprt_, kTestProg, 5, echo_service::dispatch, 0));
  }
  void SetUp() override {
    client_ = bound_socket();
    blocks_ = memory_blocks_in_use();
    echo_service::dispatched = 0;
    echo_service::echoed_in_order.clear();
  }
  void TearDown() override {
    memory_fail_none();
    closesocket(client_);
    EXPECT_EQ(memory_blocks_in_use(), blocks_) << "blocks left behind";
  }

  // Sends a datagram to the service, serves it and returns the reply (empty
  // when there was none).
  bytes exchange(const bytes& datagram, SOCKET from = 0) {
    if (from == 0) from = client_;
    put(datagram, from);
    serve_socket(server_);
    return take_reply(from);
  }
  // Sends a datagram to the service without serving it.
  void put(const bytes& datagram, SOCKET from) {
    sockaddr_in to = loopback(port_of(server_));
    sendto(from, reinterpret_cast<const char*>(datagram.data()),
           static_cast<int16_t>(datagram.size()), 0, reinterpret_cast<const sockaddr*>(&to),
           sizeof to);
  }
  bytes take_reply(SOCKET from) {
    char buf[2048];
    int16_t n = recvfrom(from, buf, sizeof buf, 0, nullptr, nullptr);
    return n > 0 ? bytes(buf, buf + n) : bytes{};
  }

  static SOCKET server_;
  static svc_transport* xprt_;
  SOCKET client_ = 0;
  uint32_t blocks_ = 0;
};

SOCKET Transport::server_ = 0;
svc_transport* Transport::xprt_ = nullptr;

TEST_F(Transport, CreationFillsTheRecordAndTheTable) {
  EXPECT_EQ(xprt_->socket, server_);
  EXPECT_EQ(xprt_->port, port_of(server_));
  EXPECT_EQ(xprt_->udp_data->buffer_size, 400);
  EXPECT_EQ(xprt_->verifier.body, xprt_->udp_data->verifier_body);
  EXPECT_EQ(xprt_->ops->status(xprt_), 2);
  bool found = false;
  for (uint16_t i = 0; i < transport_table.count; ++i) found |= transport_table.slots[i] == xprt_;
  EXPECT_TRUE(found);
}

TEST_F(Transport, AnsweredCallsCarryTheirXidToTheSender) {
  bytes call = call_header(0xA1B2C3D4, kTestProg, 3, 1) + units({77});
  EXPECT_EQ(exchange(call), units({0xA1B2C3D4, 1, 0, 0, 0, 0, 77}));
  // No reply cache: the same call again runs again and is answered again.
  EXPECT_EQ(exchange(call), units({0xA1B2C3D4, 1, 0, 0, 0, 0, 77}));
  EXPECT_EQ(echo_service::dispatched, 2u);
  // Another sender gets its own answer.
  SOCKET other = bound_socket();
  EXPECT_EQ(exchange(call_header(9, kTestProg, 5, 1) + units({8}), other),
            units({9, 1, 0, 0, 0, 0, 8}));
  EXPECT_EQ(take_reply(client_), bytes{});
  closesocket(other);
}

TEST_F(Transport, DroppedDatagramsGetNoReply) {
  const struct {
    const char* name;
    bytes datagram;
  } cases[] = {
      {"15 bytes", bytes(15, 0)},
      {"16 bytes, not a whole call", units({1, 0, 2, kTestProg})},
      {"a reply", call_header(1, kTestProg, 3, 1, 0, {}, 0, {}, 1) + units({1})},
      {"rpc version 1", call_header(1, kTestProg, 3, 1, 0, {}, 0, {}, 0, 1) + units({1})},
      {"credential of 401", call_header(1, kTestProg, 3, 1, 1, bytes(401, 0))},
      {"401 bytes", call_header(1, kTestProg, 3, 1) + bytes(401 - 40, 0)},
      {"empty", bytes{}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(exchange(c.datagram), bytes{}) << c.name;
  }
  EXPECT_EQ(echo_service::dispatched, 0u);
  // The socket still serves the next call.
  EXPECT_EQ(exchange(call_header(2, kTestProg, 3, 1) + units({5})), units({2, 1, 0, 0, 0, 0, 5}));
}

// The datagrams waiting when the socket is served make one batch: each is
// served in the order it came, whatever its sender or procedure, a datagram
// that is no call is dropped without holding up the rest, and every sender
// gets its own replies in the order of its calls.
TEST_F(Transport, ABatchAnswersEachCallInOrder) {
  SOCKET other = bound_socket();
  const struct {
    SOCKET from;
    bytes datagram;
  } batch[] = {
      {client_, call_header(31, kTestProg, 3, 1) + units({1})},
      {other, call_header(32, kTestProg, 3, 1) + bytes{1, 2}},  // garbage arguments
      {client_, call_header(33, kTestProg, 3, 1, 0, {}, 0, {}, 1) + units({9})},  // a reply: dropped
      {other, call_header(34, kTestProg, 3, 9)},                  // no such procedure
      {client_, bytes(15, 0)},                                    // too short: dropped
      {client_, call_header(35, kTestProg, 5, 1) + units({2})},
      {other, call_header(36, kTestProg + 1, 3, 1)},              // no such program
      {client_, call_header(37, kTestProg, 3, 3) + units({0})},   // answers nothing
      {other, call_header(38, kTestProg, 3, 1) + units({3})},
  };
  for (const auto& c : batch) put(c.datagram, c.from);
  serve_socket(server_);
  EXPECT_EQ(echo_service::echoed_in_order, (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(take_reply(client_), units({31, 1, 0, 0, 0, 0, 1}));
  EXPECT_EQ(take_reply(client_), units({35, 1, 0, 0, 0, 0, 2}));
  EXPECT_EQ(take_reply(client_), bytes{});
  EXPECT_EQ(take_reply(other), units({32, 1, 0, 0, 0, 4}));
  EXPECT_EQ(take_reply(other), units({34, 1, 0, 0, 0, 3}));
  EXPECT_EQ(take_reply(other), units({36, 1, 0, 0, 0, 1}));
  EXPECT_EQ(take_reply(other), units({38, 1, 0, 0, 0, 0, 3}));
  EXPECT_EQ(take_reply(other), bytes{});
  closesocket(other);
}

// A batch holds SVC_BATCH_CALLS calls at most: the rest wait on the socket
// for the next turn, none lost.
TEST_F(Transport, CallsPastABatchWaitForTheNext) {
  const uint32_t n = SVC_BATCH_CALLS + 3;
  for (uint32_t i = 0; i < n; ++i) put(call_header(100 + i, kTestProg, 3, 1) + units({i}), client_);
  serve_socket(server_);
  EXPECT_EQ(echo_service::echoed_in_order.size(), SVC_BATCH_CALLS);
  serve_socket(server_);
  ASSERT_EQ(echo_service::echoed_in_order.size(), n);
  for (uint32_t i = 0; i < n; ++i) {
    EXPECT_EQ(echo_service::echoed_in_order[i], i);
    EXPECT_EQ(take_reply(client_), units({100 + i, 1, 0, 0, 0, 0, i})) << i;
  }
}

TEST_F(Transport, DecodingStopsAtTheDatagramEnd) {
  // A long call first leaves bytes in the buffer; a shorter call without its
  // argument must not read them.
  exchange(call_header(3, kTestProg, 3, 1) + units({1}) + bytes(200, 0xEE));
  // The argument would start at byte 40, where the earlier call left its 1. Decoding has to stop
  // at the 40 bytes received and give garbage arguments (4), not echo that old value.
  EXPECT_EQ(exchange(call_header(4, kTestProg, 3, 1)), units({4, 1, 0, 0, 0, 4}));
}

TEST_F(Transport, StandardErrorReplies) {
  // Accepted errors read xid, 1, 0, the empty verifier 0, 0, then the status; a version error adds
  // the lowest and highest version. Denied calls read xid, 1, 1, 1 for an authentication error,
  // then 1 for a bad credential or 2 for a rejected one. The two bad AUTH_UNIX calls are 188 and
  // 316 bytes long, within the 400, so they are refused for their contents and not dropped for
  // their size.
  const struct {
    const char* name;
    bytes call;
    bytes reply;
  } cases[] = {
      {"no such program", call_header(5, kTestProg + 1, 3, 1), units({5, 1, 0, 0, 0, 1})},
      {"no such version", call_header(6, kTestProg, 4, 1), units({6, 1, 0, 0, 0, 2, 3, 5})},
      {"no such procedure", call_header(7, kTestProg, 3, 9), units({7, 1, 0, 0, 0, 3})},
      {"garbage arguments", call_header(8, kTestProg, 3, 1) + bytes{1, 2}, units({8, 1, 0, 0, 0, 4})},
      {"result too big", call_header(9, kTestProg, 3, 2) + units({0}), units({9, 1, 0, 0, 0, 5})},
      {"no reply at all", call_header(10, kTestProg, 3, 3) + units({0}), bytes{}},
      {"short credential flavour", call_header(11, kTestProg, 3, 1, 2, bytes(8, 0)),
       units({11, 1, 1, 1, 2})},
      // Authentication comes before the program look-up.
      {"des to a missing program", call_header(12, kTestProg + 1, 1, 0, 3, bytes(8, 0)),
       units({12, 1, 1, 1, 2})},
      {"31 groups", call_header(13, kTestProg, 3, 1, 1, wire::auth_unix_body(0, "h", 0, 0,
           std::vector<uint32_t>(31, 1))), units({13, 1, 1, 1, 1})},
      {"name of 256", call_header(14, kTestProg, 3, 1, 1, wire::auth_unix_body(0,
           std::string(256, 'n'), 0, 0, {})), units({14, 1, 1, 1, 1})},
      {"unix credential accepted",
       call_header(15, kTestProg, 3, 1, 1, wire::auth_unix_body(0, "h", 0, 0, {}), 1, bytes(4, 0)) +
           units({3}), units({15, 1, 0, 0, 0, 0, 3})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(exchange(c.call), c.reply) << c.name;
  }
}

TEST_F(Transport, ArgumentBlockThatCannotBeAllocatedGetsSystemError) {
  // Skips none and fails one, so the failure hits the argument block only if serving a call
  // allocates nothing before the dispatcher does.
  memory_fail_allocations(0, 1);
  EXPECT_EQ(exchange(call_header(16, kTestProg, 3, 1) + units({1})), units({16, 1, 0, 0, 0, 5}));
}

TEST_F(Transport, UnknownSocketIsIgnored) {
  SOCKET stray = bound_socket();
  serve_socket(stray);
  closesocket(stray);
  EXPECT_EQ(echo_service::dispatched, 0u);
}

TEST_F(Transport, RegistrationOfATakenPair) {
  EXPECT_FALSE(register_service(xprt_, kTestProg, 3, other_dispatch, 0));
  EXPECT_TRUE(register_service(xprt_, kTestProg, 3, echo_service::dispatch, 0));
}

TEST_F(Transport, RegistrationEntersTheMappingAndAgainNeedsThePortMapper) {
  const uint32_t prog = kTestProg + 7;
  ASSERT_TRUE(register_service(xprt_, prog, 1, echo_service::dispatch, 17));
  EXPECT_EQ(pmap_getport(prog, 1, 17), xprt_->port);
  // The same pair and dispatcher again: the port mapper refuses the equal
  // mapping, so the registration fails.
  EXPECT_FALSE(register_service(xprt_, prog, 1, echo_service::dispatch, 17));
  ASSERT_TRUE(pmap_unset(prog, 1, 17));
  EXPECT_TRUE(register_service(xprt_, prog, 1, echo_service::dispatch, 17));
  EXPECT_FALSE(register_service(xprt_, prog, 1, other_dispatch, 17));
  pmap_unset(prog, 1, 17);
  // Registry entries live as long as the process; the test's baseline
  // counts the one made here.
  blocks_ = memory_blocks_in_use();
}

TEST_F(Transport, ListTransportTakesShortCallsAndSendsLongReplies) {
  // The mount service's transport: calls of at most 400 bytes, replies as
  // long as its lists.
  SOCKET lists = bound_socket();
  svc_transport* x = svcudp_create(lists, SVC_LIST_REPLY, SVC_SHORT_DATAGRAM);
  ASSERT_NE(x, nullptr);
  ASSERT_TRUE(register_service(x, kTestProg, 7, echo_service::dispatch, 0));
  auto exchange_with_lists = [&](const bytes& datagram) {
    sockaddr_in to = loopback(port_of(lists));
    sendto(client_, reinterpret_cast<const char*>(datagram.data()), static_cast<int32_t>(datagram.size()), 0,
           reinterpret_cast<const sockaddr*>(&to), sizeof to);
    serve_socket(lists);
    return take_reply(client_);
  };
  bytes reply = exchange_with_lists(call_header(20, kTestProg, 7, 2) + units({0}));
  EXPECT_EQ(reply.size(), 24u + sizeof echo_service::big_result);  // the 600-byte result, whole
  EXPECT_EQ(exchange_with_lists(call_header(21, kTestProg, 7, 1) + units({1}) + bytes(401 - 44, 0)), bytes{});
  EXPECT_EQ(exchange_with_lists(call_header(22, kTestProg, 7, 1) + units({6}) + bytes(400 - 44, 0)),
            units({22, 1, 0, 0, 0, 0, 6}));
  x->ops->destroy(x);
  blocks_ = memory_blocks_in_use();  // the registry entry stays
}

bool_t sunk = 0;
uint32_t sunk_program = 0;
uint16_t sunk_port = 0;
bool_t record_mapping(uint32_t program, uint32_t, uint32_t, uint16_t port) {
  sunk_program = program;
  sunk_port = port;
  return sunk;
}

TEST_F(Transport, RegistrationEntersTheMappingWhereTheSinkSays) {
  const uint32_t prog = kTestProg + 8;
  set_mapping_sink(record_mapping);
  for (bool_t answer : {0, 1}) {
    sunk = answer;
    EXPECT_EQ(register_service(xprt_, prog, 1, echo_service::dispatch, 17), answer);
    EXPECT_EQ(sunk_program, prog);
    EXPECT_EQ(sunk_port, xprt_->port);
  }
  EXPECT_EQ(pmap_getport(prog, 1, 17), 0u);  // the own table saw nothing
  set_mapping_sink(nullptr);
  EXPECT_TRUE(register_service(xprt_, prog, 2, echo_service::dispatch, 17));
  EXPECT_EQ(pmap_getport(prog, 2, 17), xprt_->port);
  pmap_unset(prog, 2, 17);
  blocks_ = memory_blocks_in_use();  // registry entries live as long as the process
}

TEST(TransportCreation, FailuresCloseTheSocketAndReleaseEverything) {
  WSADATA data;
  WSAStartup(0x0101, &data);
  uint32_t blocks = memory_blocks_in_use();
  // Transport record, private part and buffer: each allocation failing.
  for (uint32_t skip = 0; skip < 3; ++skip) {
    SOCKET s = bound_socket();
    memory_fail_allocations(skip, 1);
    EXPECT_EQ(svcudp_create(s, SVC_SHORT_DATAGRAM, SVC_SHORT_DATAGRAM), nullptr) << skip;
    memory_fail_none();
    sockaddr_in a;
    // svcudp_create owns the socket even when it fails, so asking for its address afterwards must
    // give an error.
    EXPECT_EQ(socket_address(s, &a), -1) << "socket left open";
    EXPECT_EQ(memory_blocks_in_use(), blocks) << skip;
  }
  SOCKET closed = bound_socket();
  closesocket(closed);
  EXPECT_EQ(svcudp_create(closed, 400, 400), nullptr);
  EXPECT_EQ(memory_blocks_in_use(), blocks);
  WSACleanup();
}

TEST(TransportCreation, BufferSizeIsTheLargerRoundedToAUnit) {
  WSADATA data;
  WSAStartup(0x0101, &data);
  // The larger size is rounded up to a multiple of 4: 401 gives 404. For 65535 that would be
  // 65536, which wraps to 0 in 16 bits, so the expected size goes down to 65532.
  struct {
    uint16_t send, recv, expected;
  } cases[] = {
      {SVC_NFS_DATAGRAM, SVC_NFS_DATAGRAM, 8500},     // NFS
      {SVC_SHORT_DATAGRAM, SVC_SHORT_DATAGRAM, 400},  // the port mapper
      {SVC_LIST_REPLY, SVC_SHORT_DATAGRAM, 65464},    // the mount service
      {10, 401, 404},
      {1023, 2, 1024},
      {65535, 400, 65532},
  };
  for (auto c : cases) {
    svc_transport* x = svcudp_create(bound_socket(), c.send, c.recv);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->udp_data->buffer_size, c.expected);
    // Neither part may pass the buffer.
    EXPECT_LE(x->udp_data->send_size, c.expected);
    EXPECT_LE(x->udp_data->recv_size, c.expected);
    x->ops->destroy(x);
  }
  WSACleanup();
}

}  // namespace

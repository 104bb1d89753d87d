// The socket layer over loopback: handles, WinSock error numbers, the size
// of the next datagram, oversized and empty datagrams, and detaching.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/winsock/winsock.hpp"
#include "support/loopback_socket.hpp"

namespace {

using namespace winsock;
using test_support::kLoopback;
using test_support::loopback;



// Exercises the WinSock calls on real loopback UDP sockets and checks both results and error
// numbers. Most tests use a fixture that starts the layer before the test and cleans it up after,
// with helpers that bind a socket to a free port and send to it. The SocketLayer tests manage
// startup and cleanup themselves, because the started state is shared by the whole process and is
// what they examine. Errors are read with WSAGetLastError straight after the failing call, before
// another call can replace them.
const sockaddr* as_addr(const sockaddr_in& a) { return reinterpret_cast<const sockaddr*>(&a); }

class Sockets : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
  }
  // Cleanup closes the sockets a test leaves open, which is why many tests never close theirs.
  void TearDown() override { WSACleanup(); }

  // A socket bound to an ephemeral loopback port; its port in *port.
  SOCKET bound(uint16_t* port) {
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    EXPECT_NE(s, INVALID_SOCKET);
    sockaddr_in a = loopback(0);
    EXPECT_EQ(bind(s, as_addr(a), sizeof a), 0);
    sockaddr_in name;
    int16_t len = sizeof name;
    EXPECT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&name), &len), 0);
    // The length is both input and output: it goes in as the buffer size and comes back as the 16
    // bytes of an IPv4 address.
    EXPECT_EQ(len, 16);
    *port = ntohs(name.sin_port);
    return s;
  }

  // A failed ASSERT in here ends only this helper, and the calling test runs on. The size is
  // passed as 16 bits, so data must stay within 32767 bytes.
  void send(SOCKET from, uint16_t to_port, const std::string& data) {
    sockaddr_in to = loopback(to_port);
    ASSERT_EQ(sendto(from, data.data(), static_cast<int16_t>(data.size()), 0, as_addr(to), 16),
              static_cast<int16_t>(data.size()));
  }
};

TEST_F(Sockets, NextDatagramSizeThenReceiveWithTheSender) {
  uint16_t server_port, client_port;
  SOCKET server = bound(&server_port);
  SOCKET client = bound(&client_port);
  send(client, server_port, "first datagram");
  send(client, server_port, "second");
  uint32_t n = 0;
  ASSERT_EQ(ioctlsocket(server, FIONREAD, &n), 0);
  // The size of the next datagram alone, 14, and not the 20 bytes of both together.
  EXPECT_EQ(n, 14u);
  char buf[64];
  sockaddr_in from;
  int16_t fromlen = sizeof from;
  // The size query must not lose the datagram or its sender: the receive after it still delivers
  // both.
  ASSERT_EQ(recvfrom(server, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromlen), 14);
  EXPECT_EQ(std::string(buf, 14), "first datagram");
  EXPECT_EQ(from.sin_family, AF_INET);
  EXPECT_EQ(ntohs(from.sin_port), client_port);
  EXPECT_EQ(ntohl(from.sin_addr.s_addr), kLoopback);
  ASSERT_EQ(ioctlsocket(server, FIONREAD, &n), 0);
  EXPECT_EQ(n, 6u);
  EXPECT_EQ(recvfrom(server, buf, sizeof buf, 0, nullptr, nullptr), 6);
  ASSERT_EQ(ioctlsocket(server, FIONREAD, &n), 0);
  EXPECT_EQ(n, 0u);
  // The sockets do not block, so an empty one gives an error at once instead of hanging the test.
  EXPECT_EQ(recvfrom(server, buf, sizeof buf, 0, nullptr, nullptr), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
}

TEST_F(Sockets, OversizedDatagramIsReadWholeAndDropped) {
  uint16_t server_port, client_port;
  SOCKET server = bound(&server_port);
  SOCKET client = bound(&client_port);
  // One byte more than the 400-byte buffer below.
  send(client, server_port, std::string(401, 'x'));
  send(client, server_port, "next");
  char buf[400];
  // A datagram that does not fit is an error, not a shortened read of 400 bytes. Its remainder is
  // dropped too, so the following query finds "next" with 4 bytes.
  EXPECT_EQ(recvfrom(server, buf, sizeof buf, 0, nullptr, nullptr), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
  uint32_t n = 0;
  ASSERT_EQ(ioctlsocket(server, FIONREAD, &n), 0);
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(recvfrom(server, buf, sizeof buf, 0, nullptr, nullptr), 4);
  EXPECT_EQ(std::string(buf, 4), "next");
}

TEST_F(Sockets, EmptyDatagramsDoNotHideTheNextOne) {
  uint16_t server_port, client_port;
  SOCKET server = bound(&server_port);
  SOCKET client = bound(&client_port);
  send(client, server_port, "");
  send(client, server_port, "");
  send(client, server_port, "call");
  uint32_t n = 0;
  // The query has to look past both empty datagrams. Answering 0 for the first would read as
  // nothing waiting, though "call" is there.
  ASSERT_EQ(ioctlsocket(server, FIONREAD, &n), 0);
  EXPECT_EQ(n, 4u);
}

TEST_F(Sockets, SizeQueriesOnTwoSocketsEachReceiveTheirOwnDatagram) {
  uint16_t a_port, b_port, client_port;
  SOCKET a = bound(&a_port);
  SOCKET b = bound(&b_port);
  SOCKET client = bound(&client_port);
  send(client, a_port, "for a");
  send(client, b_port, "for b, longer");
  send(client, a_port, std::string(401, 'x'));
  send(client, a_port, "after");
  uint32_t n = 0;
  ASSERT_EQ(ioctlsocket(a, FIONREAD, &n), 0);
  EXPECT_EQ(n, 5u);
  ASSERT_EQ(ioctlsocket(a, FIONREAD, &n), 0);  // asked again: the same datagram
  EXPECT_EQ(n, 5u);
  // Asked while a's datagram is sized but not yet received. What a query holds must be kept per
  // socket, or b's 13 bytes would replace a's 5.
  ASSERT_EQ(ioctlsocket(b, FIONREAD, &n), 0);
  EXPECT_EQ(n, 13u);
  char buf[400];
  // Receiving in the opposite order to the queries shows that neither socket hands out the other's
  // datagram.
  ASSERT_EQ(recvfrom(b, buf, sizeof buf, 0, nullptr, nullptr), 13);
  EXPECT_EQ(std::string(buf, 13), "for b, longer");
  ASSERT_EQ(recvfrom(a, buf, sizeof buf, 0, nullptr, nullptr), 5);
  EXPECT_EQ(std::string(buf, 5), "for a");
  // Sized first, then too long for the buffer: dropped whole all the same.
  ASSERT_EQ(ioctlsocket(a, FIONREAD, &n), 0);
  EXPECT_EQ(n, 401u);
  EXPECT_EQ(recvfrom(a, buf, sizeof buf, 0, nullptr, nullptr), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
  ASSERT_EQ(recvfrom(a, buf, sizeof buf, 0, nullptr, nullptr), 5);
  EXPECT_EQ(std::string(buf, 5), "after");
}

// A datagram sized but never received belongs to its socket: closing the
// socket, or the whole layer, drops it, and a new socket on the same host
// descriptor starts with nothing waiting.
TEST_F(Sockets, ASizedDatagramGoesWithItsSocket) {
  // The first pass closes the two sockets one by one, the second ends the whole layer with them
  // still open; both must drop "stale".
  for (bool whole_layer : {false, true}) {
    SCOPED_TRACE(whole_layer ? "WSACleanup" : "closesocket");
    uint16_t server_port, client_port;
    SOCKET server = bound(&server_port);
    SOCKET client = bound(&client_port);
    send(client, server_port, "stale");
    uint32_t n = 0;
    ASSERT_EQ(ioctlsocket(server, FIONREAD, &n), 0);
    ASSERT_EQ(n, 5u);
    if (whole_layer) {
      ASSERT_EQ(WSACleanup(), 0);
      WSADATA data;
      // The layer has to be started again before bound() can open a socket, and TearDown again has
      // a startup to match.
      ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    } else {
      ASSERT_EQ(closesocket(server), 0);
      ASSERT_EQ(closesocket(client), 0);
    }
    // This also overwrites server_port, so "fresh" below goes to the new socket.
    SOCKET again = bound(&server_port);
    ASSERT_EQ(ioctlsocket(again, FIONREAD, &n), 0);
    EXPECT_EQ(n, 0u);
    char buf[64];
    EXPECT_EQ(recvfrom(again, buf, sizeof buf, 0, nullptr, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    // The earlier client handle is dead after either branch, so a new one is needed.
    client = bound(&client_port);
    send(client, server_port, "fresh");
    ASSERT_EQ(ioctlsocket(again, FIONREAD, &n), 0);
    EXPECT_EQ(n, 5u);
    ASSERT_EQ(recvfrom(again, buf, sizeof buf, 0, nullptr, nullptr), 5);
    EXPECT_EQ(std::string(buf, 5), "fresh");
    closesocket(again);
    closesocket(client);
  }
}

// A batch takes what waits, in order, with each sender; a datagram sized
// (and so held) before it comes first; one too long for its slot, or empty,
// is taken and reads as 0 bytes; what did not fit the batch waits.
TEST_F(Sockets, BatchReceiveTakesWhatWaitsInOrder) {
  uint16_t server_port, a_port, b_port;
  SOCKET server = bound(&server_port);
  SOCKET a = bound(&a_port);
  SOCKET b = bound(&b_port);
  send(a, server_port, "held first");
  uint32_t n = 0;
  ASSERT_EQ(ioctlsocket(server, FIONREAD, &n), 0);
  ASSERT_EQ(n, 10u);
  send(b, server_port, "from b");
  send(a, server_port, std::string(40, 'x'));
  send(b, server_port, "");
  send(a, server_port, "fourth");
  send(b, server_port, "left for the next batch");
  char buffers[5][32];
  datagram_slot slots[5];
  for (int i = 0; i < 5; ++i) slots[i] = {buffers[i], sizeof buffers[i], {}, -1};
  ASSERT_EQ(recvfrom_batch(server, slots, 5), 5);
  const struct {
    const char* data;
    uint16_t from;
  } expected[] = {{"held first", a_port}, {"from b", b_port}, {"", a_port}, {"", b_port}, {"fourth", a_port}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(std::string(buffers[i], static_cast<size_t>(slots[i].received)), expected[i].data) << i;
    EXPECT_EQ(ntohs(slots[i].peer.sin_port), expected[i].from) << i;
    EXPECT_EQ(ntohl(slots[i].peer.sin_addr.s_addr), kLoopback) << i;
  }
  ASSERT_EQ(recvfrom_batch(server, slots, 5), 1);
  EXPECT_EQ(std::string(buffers[0], static_cast<size_t>(slots[0].received)), "left for the next batch");
  EXPECT_EQ(recvfrom_batch(server, slots, 5), 0);
}

TEST_F(Sockets, BatchSendReachesEachPeer) {
  uint16_t server_port, a_port, b_port;
  SOCKET server = bound(&server_port);
  SOCKET a = bound(&a_port);
  SOCKET b = bound(&b_port);
  char one[] = "to a", two[] = "to b", three[] = "to a again";
  datagram_slot slots[] = {{one, 4, loopback(a_port), 0}, {two, 4, loopback(b_port), 0},
                           {three, 10, loopback(a_port), 0}};
  EXPECT_EQ(sendto_batch(server, slots, 3), 3);
  char buf[32];
  ASSERT_EQ(recvfrom(a, buf, sizeof buf, 0, nullptr, nullptr), 4);
  EXPECT_EQ(std::string(buf, 4), "to a");
  ASSERT_EQ(recvfrom(a, buf, sizeof buf, 0, nullptr, nullptr), 10);
  EXPECT_EQ(std::string(buf, 10), "to a again");
  ASSERT_EQ(recvfrom(b, buf, sizeof buf, 0, nullptr, nullptr), 4);
  EXPECT_EQ(std::string(buf, 4), "to b");
  // Refused arguments: a stream socket, too many slots, an address of another family.
  SOCKET stream = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  EXPECT_EQ(sendto_batch(stream, slots, 1), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEOPNOTSUPP);
  EXPECT_EQ(recvfrom_batch(server, slots, 65), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  slots[0].peer.sin_family = 99;
  EXPECT_EQ(sendto_batch(server, slots, 1), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
}

TEST_F(Sockets, SelectWaitsForADatagramAndKeepsTheReadySockets) {
  // (The host's headers declare an fd_set and a timeval of their own.)
  uint16_t a_port, b_port, client_port;
  SOCKET a = bound(&a_port);
  SOCKET b = bound(&b_port);
  SOCKET client = bound(&client_port);
  // select rewrites the set it is given, leaving only the ready sockets, so a full set is rebuilt
  // before another wait on both.
  auto both = [&] {
    winsock::fd_set set;
    set.fd_count = 2;
    set.fd_array[0] = a;
    set.fd_array[1] = b;
    return set;
  };
  // The second field is in microseconds, so this is 50 ms.
  winsock::timeval short_wait{0, 50000};
  winsock::fd_set set = both();
  EXPECT_EQ(select(0, &set, nullptr, nullptr, &short_wait), 0);  // nothing: the time runs out
  // A timeout leaves the set empty rather than untouched.
  EXPECT_EQ(set.fd_count, 0);
  send(client, b_port, "for b");
  set = both();
  // Five seconds is only an upper bound; the datagram sent above is already on its way, so the
  // call can return early.
  winsock::timeval long_wait{5, 0};
  ASSERT_EQ(select(0, &set, nullptr, nullptr, &long_wait), 1);
  ASSERT_EQ(set.fd_count, 1);
  EXPECT_EQ(set.fd_array[0], b);
  // A datagram the size query holds is no longer in the host's queue, but
  // it still waits.
  uint32_t n = 0;
  ASSERT_EQ(ioctlsocket(b, FIONREAD, &n), 0);
  ASSERT_EQ(n, 5u);
  set = both();
  EXPECT_EQ(select(0, &set, nullptr, nullptr, &short_wait), 1);
  EXPECT_EQ(set.fd_array[0], b);
  char buf[16];
  EXPECT_EQ(recvfrom(b, buf, sizeof buf, 0, nullptr, nullptr), 5);

  winsock::fd_set empty{};
  winsock::fd_set write_set = both();
  set = both();
  // With no socket to wait for, the call is refused instead of serving as a plain sleep.
  EXPECT_EQ(select(0, &empty, nullptr, nullptr, &short_wait), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  // A write set is refused even though the read set beside it is valid.
  EXPECT_EQ(select(0, &set, &write_set, nullptr, &short_wait), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  closesocket(b);
  set = both();
  // One closed handle fails the whole call, although a is still open.
  EXPECT_EQ(select(0, &set, nullptr, nullptr, &short_wait), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

TEST_F(Sockets, AddressInUseIs10048) {
  uint16_t port;
  SOCKET first = bound(&port);
  (void)first;
  SOCKET second = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a = loopback(port);
  EXPECT_EQ(bind(second, as_addr(a), sizeof a), SOCKET_ERROR);
  // The literal number is checked, so a host error code passed on untranslated would fail here.
  EXPECT_EQ(WSAGetLastError(), 10048);
}

TEST_F(Sockets, ReuseAddressTakesA16BitValue) {
  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  int16_t on = 1;
  // The option value is a 16-bit integer, so a length of 2 is accepted and a length of 1 below is
  // too short to hold it.
  EXPECT_EQ(setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), 2), 0);
  EXPECT_EQ(setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), 1),
            SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  // An option the layer does not support gives its own error, distinct from the one for a bad
  // length.
  EXPECT_EQ(setsockopt(s, SOL_SOCKET, 0x0080, reinterpret_cast<const char*>(&on), 2),
            SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOPROTOOPT);
}

TEST_F(Sockets, RefusedArgumentsGiveWinSockErrors) {
  struct Case {
    const char* name;
    int16_t af, type, protocol;
    int16_t error;
  };
  // The last two rows pair a supported family with a type and protocol that do not belong
  // together, so the error names the protocol.
  const Case cases[] = {
      {"family", 23, SOCK_DGRAM, 0, WSAEAFNOSUPPORT},
      {"raw", AF_INET, 3, 0, WSAESOCKTNOSUPPORT},
      {"tcp datagrams", AF_INET, SOCK_DGRAM, IPPROTO_TCP, WSAEPROTONOSUPPORT},
      {"udp stream", AF_INET, SOCK_STREAM, IPPROTO_UDP, WSAEPROTONOSUPPORT},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(socket(c.af, c.type, c.protocol), INVALID_SOCKET) << c.name;
    EXPECT_EQ(WSAGetLastError(), c.error) << c.name;
  }
  uint16_t port;
  SOCKET s = bound(&port);
  sockaddr_in a = loopback(port);
  // One byte short of the 16 an IPv4 address takes; the call must fail rather than read a partial
  // address.
  EXPECT_EQ(sendto(s, "x", 1, 0, as_addr(a), 15), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  sockaddr_in name;
  // Too small for the 16-byte name, so getsockname must refuse it instead of cutting the address
  // short.
  int16_t short_len = 8;
  EXPECT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&name), &short_len), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  uint32_t n;
  EXPECT_EQ(ioctlsocket(s, 0x1234, &n), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
}

TEST_F(Sockets, ClosedAndUnknownHandlesAreNotSockets) {
  uint16_t port;
  SOCKET s = bound(&port);
  ASSERT_EQ(closesocket(s), 0);
  uint32_t n;
  // Covers a handle that was valid until just now, zero, a number not handed out here, and the
  // failure value of socket().
  for (SOCKET h : {s, SOCKET{0}, SOCKET{999}, INVALID_SOCKET}) {
    EXPECT_EQ(ioctlsocket(h, FIONREAD, &n), SOCKET_ERROR) << h;
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK) << h;
  }
  EXPECT_EQ(closesocket(s), SOCKET_ERROR);
}

TEST(SocketLayer, CallsOutsideStartupAndCleanupFail) {
  // No fixture here: the layer must not be running, so this relies on earlier tests in the process
  // having cleaned up after themselves.
  EXPECT_EQ(socket(AF_INET, SOCK_DGRAM, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  // WSAStartup returns its error directly. The requested version 1.0 is refused, and the null data
  // pointer shows that a refusal does not need the structure.
  EXPECT_EQ(WSAStartup(0x0001, nullptr), WSAVERNOTSUPPORTED);
}

TEST(SocketLayer, StartupDescribesTheLayer) {
  WSADATA data;
  ASSERT_EQ(WSAStartup(0x0101, &data), 0);
  // Above 32767, so the field must hold an unsigned 16-bit value.
  EXPECT_EQ(data.iMaxUdpDg, 65467);
  EXPECT_EQ(data.wVersion, 0x0101);
  EXPECT_GT(std::strlen(data.szDescription), 0u);
  EXPECT_GT(std::strlen(data.szSystemStatus), 0u);
  EXPECT_EQ(WSACleanup(), 0);
}

TEST(SocketLayer, CleanupClosesEverySocketAndFreesThePort) {
  WSADATA data;
  ASSERT_EQ(WSAStartup(0x0101, &data), 0);
  SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a = loopback(0);
  ASSERT_EQ(bind(s, as_addr(a), sizeof a), 0);
  sockaddr_in name;
  int16_t len = sizeof name;
  ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&name), &len), 0);
  // The socket is left open on purpose, so cleanup itself must close it. Otherwise its port would
  // stay taken and the bind to the same address below would fail.
  ASSERT_EQ(WSACleanup(), 0);
  ASSERT_EQ(WSAStartup(0x0101, &data), 0);
  uint32_t n;
  // A handle from before the cleanup must not come back to life with the new startup.
  EXPECT_EQ(ioctlsocket(s, FIONREAD, &n), SOCKET_ERROR);
  SOCKET again = socket(AF_INET, SOCK_DGRAM, 0);
  EXPECT_EQ(bind(again, reinterpret_cast<const sockaddr*>(&name), sizeof name), 0);
  ASSERT_EQ(WSACleanup(), 0);
}

TEST(SocketLayer, ByteOrderAndAddressTexts) {
  EXPECT_EQ(htons(0x1234), __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 0x3412 : 0x1234);
  EXPECT_EQ(ntohl(htonl(0x01020304)), 0x01020304u);
  struct Case {
    const char* text;
    uint32_t host_order;
  };
  const Case cases[] = {
      {"127.0.0.1", 0x7F000001}, {"10.1", 0x0A000001},       {"0x7f.1", 0x7F000001},
      {"192.168.010.1", 0xC0A80801}, {"1.2.3.256", 0xFFFFFFFF}, {"host", 0xFFFFFFFF},
  };
  for (const auto& c : cases) {
    uint32_t a = inet_addr(c.text);
    // INADDR_NONE is tested before the byte order is changed, which keeps a refusal apart from a
    // converted address.
    EXPECT_EQ(a == INADDR_NONE ? 0xFFFFFFFFu : ntohl(a), c.host_order) << c.text;
  }
  in_addr in{htonl(0xC0A80102)};
  EXPECT_STREQ(inet_ntoa(in), "192.168.1.2");
}

}  // namespace

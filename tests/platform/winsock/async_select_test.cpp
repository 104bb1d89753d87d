// WSAAsyncSelect through the event loop: one message per waiting datagram,
// announced again only after a receive, and never left silent by a stray
// announcement.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/windows/event_loop.hpp"
#include "platform/winsock/winsock.hpp"

namespace {

using namespace winsock;

// Sends loopback datagrams from a client socket to a server socket and watches the event loop for
// the messages WSAAsyncSelect asks for. The fixture resets the loop, starts the socket layer and
// registers the server for FD_READ, so a test begins with announcements on. After one message the
// server stays quiet until a receive or a size query rearms it, which is why the tests alternate
// between pumping and reading.
constexpr uint16_t kMessage = 0x5014;
HWND const kWindow = reinterpret_cast<HWND>(0x1000);

class AsyncSelect : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEventLoop();
    WSADATA data;
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    server_ = open(&server_port_);
    client_ = open(&client_port_);
    ASSERT_EQ(WSAAsyncSelect(server_, kWindow, kMessage, FD_READ), 0);
  }
  void TearDown() override {
    WSACleanup();
    ResetEventLoop();
  }

  SOCKET open(uint16_t* port) {
    SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(0x7F000001);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int16_t len = sizeof a;
    // The zeroed address leaves the port at 0, so bind picks a free one; it has to be read back
    // before anyone can send to it.
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return s;
  }
  void send(const std::string& data) {
    sockaddr_in to;
    std::memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_port = htons(server_port_);
    to.sin_addr.s_addr = htonl(0x7F000001);
    sendto(client_, data.data(), static_cast<int16_t>(data.size()), 0,
           reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  // True when the loop hands out the server's read message within the time.
  bool announced(int timeout_ms = 200) {
    MSG msg;
    // False means only that the time ran out. A message with wrong fields fails the test but still
    // counts as an announcement.
    if (!PumpMessage(&msg, timeout_ms)) return false;
    EXPECT_EQ(msg.hwnd, kWindow);
    EXPECT_EQ(msg.message, kMessage);
    EXPECT_EQ(msg.wParam, server_);
    EXPECT_EQ(msg.lParam, FD_READ);
    return true;
  }
  int16_t receive() {
    char buf[64];
    return recvfrom(server_, buf, sizeof buf, 0, nullptr, nullptr);
  }

  SOCKET server_ = 0, client_ = 0;
  uint16_t server_port_ = 0, client_port_ = 0;
};

TEST_F(AsyncSelect, OneMessagePerWaitingDatagram) {
  send("one");
  send("two");
  EXPECT_TRUE(announced());
  // "two" is still waiting here, so the silence comes from the missing rearm and not from an empty
  // socket.
  EXPECT_FALSE(announced(50)) << "announced again before a receive";
  EXPECT_EQ(receive(), 3);
  EXPECT_TRUE(announced());
  EXPECT_EQ(receive(), 3);
  EXPECT_FALSE(announced(50));
  send("three");
  EXPECT_TRUE(announced());
}

TEST_F(AsyncSelect, AnEmptyDatagramDoesNotSilenceTheSocket) {
  send("");
  ASSERT_TRUE(announced());
  uint32_t n = 99;
  // No recvfrom follows in this test, so this query alone must discard the empty datagram and
  // rearm the socket. If it left the datagram, the next wait would see a message; if it did not
  // rearm, "call" would go unannounced.
  ASSERT_EQ(ioctlsocket(server_, FIONREAD, &n), 0);
  EXPECT_EQ(n, 0u);
  EXPECT_FALSE(announced(50));
  send("call");
  EXPECT_TRUE(announced());
}

TEST_F(AsyncSelect, ZeroEventsAndClosingEndTheAnnouncements) {
  // An event mask of 0 cancels the request but leaves the socket open, so "x" is queued on it
  // unannounced.
  ASSERT_EQ(WSAAsyncSelect(server_, kWindow, kMessage, 0), 0);
  send("x");
  EXPECT_FALSE(announced(50));
  ASSERT_EQ(WSAAsyncSelect(server_, kWindow, kMessage, FD_READ), 0);
  // Registering again announces what arrived in the meantime, with no new datagram needed.
  EXPECT_TRUE(announced());
  ASSERT_EQ(closesocket(server_), 0);
  send("y");
  EXPECT_FALSE(announced(50));
  // An event other than FD_READ is refused, even on a valid socket.
  EXPECT_EQ(WSAAsyncSelect(client_, kWindow, kMessage, 0x02), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
}

}  // namespace

// Stream sockets over real loopback connections: accept with the peer's
// address and the listener's selection, WinSock's announcements of data,
// room, an orderly close and a reset, sends that never raise a signal,
// closing a socket with announcements queued, and a full socket table.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/windows/event_loop.hpp"
#include "platform/winsock/winsock.hpp"
#include "support/loopback_socket.hpp"
#include "support/tcp_peer.hpp"

namespace {

using namespace winsock;
using namespace test_support;

constexpr uint16_t kMessage = 0x5020;
HWND const kWindow = reinterpret_cast<HWND>(0x2000);
constexpr uint32_t kAllEvents = FD_ACCEPT | FD_READ | FD_WRITE | FD_CLOSE;

struct Event {
  SOCKET socket;
  uint16_t event;  // 0: nothing was announced
  uint16_t error;
  bool operator==(const Event&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Event& e) {
  return os << "{socket " << e.socket << ", event " << e.event << ", error " << e.error << "}";
}

const Event kNothing{0, 0, 0};

class Streams : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEventLoop();
    SetMessageQueue(50);
    WSADATA data;
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(listener_, INVALID_SOCKET);
    sockaddr_in a = loopback(0);
    ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener_, 8), 0);
    int16_t len = sizeof a;
    ASSERT_EQ(getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len), 0);
    port_ = ntohs(a.sin_port);
    ASSERT_EQ(WSAAsyncSelect(listener_, kWindow, kMessage, kAllEvents), 0);
  }
  void TearDown() override {
    for (int fd : peers_) tcp_close(fd);
    WSACleanup();
    ResetEventLoop();
  }

  // The next announcement within timeout_ms, or kNothing.
  Event next(int timeout_ms = 2000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      if (left < 0) return kNothing;
      MSG m;
      if (PumpMessage(&m, static_cast<int>(left))) {
        EXPECT_EQ(m.hwnd, kWindow);
        EXPECT_EQ(m.message, kMessage);
        return Event{m.wParam, WSAGETSELECTEVENT(m.lParam), WSAGETSELECTERROR(m.lParam)};
      }
    }
  }
  // Every announcement until none comes for a while, sorted.
  std::vector<Event> all_next() {
    std::vector<Event> got;
    for (Event e = next(100); e != kNothing; e = next(100)) got.push_back(e);
    std::sort(got.begin(), got.end(), [](const Event& a, const Event& b) {
      return a.socket != b.socket ? a.socket < b.socket : a.event < b.event;
    });
    return got;
  }

  int peer(int receive_buffer = 0) {
    int fd = tcp_connect(port_, receive_buffer);
    EXPECT_GE(fd, 0);
    peers_.push_back(fd);
    return fd;
  }
  // Ends the peer's side: orderly, or with a reset.
  void end_peer(int fd, bool reset) {
    peers_.erase(std::find(peers_.begin(), peers_.end(), fd));
    reset ? tcp_reset(fd) : tcp_close(fd);
  }

  // Accepts the connection of peer fd, checking the peer's address.
  SOCKET accept_peer(int fd) {
    sockaddr_in from;
    std::memset(&from, 0, sizeof from);
    int16_t len = sizeof from;
    SOCKET s = accept(listener_, reinterpret_cast<sockaddr*>(&from), &len);
    EXPECT_NE(s, INVALID_SOCKET) << WSAGetLastError();
    EXPECT_EQ(len, 16);
    EXPECT_EQ(from.sin_family, AF_INET);
    EXPECT_EQ(ntohl(from.sin_addr.s_addr), kLoopback);
    EXPECT_EQ(ntohs(from.sin_port), tcp_local_port(fd));
    sockaddr_in name;
    len = sizeof name;
    EXPECT_EQ(getpeername(s, reinterpret_cast<sockaddr*>(&name), &len), 0);
    EXPECT_EQ(ntohs(name.sin_port), tcp_local_port(fd));
    return s;
  }

  // A new peer, announced and accepted, its FD_WRITE taken.
  SOCKET connection(int* fd, int receive_buffer = 0) {
    *fd = peer(receive_buffer);
    EXPECT_EQ(next(), (Event{listener_, FD_ACCEPT, 0}));
    SOCKET s = accept_peer(*fd);
    EXPECT_EQ(next(), (Event{s, FD_WRITE, 0}));
    return s;
  }

  // Waits (outside the event loop) until s has something to read.
  void wait_readable(SOCKET s) {
    winsock::fd_set set{1, {s}};
    winsock::timeval wait{2, 0};
    ASSERT_EQ(select(0, &set, nullptr, nullptr, &wait), 1);
  }

  SOCKET listener_ = 0;
  uint16_t port_ = 0;
  std::vector<int> peers_;
};

// What happens at the peer and at the server, and what must be announced
// in between; each case is run as a script on a fresh connection.
enum class Do { PeerSends, PeerCloses, PeerResets, Receive, Announced, Silent };
struct Step {
  Do what;
  std::string text;     // sent by the peer, or what Receive must give
  int32_t size = 0;     // Receive: the buffer's size
  uint16_t event = 0;   // Announced: the event ...
  int16_t error = 0;    // ... and its error; Receive: the call's error
};
Step peer_sends(const char* text) { return {Do::PeerSends, text}; }
Step peer_closes() { return {Do::PeerCloses, ""}; }
Step peer_resets() { return {Do::PeerResets, ""}; }
Step receive(int32_t size, const char* want) { return {Do::Receive, want, size}; }
Step receive_fails(int16_t error) { return {Do::Receive, "", 16, 0, error}; }
Step announced(uint16_t event, int16_t error = 0) { return {Do::Announced, "", 0, event, error}; }
Step silent() { return {Do::Silent, ""}; }

struct Script {
  const char* name;
  std::vector<Step> steps;
};

const Script kScripts[] = {
    {"data is announced once, and again after each receive that leaves some",
     {peer_sends("hello"), announced(FD_READ), silent(), receive(2, "he"), announced(FD_READ),
      receive(16, "llo"), silent(), peer_sends("more"), announced(FD_READ), receive(16, "more"),
      silent()}},
    {"an orderly close is announced once, after the data is read",
     {peer_sends("bye"), peer_closes(), announced(FD_READ), silent(), receive(16, "bye"),
      announced(FD_CLOSE), receive(16, ""), silent(), receive(16, ""), silent()}},
    {"a close with nothing unread is announced at once",
     {peer_closes(), announced(FD_CLOSE), receive(16, ""), silent()}},
    {"a reset is announced as a close with WSAECONNRESET, which recv reports too",
     {peer_resets(), announced(FD_CLOSE, WSAECONNRESET), receive_fails(WSAECONNRESET), silent()}},
    {"a receive with nothing waiting would block and re-arms",
     {receive_fails(WSAEWOULDBLOCK), silent(), peer_sends("x"), announced(FD_READ),
      receive(16, "x"), silent()}},
};

TEST_F(Streams, ReadSideAnnouncements) {
  for (const Script& script : kScripts) {
    SCOPED_TRACE(script.name);
    int fd;
    SOCKET s = connection(&fd);
    int index = 0;
    for (const Step& step : script.steps) {
      SCOPED_TRACE("step " + std::to_string(index++));
      switch (step.what) {
        case Do::PeerSends:
          ASSERT_TRUE(tcp_send(fd, step.text));
          break;
        case Do::PeerCloses:
        case Do::PeerResets:
          end_peer(fd, step.what == Do::PeerResets);
          break;
        case Do::Receive: {
          std::string buf(static_cast<size_t>(step.size), '\0');
          int32_t n = recv(s, buf.data(), step.size, 0);
          if (step.error != 0) {
            EXPECT_EQ(n, SOCKET_ERROR);
            EXPECT_EQ(WSAGetLastError(), step.error);
          } else {
            ASSERT_GE(n, 0) << WSAGetLastError();
            EXPECT_EQ(buf.substr(0, static_cast<size_t>(n)), step.text);
          }
          break;
        }
        case Do::Announced:
          EXPECT_EQ(next(), (Event{s, step.event, static_cast<uint16_t>(step.error)}));
          break;
        case Do::Silent:
          EXPECT_EQ(next(100), kNothing);
          break;
      }
    }
    ASSERT_EQ(closesocket(s), 0);
  }
}

// An accepted socket has the listener's selection: the same window and
// message, and exactly the listener's events.
TEST_F(Streams, AcceptedSocketTakesTheListenersSelection) {
  struct Case {
    uint32_t listener_events;
    bool write_at_once;
    bool read_announced;
  } cases[] = {
      {kAllEvents, true, true},
      {FD_ACCEPT | FD_READ, false, true},
      {FD_ACCEPT, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.listener_events);
    ASSERT_EQ(WSAAsyncSelect(listener_, kWindow, kMessage, c.listener_events), 0);
    int fd = peer();
    ASSERT_EQ(next(), (Event{listener_, FD_ACCEPT, 0}));
    SOCKET s = accept_peer(fd);
    EXPECT_EQ(next(100), c.write_at_once ? (Event{s, FD_WRITE, 0}) : kNothing);
    ASSERT_TRUE(tcp_send(fd, "call"));
    EXPECT_EQ(next(c.read_announced ? 2000 : 100), c.read_announced ? (Event{s, FD_READ, 0}) : kNothing);
    closesocket(s);
  }
}

TEST_F(Streams, OneAcceptAnnouncementUntilAcceptTakesTheOldestConnection) {
  int first = peer();
  int second = peer();
  EXPECT_EQ(next(), (Event{listener_, FD_ACCEPT, 0}));
  EXPECT_EQ(next(100), kNothing) << "announced again before an accept";
  SOCKET a = accept_peer(first);
  // The second connection still waits, and the new socket has room.
  EXPECT_EQ(all_next(), (std::vector<Event>{{listener_, FD_ACCEPT, 0}, {a, FD_WRITE, 0}}));
  SOCKET b = accept_peer(second);
  EXPECT_EQ(all_next(), (std::vector<Event>{{b, FD_WRITE, 0}}));
  EXPECT_EQ(accept(listener_, nullptr, nullptr), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  EXPECT_EQ(next(100), kNothing);
}

// A send that does not take everything lets FD_WRITE come once, when the
// peer has made room by reading.
TEST_F(Streams, RoomAfterAFullSendIsAnnouncedOnce) {
  int fd;
  SOCKET s = connection(&fd, 4096);
  std::string chunk(1 << 16, 'w');
  size_t sent = 0;
  for (int i = 0; i < 4096; ++i) {
    int32_t n = send(s, chunk.data(), static_cast<int32_t>(chunk.size()), 0);
    if (n == SOCKET_ERROR) {
      ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
      break;
    }
    sent += static_cast<size_t>(n);
    if (n < static_cast<int32_t>(chunk.size())) break;
  }
  ASSERT_GT(sent, 0u);
  EXPECT_EQ(next(100), kNothing) << "room announced while the peer reads nothing";
  EXPECT_EQ(tcp_drain(fd, 200), sent);
  EXPECT_EQ(next(), (Event{s, FD_WRITE, 0}));
  EXPECT_EQ(send(s, "more", 4, 0), 4);
  EXPECT_EQ(next(100), kNothing) << "a send that took everything announces nothing";
}

// A send buffer set small bounds what the host holds for a peer that reads
// nothing; without it the host grows the buffer by megabytes.
TEST_F(Streams, ASmallSendBufferBoundsWhatAPeerLeavesUnread) {
  int fd;
  SOCKET s = connection(&fd, 4096);
  int32_t size = 16384;
  ASSERT_EQ(setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&size), sizeof size), 0);
  int32_t bad = 0;
  EXPECT_EQ(setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bad), sizeof bad),
            SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  std::string chunk(1 << 16, 'w');
  size_t sent = 0;
  for (int i = 0; i < 4096; ++i) {
    int32_t n = send(s, chunk.data(), static_cast<int32_t>(chunk.size()), 0);
    if (n == SOCKET_ERROR) break;
    sent += static_cast<size_t>(n);
  }
  EXPECT_GT(sent, 0u);
  EXPECT_LE(sent, 4u * 16384 + 65536) << "the host kept far more than the buffer asked for";
}

// A send to a peer that is gone fails with an error; it never raises SIGPIPE
// (which would end this test program).
TEST_F(Streams, SendToAGonePeerFailsWithoutASignal) {
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "closed");
    int fd;
    SOCKET s = connection(&fd);
    end_peer(fd, reset);
    EXPECT_EQ(next().event, FD_CLOSE);
    int32_t n = 0;
    for (int i = 0; i < 100 && n != SOCKET_ERROR; ++i) n = send(s, "reply", 5, 0);
    ASSERT_EQ(n, SOCKET_ERROR);
    int16_t error = WSAGetLastError();
    EXPECT_TRUE(error == WSAECONNRESET || error == WSAESHUTDOWN) << error;
    closesocket(s);
  }
}

// Announcements of a closed socket are taken back, so none reaches the next
// socket that gets its handle.
TEST_F(Streams, ClosingASocketDropsItsQueuedAnnouncements) {
  int fd;
  SOCKET s = connection(&fd);
  ASSERT_TRUE(tcp_send(fd, "data"));
  wait_readable(s);
  ASSERT_TRUE(PostMessage(kWindow, 1, 0, 0));
  ASSERT_TRUE(PostMessage(kWindow, 2, 0, 0));
  MSG m;
  ASSERT_TRUE(PumpMessage(&m, 0));  // queues the FD_READ, takes the first
  ASSERT_EQ(m.message, 1);
  ASSERT_EQ(MessageCount(), 2);
  ASSERT_EQ(closesocket(s), 0);
  EXPECT_EQ(MessageCount(), 1);
  ASSERT_TRUE(PumpMessage(&m, 0));
  EXPECT_EQ(m.message, 2);

  int other = peer();
  ASSERT_EQ(next(), (Event{listener_, FD_ACCEPT, 0}));
  SOCKET again = accept_peer(other);
  ASSERT_EQ(again, s) << "the handle is taken again";
  EXPECT_EQ(all_next(), (std::vector<Event>{{again, FD_WRITE, 0}}));
}

// A full queue delays an announcement; it is made on a later pass, with its
// error, which the host reports only once.
TEST_F(Streams, FullQueueDelaysACloseWithoutLosingItsError) {
  int fd;
  SOCKET s = connection(&fd);
  SetMessageQueue(2);
  end_peer(fd, true);
  wait_readable(s);
  ASSERT_TRUE(PostMessage(kWindow, 1, 0, 0));
  ASSERT_TRUE(PostMessage(kWindow, 2, 0, 0));
  MSG m;
  ASSERT_TRUE(PumpMessage(&m, 0));
  EXPECT_EQ(m.message, 1);
  ASSERT_TRUE(PumpMessage(&m, 0));
  EXPECT_EQ(m.message, 2);
  EXPECT_EQ(next(), (Event{s, FD_CLOSE, WSAECONNRESET}));
  char buf[8];
  EXPECT_EQ(recv(s, buf, sizeof buf, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
}

// With every handle taken, a waiting connection is taken off the queue and
// closed (WSAEMFILE), so that it is not offered again and again.
TEST_F(Streams, FullTableClosesTheConnectionWithWSAEMFILE) {
  std::vector<SOCKET> spare;
  for (;;) {
    SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s == INVALID_SOCKET) break;
    spare.push_back(s);
  }
  EXPECT_EQ(WSAGetLastError(), WSAEMFILE);
  EXPECT_EQ(spare.size(), 255u);  // 256 with the listener

  int fd = peer();
  ASSERT_EQ(next(), (Event{listener_, FD_ACCEPT, 0}));
  EXPECT_EQ(accept(listener_, nullptr, nullptr), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAEMFILE);
  int status = 1;
  tcp_receive(fd, 16, 2000, &status);
  EXPECT_EQ(status, 0) << "the peer sees its connection end";
  EXPECT_EQ(accept(listener_, nullptr, nullptr), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK) << "the refused connection is gone";
  EXPECT_EQ(next(100), kNothing);

  ASSERT_EQ(closesocket(spare.back()), 0);
  int later = peer();
  ASSERT_EQ(next(), (Event{listener_, FD_ACCEPT, 0}));
  accept_peer(later);
}

TEST_F(Streams, CallsOfTheOtherKindOfSocketAreRefused) {
  SOCKET datagram = bound_socket();
  SOCKET fresh = socket(AF_INET, SOCK_STREAM, 0);
  char buf[4] = {};
  struct Case {
    const char* name;
    std::function<bool()> fails;
    int16_t error;
  } cases[] = {
      {"listen on a datagram socket", [&] { return listen(datagram, 1) == SOCKET_ERROR; },
       WSAEOPNOTSUPP},
      {"listen on an unbound socket", [&] { return listen(fresh, 1) == SOCKET_ERROR; }, WSAEINVAL},
      {"accept on a socket not listening",
       [&] { return accept(fresh, nullptr, nullptr) == INVALID_SOCKET; }, WSAEINVAL},
      {"recv on a datagram socket", [&] { return recv(datagram, buf, 4, 0) == SOCKET_ERROR; },
       WSAENOTCONN},
      {"send on a listening socket", [&] { return send(listener_, buf, 4, 0) == SOCKET_ERROR; },
       WSAENOTCONN},
      {"getpeername of a listening socket",
       [&] {
         sockaddr_in a;
         int16_t len = sizeof a;
         return getpeername(listener_, reinterpret_cast<sockaddr*>(&a), &len) == SOCKET_ERROR;
       },
       WSAENOTCONN},
      {"recvfrom on a stream socket",
       [&] { return recvfrom(listener_, buf, 4, 0, nullptr, nullptr) == SOCKET_ERROR; },
       WSAEOPNOTSUPP},
      {"FD_ACCEPT on a datagram socket",
       [&] { return WSAAsyncSelect(datagram, kWindow, kMessage, FD_ACCEPT) == SOCKET_ERROR; },
       WSAEINVAL},
      {"an event WinSock 1.1 has but this layer does not (FD_OOB)",
       [&] { return WSAAsyncSelect(listener_, kWindow, kMessage, 0x04) == SOCKET_ERROR; },
       WSAEINVAL},
  };
  for (const auto& c : cases) {
    WSASetLastError(0);
    EXPECT_TRUE(c.fails()) << c.name;
    EXPECT_EQ(WSAGetLastError(), c.error) << c.name;
  }
}

}  // namespace

// The event loop: the bounded queue, socket announcements that wait for a
// rearm, sockets with handlers, input handlers, idle work, window removal,
// timers and the tick count.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "platform/windows/event_loop.hpp"

namespace {

class EventLoop : public ::testing::Test {
 protected:
  void SetUp() override { ResetEventLoop(); }
  void TearDown() override {
    ResetEventLoop();
    for (int fd : fds_) close(fd);
  }
  // A pipe stands in for a socket: readable while a byte waits.
  int make_pipe(int* write_end) {
    int p[2];
    EXPECT_EQ(pipe2(p, O_NONBLOCK | O_CLOEXEC), 0);
    fds_.push_back(p[0]);
    fds_.push_back(p[1]);
    *write_end = p[1];
    return p[0];
  }
  std::vector<MSG> drain(int timeout_ms = 0) {
    std::vector<MSG> out;
    MSG m;
    while (PumpMessage(&m, timeout_ms)) out.push_back(m);
    return out;
  }
  std::vector<int> fds_;
};

HWND fake_window(int n) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1000 * n)); }

TEST_F(EventLoop, QueueHoldsWhatSetMessageQueueSaysAndKeepsOrder) {
  struct Case {
    int size;
    int accepted;
  } cases[] = {{1, 1}, {8, 8}, {50, 50}};
  for (const auto& c : cases) {
    ResetEventLoop();
    ASSERT_TRUE(SetMessageQueue(c.size));
    int ok = 0;
    for (int i = 0; i < c.size + 5; ++i) ok += PostMessage(fake_window(1), 0x5000, static_cast<uint16_t>(i), i * 10u);
    EXPECT_EQ(ok, c.accepted);
    EXPECT_EQ(MessageCount(), c.accepted);
    auto got = drain();
    ASSERT_EQ(static_cast<int>(got.size()), c.accepted);
    for (int i = 0; i < c.accepted; ++i) {
      EXPECT_EQ(got[i].wParam, i);
      EXPECT_EQ(got[i].lParam, i * 10u);
    }
    // Room again once taken.
    EXPECT_TRUE(PostMessage(fake_window(1), 1, 0, 0));
  }
  EXPECT_FALSE(SetMessageQueue(0));
  EXPECT_FALSE(SetMessageQueue(-3));
}

// Posting and taking in turns runs the queue round its end; dropping from
// the middle and a smaller size set while messages wait keep the order.
TEST_F(EventLoop, TheQueueKeepsOrderRoundItsEndAndThroughDrops) {
  ASSERT_TRUE(SetMessageQueue(3));
  MSG m;
  uint16_t next_in = 0, next_out = 0;
  for (int round = 0; round < 10; ++round) {
    while (PostMessage(fake_window(round % 2 + 1), 0x5000, next_in, 0)) ++next_in;
    ASSERT_TRUE(PumpMessage(&m, 0));
    EXPECT_EQ(m.wParam, next_out++);
  }
  // Waiting now: three, from windows 1 and 2 in turn; drop window 1's.
  RemoveWindowEvents(fake_window(1));
  ASSERT_TRUE(SetMessageQueue(1));  // below what waits: kept, posts refused
  EXPECT_FALSE(PostMessage(fake_window(3), 0x5000, 99, 0));
  std::vector<uint16_t> left;
  while (PumpMessage(&m, 0)) left.push_back(m.wParam);
  ASSERT_FALSE(left.empty());
  for (size_t i = 1; i < left.size(); ++i) EXPECT_LT(left[i - 1], left[i]);
  EXPECT_TRUE(PostMessage(fake_window(3), 0x5000, 99, 0));
  EXPECT_FALSE(PostMessage(fake_window(3), 0x5000, 100, 0));
}

TEST_F(EventLoop, ReadableSocketIsAnnouncedOnceUntilRearmed) {
  SetMessageQueue(50);
  int w;
  int r = make_pipe(&w);
  RegisterSocketEvent(r, fake_window(2), 0x5015, 7, 1);
  EXPECT_TRUE(drain().empty());  // nothing waiting

  ASSERT_EQ(write(w, "ab", 2), 2);  // two "datagrams" waiting
  auto first = drain();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].hwnd, fake_window(2));
  EXPECT_EQ(first[0].message, 0x5015);
  EXPECT_EQ(first[0].wParam, 7);
  EXPECT_EQ(first[0].lParam, 1u);
  EXPECT_TRUE(drain().empty());  // still readable, but not rearmed

  char c;
  ASSERT_EQ(read(r, &c, 1), 1);
  RearmSocketEvent(r);
  EXPECT_EQ(drain().size(), 1u);  // the second byte waits
  ASSERT_EQ(read(r, &c, 1), 1);
  RearmSocketEvent(r);
  EXPECT_TRUE(drain().empty());  // nothing left

  UnregisterSocketEvent(r);
  ASSERT_EQ(write(w, "c", 1), 1);
  EXPECT_TRUE(drain().empty());
}

// A socket's own check, asked right after a rearm, stands in for poll():
// a pipe that poll() sees as empty is announced while the check says yes.
// Every few such passes the loop still polls, so a ready input is served
// under steady load, and a check that says no leaves the answer to poll().
struct Check {
  static inline int calls = 0;
  static inline bool answer = true;
  static bool waiting(int) {
    ++calls;
    return answer;
  }
};

TEST_F(EventLoop, ARearmedSocketIsAskedInsteadOfPolledButInputsStillRun) {
  SetMessageQueue(50);
  Check::calls = 0;
  Check::answer = true;
  int w;
  int r = make_pipe(&w);
  RegisterSocketEvent(r, fake_window(5), 0x5015, 3, 1, Check::waiting);
  int input_w;
  int input = make_pipe(&input_w);
  static int input_runs;
  input_runs = 0;
  RegisterInputHandler(input, [](void*) { ++input_runs; }, nullptr);
  ASSERT_EQ(write(input_w, "k", 1), 1);  // stays readable: the handler reads nothing

  MSG m;
  int announced = 0;
  for (int pass = 0; pass < 40; ++pass) {
    RearmSocketEvent(r);  // as each receive does
    if (PumpMessage(&m, 0)) {
      EXPECT_EQ(m.message, 0x5015);
      ++announced;
    }
  }
  EXPECT_GE(announced, 30);  // most passes announce through the check alone
  EXPECT_GE(Check::calls, 30);
  EXPECT_GE(input_runs, 3);  // and the input was still polled in between

  // The check says no: poll() decides, and the empty pipe is not announced.
  Check::answer = false;
  RearmSocketEvent(r);
  EXPECT_FALSE(PumpMessage(&m, 0));
  ASSERT_EQ(write(w, "d", 1), 1);
  RearmSocketEvent(r);
  ASSERT_TRUE(PumpMessage(&m, 0));
  EXPECT_EQ(m.message, 0x5015);
  UnregisterInputHandler(input);
}

TEST_F(EventLoop, FullQueueDelaysAnAnnouncementWithoutLosingIt) {
  SetMessageQueue(2);
  int w;
  int r = make_pipe(&w);
  RegisterSocketEvent(r, fake_window(3), 0x5014, 1, 1);
  ASSERT_TRUE(PostMessage(fake_window(1), 10, 0, 0));
  ASSERT_TRUE(PostMessage(fake_window(1), 11, 0, 0));
  ASSERT_EQ(write(w, "x", 1), 1);
  // Each pass takes one message, which makes room for the announcement.
  auto got = drain();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].message, 10);
  EXPECT_EQ(got[1].message, 11);
  EXPECT_EQ(got[2].message, 0x5014);
}

TEST_F(EventLoop, PumpWaitsForTheTimeoutAndRunsInputHandlers) {
  int w;
  int r = make_pipe(&w);
  struct Seen {
    int calls = 0;
    int fd;
  } seen{0, r};
  RegisterInputHandler(
      r,
      [](void* ctx) {
        auto* s = static_cast<Seen*>(ctx);
        char buf[8];
        while (read(s->fd, buf, sizeof buf) > 0) {
        }
        ++s->calls;
        PostMessage(nullptr, 99, 0, 0);
      },
      &seen);
  MSG m;
  EXPECT_FALSE(PumpMessage(&m, 20));  // times out, nothing ready
  EXPECT_EQ(seen.calls, 0);
  ASSERT_EQ(write(w, "k", 1), 1);
  ASSERT_TRUE(PumpMessage(&m, 1000));
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(m.message, 99);
  UnregisterInputHandler(r);
  ASSERT_EQ(write(w, "k", 1), 1);
  EXPECT_FALSE(PumpMessage(&m, 0));
  EXPECT_EQ(seen.calls, 1);
}

// Idle work runs on passes that have no message to take, without waiting
// for the timeout, until its step says it is done; a waiting message comes
// first.
TEST_F(EventLoop, IdleWorkRunsBetweenMessagesUntilItIsDone) {
  static int left;
  static int ran;
  left = 3;
  ran = 0;
  auto step = [] {
    ++ran;
    return --left > 0;
  };
  MSG m;
  PostIdleWork(step);
  ASSERT_TRUE(PostMessage(nullptr, 7, 0, 0));
  ASSERT_TRUE(PumpMessage(&m, -1));
  EXPECT_EQ(m.message, 7);
  EXPECT_EQ(ran, 0);
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(PumpMessage(&m, 5000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_EQ(ran, 3);
  EXPECT_FALSE(PumpMessage(&m, 0));
  EXPECT_EQ(ran, 3);  // done: it runs no more
}

TEST_F(EventLoop, RemovingAWindowDropsItsMessagesAndSockets) {
  SetMessageQueue(50);
  int w;
  int r = make_pipe(&w);
  RegisterSocketEvent(r, fake_window(4), 0x5016, 1, 1);
  PostMessage(fake_window(4), 1, 0, 0);
  PostMessage(fake_window(5), 2, 0, 0);
  PostMessage(fake_window(4), 3, 0, 0);
  RemoveWindowEvents(fake_window(4));
  ASSERT_EQ(write(w, "x", 1), 1);
  auto got = drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].message, 2);
}

// A socket with a handler is polled for its mask alone and is told what of
// it poll reported; a hang-up reports the whole mask. A socket pair stands in
// for a connection: writable at once, readable when the far end writes.
struct Told {
  static inline std::vector<uint8_t> ready;
  static inline uint8_t next_mask = 0;
  static inline int fd = -1;
  static void handler(void*, uint8_t r) {
    ready.push_back(r);
    PostSocketMessage(fd, r);
    SetSocketMask(fd, next_mask);
  }
};

TEST_F(EventLoop, AHandlerIsPolledForItsMaskAndToldWhatCame) {
  SetMessageQueue(50);
  struct Case {
    const char* name;
    uint8_t mask;
    int far_end;  // 0 nothing, 1 writes a byte, 2 closes
    uint8_t told;  // 0: the handler is not run
  } cases[] = {
      {"nothing asked", 0, 1, 0},
      {"room asked", SOCKET_WRITABLE, 0, SOCKET_WRITABLE},
      {"input asked, none came", SOCKET_READABLE, 0, 0},
      {"input asked, some came", SOCKET_READABLE, 1, SOCKET_READABLE},
      {"both asked, input came", SOCKET_READABLE | SOCKET_WRITABLE, 1,
       SOCKET_READABLE | SOCKET_WRITABLE},
      {"input asked, far end closed", SOCKET_READABLE, 2, SOCKET_READABLE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
    Told::ready.clear();
    Told::next_mask = 0;
    Told::fd = pair[0];
    RegisterSocketHandler(pair[0], fake_window(6), 0x5020, 9, c.mask, Told::handler, nullptr);
    if (c.far_end == 1) {
      ASSERT_EQ(write(pair[1], "x", 1), 1);
    } else if (c.far_end == 2) {
      close(pair[1]);
    }
    auto got = drain();
    if (c.told == 0) {
      EXPECT_TRUE(Told::ready.empty());
      EXPECT_TRUE(got.empty());
    } else {
      ASSERT_EQ(Told::ready, std::vector<uint8_t>{c.told});
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].hwnd, fake_window(6));
      EXPECT_EQ(got[0].message, 0x5020);
      EXPECT_EQ(got[0].wParam, 9);
      EXPECT_EQ(got[0].lParam, c.told);
    }
    // The handler set the mask to 0: nothing more, though still ready.
    EXPECT_TRUE(drain().empty());
    EXPECT_EQ(Told::ready.size(), c.told == 0 ? 0u : 1u);
    UnregisterSocketEvent(pair[0]);
    close(pair[0]);
    if (c.far_end != 2) close(pair[1]);
  }
}

TEST_F(EventLoop, DroppingASocketsMessagesKeepsEveryOtherMessage) {
  SetMessageQueue(50);
  int w;
  int r = make_pipe(&w);
  int w2;
  int r2 = make_pipe(&w2);
  RegisterSocketEvent(r, fake_window(7), 0x5014, 1, 1);
  RegisterSocketHandler(r2, fake_window(7), 0x5014, 2, 0, nullptr, nullptr);
  PostMessage(fake_window(7), 1, 0, 0);
  ASSERT_EQ(write(w, "x", 1), 1);
  MSG m;
  ASSERT_TRUE(PumpMessage(&m, 0));  // queues r's announcement, takes 1
  ASSERT_TRUE(PostSocketMessage(r2, 5));
  PostMessage(fake_window(7), 2, 0, 0);
  ASSERT_EQ(MessageCount(), 3);
  DropSocketMessages(r);
  auto got = drain();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].wParam, 2);  // r2's
  EXPECT_EQ(got[0].lParam, 5u);
  EXPECT_EQ(got[1].message, 2);
  EXPECT_FALSE(PostSocketMessage(w, 1)) << "not registered";
}

uint32_t fake_ticks = 0;

class Timers : public EventLoop {
 protected:
  void SetUp() override {
    EventLoop::SetUp();
    SetMessageQueue(50);
    fake_ticks = 1000;
    SetTickSource([] { return fake_ticks; });
  }
  // The messages the next passes hand out, as (message, wParam) pairs.
  std::vector<std::pair<uint16_t, uint16_t>> taken(int passes) {
    std::vector<std::pair<uint16_t, uint16_t>> out;
    MSG m;
    for (int i = 0; i < passes; ++i)
      if (PumpMessage(&m, 0)) out.emplace_back(m.message, m.wParam);
    return out;
  }
  using Taken = std::vector<std::pair<uint16_t, uint16_t>>;
};

TEST_F(Timers, ATimerIsDueEveryElapseAndRestartsWhenSetAgain) {
  ASSERT_TRUE(SetTimer(fake_window(1), 7, 100));
  fake_ticks += 99;
  EXPECT_EQ(taken(3), Taken{});
  fake_ticks += 1;
  MSG m;
  ASSERT_TRUE(PumpMessage(&m, 0));
  EXPECT_EQ(m.hwnd, fake_window(1));
  EXPECT_EQ(m.message, WM_TIMER);
  EXPECT_EQ(m.wParam, 7);
  EXPECT_EQ(m.lParam, 0u);
  EXPECT_EQ(taken(3), Taken{}) << "due again only an elapse later";
  fake_ticks += 100;
  EXPECT_EQ(taken(3), (Taken{{WM_TIMER, 7}}));
  // Set again: counted from now, with the new elapse.
  fake_ticks += 80;
  ASSERT_TRUE(SetTimer(fake_window(1), 7, 50));
  fake_ticks += 40;
  EXPECT_EQ(taken(3), Taken{});
  fake_ticks += 10;
  EXPECT_EQ(taken(3), (Taken{{WM_TIMER, 7}}));
  // Near the wrap of the 32-bit count.
  fake_ticks = 0xFFFFFFF0u;
  ASSERT_TRUE(SetTimer(fake_window(1), 7, 0x20));
  fake_ticks += 0x1F;
  EXPECT_EQ(taken(2), Taken{});
  fake_ticks += 1;
  EXPECT_EQ(taken(2), (Taken{{WM_TIMER, 7}}));
}

TEST_F(Timers, AtMostOneMessageOfATimerIsQueued) {
  ASSERT_TRUE(SetTimer(fake_window(1), 1, 10));
  ASSERT_TRUE(SetTimer(fake_window(1), 2, 10));
  PostMessage(fake_window(1), 100, 0, 0);
  PostMessage(fake_window(1), 101, 0, 0);
  fake_ticks += 10;
  MSG m;
  ASSERT_TRUE(PumpMessage(&m, 0));  // both timers queue theirs; 100 is taken
  EXPECT_EQ(m.message, 100);
  fake_ticks += 1000;  // many elapses while the messages wait
  EXPECT_EQ(taken(6), (Taken{{101, 0}, {WM_TIMER, 1}, {WM_TIMER, 2}}));
  // Killing a timer takes its queued message back; the other runs on.
  fake_ticks += 10;
  PostMessage(fake_window(1), 102, 0, 0);
  ASSERT_TRUE(PumpMessage(&m, 0));
  EXPECT_EQ(m.message, 102);
  ASSERT_EQ(MessageCount(), 2);
  EXPECT_TRUE(KillTimer(fake_window(1), 1));
  EXPECT_FALSE(KillTimer(fake_window(1), 1));
  EXPECT_FALSE(KillTimer(fake_window(2), 2)) << "another window's timer of that id";
  EXPECT_EQ(taken(3), (Taken{{WM_TIMER, 2}}));
  fake_ticks += 10;
  EXPECT_EQ(taken(3), (Taken{{WM_TIMER, 2}}));
  // A destroyed window's timers stop; a reset forgets every timer.
  RemoveWindowEvents(fake_window(1));
  fake_ticks += 10;
  EXPECT_EQ(taken(3), Taken{});
  ASSERT_TRUE(SetTimer(fake_window(3), 1, 10));
  ResetEventLoop();
  SetTickSource([] { return fake_ticks; });
  fake_ticks += 10;
  EXPECT_EQ(taken(3), Taken{});
}

// With a full queue a due timer waits for room and is not lost.
TEST_F(Timers, AFullQueueDelaysATimer) {
  SetMessageQueue(1);
  ASSERT_TRUE(SetTimer(fake_window(1), 4, 10));
  PostMessage(fake_window(1), 100, 0, 0);
  fake_ticks += 10;
  EXPECT_EQ(taken(3), (Taken{{100, 0}, {WM_TIMER, 4}}));
}

// The real clock: a pass that would wait longer ends when a timer is due.
// An injected clock, which cannot move while the loop waits, never makes a
// pass wait: a due timer is posted at once, one not due does not hold it.
TEST_F(Timers, ThePassWaitsForTheNextTimerOnly) {
  SetTickSource(nullptr);
  ASSERT_TRUE(SetTimer(fake_window(1), 5, 30));
  auto start = std::chrono::steady_clock::now();
  MSG m;
  ASSERT_TRUE(PumpMessage(&m, 20000));
  EXPECT_EQ(m.message, WM_TIMER);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  ASSERT_TRUE(KillTimer(fake_window(1), 5));

  SetTickSource([] { return fake_ticks; });
  ASSERT_TRUE(SetTimer(fake_window(1), 6, 1000));
  start = std::chrono::steady_clock::now();
  EXPECT_FALSE(PumpMessage(&m, 10));
  fake_ticks += 1000;
  ASSERT_TRUE(PumpMessage(&m, -1));
  EXPECT_EQ(m.wParam, 6);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}


TEST_F(EventLoop, TickCountIsMonotonicAndInjectable) {
  uint32_t a = GetTickCount();
  usleep(20000);
  uint32_t b = GetTickCount();
  EXPECT_GE(static_cast<uint32_t>(b - a), 15u);
  EXPECT_LT(static_cast<uint32_t>(b - a), 5000u);

  SetTickSource([] { return fake_ticks; });
  fake_ticks = 0xFFFFFFF0u;
  EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
  fake_ticks += 0x20;  // wraps like the 32-bit count it is
  EXPECT_EQ(GetTickCount(), 0x10u);
  SetTickSource(nullptr);
  EXPECT_NE(GetTickCount(), 0x10u);
}

}  // namespace

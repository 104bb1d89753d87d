// The event loop: the bounded queue, socket announcements that wait for a
// rearm, input handlers, window removal and the tick count.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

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

uint32_t fake_ticks = 0;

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

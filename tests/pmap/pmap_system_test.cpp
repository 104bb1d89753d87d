// The client of the system's port mapper against a scripted port mapper on
// 127.0.0.1:111 (the test program moves into a private network namespace
// for it): what it sends for a mapping, how it tells a lost answer from a
// refusal, what it takes out at exit, and what the trace log says.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "e2e/netns.hpp"
#include "pmap/pmap_system.hpp"
#include "platform/winsock/winsock.hpp"
#include "scripted_port_mapper.hpp"
#include "support/trace_capture.hpp"

namespace {

using namespace pmap_test;
using lines = std::vector<std::string>;

// Runs the port mapper client against a ScriptedPortMapper and compares, in order, the calls that
// reached the mapper and the lines the client traced. SetUpTestSuite enters the private network
// namespace once for the suite and keeps the outcome in in_namespace_, by which SetUp skips.
// Within a test the mapper has to be bound before pmap_system_start, because starting already
// sends a call. TearDown stops the client before it cleans up the socket layer, also after a
// failed assertion.
class SystemPortMapper : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    in_namespace_ = e2e::enter_private_network(&error);
    if (!in_namespace_) std::fprintf(stderr, "no private network namespace: %s\n", error.c_str());
  }
  void SetUp() override {
    if (!in_namespace_) GTEST_SKIP() << "needs a private network namespace";
    winsock::WSADATA data;
    ASSERT_EQ(winsock::WSAStartup(0x0101, &data), 0);
  }
  void TearDown() override {
    pmap_system_stop();
    winsock::WSACleanup();
  }
  static bool in_namespace_;
};
bool SystemPortMapper::in_namespace_ = false;

constexpr uint32_t UNSET = 2, SET = 1, GETPORT = 3;

TEST_F(SystemPortMapper, MappingReplacesOlderOnesAndLeavesAtExit) {
  ScriptedPortMapper mapper({});
  ASSERT_TRUE(mapper.bound());
  TraceCapture trace;
  ASSERT_EQ(pmap_system_start(), 0);
  EXPECT_TRUE(pmap_system_set(100005, 1, 17, 1058));
  EXPECT_TRUE(pmap_system_set(100003, 2, 17, 2049));
  pmap_system_stop();
  // Starting sends procedure 0 with no mapping. Each set sends an UNSET with port 0 before its
  // SET, so an older mapping cannot make the SET fail. Stopping unsets in reverse order: 100003,
  // set last, goes first.
  EXPECT_EQ(mapper.calls(), (std::vector<seen_call>{{0, 0, 0, 0, 0},
                                                    {UNSET, 100005, 1, 17, 0},
                                                    {SET, 100005, 1, 17, 1058},
                                                    {UNSET, 100003, 2, 17, 0},
                                                    {SET, 100003, 2, 17, 2049},
                                                    {UNSET, 100003, 2, 17, 0},
                                                    {UNSET, 100005, 1, 17, 0}}));
  EXPECT_EQ(trace.lines(),
            (lines{"pmap>>>  beside the system port mapper on 127.0.0.1:111",
                   "pmap>>>  registered with the system port mapper: prog=100005, vers=1, proto=17, port=1058",
                   "pmap>>>  registered with the system port mapper: prog=100003, vers=2, proto=17, port=2049",
                   "pmap>>>  unregistered from the system port mapper: prog=100003, vers=2",
                   "pmap>>>  unregistered from the system port mapper: prog=100005, vers=1"}));
  // Stopped: nothing more goes out, nothing is taken.
  EXPECT_FALSE(pmap_system_set(100005, 2, 17, 1058));
  // Still seven: one from the start, two for each of the two sets, two from the stop.
  EXPECT_EQ(mapper.calls().size(), 7u);
}

TEST_F(SystemPortMapper, ARefusedSetIsTakenOnlyWhenTheMappingInForceIsOurs) {
  struct Case {
    const char* name;
    script how;
    bool taken;
    const char* line;
  } const cases[] = {
      {"answer lost, resent SET refused as a duplicate", {0, 1058, true, false}, true,
       "pmap>>>  registered with the system port mapper: prog=100005, vers=1, proto=17, port=1058"},
      {"refused, another port in force", {0, 4000, false, false}, false,
       "pmap>>>  the system port mapper refused prog=100005, vers=1, proto=17, port=1058"},
      {"refused, nothing in force", {0, 0, false, false}, false,
       "pmap>>>  the system port mapper refused prog=100005, vers=1, proto=17, port=1058"},
      {"answers to other xids first", {1, 0, false, true}, true,
       "pmap>>>  registered with the system port mapper: prog=100005, vers=1, proto=17, port=1058"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new mapper for each case starts its SET count at zero, so drop_first_set works on this
    // case's first SET.
    ScriptedPortMapper mapper(c.how);
    ASSERT_TRUE(mapper.bound());
    ASSERT_EQ(pmap_system_start(), 0);
    // Capturing begins after the start, which keeps the start line out of the single expected
    // line.
    TraceCapture trace;
    EXPECT_EQ(pmap_system_set(100005, 1, 17, 1058), c.taken ? 1 : 0);
    EXPECT_EQ(trace.lines(), lines{c.line});
    pmap_system_stop();
    // Only a mapping that was taken is taken out again.
    std::vector<seen_call> calls = mapper.calls();
    // A refused mapping ends with the GETPORT that asked for the port in force, which shows that
    // the stop sent no UNSET for it.
    EXPECT_EQ(calls.back().procedure, c.taken ? UNSET : (c.how.set_answer == 0 ? GETPORT : SET));
  }
}

}  // namespace

// What the mount service writes to the trace log: the mounted and unmounted
// lines while mount tracing is on, and Show, Clients whatever the switches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mount/mount_list.hpp"
#include "mount/show_clients.hpp"
#include "platform/winsock/winsock.hpp"
#include "trace_capture.hpp"
#include "support/ip_address.hpp"

namespace {

using Lines = std::vector<std::string>;

class MountTrace : public ::testing::Test {
 protected:
  void TearDown() override {
    mount_list_clear();
    trace_mount = 0;
  }
};

TEST_F(MountTrace, MountedLineEachTimeARecordExists) {
  TraceCapture trace;
  trace_mount = 1;
  mount_list_add("\\c", ip("192.168.1.20"));
  mount_list_add("\\c", ip("192.168.1.20"));  // a repeat prints again
  mount_list_add("\\d\\users\\public\\x", ip("10.0.0.1"));  // longer than the field
  const std::string mounted = "mount >>>  mounted:   \\c               client: 192.168.1.20";
  EXPECT_EQ(trace.lines(),
            (Lines{mounted, mounted, "mount >>>  mounted:   \\d\\users\\public\\x  client: 10.0.0.1"}));
}

TEST_F(MountTrace, UnmountedLineOnlyWhenARecordLeaves) {
  mount_list_add("\\c", ip("127.0.0.1"));
  TraceCapture trace;
  trace_mount = 1;
  mount_list_remove("\\c", ip("127.0.0.2"));
  mount_list_remove("\\c", ip("127.0.0.1"));
  mount_list_remove("\\c", ip("127.0.0.1"));
  EXPECT_EQ(trace.lines(), (Lines{"mount >>>  unmounted: \\c               client: 127.0.0.1"}));
}

TEST_F(MountTrace, NothingWhileTheSwitchIsOff) {
  TraceCapture trace;
  mount_list_add("\\c", ip("127.0.0.1"));
  mount_list_remove("\\c", ip("127.0.0.1"));
  EXPECT_EQ(trace.lines(), Lines{});
}

TEST_F(MountTrace, ShowClientsListsTheRecordsNewestFirst) {
  {
    TraceCapture trace;
    show_clients();
    EXPECT_EQ(trace.lines(), Lines{"No clients!"});
  }
  mount_list_add("\\c", ip("127.0.0.1"));
  mount_list_add("\\d\\users", ip("192.168.1.20"));
  ASSERT_NE(mount_list, nullptr);
  TraceCapture trace;
  show_clients();  // printed with every trace switch off
  EXPECT_EQ(trace.lines(), (Lines{"client addr          directory",
                                  "192.168.1.20          \\d\\users",
                                  "127.0.0.1             \\c"}));
}

}  // namespace

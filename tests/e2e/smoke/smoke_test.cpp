// The test ground itself: a private network with loopback, and a child
// process whose output is read line by line.
#include <gtest/gtest.h>

#include "e2e/e2e.hpp"

TEST(E2eGround, ServerBinaryIsGiven) { EXPECT_FALSE(e2e::server_binary().empty()); }

TEST(E2eGround, ChildOutputArrivesAsLines) {
  std::string dir = e2e::make_temp_dir("smoke");
  e2e::ServerProcess p("/bin/sh", dir, {"SMOKE=yes"});
  // /bin/sh reads its commands from the stdin pipe.
  ASSERT_TRUE(p.start());
  ASSERT_TRUE(p.send_line("echo first; echo \"$SMOKE\"; pwd; exit 3"));
  EXPECT_GE(p.wait_for("yes"), 0);
  EXPECT_EQ(p.wait_exit(), 3);
  ASSERT_GE(p.lines().size(), 3u);
  EXPECT_EQ(p.lines()[0], "first");
  EXPECT_EQ(p.lines()[2], dir);
}

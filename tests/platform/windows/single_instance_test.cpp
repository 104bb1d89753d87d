// Single instance: a name claimed by one process cannot be claimed by
// another until that process ends.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/windows/single_instance.hpp"

namespace {

// Runs ClaimSingleInstance(name) in a child process; its result.
bool claim_in_child(const std::string& name) {
  pid_t pid = fork();
  if (pid == 0) _exit(ClaimSingleInstance(name.c_str()) ? 0 : 1);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(SingleInstance, SecondClaimFailsWhileTheFirstHolds) {
  std::string name = "halvex-test-" + std::to_string(getpid());
  // Nobody holds it yet: a child can claim it (and its claim ends with it).
  EXPECT_TRUE(claim_in_child(name));
  EXPECT_TRUE(claim_in_child(name));
  ASSERT_TRUE(ClaimSingleInstance(name.c_str()));
  EXPECT_FALSE(claim_in_child(name));
  EXPECT_TRUE(claim_in_child(name + "-other"));
}

}  // namespace

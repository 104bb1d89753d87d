// main() of every end-to-end test program: private network first, then the
// tests. The first argument names the server binary.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "e2e/e2e.hpp"
#include "e2e/netns.hpp"

int main(int argc, char** argv) {
  std::string error;
  if (!e2e::enter_private_network(&error)) {
    std::fprintf(stderr, "cannot enter a private network namespace: %s\n", error.c_str());
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  if (argc > 1) e2e::set_server_binary(argv[1]);
  int rc = RUN_ALL_TESTS();
  e2e::remove_temp_dirs();
  return rc;
}

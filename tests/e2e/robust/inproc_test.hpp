// A suite of tests of the server in this process (inproc_server.hpp): the
// server is started once for the suite, put back as it was before each test
// and checked to be so after it (reset: nothing left allocated, no
// connection left open, nothing changed outside the drives).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "inproc/inproc_server.hpp"

class InprocTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string why;
    started_ = inproc::start(&why);
    if (!started_) std::fprintf(stderr, "cannot start the server here: %s\n", why.c_str());
  }
  void SetUp() override {
    ASSERT_TRUE(started_);
    std::string why;
    ASSERT_TRUE(inproc::reset(&why)) << why;
  }
  void TearDown() override {
    std::string why;
    EXPECT_TRUE(inproc::reset(&why)) << why;
  }

 private:
  inline static bool started_ = false;
};

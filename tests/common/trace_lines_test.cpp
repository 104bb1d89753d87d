// The line store of a trace log: the newest hundred texts, oldest first, and
// a copy that cannot be made storing nothing.
#include <gtest/gtest.h>

#include <string>

#include "common/trace_lines.hpp"

namespace {

// Fills a fixed-size store of text lines through its add and clear calls, then reads back the
// count, the slots and the returned pointers. Teardown first switches off simulated copy failures,
// a setting kept outside the store, and then clears the lines, so neither carries over into the
// next test.
class TraceLines : public ::testing::Test {
 protected:
  void TearDown() override {
    trace_fail_line_copies(0);
    trace_lines_clear(&lines_);
  }
  trace_lines lines_ = {};
};

TEST_F(TraceLines, KeepsTheNewestHundredLines) {
  for (int i = 1; i <= 101; ++i) trace_lines_add(&lines_, ("line " + std::to_string(i)).c_str());
  ASSERT_EQ(lines_.count, 100);
  EXPECT_STREQ(lines_.line[0], "line 2");
  EXPECT_STREQ(lines_.line[99], "line 101");
  for (int i = 102; i <= 350; ++i) trace_lines_add(&lines_, ("line " + std::to_string(i)).c_str());
  EXPECT_EQ(lines_.count, 100);
  EXPECT_STREQ(lines_.line[0], "line 251");
  EXPECT_STREQ(lines_.line[99], "line 350");
}

TEST_F(TraceLines, EachLineIsACopyAndNullIsAnEmptyLine) {
  char text[] = "changed later";
  const char* stored = trace_lines_add(&lines_, text);
  text[0] = 'X';
  EXPECT_STREQ(stored, "changed later");
  EXPECT_STREQ(trace_lines_add(&lines_, nullptr), "");
  EXPECT_EQ(lines_.count, 2);
  trace_lines_clear(&lines_);
  EXPECT_EQ(lines_.count, 0);
}

TEST_F(TraceLines, ACopyThatCannotBeMadeStoresNothing) {
  trace_lines_add(&lines_, "first");
  // One copy fails: "lost" leaves no gap, and "kept" takes slot 1.
  trace_fail_line_copies(1);
  EXPECT_EQ(trace_lines_add(&lines_, "lost"), nullptr);
  EXPECT_STREQ(trace_lines_add(&lines_, "kept"), "kept");
  ASSERT_EQ(lines_.count, 2);
  EXPECT_STREQ(lines_.line[0], "first");
  EXPECT_STREQ(lines_.line[1], "kept");
}

}  // namespace

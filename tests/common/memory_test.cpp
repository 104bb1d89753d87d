#include "common/memory.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class MemoryTest : public ::testing::Test {
 protected:
  void TearDown() override { memory_fail_none(); }
};

TEST_F(MemoryTest, BlocksComeBackZeroFilledAndAreCounted) {
  uint32_t before = memory_blocks_in_use();
  auto* a = static_cast<uint8_t*>(local_alloc(100));
  auto* b = static_cast<uint8_t*>(global_alloc(65535));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(a[i], 0);
  EXPECT_EQ(b[65534], 0);
  EXPECT_EQ(memory_blocks_in_use(), before + 2);
  local_free(a);
  global_free(b);
  EXPECT_EQ(memory_blocks_in_use(), before);
}

TEST_F(MemoryTest, SizeZeroGivesNull) {
  EXPECT_EQ(local_alloc(0), nullptr);
  EXPECT_EQ(global_alloc(0), nullptr);
}

TEST_F(MemoryTest, HookFailsTheChosenAllocations) {
  memory_fail_allocations(1, 2);
  void* first = local_alloc(8);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(local_alloc(8), nullptr);
  EXPECT_EQ(global_alloc(8), nullptr);
  void* fourth = local_alloc(8);
  EXPECT_NE(fourth, nullptr);
  local_free(first);
  local_free(fourth);
}

TEST_F(MemoryTest, ReallocKeepsContentsAndZeroesTheTail) {
  auto* p = static_cast<char*>(global_alloc(4));
  std::memcpy(p, "abcd", 4);
  p = static_cast<char*>(global_realloc(p, 4000));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::memcmp(p, "abcd", 4), 0);
  for (int i = 4; i < 4000; ++i) ASSERT_EQ(p[i], 0);
  memory_fail_allocations(0, 1);
  EXPECT_EQ(global_realloc(p, 8000), nullptr);
  EXPECT_EQ(std::memcmp(p, "abcd", 4), 0);  // the old block is untouched
  global_free(p);
}

}  // namespace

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

// Huge blocks have no 64 KB bound: across every step between a heap block
// and a block of its own mapping they keep their contents, come back zero
// beyond them (also after shrinking and growing again), are counted and
// fail under the hook.
TEST_F(MemoryTest, HugeBlocksOfAnySizeKeepContentsAndZeroTheTail) {
  uint32_t before = memory_blocks_in_use();
  auto* p = static_cast<uint8_t*>(huge_alloc(10));
  ASSERT_NE(p, nullptr);
  std::memset(p, 0xAB, 10);
  const uint32_t sizes[] = {100000, 5000000, 70000, 3000000, 1000, 200000};
  uint32_t filled = 10;
  for (uint32_t size : sizes) {
    SCOPED_TRACE(size);
    p = static_cast<uint8_t*>(huge_realloc(p, size));
    ASSERT_NE(p, nullptr);
    uint32_t kept = filled < size ? filled : size;
    for (uint32_t i = 0; i < kept; i += 997) ASSERT_EQ(p[i], 0xAB) << i;
    for (uint32_t i = kept; i < size; i += 991) ASSERT_EQ(p[i], 0) << i;
    ASSERT_EQ(p[size - 1], size > kept ? 0 : 0xAB);
    std::memset(p, 0xAB, size);
    filled = size;
  }
  EXPECT_EQ(memory_blocks_in_use(), before + 1);
  memory_fail_allocations(0, 2);
  EXPECT_EQ(huge_realloc(p, 9000000), nullptr);
  EXPECT_EQ(p[0], 0xAB);  // the old block is untouched
  EXPECT_EQ(huge_alloc(100000), nullptr);
  huge_free(p);
  huge_free(nullptr);
  EXPECT_EQ(memory_blocks_in_use(), before);
}

}  // namespace

// The port mapping table: set refuses a second mapping of a triple, unset
// and getport compare all three values, and set traces line 17.
#include <gtest/gtest.h>

#include "common/memory.hpp"
#include "rpc/pmap_table.hpp"
#include "support/trace_capture.hpp"

namespace {

// Exercises a port mapping table that outlives the single test. Tests therefore keep to this
// program number, versions 1 to 3 and protocols 17 and 6, the triples TearDown removes. A mapping
// outside them would stay for later tests and upset the comparison with the block count taken in
// SetUp.
constexpr uint32_t kProg = 0x20000201;

class PmapTable : public ::testing::Test {
 protected:
  void SetUp() override { blocks_ = memory_blocks_in_use(); }
  void TearDown() override {
    for (uint32_t v = 1; v <= 3; ++v) {
      // Removing a triple that is not there just returns 0, so TearDown need not know what a test
      // has set.
      pmap_unset(kProg, v, 17);
      pmap_unset(kProg, v, 6);
    }
    // Tests that switch tracing or allocation failures on may stop early, so both are reset here
    // for the next one.
    trace_pmap = 0;
    memory_fail_none();
    EXPECT_EQ(memory_blocks_in_use(), blocks_);
  }
  uint32_t blocks_ = 0;
};

TEST_F(PmapTable, SetGetportUnset) {
  EXPECT_EQ(pmap_set(kProg, 1, 17, 1058), 1);
  EXPECT_EQ(pmap_getport(kProg, 1, 17), 1058u);
  EXPECT_EQ(pmap_getport(kProg, 1, 6), 0u);
  EXPECT_EQ(pmap_getport(kProg, 2, 17), 0u);
  EXPECT_EQ(pmap_getport(kProg + 1, 1, 17), 0u);
  // The same triple with another port is refused; the first port stays.
  EXPECT_EQ(pmap_set(kProg, 1, 17, 2000), 0);
  EXPECT_EQ(pmap_getport(kProg, 1, 17), 1058u);
  // Another protocol is another mapping.
  EXPECT_EQ(pmap_set(kProg, 1, 6, 2000), 1);
  EXPECT_EQ(pmap_getport(kProg, 1, 6), 2000u);
  EXPECT_EQ(pmap_unset(kProg, 1, 6), 1);
  EXPECT_EQ(pmap_getport(kProg, 1, 17), 1058u);
  EXPECT_EQ(pmap_unset(kProg, 1, 17), 1);
  EXPECT_EQ(pmap_getport(kProg, 1, 17), 0u);
  EXPECT_EQ(pmap_unset(kProg, 1, 17), 0);
}

TEST_F(PmapTable, UnsetComparesTheFull32BitProtocol) {
  ASSERT_EQ(pmap_set(kProg, 2, 17, 700), 1);
  // 17 + 65536 has 17 in its low 16 bits, so a 16-bit comparison would remove the mapping.
  EXPECT_EQ(pmap_unset(kProg, 2, 17 + 65536), 0);
  EXPECT_EQ(pmap_getport(kProg, 2, 17 + 65536), 0u);
  EXPECT_EQ(pmap_getport(kProg, 2, 17), 700u);
}

TEST_F(PmapTable, UnsetInTheMiddleKeepsTheRest) {
  ASSERT_EQ(pmap_set(kProg, 1, 17, 1), 1);
  ASSERT_EQ(pmap_set(kProg, 2, 17, 2), 1);
  ASSERT_EQ(pmap_set(kProg, 3, 17, 3), 1);
  // The entry set second of three goes, so its neighbours must stay linked whichever end new
  // entries join.
  EXPECT_EQ(pmap_unset(kProg, 2, 17), 1);
  EXPECT_EQ(pmap_getport(kProg, 1, 17), 1u);
  EXPECT_EQ(pmap_getport(kProg, 3, 17), 3u);
}

TEST_F(PmapTable, OutOfMemoryIsARefusal) {
  memory_fail_allocations(0, 1);
  // A failed allocation returns the same 0 as a duplicate and leaves no mapping behind.
  EXPECT_EQ(pmap_set(kProg, 1, 17, 5), 0);
  memory_fail_none();
  EXPECT_EQ(pmap_getport(kProg, 1, 17), 0u);
}

TEST_F(PmapTable, SetTracesTheNewMappingOnlyWhileTracing) {
  {
    TraceCapture trace;
    pmap_set(kProg, 1, 17, 1058);
    EXPECT_TRUE(trace.lines().empty());
  }
  trace_pmap = 1;
  TraceCapture trace;
  EXPECT_EQ(pmap_set(kProg, 2, 17, 2049), 1);
  EXPECT_EQ(pmap_set(kProg, 2, 17, 9999), 0);
  // The program is printed in decimal: 0x20000201 is 536871425. The refused second set adds no
  // line.
  EXPECT_EQ(trace.lines(),
            (std::vector<std::string>{
                "pmap>>>  register program:  program, prog=536871425, vers=2, port=2049"}));
}

}  // namespace

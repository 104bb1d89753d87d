// The mount list: one record per (directory, address), newest first, and the
// DUMP list built from it, also when memory runs out.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/memory.hpp"
#include "mount/mount_list.hpp"
#include "platform/winsock/winsock.hpp"
#include "support/ip_address.hpp"

namespace {

using Mounts = std::vector<std::pair<std::string, std::string>>;  // (host, directory)

// Builds a list of its own on each call and frees it after copying the text out, so no test has to
// release anything. A build that fails for lack of memory looks the same here as an empty mount
// list, which is why the out-of-memory test calls mountlist_build itself.
Mounts dump() {
  Mounts out;
  mountbody* list = mountlist_build();
  for (mountbody* b = list; b != nullptr; b = b->ml_next) out.emplace_back(b->ml_hostname, b->ml_directory);
  mountlist_free(list);
  return out;
}

class MountListTest : public ::testing::Test {
 protected:
  void SetUp() override { blocks_ = memory_blocks_in_use(); }
  void TearDown() override {
    memory_fail_none();
    // The records outlive a test, so they are dropped before the blocks are counted against the
    // number taken in SetUp.
    mount_list_clear();
    EXPECT_EQ(memory_blocks_in_use(), blocks_);
  }
  uint32_t blocks_ = 0;
};

TEST_F(MountListTest, RecordsArePairsNewestFirst) {
  mount_list_add("\\c", ip("127.0.0.1"));
  mount_list_add("\\d\\users", ip("127.0.0.1"));
  mount_list_add("\\c", ip("192.168.1.20"));
  mount_list_add("\\c", ip("127.0.0.1"));  // already there: nothing added
  // The repeated pair keeps its old place at the end instead of moving to the front.
  EXPECT_EQ(dump(), (Mounts{{"192.168.1.20", "\\c"}, {"127.0.0.1", "\\d\\users"}, {"127.0.0.1", "\\c"}}));
}

TEST_F(MountListTest, DirectoriesCompareByteForByte) {
  mount_list_add("\\d\\Users", ip("10.0.0.1"));
  mount_list_add("\\d\\users", ip("10.0.0.1"));
  EXPECT_EQ(dump().size(), 2u);
  EXPECT_EQ(mount_list_remove("\\D\\USERS", ip("10.0.0.1")), 0);
  EXPECT_EQ(dump().size(), 2u);
}

TEST_F(MountListTest, RemoveTakesOnlyTheSameDirectoryFromTheSameAddress) {
  mount_list_add("\\c", ip("10.0.0.1"));
  mount_list_add("\\c", ip("10.0.0.2"));
  struct {
    const char* directory;
    const char* address;
    // What mount_list_remove returns. The rows run in order on one list: the last expects 0
    // because the row before it took the record.
    int16_t removed;
  } const cases[] = {
      {"\\c", "10.0.0.3", 0},
      {"\\d", "10.0.0.1", 0},
      {"\\c", "10.0.0.1", 1},
      {"\\c", "10.0.0.1", 0},  // already gone
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mount_list_remove(c.directory, ip(c.address)), c.removed) << c.directory << " " << c.address;
  }
  EXPECT_EQ(dump(), (Mounts{{"10.0.0.2", "\\c"}}));
}

TEST_F(MountListTest, HostNamesAreDottedOctetsFirstToLast) {
  mount_list_add("\\c", ip("255.255.255.254"));
  // Four different octets, so a reversed order would show as 4.3.2.1.
  mount_list_add("\\c", ip("1.2.3.4"));
  EXPECT_EQ(dump(), (Mounts{{"1.2.3.4", "\\c"}, {"255.255.255.254", "\\c"}}));
}

TEST_F(MountListTest, NothingIsAddedWhenMemoryRunsOut) {
  // First the record itself fails, then the copy of its directory.
  for (uint32_t skip : {0u, 1u}) {
    memory_fail_allocations(skip, 1);
    mount_list_add("\\c", ip("10.0.0.1"));
    memory_fail_none();
    EXPECT_EQ(mount_list, nullptr) << skip;
    // With skip 1 the record was already allocated when the copy failed, so it has to be given
    // back.
    EXPECT_EQ(memory_blocks_in_use(), blocks_) << skip;
  }
}

TEST_F(MountListTest, DumpListIsAllOrNothingWhenMemoryRunsOut) {
  mount_list_add("\\c", ip("10.0.0.1"));
  mount_list_add("\\d", ip("10.0.0.2"));
  // Counted after the adds, because the two records hold blocks themselves.
  uint32_t blocks = memory_blocks_in_use();
  // Each body takes three blocks; fail each one in turn.
  for (uint32_t skip = 0; skip < 6; ++skip) {
    // Skips 0 to 2 fail in the first body and 3 to 5 in the second. At skip 4, one whole body and
    // one block of the next must be released. Another record above would need three more rounds.
    memory_fail_allocations(skip, 1);
    EXPECT_EQ(mountlist_build(), nullptr) << skip;
    memory_fail_none();
    EXPECT_EQ(memory_blocks_in_use(), blocks) << skip;
  }
  // The failed builds left the records themselves untouched.
  EXPECT_EQ(dump().size(), 2u);
}

}  // namespace

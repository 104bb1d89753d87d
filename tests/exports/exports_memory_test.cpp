// read_exports when memory or the inode tree is missing.
#include "exports_fixture.hpp"

namespace {

TEST_F(ExportsTest, RecordThatCannotBeAllocatedStopsTheRead) {
  // Allocations of a line: the path, one per client name, then the record.
  memory_fail_allocations(2, 1);
  EXPECT_EQ(read("C:\\ 127.0.0.5\n"), 1);
  EXPECT_EQ(trace_, Lines{"error alocating filsystem area"});
  EXPECT_EQ(export_list, nullptr);
}

TEST_F(ExportsTest, PathThatCannotBeStoredIsAParseError) {
  ASSERT_EQ(read("C:\\first\n"), 0);
  memory_fail_allocations(0, 1);
  EXPECT_EQ(read("# a comment\nC:\\second\n"), 1);
  EXPECT_EQ(trace_, Lines{"error parsing exports file, line 2"});
}

TEST_F(ExportsTest, ClientThatCannotBeStoredEndsTheClientList) {
  memory_fail_allocations(2, 1);  // path, first client, then the second client's name
  ASSERT_EQ(read("C:\\ 127.0.0.5 127.0.0.6 127.0.0.7\n"), 0);
  EXPECT_EQ(trace_, Lines{});
  ASSERT_EQ(clients(export_list), 1);
  EXPECT_EQ(mount("\\c", ip("127.0.0.5")), 1);
  EXPECT_EQ(mount("\\c", ip("127.0.0.6")), -13);
  EXPECT_EQ(mount("\\c", ip("127.0.0.7")), -13);
}

TEST_F(ExportsTest, FirstClientThatCannotBeStoredIsAParseError) {
  memory_fail_allocations(1, 1);  // the path, then the first client's name
  EXPECT_EQ(read("C:\\ 127.0.0.5 127.0.0.6\n"), 1);
  EXPECT_EQ(trace_, Lines{"error parsing exports file, line 1"});
  EXPECT_EQ(export_list, nullptr);
}

TEST_F(ExportsTest, MissingInodeTreeStopsTheRead) {
  tree_free();
  EXPECT_EQ(read("C:\\\n"), 1);
  EXPECT_EQ(trace_, Lines{"unable to lock global memory"});
  EXPECT_EQ(export_list, nullptr);
  ASSERT_EQ(tree_init(), 0);
}

TEST_F(ExportsTest, ExportWhoseDirectoryCannotBeEnteredHasNoRootInode) {
  memory_fail_allocations(2, 0xFFFFFFFFu);  // path and record succeed, the tree gets nothing
  EXPECT_EQ(read("C:\\USERS\n"), 0);
  memory_fail_none();
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(export_list->root_inode, 0u);
  EXPECT_EQ(mount("\\c\\USERS", ip("127.0.0.1")), -2);  // no root to hand out
}

}  // namespace

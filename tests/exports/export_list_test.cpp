// The export list of the mount protocol and the printout of the table.
#include "exports_fixture.hpp"

namespace {

// Reads small export files into the table and checks two views built from it: the mount protocol's
// node list and the trace printout. Both run from the last line to the first. The helper that
// collects the paths also expects no groups on a node, so clients named on a line do not appear in
// the list.
std::vector<std::string> dirs(exportnode* list) {
  std::vector<std::string> out;
  for (exportnode* n = list; n != nullptr; n = n->ex_next) {
    out.push_back(n->ex_dir);
    EXPECT_EQ(n->ex_groups, nullptr);
  }
  return out;
}

TEST_F(ExportsTest, ExportListHoldsMountPathsLastLineFirst) {
  ASSERT_EQ(read("C:\\\nd:/users/public hosta\nE:\\TMP\\ (RO) hostb\nC:\\\n"), 0);
  exportnode* list = build_export_list();
  // The drive becomes a lower-case first component and a trailing separator is dropped, so
  // "E:\TMP\" gives /e/TMP; the repeated "C:\" line keeps a node of its own.
  EXPECT_EQ(dirs(list), (std::vector<std::string>{"/c", "/e/TMP", "/d/users/public", "/c"}));
  free_nodes(list);
}

TEST_F(ExportsTest, ExportListIsBuiltWholeOrNotAtAll) {
  ASSERT_EQ(read("C:\\\nD:\\X\nE:\\Y\n"), 0);
  // Lets skip allocations through and fails the next, so 0 to 5 break the building of three nodes
  // at six different points; blocks taken before the failure must be given back.
  for (uint32_t skip = 0; skip < 6; ++skip) {
    SCOPED_TRACE(skip);
    uint32_t blocks = memory_blocks_in_use();
    memory_fail_allocations(skip, 1);
    EXPECT_EQ(build_export_list(), nullptr);
    memory_fail_none();
    EXPECT_EQ(memory_blocks_in_use(), blocks);
  }
}

TEST_F(ExportsTest, PrintoutShowsEveryRecordAndClient) {
  ASSERT_EQ(read("C:\\\nd:/users/public 192.168.1.20 (RO) 192.168.1.21\nE:\\TMP hosta ( rw ) hostb (ro) nosuchhost\n"),
            0);
  TraceCapture trace;
  print_exports();
  EXPECT_EQ(trace.lines(), (Lines{
                               " ",
                               "Disk: e,  Path: \\TMP",
                               "    127.0.1.1, RW ",
                               "    127.0.1.2, RO ",
                               "    0.0.0.0, RW ",
                               "Disk: d,  Path: \\users\\public",
                               "    192.168.1.20, RO ",
                               "    192.168.1.21, RW ",
                               "Disk: c,  Path: \\",
                           }));
}

}  // namespace

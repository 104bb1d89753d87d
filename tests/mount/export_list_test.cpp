// The export list that EXPORT reports, built from the export table as the
// exports file left it.
#include "exports/exports_fixture.hpp"
#include "mount/export_list.hpp"
#include "mount/mount_xdr.hpp"

namespace {

// Releases the list by running its XDR routine in XDR_FREE mode. No bytes are read or written,
// hence the null buffer of size 0. The caller's pointer is dangling afterwards.
void free_nodes(exportnode* list) {
  XDR xdrs;
  xdrmem_create(&xdrs, nullptr, 0, XDR_FREE);
  xdr_exports(&xdrs, &list);
}

// Each export as "path client client ...", its groups the clients the line
// names as written (an option group where a client is due is read as one).
std::vector<std::string> dirs(exportnode* list) {
  std::vector<std::string> out;
  for (exportnode* n = list; n != nullptr; n = n->ex_next) {
    std::string line = n->ex_dir;
    for (groupnode* g = n->ex_groups; g != nullptr; g = g->gr_next) line += std::string(" ") + g->gr_name;
    out.push_back(line);
  }
  return out;
}

TEST_F(ExportsTest, ExportListHoldsMountPathsLastLineFirstWithTheirClients) {
  ASSERT_EQ(read("C:\\\nd:/users/public hosta 10.1.2.3\nE:\\TMP\\ (RO) hostb\nC:\\\n"), 0);
  exportnode* list = build_export_list();
  EXPECT_EQ(dirs(list),
            (std::vector<std::string>{"/c", "/e/TMP (RO) hostb", "/d/users/public hosta 10.1.2.3", "/c"}));
  free_nodes(list);
}

TEST_F(ExportsTest, EmptyTableGivesNoExportList) {
  ASSERT_EQ(read("# exported drives\n\n"), 0);
  EXPECT_EQ(build_export_list(), nullptr);
}

TEST_F(ExportsTest, ExportListIsBuiltWholeOrNotAtAll) {
  ASSERT_EQ(read("C:\\\nD:\\X\nE:\\Y\n"), 0);
  // Each skip from 0 to 5 must hit an allocation, so three exports take at least six.
  for (uint32_t skip = 0; skip < 6; ++skip) {
    SCOPED_TRACE(skip);
    uint32_t blocks = memory_blocks_in_use();
    memory_fail_allocations(skip, 1);
    EXPECT_EQ(build_export_list(), nullptr);
    memory_fail_none();
    EXPECT_EQ(memory_blocks_in_use(), blocks);
  }
}

}  // namespace

// The tree printout of Show, Tree, and the messages of FN2FP and node making.
#include "support/trace_capture.hpp"
#include "tree_fixture.hpp"

namespace {

using Lines = std::vector<std::string>;

// Drive number 3 prints as the letter c. A child's branch starts eight columns to the right of its
// parent's, so USERS follows eight spaces.
TEST_F(TreeTest, PrintoutOfOneExport) {
  add_export_root(3, "\\USERS");
  TraceCapture trace;
  print_tree();
  EXPECT_EQ(trace.lines(), (Lines{"\\", "+-------c", "        +-------USERS"}));
}

// Siblings print newest first: d is added after c yet comes out above it. The path "\\" adds no
// node below its drive, so d has no children.
TEST_F(TreeTest, PrintoutOfTwoDrives) {
  add_export_root(3, "\\USERS\\JOE");
  add_export_root(4, "\\");
  TraceCapture trace;
  print_tree();
  EXPECT_EQ(trace.lines(), (Lines{"\\", "|-------d", "+-------c", "        +-------USERS",
                                  "                +-------JOE"}));
}

TEST_F(TreeTest, PrintoutKeepsBarsWhereSiblingsFollow) {
  make("c\\A\\A1");
  make("c\\A\\A2");  // a second c and A
  // Numbers are handed out in order after the root's 0: the first make takes 1 to 3, the second 4
  // to 6. So 1 is the older c and 2 its A.
  inode_node* c = node_of(1);
  add_path("B\\B1", c);
  add_path("B1", node_of(2));
  TraceCapture trace;
  print_tree();
  EXPECT_EQ(trace.lines(), (Lines{
                               "\\",
                               "|-------c",                // 4, newest
                               "|       +-------A",
                               "|               +-------A2",
                               "+-------c",                // 1
                               "        |-------B",
                               "        |       +-------B1",
                               "        +-------A",
                               "                |-------B1",
                               "                +-------A1",
                           }));
}

TEST_F(TreeTest, PrintoutOfAnEmptyTreeIsTheRootLine) {
  TraceCapture trace;
  print_tree();
  EXPECT_EQ(trace.lines(), Lines{"\\"});
}

// At full indent the last D, 201 levels down, would need 200 * 8 + 9 = 1609 characters, so the
// printout has to shorten deep lines.
TEST_F(TreeTest, PrintoutOfAVeryDeepTreeStaysWithinALogLine) {
  std::string path = "c";
  for (int i = 0; i < 200; ++i) path += "\\D";
  ASSERT_NE(make(path.c_str()), 0u);
  TraceCapture trace;
  print_tree();
  Lines lines = trace.lines();
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) EXPECT_LE(line.size(), 999u);
  // The branch and name take nine characters, and they must survive at the end of the line however
  // much indent is dropped.
  EXPECT_EQ(lines.back().substr(lines.back().size() - 9), "+-------D");
}

TEST_F(TreeTest, DosPathReportsMissingMemory) {
  uint32_t c = make("c");
  TraceCapture trace;
  // Set only after make has succeeded, so the one failing allocation is FN2FP's own.
  memory_fail_allocations(0, 1);
  EXPECT_EQ(FN2FP(c), nullptr);
  memory_fail_none();
  EXPECT_EQ(trace.lines(), Lines{"FN2FP -> no memory"});
}

TEST_F(TreeTest, NodeWhoseNameCannotBeStoredIsNotMade) {
  TraceCapture trace;
  memory_fail_allocations(0, 1);
  EXPECT_EQ(make("c"), 0u);
  memory_fail_none();
  EXPECT_EQ(trace.lines(), Lines{"Fatal error: Global Alloc failed"});
  EXPECT_EQ(used_slots(), std::vector<uint32_t>{0});
  // Slot 0 is the root itself, so 0 can stand for "no child" here and for "not made" in the result
  // of make.
  EXPECT_EQ(root()->first_child, 0);
}

}  // namespace

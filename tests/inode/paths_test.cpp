// Paths through the tree: add_path, find_path, remove_path, FN2FP and the
// export roots entered at start-up.
#include "tree_fixture.hpp"

namespace {

TEST_F(TreeTest, ExportRootOfFreshTreeGetsDriveOneAndDirectoryTwo) {
  EXPECT_EQ(add_export_root(3, "\\USERS"), 2u);
  EXPECT_STREQ(node_of(1)->name, "c");
  EXPECT_STREQ(node_of(2)->name, "USERS");
  EXPECT_EQ(node_of(1)->drive, 3);
  EXPECT_EQ(node_of(2)->drive, 3);
  EXPECT_EQ(root()->drive, 0);  // reset after the walk
  EXPECT_EQ(entries(root()->names), (std::vector<std::pair<std::string, uint32_t>>{{"c", 1}}));
  EXPECT_EQ(entries(node_of(1)->names), (std::vector<std::pair<std::string, uint32_t>>{{"USERS", 2}}));
}

TEST_F(TreeTest, ExportRootsShareDirectoriesWithoutRegardToCase) {
  struct Case {
    int16_t drive;
    const char* path;
    uint32_t inode;
  };
  const Case cases[] = {
      {3, "\\USERS\\JOE", 3},  // c 1, USERS 2, JOE 3
      {4, "\\", 4},           // the whole of drive d
      {3, "\\users\\ann", 5},  // shares c and USERS
      {3, "\\USERS\\JOE", 3},  // the same line again
      {4, "\\", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(add_export_root(c.drive, c.path), c.inode);
  }
  EXPECT_EQ(dos_path(5), "c:\\USERS\\ann");
  EXPECT_EQ(node_of(4)->drive, 4);
  EXPECT_EQ(used_slots().size(), 6u);
}

TEST_F(TreeTest, DosPathForms) {
  add_export_root(3, "\\USERS\\JOE");
  add_export_root(4, "\\");
  struct Case {
    uint32_t inode;
    const char* text;
  };
  const Case cases[] = {
      {1, "c:"},  // a drive node: no separator after the colon
      {2, "c:\\USERS"},
      {3, "c:\\USERS\\JOE"},
      {4, "d:"},
      {0, "<none>"},  // the virtual root has no DOS path
      {5, "<none>"},  // empty slot
      {8000, "<none>"},
      {16001, "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inode);
    EXPECT_EQ(dos_path(c.inode), c.text);
  }
}

TEST_F(TreeTest, DosPathFailsSafelyWhenTooDeepOrTooLong) {
  // 40 levels: the drive and 39 directories.
  std::string path = "c";
  for (int i = 1; i < 40; ++i) path += "\\D";
  uint32_t forty = make(path.c_str());
  std::string expected = "c:";
  for (int i = 1; i < 40; ++i) expected += "\\D";
  EXPECT_EQ(dos_path(forty), expected);
  uint32_t forty_one = add_path("D", node_of(forty));
  EXPECT_EQ(dos_path(forty_one), "<none>");

  // Long names: 1023 characters fit the 1024-byte buffer, 1024 do not.
  uint32_t drive = make("e");
  std::string a(500, 'A');
  std::string b(519, 'B');  // "e:" + "\" + 500 + "\" + 519 = 1023
  uint32_t fits = add_path((a + "\\" + b).c_str(), node_of(drive));
  EXPECT_EQ(dos_path(fits).size(), 1023u);
  uint32_t one_over = add_path((a + "\\" + b + "C").c_str(), node_of(drive));
  EXPECT_EQ(dos_path(one_over), "<none>");
  uint32_t far_over = add_path((a + "\\" + std::string(1023, 'F')).c_str(), node_of(drive));
  EXPECT_EQ(dos_path(far_over), "<none>");
}

TEST_F(TreeTest, AddPathSkipsEmptyComponentsAndFollowsDotNames) {
  uint32_t joe = make("\\\\c\\\\USERS\\JOE\\\\");
  EXPECT_EQ(dos_path(joe), "c:\\USERS\\JOE");
  inode_node* c = node_of(1);
  EXPECT_EQ(add_path("", c), 1u);                 // no components: the start node
  EXPECT_EQ(add_path(".", c), 1u);                // "." makes nothing
  EXPECT_EQ(add_path("USERS\\..", c), 1u);        // a new USERS (4), then its parent
  EXPECT_EQ(node_of(4)->parent, 1);
  EXPECT_EQ(add_path("..", node_of(joe)), 2u);
  EXPECT_EQ(add_path("x", nullptr), 0u);
}

TEST_F(TreeTest, FindPathWalksNamesCaseSensitively) {
  add_export_root(3, "\\USERS\\JOE");  // 1, 2, 3
  add_path("TMP", node_of(1));          // 4
  struct Case {
    const char* path;
    uint32_t from;
    int64_t found;  // -1: none
  };
  const Case cases[] = {
      {"USERS", 1, 2},
      {"USERS\\JOE", 1, 3},
      {"\\USERS\\\\JOE\\", 1, 3},
      {"users", 1, -1},  // case-sensitive
      {"", 2, 2},
      {".", 3, 3},  // from a directory without children
      {"..", 3, 2},
      {"..\\..\\TMP", 3, 4},
      {"JOE\\.", 2, 3},
      {"NOPE", 1, -1},
      {"USERS", 0, -1},     // the virtual root is refused
      {"USERS", 8000, -1},  // no directory
      {"USERS", 77, -1},    // empty slot
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " from " + std::to_string(c.from));
    inode_node* node = find_path(c.path, c.from);
    if (c.found < 0) {
      EXPECT_EQ(node, nullptr);
    } else {
      ASSERT_NE(node, nullptr);
      EXPECT_EQ(node->inode, static_cast<uint32_t>(c.found));
    }
  }
}

TEST_F(TreeTest, RemovingADirectoryFreesEveryNodeBelowIt) {
  uint32_t c = make("c");                      // 1
  uint32_t top = add_path("TOP", node_of(c));  // 2
  inode_node* t = node_of(top);
  add_path("A\\A1\\A11", t);  // 3, 4, 5
  add_path("A\\A2", t);       // a second A (6), A2 7
  add_path("B", t);           // 8
  add_path("C\\C1", t);       // 9, 10
  uint32_t keep_old = add_path("OLD", node_of(c));        // 11
  uint32_t keep_deep = add_path("KEEP\\K1", node_of(c));  // 12, 13
  remove_path("TOP", c);
  for (uint32_t gone = 2; gone <= 10; ++gone) EXPECT_EQ(node_of(gone), nullptr) << gone;
  EXPECT_EQ(used_slots(), (std::vector<uint32_t>{0, 1, 11, 12, 13}));
  // TOP was the oldest child: the newer siblings still link down to nothing.
  EXPECT_EQ(node_of(c)->first_child, 12);
  EXPECT_EQ(node_of(12)->next_sibling, node_of(keep_old));
  EXPECT_EQ(node_of(keep_old)->next_sibling, nullptr);
  EXPECT_EQ(dos_path(keep_deep), "c:\\KEEP\\K1");
}

TEST_F(TreeTest, RemovingUnlinksFromAnyPlaceInTheChildList) {
  struct Case {
    const char* removed;
    std::vector<std::string> left;  // newest first
  };
  const Case cases[] = {
      {"Z", {"Y", "X"}},  // the newest (first_child)
      {"Y", {"Z", "X"}},  // the middle
      {"X", {"Z", "Y"}},  // the oldest
      {"W", {"Z", "Y", "X"}},  // not there: nothing happens
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.removed);
    uint32_t dir = make("c\\DIR");
    for (const char* name : {"X", "Y", "Z"}) add_path(name, node_of(dir));
    remove_path(c.removed, dir);
    std::vector<std::string> left;
    for (inode_node* n = node_of(node_of(dir)->first_child); n != nullptr; n = n->next_sibling) left.push_back(n->name);
    EXPECT_EQ(left, c.left);
  }
}

TEST_F(TreeTest, VirtualRootIsNeverRemoved) {
  uint32_t c = make("c\\A");
  remove_path("..", 1);
  remove_path("..\\..", c);
  EXPECT_NE(root(), nullptr);
  EXPECT_EQ(dos_path(c), "c:\\A");
}

}  // namespace

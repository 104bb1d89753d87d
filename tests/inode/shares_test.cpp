// Shares of the directory table: an export whose clients make directories
// without end stops at what it may take, and every other export can still
// take its share; nodes given back make room again, and the tree's frame
// (the roots and the way to them) is never given up by a listing.
#include <string>

#include "tree_fixture.hpp"

namespace {

constexpr uint32_t kDirectory = NFS_MODE_DIRECTORY;

// Makes directories named <prefix>N under dir until the tree refuses one;
// how many it made.
uint32_t fill(inode_node* dir, const std::string& prefix) {
  uint32_t made = 0;
  while (made < INODE_TABLE_SIZE) {
    std::string name = prefix + std::to_string(made);
    if (entry_number(&dir->names, name.c_str(), dir, kDirectory) == 0) break;
    ++made;
  }
  return made;
}

class Shares : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    a_ = node_of(add_export_root(3, "\\A"));
    b_ = node_of(add_export_root(3, "\\B\\INNER"));
    ASSERT_NE(a_, nullptr);
    ASSERT_NE(b_, nullptr);
    shares_begin();
  }
  inode_node* a_ = nullptr;
  inode_node* b_ = nullptr;
};

TEST_F(Shares, AnExportPastItsShareLeavesTheOtherItsOwn) {
  // Slots 1 to 7999 less the frame: "c", A, B and INNER.
  const uint32_t slots = INODE_TABLE_SIZE - 1 - 4;
  const uint32_t share = slots / 2;
  EXPECT_EQ(share_of_each(), share);
  // A takes all but B's share.
  EXPECT_EQ(fill(a_, "D"), slots - share);
  EXPECT_FALSE(share_has_room(a_));
  EXPECT_TRUE(share_has_room(b_));
  EXPECT_EQ(fill(b_, "E"), share);
  EXPECT_EQ(share_held(b_), share);
}

TEST_F(Shares, NodesGivenBackAndMovedAreCountedWhereTheyAre) {
  uint32_t made = fill(a_, "D");
  ASSERT_GT(made, 2u);
  // RMDIR of one of A's directories gives its slot back to A.
  drop_entry(a_, "D0");
  EXPECT_EQ(share_held(a_), made - 1);
  EXPECT_TRUE(share_has_room(a_));
  EXPECT_NE(entry_number(&a_->names, "AGAIN", a_, kDirectory), 0u);
  EXPECT_FALSE(share_has_room(a_));
  // A directory the server moves from A to B is B's from then on.
  rename_entry(a_, "D1", b_, "MOVED");
  EXPECT_EQ(share_held(a_), made - 1);
  EXPECT_EQ(share_held(b_), 1u);
  EXPECT_TRUE(share_has_room(a_));
}

TEST_F(Shares, AListingThatNoLongerShowsADirectoryFreesItsNodeButNotTheFrame) {
  inode_node* drive = node_of(a_->parent);
  ASSERT_NE(drive, nullptr);
  uint32_t gone = entry_number(&a_->names, "GONE", a_, kDirectory);
  uint32_t kept = entry_number(&a_->names, "KEPT", a_, kDirectory);
  ASSERT_NE(node_of(gone), nullptr);
  ASSERT_NE(entry_number(&node_of(gone)->names, "BELOW", node_of(gone), kDirectory), 0u);
  ASSERT_EQ(share_held(a_), 3u);

  // The host now shows KEPT alone in A, and nothing in the drive's top
  // directory: A and B's way stay all the same.
  for (auto [dir, shown] : {std::pair{a_, "KEPT"}, std::pair{drive, ""}}) {
    reading_begin(dir, 1);
    if (*shown != '\0') {
      ASSERT_TRUE(reading_meet(dir, shown, DOS_ATTR_DIRECTORY, nullptr));
    }
    reading_end(dir);
  }
  EXPECT_EQ(node_of(gone), nullptr);
  EXPECT_NE(node_of(kept), nullptr);
  EXPECT_EQ(share_held(a_), 1u);
  EXPECT_EQ(node_of(a_->inode), a_);
  EXPECT_EQ(node_of(b_->inode), b_);
  EXPECT_EQ(node_of(b_->parent)->parent, drive->inode);
}

}  // namespace

// Numbering of directory nodes, the inode table and the node pool.
#include "inode/node_pool.hpp"
#include "tree_fixture.hpp"

namespace {

TEST_F(TreeTest, FreshTreeHoldsOnlyTheVirtualRoot) {
  EXPECT_EQ(used_slots(), std::vector<uint32_t>{0});
  inode_node* r = root();
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->name, "/");
  EXPECT_EQ(r->inode, 0u);
  EXPECT_EQ(r->drive, 0);
  EXPECT_EQ(r->first_child, 0);
  EXPECT_EQ(r->names.bytes[0], 0xFF);
  EXPECT_EQ(next_inode, 1);
  EXPECT_EQ(file_number_counter, 16000u);
}

TEST_F(TreeTest, NumbersRiseInCreationOrderAndChildrenAreNewestFirst) {
  EXPECT_EQ(make("c\\USERS"), 2u);
  EXPECT_EQ(make("d"), 3u);
  EXPECT_EQ(make("c\\TMP"), 5u);  // a second "c" node (4) is made: no test for an existing child
  inode_node* r = root();
  EXPECT_EQ(r->first_child, 4);
  EXPECT_EQ(node_of(4)->next_sibling, node_of(3));
  EXPECT_EQ(node_of(3)->next_sibling, node_of(1));
  EXPECT_EQ(node_of(1)->next_sibling, nullptr);
  EXPECT_EQ(node_of(5)->parent, 4);
  EXPECT_EQ(node_of(2)->parent, 1);
}

TEST_F(TreeTest, NodeOfLastSlotAndBeyond) {
  make("c");
  next_inode = 7999;
  EXPECT_EQ(make("LAST"), 7999u);
  ASSERT_NE(node_of(7999), nullptr);
  EXPECT_STREQ(node_of(7999)->name, "LAST");
  EXPECT_EQ(node_of(8000), nullptr);
  EXPECT_EQ(node_of(16001), nullptr);
  EXPECT_EQ(node_of(0xFFFFFFFFu), nullptr);
  EXPECT_EQ(node_of(5), nullptr);  // empty slot
}

TEST_F(TreeTest, CursorWrapsFrom7999ToOneAndSkipsSlotsInUse) {
  make("c\\A\\B");  // 1, 2, 3
  next_inode = 7999;
  uint32_t wrapped = make("d\\E");
  // d takes 7999; E tries 1, which is in use, and takes the next free slot.
  EXPECT_EQ(node_of(7999)->inode, 7999u);
  EXPECT_STREQ(node_of(7999)->name, "d");
  EXPECT_EQ(wrapped, 4u);
  EXPECT_EQ(next_inode, 5);
}

TEST_F(TreeTest, FreedNumberComesBackOnlyAfterTheCursorWraps) {
  make("c\\A");     // 1, 2
  remove_path("A", 1);
  EXPECT_EQ(make("c\\B"), 4u);  // new c is 3, B is 4: slot 2 waits
  EXPECT_EQ(node_of(2), nullptr);
}

TEST_F(TreeTest, FullTableTakesOnlyFreedSlotsThenRefuses) {
  ASSERT_EQ(make("c"), 1u);
  for (uint32_t i = 2; i < INODE_TABLE_SIZE; ++i) {
    ASSERT_EQ(add_path(("n" + std::to_string(i)).c_str(), node_of(1)), i);
  }
  EXPECT_EQ(next_inode, 1);  // 7999 was handed out: 1 is tried next
  remove_path("n3", 1);
  remove_path("n100", 1);
  EXPECT_EQ(add_path("x", node_of(1)), 3u);    // 1 and 2 in use: 3
  EXPECT_EQ(add_path("y", node_of(1)), 100u);  // 4 in use: the search finds 100
  EXPECT_EQ(add_path("z", node_of(1)), 0u);
  // The node went back to the pool: a second attempt takes no more memory.
  uint32_t free_before = pool_free_count();
  uint32_t blocks_before = memory_blocks_in_use();
  EXPECT_EQ(add_path("z", node_of(1)), 0u);
  EXPECT_EQ(pool_free_count(), free_before);
  EXPECT_EQ(memory_blocks_in_use(), blocks_before);
  EXPECT_EQ(used_slots().size(), INODE_TABLE_SIZE);
}

TEST_F(TreeTest, PoolBlocksHalveWhenMemoryIsShort) {
  tree_free();
  struct Case {
    uint32_t failures;  // block requests refused before one succeeds
    uint32_t free_after_root;
  };
  const Case cases[] = {{0, 799}, {1, 399}, {3, 99}, {6, 11}, {9, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failures);
    memory_fail_allocations(1, c.failures);  // the table itself is allocated first
    ASSERT_EQ(tree_init(), 0);
    memory_fail_none();
    EXPECT_EQ(pool_free_count(), c.free_after_root);
    tree_free();
  }
  memory_fail_allocations(1, 10);  // 800, 400, ... 3, 1: no node at all
  EXPECT_EQ(tree_init(), 1);
  EXPECT_EQ(inode_table, nullptr);
  memory_fail_none();
  memory_fail_allocations(0, 1);  // the table
  EXPECT_EQ(tree_init(), 1);
  memory_fail_none();
  ASSERT_EQ(tree_init(), 0);
}

TEST_F(TreeTest, NewBlockIsTakenWhenThePoolRunsDry) {
  // The first block has 800 nodes; the root took one.
  for (uint32_t i = 1; i < 800; ++i) ASSERT_NE(make(("n" + std::to_string(i)).c_str()), 0u);
  EXPECT_EQ(pool_free_count(), 0u);
  memory_fail_allocations(0, 2);  // 800 and 400 refused: a block of 200
  EXPECT_EQ(make("more"), 800u);
  memory_fail_none();
  EXPECT_EQ(pool_free_count(), 199u);
}

TEST_F(TreeTest, FreedNodeIsTheNextHandedOut) {
  uint32_t x = make("d\\X");
  inode_node* node = node_of(x);
  remove_path("X", 1);
  EXPECT_EQ(node_of(x), nullptr);
  EXPECT_EQ(node_of(make("Y")), node);
}

}  // namespace

// A fresh inode tree for each test, released afterwards, with a check that
// every block it took came back.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/memory.hpp"
#include "inode/inode_tree.hpp"

class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    blocks_before_ = memory_blocks_in_use();
    ASSERT_EQ(tree_init(), 0);
  }
  void TearDown() override {
    memory_fail_none();
    tree_free();
    EXPECT_EQ(memory_blocks_in_use(), blocks_before_);
  }

  static inode_node* root() { return node_of(0); }

  // The inode of path below the virtual root, made as add_path does.
  static uint32_t make(const char* path) { return add_path(path, root()); }

  // The entries of a list as (name, number) pairs, forgotten ones included.
  static std::vector<std::pair<std::string, uint32_t>> entries(const uint8_t* list) {
    std::vector<std::pair<std::string, uint32_t>> out;
    const uint8_t* p = list;
    while (*p != 0xFF) {
      std::string name(reinterpret_cast<const char*>(p));
      p += name.size() + 1;
      uint32_t n = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
      out.emplace_back(name, n);
      p += 4;
    }
    return out;
  }

  static std::vector<std::pair<std::string, uint32_t>> entries(const entry_list& list) {
    return entries(list.bytes);
  }

  // Every inode in use, in slot order.
  static std::vector<uint32_t> used_slots() {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < INODE_TABLE_SIZE; ++i) {
      if (node_of(i) != nullptr) out.push_back(i);
    }
    return out;
  }

 private:
  uint32_t blocks_before_ = 0;
};

// FN2FP as a std::string ("<none>" when it gives no text), released.
inline std::string dos_path(uint32_t inode) {
  char* text = FN2FP(inode);
  if (text == nullptr) return "<none>";
  std::string out(text);
  local_free(text);
  return out;
}

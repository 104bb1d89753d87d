// A temporary drive C: with a fresh inode tree whose drive node is `c`.
#pragma once

#include <string>

#include "dosfs/dosfs.hpp"
#include "support/temp_drive.hpp"

class DosfsTest : public temp_drive_test {
 protected:
  void SetUp() override {
    temp_drive_test::SetUp();
    dir_search_attributes = DIR_SEARCH_START;
    ASSERT_EQ(tree_init(), 0);
    c = node_of(add_export_root(3, "\\"));
    ASSERT_NE(c, nullptr);
  }
  void TearDown() override {
    tree_free();
    temp_drive_test::TearDown();
  }

  // The attributes of name in dir, as LOOKUP takes them (the name gets its
  // number).
  fattr attributes(inode_node* dir, const char* name) {
    fattr a{};
    EXPECT_EQ(attributes_of(dir->inode, name, &a), NFS_OK) << (name ? name : "(none)");
    return a;
  }
  uint32_t number(inode_node* dir, const char* name) { return attributes(dir, name).fileid; }
  fhandle handle_of(inode_node* dir, const char* name) {
    return fhandle_make(fhandle_fields{dir->inode, number(dir, name), 0, 0});
  }
  inode_node* subdir(inode_node* dir, const char* name) { return node_of(number(dir, name)); }

  inode_node* c = nullptr;
};

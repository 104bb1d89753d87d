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
    listings_end();
    tree_free();
    temp_drive_test::TearDown();
  }

  // The attributes of name in dir, as LOOKUP takes them (the name gets its
  // number).
  fattr attributes(inode_node* dir, const char* name, object_identity* seen = nullptr) {
    fattr a{};
    EXPECT_EQ(attributes_of(object_in(dir, name), &a, seen), NFS_OK) << (name ? name : "(none)");
    return a;
  }
  uint32_t number(inode_node* dir, const char* name) { return attributes(dir, name).fileid; }
  fhandle handle_of(inode_node* dir, const char* name) {
    object_identity seen{};
    uint32_t n = attributes(dir, name, &seen).fileid;
    return fhandle_make(fhandle_fields{dir->inode, n, 0, 0, seen});
  }
  // Reading and writing through a handle as a call does: the file where the
  // tree holds it now, with the handle's identity; NFSERR_STALE when the
  // tree no longer holds it. A read gives the bytes read, or -1 with the
  // status in *status.
  int32_t read_through(const fhandle& handle, uint16_t count, uint32_t offset, uint8_t* buffer, fattr* a,
                       nfsstat* status = nullptr) {
    dos_object ref{};
    uint16_t got = 0;
    nfsstat result = place_of(handle, &ref) ? fileRead(ref, count, offset, buffer, a, &got) : NFSERR_STALE;
    if (status != nullptr) *status = result;
    return result == NFS_OK ? int32_t{got} : -1;
  }
  nfsstat write_through(const fhandle& handle, uint16_t length, uint32_t offset, const uint8_t* data,
                        fattr* a, bool as_creator = false) {
    dos_object ref{};
    if (!place_of(handle, &ref)) return NFSERR_STALE;
    return file_write(ref, length, offset, data, a, as_creator);
  }
  inode_node* subdir(inode_node* dir, const char* name) { return node_of(number(dir, name)); }

  inode_node* c = nullptr;

 private:
  bool place_of(const fhandle& handle, dos_object* ref) {
    fhandle_fields h = fhandle_read(handle);
    const char* name = nullptr;
    inode_node* dir = object_directory(h.dir_inode, h.object_id, &name);
    if (dir == nullptr) return false;
    *ref = {dir, name, h.object_id, h.identity};
    return true;
  }
};

// MNT, UMNT, DUMP and EXPORT called as procedures, against the small export
// table of the fixture.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "mount/mount_list.hpp"
#include "mount_fixture.hpp"

namespace mount_test {
namespace {

using Mounts = std::vector<std::pair<std::string, std::string>>;

class MountProcedures : public ExportTableTest {
 protected:
  // A request as the transport leaves it: only the sender matters here.
  svc_request* from(const char* address) {
    // Cleared on each call, so nothing of the previous caller is left in the members that are not
    // set below.
    std::memset(&transport_, 0, sizeof transport_);
    transport_.remote_address.sin_family = winsock::AF_INET;
    transport_.remote_address.sin_addr.s_addr = ip(address);
    std::memset(&request_, 0, sizeof request_);
    request_.program = MOUNTPROG;
    request_.version = MOUNTVERS;
    request_.transport = &transport_;
    return &request_;
  }

  // The path as decoding would leave it: a text of its own that MNT may change.
  fhstatus mnt(const char* path, const char* address) {
    std::string text(path);
    return *mountproc_mnt(text.data(), from(address));
  }
  void umnt(const char* path, const char* address) {
    std::string text(path);
    mountproc_umnt(text.data(), from(address));
  }
  Mounts dump() {
    Mounts out;
    for (mountbody* b = mountproc_dump(nullptr, from("127.0.0.1"))->list; b != nullptr; b = b->ml_next) {
      out.emplace_back(b->ml_hostname, b->ml_directory);
    }
    return out;
  }

  svc_transport transport_;
  svc_request request_;
};

TEST_F(MountProcedures, WholeDriveGrantsEveryClientTheDriveRoot) {
  fhstatus r = mnt("/c", "10.1.2.3");
  ASSERT_EQ(r.status, MNT_OK);
  fhandle_fields f = fhandle_read(r.directory);
  EXPECT_EQ(f.dir_inode, 0u);
  EXPECT_EQ(f.object_id, root_c_);
  EXPECT_EQ(f.export_parent, 0u);
  EXPECT_EQ(f.read_only, 0);
  // The identity of the drive's root directory follows.
  EXPECT_EQ(f.format, FHANDLE_FORMAT);
  EXPECT_TRUE(identity_known(f.identity));
  EXPECT_TRUE(same_object(f.identity, node_identity(node_of(root_c_))));
  EXPECT_EQ(dump(), (Mounts{{"10.1.2.3", "\\c"}}));
}

TEST_F(MountProcedures, NamedClientsGetTheirOwnAccess) {
  uint32_t parent = node_of(root_d_)->parent;
  // With a parent of 0 the comparisons below would also pass for a handle whose parent fields were
  // never filled in.
  ASSERT_NE(parent, 0u);
  struct {
    const char* address;
    uint8_t read_only;
  } const cases[] = {{"192.168.1.20", 1}, {"192.168.1.21", 0}};
  for (const auto& c : cases) {
    fhstatus r = mnt("/d/users/public", c.address);
    ASSERT_EQ(r.status, MNT_OK) << c.address;
    fhandle_fields f = fhandle_read(r.directory);
    EXPECT_EQ(f.dir_inode, parent) << c.address;
    EXPECT_EQ(f.object_id, root_d_) << c.address;
    EXPECT_EQ(f.export_parent, parent) << c.address;
    EXPECT_EQ(f.read_only, c.read_only) << c.address;
  }
}

TEST_F(MountProcedures, RefusalsAddNoRecord) {
  struct {
    const char* path;
    const char* address;
    uint16_t status;
  } const cases[] = {
      {"/c/NO-SUCH-DIRECTORY", "10.0.0.1", MNT_NOENT},
      {"/c/..", "10.0.0.1", MNT_NOENT},
      {"/d/users", "192.168.1.20", MNT_NOENT},  // above the export
      {"/d/users/publicity", "192.168.1.20", MNT_NOENT},
      {"", "10.0.0.1", MNT_NOENT},
      {"/d/users/public", "10.0.0.1", MNT_ACCES},
      {"/d/users/public", "192.168.1.22", MNT_ACCES},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mnt(c.path, c.address).status, c.status) << c.path << " " << c.address;
  }
  EXPECT_EQ(mount_list, nullptr);
}

// Names are compared as DOS compares them, and a final separator names the
// same directory: each of these is the export's own root.
TEST_F(MountProcedures, AnExportIsNamedWithoutLetterCase) {
  const std::pair<const char*, const char*> cases[] = {
      {"/C", "10.0.0.1"}, {"/c/", "10.0.0.1"}, {"/d/users/PUBLIC", "192.168.1.20"}, {"/D/Users/Public/", "192.168.1.20"}};
  for (const auto& [path, address] : cases) {
    fhstatus r = mnt(path, address);
    ASSERT_EQ(r.status, MNT_OK) << path;
    EXPECT_EQ(fhandle_read(r.directory).object_id, path[1] == 'c' || path[1] == 'C' ? root_c_ : root_d_) << path;
  }
  // DUMP lists each as the client gave it.
  EXPECT_EQ(dump().size(), 4u);
}

// Separators may be mixed in one request. The record holds the path with backslashes only, so the
// spelling used for mounting does not matter to what DUMP shows.
TEST_F(MountProcedures, BackslashesAndSlashesNameTheSameExport) {
  EXPECT_EQ(mnt("\\d/users\\public", "192.168.1.21").status, MNT_OK);
  EXPECT_EQ(dump(), (Mounts{{"192.168.1.21", "\\d\\users\\public"}}));
}

TEST_F(MountProcedures, RepeatedMountKeepsOneRecordAndUnmountEndsIt) {
  mnt("/c", "10.0.0.1");
  mnt("/c", "10.0.0.1");
  mnt("/c", "10.0.0.2");
  EXPECT_EQ(dump(), (Mounts{{"10.0.0.2", "\\c"}, {"10.0.0.1", "\\c"}}));
  umnt("/c", "10.0.0.3");  // not mounted from there
  // This address has a record, but for another directory: an unmount must match both parts.
  umnt("/d/users/public", "10.0.0.1");
  EXPECT_EQ(dump().size(), 2u);
  umnt("/c", "10.0.0.1");
  EXPECT_EQ(dump(), (Mounts{{"10.0.0.2", "\\c"}}));
}

TEST_F(MountProcedures, DumpCacheLivesUntilTheListChanges) {
  EXPECT_EQ(mountproc_dump(nullptr, from("127.0.0.1"))->list, nullptr);  // empty list
  mnt("/c", "10.0.0.1");
  mountbody* first = mountproc_dump(nullptr, from("127.0.0.1"))->list;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(mountproc_dump(nullptr, from("127.0.0.1"))->list, first);  // answered from the cache
  EXPECT_EQ(mnt("/d/users/public", "10.9.9.9").status, MNT_ACCES);  // a refusal keeps it
  EXPECT_EQ(mountproc_dump(nullptr, from("127.0.0.1"))->list, first);
  mnt("/c", "10.0.0.2");  // a grant drops it
  EXPECT_EQ(dump(), (Mounts{{"10.0.0.2", "\\c"}, {"10.0.0.1", "\\c"}}));
  umnt("/c", "10.0.0.7");  // any unmount drops it, even one that removes nothing
  umnt("/c", "10.0.0.2");
  EXPECT_EQ(dump(), (Mounts{{"10.0.0.1", "\\c"}}));
}

TEST_F(MountProcedures, DumpWithoutMemoryIsAnEmptyList) {
  mnt("/c", "10.0.0.1");
  memory_fail_allocations(0, 0xFFFFFFFF);
  EXPECT_EQ(mountproc_dump(nullptr, from("127.0.0.1"))->list, nullptr);
  memory_fail_none();
  EXPECT_EQ(dump(), (Mounts{{"10.0.0.1", "\\c"}}));  // nothing cached by the failure
}

// The record only serves DUMP and the client list, so failing to store it must not turn a
// permitted mount into an error.
TEST_F(MountProcedures, GrantWithoutMemoryForTheRecordStillGivesTheHandle) {
  memory_fail_allocations(0, 0xFFFFFFFF);
  fhstatus r = mnt("/c", "10.0.0.1");
  memory_fail_none();
  EXPECT_EQ(r.status, MNT_OK);
  EXPECT_EQ(fhandle_read(r.directory).object_id, root_c_);
  EXPECT_EQ(mount_list, nullptr);
}

TEST_F(MountProcedures, NoTreeMeansNoSuchExport) {
  // The table is put back before anything is checked, so whatever runs after this test's calls
  // meets the real tree.
  inode_node** table = inode_table;
  inode_table = nullptr;
  uint16_t status = mnt("/c", "10.0.0.1").status;
  inode_table = table;
  EXPECT_EQ(status, MNT_NOENT);
  EXPECT_EQ(mount_list, nullptr);
}

// Clients cannot grow the mount list without end: MNTs from 5000 addresses
// leave the newest MOUNT_LIST_MAX records, the oldest dropped first, and
// memory stays where it was once the list was full.
TEST_F(MountProcedures, TheMountListStaysAtItsBound) {
  auto address = [](int i) {
    return "127.1." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250);
  };
  uint32_t full = 0;
  for (int i = 0; i < 5000; ++i) {
    ASSERT_EQ(mnt("/c", address(i).c_str()).status, MNT_OK) << i;
    // Mount number i + 1 fills the list. From then on each new record has to release an old one,
    // so the block count must not grow.
    if (i + 1 == MOUNT_LIST_MAX) full = memory_blocks_in_use();
  }
  // Measured before dump(), whose cached answer takes memory of its own.
  EXPECT_EQ(memory_blocks_in_use(), full);
  Mounts list = dump();
  ASSERT_EQ(list.size(), size_t{MOUNT_LIST_MAX});
  EXPECT_EQ(list.front(), Mounts::value_type(address(4999), "\\c"));
  // Of the indexes 0 to 4999 the last MOUNT_LIST_MAX survive, so the oldest one left is 5000 -
  // MOUNT_LIST_MAX.
  EXPECT_EQ(list.back(), Mounts::value_type(address(5000 - MOUNT_LIST_MAX), "\\c"));
  // A mount already listed takes no record and drops none.
  mnt("/c", address(4000).c_str());
  // The repeated address is still listed only if 4000 is at least 5000 - MOUNT_LIST_MAX, so this
  // step needs a bound of 1000 or more.
  list = dump();
  EXPECT_EQ(list.size(), size_t{MOUNT_LIST_MAX});
  EXPECT_EQ(list.back().first, address(5000 - MOUNT_LIST_MAX));
  // A new one drops the oldest.
  mnt("/d/users/public", "192.168.1.21");
  list = dump();
  EXPECT_EQ(list.size(), size_t{MOUNT_LIST_MAX});
  EXPECT_EQ(list.front(), Mounts::value_type("192.168.1.21", "\\d\\users\\public"));
  EXPECT_EQ(list.back().first, address(5001 - MOUNT_LIST_MAX));
}

TEST_F(MountProcedures, ExportListIsBuiltOnceInTableOrder) {
  exportnode* list = *mountproc_export(nullptr, from("127.0.0.1"));
  std::vector<std::string> dirs;
  for (exportnode* e = list; e != nullptr; e = e->ex_next) {
    std::string line = e->ex_dir;
    for (groupnode* g = e->ex_groups; g != nullptr; g = g->gr_next) line += std::string(" ") + g->gr_name;
    dirs.push_back(line);
  }
  EXPECT_EQ(dirs, (std::vector<std::string>{"/d/users/public 192.168.1.20 192.168.1.21", "/c"}));
  EXPECT_EQ(*mountproc_export(nullptr, from("10.0.0.1")), list);
}

}  // namespace
}  // namespace mount_test

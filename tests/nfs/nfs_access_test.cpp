// Access on every call: the handle's export is found from the tree, the
// caller's source address is checked against it as a mount is, and an
// export read-only for the caller refuses every change whatever the
// handle's read_only byte says.
#include <string>

#include "nfs_fixture.hpp"

namespace nfs_test {
namespace {

using wire::operator+;
using wire::padded;
using wire::units;

class NfsAccess : public NfsTest {
 protected:
  void SetUp() override {
    NfsTest::SetUp();
    drive.make_dir("c/PUB");
    drive.make_dir("c/PUB/SUB");
    drive.make_dir("c/OPEN");
    drive.make_dir("c/SECRET");
    drive.write_file("c/PUB/A.TXT", "aaa");
    drive.write_file("c/SECRET/KEY", "key");
  }
  bytes name_args(const fhandle& dir, const std::string& name) {
    return handle_bytes(dir) + units({static_cast<uint32_t>(name.size())}) + padded(name);
  }
  static bytes no_change() {
    return units({0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                  0xFFFFFFFF, 0xFFFFFFFF});
  }
  // Every procedure that changes something, through a directory handle dir
  // holding A.TXT and SUB, with file the handle of A.TXT.
  struct change {
    const char* name;
    uint32_t procedure;
    bytes args;
  };
  std::vector<change> changes(const fhandle& dir, const fhandle& file) {
    return {
        {"WRITE", 8, handle_bytes(file) + units({0, 0, 0, 1}) + padded("x")},
        {"SETATTR", 2, handle_bytes(file) + units({0644, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0xFFFFFFFF,
                                                    0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF})},
        {"CREATE", 9, name_args(dir, "NEW.TXT") + no_change()},
        {"REMOVE", 10, name_args(dir, "A.TXT")},
        {"RENAME", 11, name_args(dir, "A.TXT") + name_args(dir, "B.TXT")},
        {"MKDIR", 14, name_args(dir, "NEWDIR") + no_change()},
        {"RMDIR", 15, name_args(dir, "SUB")},
    };
  }
  memory_transport transport;
};

TEST_F(NfsAccess, AReadOnlyExportRefusesEveryChangeWhateverTheHandleSays) {
  uint32_t pub = add_export(kDriveC, "\\PUB", {{"here", kHere, 1}});
  // The client clears the read_only byte of the handle MNT gave it.
  fhandle dir = mount_handle(pub, 0);
  fhandle file = lookup(dir, "A.TXT");
  std::string before = drive.snapshot();
  for (const change& c : changes(dir, file)) {
    reply r = transport.call(c.procedure, c.args);
    EXPECT_EQ(r.accept_stat, SUCCESS) << c.name;
    EXPECT_EQ(r.status(), NFSERR_ROFS) << c.name;
  }
  EXPECT_EQ(drive.snapshot(), before);
  // Reading stays allowed, and the handles it gives carry the flag.
  EXPECT_EQ(transport.call(6, handle_bytes(file) + units({0, 3, 0})).status(), NFS_OK);
  reply found = transport.call(4, name_args(dir, "A.TXT"));
  ASSERT_EQ(found.status(), NFS_OK);
  EXPECT_EQ(found.results[4 + 12], 1) << "read_only byte of the handle LOOKUP gave";
}

TEST_F(NfsAccess, AReadWriteExportLetsTheChangesThrough) {
  uint32_t pub = add_export(kDriveC, "\\PUB", {{"here", kHere, 0}, {"other", kOther, 1}});
  fhandle dir = mount_handle(pub, 0);
  fhandle file = lookup(dir, "A.TXT");
  for (const change& c : changes(dir, file)) {
    if (std::string(c.name) == "REMOVE" || std::string(c.name) == "RENAME") continue;
    EXPECT_EQ(transport.call(c.procedure, c.args).status(), NFS_OK) << c.name;
  }
  // The same handle from the client named read-only.
  EXPECT_EQ(transport.call(10, name_args(dir, "A.TXT"), kOther).status(), NFSERR_ROFS);
  EXPECT_EQ(transport.call(10, name_args(dir, "A.TXT"), kHere).status(), NFS_OK);
}

TEST_F(NfsAccess, ACallerTheExportDoesNotNameIsRefused) {
  uint32_t pub = add_export(kDriveC, "\\PUB", {{"here", kHere, 0}});
  fhandle dir = mount_handle(pub);
  fhandle file = lookup(dir, "A.TXT");
  const std::pair<uint32_t, bytes> calls[] = {
      {1, handle_bytes(file)},
      {4, name_args(dir, "A.TXT")},
      {5, handle_bytes(file)},
      {6, handle_bytes(file) + units({0, 3, 0})},
      {16, handle_bytes(dir) + units({0, 4096})},
      {17, handle_bytes(dir)},
      {12, handle_bytes(file) + name_args(dir, "L")},
  };
  for (const auto& [procedure, args] : calls) {
    EXPECT_EQ(transport.call(procedure, args, kOther).status(), NFSERR_ACCES) << procedure;
    EXPECT_NE(transport.call(procedure, args, kHere).status(), NFSERR_ACCES) << procedure;
  }
  for (const change& c : changes(dir, file)) {
    EXPECT_EQ(transport.call(c.procedure, c.args, kOther).status(), NFSERR_ACCES) << c.name;
  }
  EXPECT_TRUE(drive.exists("c/PUB/A.TXT"));
  // NULL names no handle and is never refused.
  EXPECT_EQ(transport.call(0, {}, kOther).accept_stat, SUCCESS);
}

TEST_F(NfsAccess, AForgedExportParentCannotClimbAboveTheExport) {
  uint32_t pub = add_export(kDriveC, "\\PUB");
  fhandle dir = mount_handle(pub);
  // Claiming the drive's virtual root as the export's parent: ".." would
  // then leave PUB, but no export has that parent.
  fhandle forged = with(dir, [](fhandle_fields& f) { f.export_parent = 0; });
  EXPECT_EQ(transport.call(4, name_args(forged, "..")).status(), NFSERR_STALE);
  EXPECT_EQ(transport.call(16, handle_bytes(forged) + units({0, 4096})).status(), NFSERR_STALE);

  // A handle made up for the drive node, or for a directory no export holds.
  inode_node* c = node_of(node_of(pub)->parent);
  fhandle drive_node = fhandle_make(fhandle_fields{0, c->inode, 0, 0});
  EXPECT_EQ(transport.call(16, handle_bytes(drive_node) + units({0, 4096})).status(),
            NFSERR_STALE);
  uint32_t secret = add_path("SECRET", c);
  fhandle outside = fhandle_make(fhandle_fields{c->inode, secret, c->inode, 0});
  EXPECT_EQ(transport.call(4, name_args(outside, "KEY")).status(), NFSERR_STALE);

  // Through the real handle ".." stays at PUB.
  reply up = transport.call(4, name_args(dir, ".."));
  ASSERT_EQ(up.status(), NFS_OK);
  EXPECT_EQ(bytes(up.results.begin() + 4, up.results.begin() + 36), handle_bytes(dir));
}

TEST_F(NfsAccess, AForgedHandleGetsNoMoreThanTheExportItLandsInGrants) {
  uint32_t pub = add_export(kDriveC, "\\PUB", {{"here", kHere, 0}});
  // The whole drive is exported too, to another machine only.
  add_export(kDriveC, "\\", {{"other", kOther, 0}});
  fhandle dir = mount_handle(pub);
  fhandle forged = with(dir, [](fhandle_fields& f) { f.export_parent = 0; });
  EXPECT_EQ(transport.call(4, name_args(forged, ".."), kHere).status(), NFSERR_ACCES);
  // The machine the drive is exported to may use it, as its own mount would.
  EXPECT_EQ(transport.call(4, name_args(forged, ".."), kOther).status(), NFS_OK);
}

TEST_F(NfsAccess, NestedExportsAreToldApartByExportParent) {
  // C:\ for everyone read-write, C:\PUB read-only for this caller.
  add_export(kDriveC, "\\");
  uint32_t pub = add_export(kDriveC, "\\PUB", {{"here", kHere, 1}});
  fhandle through_pub = lookup(mount_handle(pub), "A.TXT");
  fhandle drive_root = mount_handle(node_of(pub)->parent);
  fhandle through_drive = lookup(lookup(drive_root, "PUB"), "A.TXT");
  bytes data = units({0, 0, 0, 1}) + padded("x");
  EXPECT_EQ(transport.call(8, handle_bytes(through_pub) + data).status(), NFSERR_ROFS);
  EXPECT_EQ(transport.call(8, handle_bytes(through_drive) + data).status(), NFS_OK);
}

// Both handles pass the access check, and then they must belong to one
// export: a call runs within one export's boundary, so a RENAME from one
// export into another is refused.
TEST_F(NfsAccess, RenameChecksBothHandles) {
  uint32_t pub = add_export(kDriveC, "\\PUB");
  uint32_t open = add_export(kDriveC, "\\OPEN", {{"here", kHere, 1}});
  uint32_t secret = add_export(kDriveC, "\\SECRET", {{"other", kOther, 0}});
  uint32_t inner = add_export(kDriveC, "\\PUB\\SUB");
  fhandle from = mount_handle(pub);
  std::string before = drive.snapshot();
  EXPECT_EQ(transport.call(11, name_args(from, "A.TXT") + name_args(mount_handle(open), "A.TXT"))
                .status(),
            NFSERR_ACCES);
  // Even between two exports that both let the caller change everything,
  // one inside the other.
  EXPECT_EQ(transport.call(11, name_args(from, "A.TXT") + name_args(mount_handle(inner), "A.TXT"))
                .status(),
            NFSERR_ACCES);
  EXPECT_EQ(transport.call(11, name_args(mount_handle(inner), "A.TXT") + name_args(from, "B.TXT"))
                .status(),
            NFSERR_ACCES);
  EXPECT_EQ(transport.call(11, name_args(mount_handle(open), "A.TXT") +
                                   name_args(mount_handle(open), "B.TXT"))
                .status(),
            NFSERR_ROFS);
  EXPECT_EQ(
      transport.call(11, name_args(from, "A.TXT") + name_args(mount_handle(secret), "A.TXT"))
          .status(),
      NFSERR_ACCES);
  EXPECT_EQ(drive.snapshot(), before);
}

TEST_F(NfsAccess, TheLaterLineOfTheSamePathDecides) {
  add_export(kDriveC, "\\PUB", {{"here", kHere, 0}});
  uint32_t pub = add_export(kDriveC, "\\PUB\\", {{"other", kOther, 0}});
  fhandle dir = mount_handle(pub);
  EXPECT_EQ(transport.call(1, handle_bytes(dir), kHere).status(), NFSERR_ACCES);
  EXPECT_EQ(transport.call(1, handle_bytes(dir), kOther).status(), NFS_OK);
}

TEST_F(NfsAccess, NoExportAtAll) {
  uint32_t pub = add_path("c\\PUB", node_of(0));
  fhandle dir = mount_handle(pub);
  EXPECT_EQ(transport.call(1, handle_bytes(dir)).status(), NFSERR_STALE);
}

}  // namespace
}  // namespace nfs_test

// The edges of the NFS service that clients meet: the largest READ that fits
// a reply and the first that does not, WRITE beyond the limit, the repeat
// tests and what ends them, ".." at an export's root, read-only exports,
// the procedures the server refuses, and the access rule on every call.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "clients.hpp"
#include "handles.hpp"
#include "nfs2.hpp"
#include "mounted_suite.hpp"
#include "server.hpp"

namespace e2e {
namespace {

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::vector<uint8_t> read_args(const std::string& fh, uint32_t offset, uint32_t count) {
  std::vector<uint8_t> a;
  put_opaque(&a, fh.data(), 32);
  put_unit(&a, offset);
  put_unit(&a, count);
  put_unit(&a, count);
  return a;
}

std::vector<uint8_t> write_args(const std::string& fh, uint32_t offset, const std::string& data) {
  std::vector<uint8_t> a;
  put_opaque(&a, fh.data(), 32);
  put_unit(&a, offset);
  put_unit(&a, offset);
  put_unit(&a, static_cast<uint32_t>(data.size()));
  put_string(&a, data);
  return a;
}

class NfsEdges : public MountedSuite {};

TEST_F(NfsEdges, Read8400IsAnsweredAnd9000IsASystemError) {
  std::string fh = handle_of(root_, "DATA.BIN");
  RawClient raw;
  RawReply r = raw.call(kNfsPort, 100003, 2, 6, read_args(fh, 0, 8400));
  ASSERT_TRUE(r.received);
  ASSERT_EQ(r.accept_stat, 0u);
  EXPECT_EQ(get_unit(r.body, 0), 0u);            // NFS_OK
  EXPECT_EQ(get_unit(r.body, 4 + 68), 8400u);    // data length after the attributes
  std::string data(r.body.begin() + 76, r.body.end());
  EXPECT_TRUE(data == data_file_bytes(kDataFileSize).substr(0, 8400));

  r = raw.call(kNfsPort, 100003, 2, 6, read_args(fh, 0, 9000));
  ASSERT_TRUE(r.received);
  EXPECT_EQ(r.accept_stat, 5u);  // SYSTEM_ERR: 8500 data bytes do not fit the reply
  // The service goes on.
  EXPECT_EQ(nfs_.read(fh, 0, 100).status, NFS_OK);
}

TEST_F(NfsEdges, WriteBeyondTheLimitWritesNothing) {
  Result c = nfs_.create(root_, "LIMIT.BIN");
  ASSERT_EQ(c.status, NFS_OK);
  RawClient raw;
  // The largest write whose call fits the 8500-byte receive buffer.
  std::string fits(8500 - 100 - 40, 'w');
  RawReply r = raw.call(kNfsPort, 100003, 2, 8, write_args(c.handle, 0, fits));
  ASSERT_TRUE(r.received);
  EXPECT_EQ(r.accept_stat, 0u);
  EXPECT_EQ(get_unit(r.body, 0), 0u);
  EXPECT_EQ(nfs_.getattr(c.handle).attr.size, fits.size());
  // 8501 bytes: the call itself (8592 bytes) is longer than the buffer and is
  // dropped without a reply; nothing is written.
  r = raw.call(kNfsPort, 100003, 2, 8, write_args(c.handle, 0, std::string(8501, 'x')), 800);
  EXPECT_FALSE(r.received);
  Result after = nfs_.read(c.handle, 0, 10);
  EXPECT_EQ(after.data, std::string(10, 'w'));
  EXPECT_EQ(nfs_.remove(root_, "LIMIT.BIN"), NFS_OK);
}

TEST_F(NfsEdges, ReadRepeatIsEndedByAWriteButNotByTime) {
  Result c = nfs_.create(root_, "REPEAT.TXT");
  ASSERT_EQ(c.status, NFS_OK);
  ASSERT_EQ(nfs_.write(c.handle, 0, "first").status, NFS_OK);
  EXPECT_EQ(nfs_.read(c.handle, 0, 5).data, "first");
  // The server's own write ends the stored result at once.
  ASSERT_EQ(nfs_.write(c.handle, 0, "again").status, NFS_OK);
  EXPECT_EQ(nfs_.read(c.handle, 0, 5).data, "again");
  // A change behind the server's back: the same READ within a second is
  // answered from the stored result; after a second the disk is read again.
  ASSERT_TRUE(write_file(server->drive_c + "/REPEAT.TXT", "host!"));
  EXPECT_EQ(nfs_.read(c.handle, 0, 5).data, "again");
  sleep_ms(1200);
  EXPECT_EQ(nfs_.read(c.handle, 0, 5).data, "host!");
  EXPECT_EQ(nfs_.remove(root_, "REPEAT.TXT"), NFS_OK);
}

bool lists(const DirPage& p, const std::string& name) {
  for (const auto& e : p.entries) {
    if (e.name == name) return true;
  }
  return false;
}

TEST_F(NfsEdges, ReaddirRepeatIsEndedByACreateButNotByTheHost) {
  std::string sub = handle_of(root_, "SUB");
  DirPage first = nfs_.readdir(sub, 0, 4096);
  ASSERT_EQ(first.status, NFS_OK);
  EXPECT_TRUE(lists(first, "INNER.TXT"));
  ASSERT_EQ(nfs_.create(sub, "LATER.TXT").status, NFS_OK);
  EXPECT_TRUE(lists(nfs_.readdir(sub, 0, 4096), "LATER.TXT"));
  // Unchanged by the server: the repeat within five seconds is the stored one.
  ASSERT_TRUE(write_file(server->drive_c + "/SUB/HOST.TXT", "h"));
  EXPECT_FALSE(lists(nfs_.readdir(sub, 0, 4096), "HOST.TXT"));
  // Another count is another request.
  EXPECT_TRUE(lists(nfs_.readdir(sub, 0, 4000), "HOST.TXT"));
  EXPECT_EQ(nfs_.remove(sub, "LATER.TXT"), NFS_OK);
  EXPECT_EQ(nfs_.remove(sub, "HOST.TXT"), NFS_OK);
}

TEST_F(NfsEdges, ParentOfAnExportRootIsTheRootItself) {
  Result up = nfs_.lookup(root_, "..");
  ASSERT_EQ(up.status, NFS_OK);
  EXPECT_EQ(up.handle, root_);
  EXPECT_EQ(nfs_.lookup(root_, ".").handle, root_);
  std::string sub = handle_of(root_, "SUB");
  EXPECT_EQ(nfs_.lookup(sub, "..").handle, root_);
  Result self = nfs_.lookup(sub, ".");
  EXPECT_EQ(self.status, NFS_OK);
  EXPECT_EQ(self.handle, sub);
  // A file's handle is no directory.
  EXPECT_EQ(nfs_.lookup(handle_of(root_, "DATA.BIN"), "x").status, NFSERR_STALE);
  EXPECT_EQ(nfs_.lookup(root_, "A:B").status, NFSERR_NOENT);
}

TEST_F(NfsEdges, ReadOnlyExportRefusesEveryChange) {
  std::string d;
  int status = -1;
  ASSERT_TRUE(client_.mnt("/d", &status, &d));
  ASSERT_EQ(status, 0);
  ASSERT_EQ(read_handle(d).read_only, 1);
  Result file = nfs_.lookup(d, "RO.TXT");
  ASSERT_EQ(file.status, NFS_OK);
  EXPECT_EQ(read_handle(file.handle).read_only, 1);
  EXPECT_EQ(read_handle(nfs_.lookup(d, ".").handle).read_only, 1);
  EXPECT_EQ(nfs_.read(file.handle, 0, 100).data, "read only\n");

  SetAttr size;
  size.size = 0;
  EXPECT_EQ(nfs_.write(file.handle, 0, "x").status, NFSERR_ROFS);
  EXPECT_EQ(nfs_.setattr(file.handle, size).status, NFSERR_ROFS);
  EXPECT_EQ(nfs_.create(d, "NEW.TXT").status, NFSERR_ROFS);
  EXPECT_EQ(nfs_.mkdir(d, "NEWDIR").status, NFSERR_ROFS);
  EXPECT_EQ(nfs_.remove(d, "RO.TXT"), NFSERR_ROFS);
  EXPECT_EQ(nfs_.rename(d, "RO.TXT", d, "RENAMED.TXT"), NFSERR_ROFS);
  EXPECT_EQ(nfs_.rmdir(d, "ANY"), NFSERR_ROFS);
  // Only the target is read-only, and in another export: refused, as every
  // RENAME from one export into another is.
  Result c = nfs_.create(root_, "MOVE.TXT");
  ASSERT_EQ(c.status, NFS_OK);
  EXPECT_EQ(nfs_.rename(root_, "MOVE.TXT", d, "MOVE.TXT"), NFSERR_ACCES);
  EXPECT_EQ(nfs_.remove(root_, "MOVE.TXT"), NFS_OK);
  client_.umnt("/d");
}

TEST_F(NfsEdges, LinksAreRefusedAndThereAreNoSymbolicLinks) {
  std::string fh = handle_of(root_, "DATA.BIN");
  EXPECT_EQ(nfs_.link(fh, root_, "LINK.BIN"), NFSERR_NOSPC);
  EXPECT_EQ(nfs_.symlink(root_, "SYM", "DATA.BIN"), NFSERR_NOSPC);
  EXPECT_EQ(nfs_.readlink(fh).status, NFSERR_PERM);
}

TEST_F(NfsEdges, ReadOnlyByteClearedStillGetsReadOnly) {
  std::string d;
  int status = -1;
  ASSERT_TRUE(client_.mnt("/d", &status, &d));
  Result file = nfs_.lookup(d, "RO.TXT");
  ASSERT_EQ(file.status, NFS_OK);
  HandleFields f = read_handle(file.handle);
  f.read_only = 0;
  std::string forged = make_handle(f);
  EXPECT_EQ(nfs_.write(forged, 0, "x").status, NFSERR_ROFS);
  HandleFields df = read_handle(d);
  df.read_only = 0;
  EXPECT_EQ(nfs_.create(make_handle(df), "NEW.TXT").status, NFSERR_ROFS);
  EXPECT_EQ(nfs_.read(forged, 0, 100).data, "read only\n");  // reading stays allowed
  client_.umnt("/d");
}

TEST_F(NfsEdges, HandleFromAnAddressTheExportDoesNotNameIsRefused) {
  LibnfsClient named("127.0.0.2");
  Nfs2 named_nfs(named);
  std::string priv;
  int status = -1;
  ASSERT_TRUE(named.mnt("/e/PRIV", &status, &priv));
  ASSERT_EQ(status, 0);
  Result secret = named_nfs.lookup(priv, "SECRET.TXT");
  ASSERT_EQ(secret.status, NFS_OK);
  // The same handles from 127.0.0.1, which the export does not name.
  EXPECT_EQ(nfs_.getattr(priv).status, NFSERR_ACCES);
  EXPECT_EQ(nfs_.lookup(priv, "SECRET.TXT").status, NFSERR_ACCES);
  EXPECT_EQ(nfs_.read(secret.handle, 0, 100).status, NFSERR_ACCES);
  EXPECT_EQ(nfs_.write(secret.handle, 0, "x").status, NFSERR_ACCES);
  EXPECT_EQ(nfs_.readdir(priv, 0, 1024).status, NFSERR_ACCES);
  EXPECT_EQ(named_nfs.read(secret.handle, 0, 100).data, "secret\n");
  named.umnt("/e/PRIV");
}

TEST_F(NfsEdges, ForgedExportParentReachesNothingAboveTheExport) {
  LibnfsClient named("127.0.0.2");
  Nfs2 named_nfs(named);
  std::string priv;
  int status = -1;
  ASSERT_TRUE(named.mnt("/e/PRIV", &status, &priv));
  ASSERT_EQ(status, 0);
  HandleFields f = read_handle(priv);
  ASSERT_NE(f.export_parent, 0u);
  // Honest: ".." stays at the export root.
  Result honest = named_nfs.lookup(priv, "..");
  EXPECT_EQ(honest.status, NFS_OK) << named.error();
  EXPECT_EQ(honest.handle, priv);
  // export_parent forged to the virtual root: ".." would climb to E:\.
  HandleFields forged = f;
  forged.export_parent = 0;
  // No export has E:\ as its root: such handles name no export at all.
  EXPECT_EQ(named_nfs.lookup(make_handle(forged), "..").status, NFSERR_STALE);
  EXPECT_EQ(named_nfs.getattr(make_handle(forged)).status, NFSERR_STALE);
  // A handle naming the drive node itself, as if E:\ were exported.
  HandleFields drive{0, f.dir_inode, 0, 0};
  EXPECT_EQ(named_nfs.lookup(make_handle(drive), "ABOVE.TXT").status, NFSERR_STALE);
  EXPECT_EQ(named_nfs.readdir(make_handle(drive), 0, 1024).status, NFSERR_STALE);
  EXPECT_EQ(named_nfs.getattr(make_handle(drive)).status, NFSERR_STALE);
  named.umnt("/e/PRIV");
}

TEST_F(NfsEdges, HandlesThatNameNothingAreStale) {
  const HandleFields cases[] = {
      {0, 7999, 0, 0}, {7999, 16001, 0, 0}, {read_handle(root_).object_id, 99999, 0, 0}, {8000, 1, 0, 0}};
  for (const auto& f : cases) {
    EXPECT_EQ(nfs_.getattr(make_handle(f)).status, NFSERR_STALE) << f.dir_inode << "/" << f.object_id;
  }
}

}  // namespace
}  // namespace e2e

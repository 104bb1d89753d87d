// Everyday client work that must lose nothing: read-only files written by
// the client that creates them (as tar x and cp -p do), and a restart in
// the middle of one; a rename that keeps the read-only bit; directory
// times; DOS device names; the transfer size STATFS reports.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "clients.hpp"
#include "mounted_suite.hpp"
#include "nfs2.hpp"
#include "server.hpp"

namespace e2e {
namespace {

// The host's write bits of a file; ~0 when it is missing.
unsigned host_write_bits(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0222) : ~0u;
}

// The file's creator is the suite's client on 127.0.0.1; another machine,
// 127.0.0.2, mounts /c beside it.
class ClientWork : public MountedSuite {
 protected:
  void SetUp() override {
    MountedSuite::SetUp();
    if (IsSkipped()) return;
    mount_other();
  }
  void TearDown() override {
    other_.umnt("/c");
    MountedSuite::TearDown();
  }
  void mount_other() { mount_c(other_, &other_root_); }
  // Writes data in 8192-byte pieces, as the client's write-back does.
  void write_all(const std::string& fh, const std::string& data) {
    for (size_t offset = 0; offset < data.size(); offset += 8192) {
      Result w = nfs_.write(fh, static_cast<uint32_t>(offset), data.substr(offset, 8192));
      ASSERT_EQ(w.status, NFS_OK) << offset << " " << client_.error();
      EXPECT_EQ(w.attr.mode & 0222, 0u) << "read-only to everyone else meanwhile";
    }
  }

  LibnfsClient other_{"127.0.0.2"};
  Nfs2 other_nfs_{other_};
  std::string other_root_;
};

// tar x and cp -p of a 0444 file: CREATE with the mode, the data, the
// times, the mode again. Every byte lands and the file is read-only at
// every step on the host; once the creator has stamped it, a later write
// is refused, from that machine as from any other, and nobody removes it.
TEST_F(ClientWork, AReadOnlyFileKeepsItsDataAndItsBit) {
  const std::string path = server->drive_c + "/RO.BIN";
  const std::string data = data_file_bytes(kDataFileSize);
  SetAttr mode;
  mode.mode = 0100444;
  Result made = nfs_.create(root_, "RO.BIN", mode);
  ASSERT_EQ(made.status, NFS_OK) << client_.error();
  EXPECT_EQ(made.attr.mode & 0777, 0555u);
  EXPECT_EQ(host_write_bits(path), 0u);
  write_all(made.handle, data);
  SetAttr times;
  times.atime = times.mtime = 981173106;  // 2001-02-03 04:05:06 UTC
  EXPECT_EQ(nfs_.setattr(made.handle, times).status, NFS_OK);
  EXPECT_EQ(nfs_.setattr(made.handle, mode).status, NFS_OK);

  EXPECT_EQ(nfs_.write(made.handle, 0, "later").status, NFSERR_ACCES);
  Result theirs = other_nfs_.lookup(other_root_, "RO.BIN");
  ASSERT_EQ(theirs.status, NFS_OK) << other_.error();
  EXPECT_EQ(theirs.attr.mode & 0222, 0u);
  EXPECT_EQ(theirs.attr.mtime, 981173106u);
  EXPECT_EQ(other_nfs_.write(theirs.handle, 0, "overwritten").status, NFSERR_ACCES);
  EXPECT_EQ(other_nfs_.remove(other_root_, "RO.BIN"), NFSERR_ACCES);
  EXPECT_EQ(nfs_.remove(root_, "RO.BIN"), NFSERR_ACCES);
  std::string back;
  for (uint32_t offset = 0; offset < data.size(); offset += 8192) {
    Result r = nfs_.read(made.handle, offset, 8192);
    ASSERT_EQ(r.status, NFS_OK) << offset;
    back += r.data;
  }
  EXPECT_TRUE(back == data) << "data differ";
  EXPECT_TRUE(read_file(path) == data);
  EXPECT_EQ(host_write_bits(path), 0u);
}

// A restart while a creator is still writing its read-only file leaves the
// file read-only, with what was written, to its creator too.
TEST_F(ClientWork, ARestartLeavesAFileBeingWrittenReadOnly) {
  const std::string path = server->drive_c + "/HALF.BIN";
  SetAttr mode;
  mode.mode = 0100444;
  Result made = nfs_.create(root_, "HALF.BIN", mode);
  ASSERT_EQ(made.status, NFS_OK) << client_.error();
  ASSERT_EQ(nfs_.write(made.handle, 0, "first half").status, NFS_OK);
  ASSERT_TRUE(server->restart()) << server->why();
  EXPECT_EQ(host_write_bits(path), 0u);
  mount_root();
  mount_other();
  Result after = nfs_.lookup(root_, "HALF.BIN");
  ASSERT_EQ(after.status, NFS_OK) << client_.error();
  EXPECT_EQ(after.attr.mode & 0222, 0u);
  EXPECT_EQ(nfs_.write(after.handle, 10, ", second half").status, NFSERR_ACCES);
  EXPECT_EQ(read_file(path), "first half");
  EXPECT_EQ(host_write_bits(path), 0u);
}

// chmod 444 f; mv f g: g is read-only; a read-only target is replaced.
TEST_F(ClientWork, ARenameKeepsTheReadOnlyBit) {
  SetAttr ro;
  ro.mode = 0444;
  for (const char* name : {"MV.TXT", "TARGET.TXT"}) {
    Result c = nfs_.create(root_, name);
    ASSERT_EQ(c.status, NFS_OK) << client_.error();
    ASSERT_EQ(nfs_.write(c.handle, 0, name).status, NFS_OK);
    ASSERT_EQ(nfs_.setattr(c.handle, ro).status, NFS_OK);
  }
  ASSERT_EQ(nfs_.rename(root_, "MV.TXT", root_, "MOVED.TXT"), NFS_OK);
  ASSERT_EQ(nfs_.rename(root_, "MOVED.TXT", root_, "TARGET.TXT"), NFS_OK);
  Result g = nfs_.lookup(root_, "TARGET.TXT");
  ASSERT_EQ(g.status, NFS_OK);
  EXPECT_EQ(g.attr.mode & 0222, 0u);
  EXPECT_EQ(nfs_.write(g.handle, 0, "changed").status, NFSERR_ACCES);
  EXPECT_EQ(read_file(server->drive_c + "/TARGET.TXT"), "MV.TXT");
  EXPECT_EQ(host_write_bits(server->drive_c + "/TARGET.TXT"), 0u);
}

// touch -d of a directory, as cp -a and tar x end every directory.
TEST_F(ClientWork, ADirectorysTimeIsSetAndReadsBack) {
  Result d = nfs_.mkdir(root_, "STAMPED");
  ASSERT_EQ(d.status, NFS_OK) << client_.error();
  SetAttr when;
  when.atime = when.mtime = 981173107;  // an odd second: DOS keeps even ones
  Result s = nfs_.setattr(d.handle, when);
  ASSERT_EQ(s.status, NFS_OK);
  EXPECT_EQ(s.attr.mtime, 981173106u);
  EXPECT_EQ(nfs_.getattr(d.handle).attr.mtime, 981173106u);
  EXPECT_EQ(nfs_.lookup(root_, "STAMPED").attr.mtime, 981173106u);
}

// cat nul must fail at once, not open a FIFO that never answers.
TEST_F(ClientWork, DeviceNamesAreRefusedAndNeverListed) {
  ASSERT_TRUE(write_file(server->drive_c + "/con.txt", "a host file of a device name"));
  Result plain = nfs_.create(root_, "PLAIN.TXT");
  ASSERT_EQ(plain.status, NFS_OK) << client_.error();
  for (const char* name : {"nul", "con.txt", "aux.c", "LPT1"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(nfs_.lookup(root_, name).status, NFSERR_ACCES);
    EXPECT_EQ(nfs_.create(root_, name).status, NFSERR_ACCES);
    EXPECT_EQ(nfs_.mkdir(root_, name).status, NFSERR_ACCES);
    EXPECT_EQ(nfs_.rename(root_, "PLAIN.TXT", root_, name), NFSERR_ACCES);
  }
  std::vector<std::string> names;
  ASSERT_TRUE(nfs_.list_all(root_, 8192, &names));
  for (const std::string& n : names) EXPECT_NE(n, "con.txt");
  EXPECT_EQ(nfs_.remove(root_, "PLAIN.TXT"), NFS_OK);
}

// The kernel client moves as many bytes per READ and WRITE as STATFS says.
TEST_F(ClientWork, TheTransferSizeIsTheServices) {
  Statfs s = nfs_.statfs(root_);
  ASSERT_EQ(s.status, NFS_OK) << client_.error();
  EXPECT_EQ(s.tsize, 8192u);
  EXPECT_EQ(s.bsize, 1024u);
}

}  // namespace
}  // namespace e2e

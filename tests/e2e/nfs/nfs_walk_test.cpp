// A client's whole working session on /c through libnfs: look up, read a file
// of more than 8 KB in 8192-byte pieces, write with a gap, change size, mode
// and time, create, rename, remove, make and remove a directory, list a
// directory of 300 entries through its cookies, file-system status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <map>

#include "clients.hpp"
#include "handles.hpp"
#include "mounted_suite.hpp"
#include "nfs2.hpp"
#include "server.hpp"

namespace e2e {
namespace {

// Asks the host's own file system, so the tests can confirm a change on the drive without relying
// on NFS replies. Any failure of stat counts as absent.
bool host_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The client calls with uid 1234 and gid 567, which every file's owner then
// shows.
class NfsWalk : public MountedSuite {
 protected:
  // The credential is set in the constructor, which gtest runs before SetUp, so calls made from
  // there on already carry it.
  NfsWalk() { client_.set_credential(1234, 567); }
};

TEST_F(NfsWalk, RootAndFilesHaveTheirAttributesAndTheCallersOwnership) {
  ASSERT_TRUE(nfs_.null()) << client_.error();
  Result root = nfs_.getattr(root_);
  ASSERT_EQ(root.status, NFS_OK) << client_.error();
  EXPECT_EQ(root.attr.type, 2u);  // NFDIR
  // The mode repeats the file type in its top bits: masked with 0170000, a directory gives
  // 0040000, in agreement with the type field above.
  EXPECT_EQ(root.attr.mode & 0170000, 0040000u);
  EXPECT_EQ(root.attr.fileid, read_handle(root_).object_id);

  Result file = nfs_.lookup(root_, "DATA.BIN");
  ASSERT_EQ(file.status, NFS_OK) << client_.error();
  EXPECT_EQ(file.attr.type, 1u);  // NFREG
  EXPECT_EQ(file.attr.size, static_cast<uint32_t>(kDataFileSize));
  // File numbers are held to 16001 and up here, and a directory's to below 8000 in
  // MakeAndRemoveADirectory, so the ranges cannot meet.
  EXPECT_GE(file.attr.fileid, 16001u);
  EXPECT_EQ(file.attr.uid, 1234u);
  EXPECT_EQ(file.attr.gid, 567u);
  // The handle itself carries the numbers: the directory's inode, which must be the root's
  // object_id, and the object's own, which must equal the fileid in the attributes.
  HandleFields f = read_handle(file.handle);
  EXPECT_EQ(f.dir_inode, read_handle(root_).object_id);
  EXPECT_EQ(f.object_id, file.attr.fileid);
  EXPECT_EQ(f.export_parent, 0u);

  // GETATTR has just the handle to go by, so it must find the same file and owner that LOOKUP
  // reported with the name.
  Result again = nfs_.getattr(file.handle);
  ASSERT_EQ(again.status, NFS_OK);
  EXPECT_EQ(again.attr.size, file.attr.size);
  EXPECT_EQ(again.attr.uid, 1234u);

  // DOS names are found whatever their letter case.
  EXPECT_EQ(nfs_.lookup(root_, "data.bin").attr.fileid, file.attr.fileid);
  EXPECT_EQ(nfs_.lookup(root_, "NO-SUCH.TXT").status, NFSERR_NOENT);
}

TEST_F(NfsWalk, LargeFileReadsBackByteForByteInPieces) {
  std::string fh = handle_of("DATA.BIN");
  const std::string expected = data_file_bytes(kDataFileSize);
  std::string got;
  for (uint32_t offset = 0; offset < static_cast<uint32_t>(kDataFileSize); offset += 8192) {
    Result r = nfs_.read(fh, offset, 8192);
    ASSERT_EQ(r.status, NFS_OK) << offset << " " << client_.error();
    // Each piece is full except the last, which holds what remains. The loop condition keeps
    // offset below the file size, so the subtraction cannot go below zero.
    EXPECT_EQ(r.data.size(), std::min<size_t>(8192, kDataFileSize - offset)) << offset;
    EXPECT_EQ(r.attr.size, static_cast<uint32_t>(kDataFileSize));
    got += r.data;
  }
  EXPECT_TRUE(got == expected) << "data differ";
  // A READ starting beyond the end is no error: it succeeds with zero bytes.
  Result past = nfs_.read(fh, kDataFileSize + 100, 8192);
  EXPECT_EQ(past.status, NFS_OK);
  EXPECT_EQ(past.data.size(), 0u);
}

TEST_F(NfsWalk, WriteWithAGapThenSizeModeAndTime) {
  Result created = nfs_.create(root_, "GAP.BIN");
  ASSERT_EQ(created.status, NFS_OK) << client_.error();
  EXPECT_EQ(created.attr.size, 0u);
  std::string fh = created.handle;
  ASSERT_EQ(nfs_.write(fh, 0, "abc").status, NFS_OK);
  // Writing 3 bytes at offset 10000 makes the size 10003 and leaves bytes 3 to 9999 unwritten.
  Result w = nfs_.write(fh, 10000, "xyz");
  ASSERT_EQ(w.status, NFS_OK);
  EXPECT_EQ(w.attr.size, 10003u);
  // The gap must read as zeros: 3 + 9997 + 3 = 10003 bytes. The count constructor is needed
  // because a literal would end at its first zero byte.
  std::string expected = "abc" + std::string(9997, '\0') + "xyz";
  EXPECT_TRUE(read_file(server->drive_c + "/GAP.BIN") == expected);
  Result r = nfs_.read(fh, 0, 8192);
  ASSERT_EQ(r.status, NFS_OK);
  EXPECT_TRUE(r.data == expected.substr(0, 8192));
  // The second piece starts inside the gap and is short: 10003 - 8192 = 1811 bytes, of which the
  // last three are "xyz".
  r = nfs_.read(fh, 8192, 8192);
  EXPECT_TRUE(r.data == expected.substr(8192));

  // Size.
  SetAttr size;
  // The other fields stay kUnset, so this SETATTR asks for a new size and nothing else.
  size.size = 5000;
  Result s = nfs_.setattr(fh, size);
  ASSERT_EQ(s.status, NFS_OK) << client_.error();
  EXPECT_EQ(s.attr.size, 5000u);
  EXPECT_EQ(read_file(server->drive_c + "/GAP.BIN").size(), 5000u);

  // Mode: without the owner's write bit the file is read-only, and back.
  SetAttr ro;
  ro.mode = 0444;
  s = nfs_.setattr(fh, ro);
  ASSERT_EQ(s.status, NFS_OK);
  EXPECT_EQ(s.attr.mode & 0200, 0u);
  EXPECT_NE(access((server->drive_c + "/GAP.BIN").c_str(), F_OK), -1);
  struct stat st;
  ASSERT_EQ(stat((server->drive_c + "/GAP.BIN").c_str(), &st), 0);
  // On the host all three write bits must be gone, not just the owner's that the reply was checked
  // for.
  EXPECT_EQ(st.st_mode & 0222, 0u);
  // Any failure status will do here. The WRITE after the mode is set back shows that the refusal
  // came from the mode.
  EXPECT_NE(nfs_.write(fh, 0, "no").status, NFS_OK);
  SetAttr rw;
  rw.mode = 0644;
  s = nfs_.setattr(fh, rw);
  ASSERT_EQ(s.status, NFS_OK);
  EXPECT_NE(s.attr.mode & 0200, 0u);
  EXPECT_EQ(nfs_.write(fh, 0, "ok").status, NFS_OK);

  // Modification time (DOS keeps even seconds).
  SetAttr when;
  // The value is even, so a clock of two-second steps can hold it exactly and the comparison below
  // needs no tolerance.
  when.mtime = 981173106;  // 2001-02-03 04:05:06 UTC
  s = nfs_.setattr(fh, when);
  ASSERT_EQ(s.status, NFS_OK);
  EXPECT_EQ(nfs_.getattr(fh).attr.mtime, 981173106u);

  EXPECT_EQ(nfs_.remove(root_, "GAP.BIN"), NFS_OK);
}

TEST_F(NfsWalk, CreateRenameRemove) {
  Result c = nfs_.create(root_, "NEW.TXT");
  ASSERT_EQ(c.status, NFS_OK) << client_.error();
  EXPECT_EQ(c.attr.type, 1u);
  EXPECT_TRUE(host_exists(server->drive_c + "/NEW.TXT"));
  EXPECT_EQ(nfs_.lookup(root_, "NEW.TXT").attr.fileid, c.attr.fileid);

  ASSERT_EQ(nfs_.rename(root_, "NEW.TXT", root_, "RENAMED.TXT"), NFS_OK);
  EXPECT_EQ(nfs_.lookup(root_, "NEW.TXT").status, NFSERR_NOENT);
  EXPECT_EQ(nfs_.lookup(root_, "RENAMED.TXT").status, NFS_OK);
  // Checking both names on the host shows that the file itself moved, not merely the server's
  // record of its name.
  EXPECT_FALSE(host_exists(server->drive_c + "/NEW.TXT"));
  EXPECT_TRUE(host_exists(server->drive_c + "/RENAMED.TXT"));

  std::string sub = handle_of("SUB");
  ASSERT_EQ(nfs_.rename(root_, "RENAMED.TXT", sub, "MOVED.TXT"), NFS_OK);
  EXPECT_TRUE(host_exists(server->drive_c + "/SUB/MOVED.TXT"));

  ASSERT_EQ(nfs_.remove(sub, "MOVED.TXT"), NFS_OK);
  EXPECT_FALSE(host_exists(server->drive_c + "/SUB/MOVED.TXT"));
  EXPECT_EQ(nfs_.lookup(sub, "MOVED.TXT").status, NFSERR_NOENT);
  // Removing the name a second time must fail, but the exact status is left open.
  EXPECT_NE(nfs_.remove(sub, "MOVED.TXT"), NFS_OK);
}

TEST_F(NfsWalk, MakeAndRemoveADirectory) {
  Result d = nfs_.mkdir(root_, "NEWDIR");
  ASSERT_EQ(d.status, NFS_OK) << client_.error();
  EXPECT_EQ(d.attr.type, 2u);
  EXPECT_LT(d.attr.fileid, 8000u);
  HandleFields f = read_handle(d.handle);
  EXPECT_EQ(f.dir_inode, read_handle(root_).object_id);
  EXPECT_EQ(f.object_id, d.attr.fileid);
  EXPECT_TRUE(host_exists(server->drive_c + "/NEWDIR"));

  Result inner = nfs_.create(d.handle, "IN.TXT");
  ASSERT_EQ(inner.status, NFS_OK);
  EXPECT_TRUE(host_exists(server->drive_c + "/NEWDIR/IN.TXT"));
  // The refusal must leave the directory in place, as the host check confirms. It has to be
  // emptied before the next RMDIR can succeed.
  EXPECT_NE(nfs_.rmdir(root_, "NEWDIR"), NFS_OK);  // not empty
  EXPECT_TRUE(host_exists(server->drive_c + "/NEWDIR"));
  ASSERT_EQ(nfs_.remove(d.handle, "IN.TXT"), NFS_OK);
  ASSERT_EQ(nfs_.rmdir(root_, "NEWDIR"), NFS_OK);
  EXPECT_FALSE(host_exists(server->drive_c + "/NEWDIR"));
  EXPECT_EQ(nfs_.lookup(root_, "NEWDIR").status, NFSERR_NOENT);
}

TEST_F(NfsWalk, DirectoryOf300EntriesListsEveryNameOnce) {
  std::string big = handle_of("BIG");
  for (uint32_t count : {1024u, 4096u, 8192u}) {
    std::vector<std::string> names;
    int pages = 0;
    ASSERT_TRUE(nfs_.list_all(big, count, &names, &pages)) << count << " " << client_.error();
    std::map<std::string, int> seen;
    for (const auto& n : names) ++seen[n];
    // The size must be compared before the lookups below, because operator[] inserts a missing
    // name and would change it. The 2 stands for "." and "..".
    EXPECT_EQ(seen.size(), static_cast<size_t>(kBigDirEntries + 2)) << count;
    EXPECT_EQ(seen["."], 1);
    EXPECT_EQ(seen[".."], 1);
    for (int i = 0; i < kBigDirEntries; ++i) {
      char name[16];
      // Three digits with leading zeros, so 7 gives F007.TXT, matching the names in the directory.
      std::snprintf(name, sizeof name, "F%03d.TXT", i);
      EXPECT_EQ(seen[name], 1) << name;
    }
    // Both sides are booleans: counts of 1024 and 4096 must take more than one page, and 8192 must
    // not.
    EXPECT_EQ(pages > 1, count < 8192) << count;  // 8192 holds them all
  }
}

TEST_F(NfsWalk, ListingOfTheRootStartsWithDotAndNoParent) {
  DirPage p = nfs_.readdir(root_, 0, 8192);
  ASSERT_EQ(p.status, NFS_OK) << client_.error();
  // Fatal, because entries[0] is read next and an empty vector has no such element.
  ASSERT_FALSE(p.entries.empty());
  EXPECT_EQ(p.entries[0].name, ".");
  EXPECT_EQ(p.entries[0].cookie, 2u);
  for (const auto& e : p.entries) EXPECT_NE(e.name, "..");
  bool has_data = false;
  for (const auto& e : p.entries) has_data |= e.name == "DATA.BIN";
  EXPECT_TRUE(has_data);
  // With eof set, this one page is the whole listing, so the absence of ".." above holds for all
  // of the root.
  EXPECT_TRUE(p.eof);
}

// What cp, ls -l and touch do over NFS version 2.
TEST_F(NfsWalk, CopyInListAndTouchAsAClientDoes) {
  const std::string data = data_file_bytes(kDataFileSize);
  Result c = nfs_.create(root_, "COPY.BIN");
  ASSERT_EQ(c.status, NFS_OK) << client_.error();
  for (size_t offset = 0; offset < data.size(); offset += 8192) {
    // substr stops at the end of the data, so the last WRITE carries just the remainder.
    ASSERT_EQ(nfs_.write(c.handle, static_cast<uint32_t>(offset), data.substr(offset, 8192)).status, NFS_OK)
        << offset;
  }
  EXPECT_TRUE(read_file(server->drive_c + "/COPY.BIN") == data);
  EXPECT_EQ(nfs_.getattr(c.handle).attr.size, data.size());

  // ls -l: the listing, then each name's attributes.
  DirPage page = nfs_.readdir(root_, 0, 8192);
  ASSERT_EQ(page.status, NFS_OK);
  std::map<std::string, Attr> listed;
  for (const DirEntry& e : page.entries) {
    Result r = nfs_.lookup(root_, e.name);
    ASSERT_EQ(r.status, NFS_OK) << e.name;
    // READDIR and LOOKUP must give the same number for a name, "." included.
    EXPECT_EQ(r.attr.fileid, e.fileid) << e.name;
    listed[e.name] = r.attr;
  }
  // Checked before indexing, since operator[] would quietly add an empty Attr for a missing name.
  // For SUB below, such an Attr has type 0 and fails the comparison.
  ASSERT_EQ(listed.count("COPY.BIN"), 1u);
  EXPECT_EQ(listed["COPY.BIN"].size, data.size());
  EXPECT_EQ(listed["SUB"].type, 2u);

  // touch: both times set to now.
  uint32_t now = static_cast<uint32_t>(time(nullptr));
  SetAttr touch;
  touch.atime = now;
  touch.mtime = now;
  ASSERT_EQ(nfs_.setattr(c.handle, touch).status, NFS_OK);
  uint32_t mtime = nfs_.getattr(c.handle).attr.mtime;
  // The subtraction is unsigned, so the stored time may lag but not lead: 101 - 100 gives 1 and
  // passes, while 101 - 102 wraps to 4294967295 and fails.
  EXPECT_LE(now - mtime, 2u);  // DOS keeps even seconds

  EXPECT_EQ(nfs_.remove(root_, "COPY.BIN"), NFS_OK);
}

TEST_F(NfsWalk, FileSystemStatus) {
  Statfs s = nfs_.statfs(root_);
  ASSERT_EQ(s.status, NFS_OK) << client_.error();
  EXPECT_EQ(s.bsize, 1024u);
  // Without this, a reply of all zeros would satisfy the two comparisons below.
  EXPECT_GT(s.blocks, 0u);
  EXPECT_LE(s.bfree, s.blocks);
  EXPECT_LE(s.bavail, s.blocks);
  // A file's handle is refused as stale here, although the same handle serves for READ.
  EXPECT_EQ(nfs_.statfs(handle_of("DATA.BIN")).status, NFSERR_STALE);
}

}  // namespace
}  // namespace e2e

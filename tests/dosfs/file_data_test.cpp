// READ, WRITE and CREATE on real files: offsets, the zero fill, read-only
// refusals, stale handles, short writes.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/memory.hpp"
#include "dosfs_fixture.hpp"
#include "support/trace_capture.hpp"

namespace {

class FileData : public DosfsTest {
 protected:
  void TearDown() override {
    memory_fail_none();
    DosfsTest::TearDown();
  }
  std::string read(const fhandle& h, uint16_t count, uint32_t offset, fattr* a) {
    std::vector<uint8_t> buf(count + 1);
    nfsstat status = NFS_OK;
    int32_t n = read_through(h, count, offset, buf.data(), a, &status);
    if (n < 0) return "<error " + std::to_string(status) + ">";
    return std::string(reinterpret_cast<char*>(buf.data()), n);
  }
  struct ::stat host_stat(const std::string& relative) {
    struct ::stat st {};
    ::stat(drive.host(relative).c_str(), &st);
    return st;
  }
};

const sattr kNoChange{SATTR_UNCHANGED, SATTR_UNCHANGED, SATTR_UNCHANGED, SATTR_UNCHANGED,
                      {SATTR_UNCHANGED, SATTR_UNCHANGED}, {SATTR_UNCHANGED, SATTR_UNCHANGED}};

TEST_F(FileData, ReadAtOffsetsUpToAndPastTheEnd) {
  drive.write_file("c/f.txt", "0123456789");
  fhandle h = handle_of(c, "f.txt");
  struct row {
    uint16_t count;
    uint32_t offset;
    const char* data;
  };
  const row rows[] = {
      {100, 0, "0123456789"}, {3, 4, "456"}, {100, 8, "89"}, {100, 10, ""},
      {100, 5000, ""},        {100, 0x80000000u, ""},        {0, 0, ""},
  };
  for (const auto& r : rows) {
    fattr a{};
    EXPECT_EQ(read(h, r.count, r.offset, &a), r.data) << r.offset;
    EXPECT_EQ(a.size, 10u) << r.offset;
    EXPECT_EQ(a.fileid, fhandle_read(h).object_id);
    EXPECT_EQ(a.fsid, 3u);
  }
}

TEST_F(FileData, ReadErrors) {
  drive.write_file("c/f.txt", "x");
  fhandle h = handle_of(c, "f.txt");
  ::unlink(drive.host("c/f.txt").c_str());
  fattr a{};
  EXPECT_EQ(read(h, 10, 0, &a), "<error 70>");  // removed behind the server: stale
  EXPECT_EQ(write_through(h, 1, 0, reinterpret_cast<const uint8_t*>("x"), &a), NFSERR_STALE);
  ASSERT_EQ(list_directory(c->inode), 0);
  EXPECT_EQ(read(h, 10, 0, &a), "<error 70>");  // and no longer listed
  EXPECT_EQ(write_through(h, 1, 0, reinterpret_cast<const uint8_t*>("x"), &a), NFSERR_STALE);
  fhandle drive_node = fhandle_make(fhandle_fields{0, c->inode, 0, 0});
  EXPECT_EQ(read(drive_node, 10, 0, &a), "<error 1>");
  EXPECT_EQ(write_through(drive_node, 1, 0, reinterpret_cast<const uint8_t*>("x"), &a), NFSERR_PERM);
}

// A path that cannot be composed (deeper than 40 levels; it needs no memory
// any more): the READ is stale, and says why.
TEST_F(FileData, ReadOfAPathThatCannotBeMadeIsStaleAndSaysSo) {
  inode_node* dir = c;
  for (int level = 0; level < 41 && dir != nullptr; ++level) {
    dir = node_of(entry_number(&dir->names, "D", dir, 040777));
  }
  ASSERT_NE(dir, nullptr);
  dos_object deep{dir, "f.txt", entry_number(&dir->names, "f.txt", dir, 0100000), {}};
  TraceCapture trace;
  fattr a{};
  uint8_t buf[10];
  uint16_t got = 0;
  EXPECT_EQ(fileRead(deep, sizeof buf, 0, buf, &a, &got), NFSERR_STALE);
  EXPECT_TRUE(trace.contains("fileRead: responding error because of no Memory"));
}

TEST_F(FileData, WritePastTheEndLeavesZeros) {
  struct row {
    uint32_t offset;
    std::string data;
    std::string expected;
  };
  const std::string k1000(1000, 'a');
  const row rows[] = {
      {5000, "tail", k1000 + std::string(4000, '\0') + "tail"},
      {3000, "", k1000 + std::string(2000, '\0')},  // nothing written, still extended
      {500, "mid", std::string(500, 'a') + "mid" + std::string(497, 'a')},
      {1000, "end", k1000 + "end"},
  };
  for (const auto& r : rows) {
    drive.write_file("c/f.bin", k1000);
    fhandle h = handle_of(c, "f.bin");
    fattr a{};
    ASSERT_EQ(write_through(h, static_cast<uint16_t>(r.data.size()), r.offset,
                         reinterpret_cast<const uint8_t*>(r.data.data()), &a),
              NFS_OK)
        << r.offset;
    EXPECT_EQ(drive.read_file("c/f.bin"), r.expected) << r.offset;
    EXPECT_EQ(a.size, r.expected.size()) << r.offset;
  }
}

// The gap comes from the host's length change: a WRITE 2 GB past the end
// finishes at once and allocates no gigabytes of zeros, where writing the
// zeros 1024 bytes at a time would fill the disk and hold the loop.
TEST_F(FileData, AFarGapIsFilledByTheLengthChange) {
  drive.write_file("c/f.bin", "start");
  fhandle h = handle_of(c, "f.bin");
  fattr a{};
  const uint32_t offset = 0x7FFF0000u;
  ASSERT_EQ(write_through(h, 4, offset, reinterpret_cast<const uint8_t*>("last"), &a), NFS_OK);
  struct ::stat st = host_stat("c/f.bin");
  EXPECT_EQ(st.st_size, static_cast<off_t>(offset) + 4);
  EXPECT_LT(st.st_blocks * 512, 1 << 20);
  EXPECT_EQ(a.size, offset + 4);
  EXPECT_EQ(write_through(h, 1, 0x80000000u, reinterpret_cast<const uint8_t*>("x"), &a), NFSERR_FBIG);
}

// A write that stores only part of its data is an error; read literally,
// the steps would report NFS_OK for it.
TEST_F(FileData, AShortWriteIsReportedAsAnError) {
  drive.write_file("c/f.bin", std::string(1000, 'a'));
  fhandle h = handle_of(c, "f.bin");
  std::string data(2000, 'b');
  struct rlimit old_limit;
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = old_limit;
  limit.rlim_cur = 2500;  // room for 1500 of the 2000 bytes
  ::setrlimit(RLIMIT_FSIZE, &limit);
  fattr a{};
  nfsstat status = write_through(h, 2000, 1000, reinterpret_cast<const uint8_t*>(data.data()), &a);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_NE(status, NFS_OK);
  EXPECT_EQ(status, NFSERR_FBIG);
}

TEST_F(FileData, AReadOnlyFileIsNotWritten) {
  drive.write_file("c/ro.txt", "keep");
  ::chmod(drive.host("c/ro.txt").c_str(), 0444);
  fhandle h = handle_of(c, "ro.txt");
  fattr a{};
  EXPECT_EQ(write_through(h, 2, 10, reinterpret_cast<const uint8_t*>("xx"), &a), NFSERR_ACCES);
  EXPECT_EQ(drive.read_file("c/ro.txt"), "keep");
}

TEST_F(FileData, CreateNewExistingAndReadOnly) {
  fattr a{};
  sattr writable = kNoChange;
  writable.mode = 0644;
  ASSERT_EQ(file_create(object_in(c, "new.txt"), &writable, &a), NFS_OK);
  EXPECT_EQ(a.mode, 0100777u);
  EXPECT_EQ(a.size, 0u);
  EXPECT_EQ(a.fsid, 3u);
  EXPECT_GE(a.fileid, FIRST_FILE_NUMBER);
  uint32_t first = a.fileid;
  EXPECT_TRUE(drive.exists("c/new.txt"));

  // Existing (in another case): cut to 0 bytes, same number.
  drive.write_file("c/new.txt", "contents");
  fattr again{};
  ASSERT_EQ(file_create(object_in(c, "NEW.TXT"), &writable, &again), NFS_OK);
  EXPECT_EQ(again.fileid, first);
  EXPECT_EQ(drive.read_file("c/new.txt"), "");
  EXPECT_FALSE(drive.exists("c/NEW.TXT"));

  // All ones counts as a write bit.
  fattr all{};
  ASSERT_EQ(file_create(object_in(c, "all.txt"), &kNoChange, &all), NFS_OK);
  EXPECT_EQ(all.mode, 0100777u);

  // Mode 0444 makes a read-only file; a WRITE to it is refused, so is a CREATE.
  sattr read_only = kNoChange;
  read_only.mode = 0444;
  fattr ro{};
  ASSERT_EQ(file_create(object_in(c, "ro.txt"), &read_only, &ro), NFS_OK);
  EXPECT_EQ(ro.mode, 0100555u);
  fhandle h = fhandle_make(fhandle_fields{c->inode, ro.fileid, 0, 0});
  fattr w{};
  EXPECT_EQ(write_through(h, 1, 0, reinterpret_cast<const uint8_t*>("x"), &w), NFSERR_ACCES);
  drive.write_file("c/ro2.txt", "keep");
  ::chmod(drive.host("c/ro2.txt").c_str(), 0444);
  fattr ro2{};
  EXPECT_EQ(file_create(object_in(c, "ro2.txt"), &writable, &ro2), NFSERR_ACCES);
  EXPECT_EQ(drive.read_file("c/ro2.txt"), "keep");
}

// The stand-in of the handle that created a read-only file writes it, cuts
// it and stamps it; the file stays read-only on the host throughout, and
// everyone else is refused as before.
TEST_F(FileData, TheCreatorWritesAReadOnlyFileItMade) {
  sattr read_only = kNoChange;
  read_only.mode = 0444;
  fattr made{};
  object_identity seen{};
  ASSERT_EQ(file_create(object_in(c, "ro.txt"), &read_only, &made, &seen), NFS_OK);
  fhandle h = fhandle_make(fhandle_fields{c->inode, made.fileid, 0, 0, seen});
  const auto* data = reinterpret_cast<const uint8_t*>("0123456789");
  fattr a{};
  EXPECT_EQ(write_through(h, 10, 0, data, &a), NFSERR_ACCES);
  ASSERT_EQ(write_through(h, 10, 0, data, &a, true), NFS_OK);
  EXPECT_EQ(a.size, 10u);
  EXPECT_EQ(a.mode, 0100555u);

  sattr change = kNoChange;
  change.size = 4;
  change.mtime.seconds = 981173107;
  EXPECT_EQ(set_attributes(object_in(c, "ro.txt"), &change, &a), NFSERR_ACCES);
  EXPECT_EQ(drive.read_file("c/ro.txt"), "0123456789");
  change.size = SATTR_UNCHANGED;
  EXPECT_EQ(set_attributes(object_in(c, "ro.txt"), &change, &a), NFSERR_ACCES);  // nor stamped
  change.size = 4;
  ASSERT_EQ(set_attributes(object_in(c, "ro.txt"), &change, &a, true), NFS_OK);
  EXPECT_EQ(a.size, 4u);
  EXPECT_EQ(a.mtime.seconds, 981173106u);  // DOS's 2-second steps
  EXPECT_EQ(a.mode, 0100555u);
  EXPECT_EQ(drive.read_file("c/ro.txt"), "0123");
  EXPECT_EQ(host_stat("c/ro.txt").st_mode & 0222, 0u);
  EXPECT_EQ(file_remove(object_in(c, "ro.txt")), NFSERR_ACCES);
}

TEST_F(FileData, TheCaseOfAStoredNameDoesNotMatter) {
  drive.write_file("c/file.txt", "hello");
  fhandle h = handle_of(c, "FILE.TXT");
  fattr a{};
  EXPECT_EQ(read(h, 100, 0, &a), "hello");
  ASSERT_EQ(write_through(h, 5, 5, reinterpret_cast<const uint8_t*>(" you!"), &a), NFS_OK);
  EXPECT_EQ(drive.read_file("c/file.txt"), "hello you!");
  ASSERT_EQ(file_rename(object_in(c, "FILE.TXT"), object_in(c, "moved.txt")), NFS_OK);
  EXPECT_EQ(drive.read_file("c/moved.txt"), "hello you!");
  EXPECT_FALSE(drive.exists("c/file.txt"));
  drive.write_file("c/file.txt", "again");
  ASSERT_EQ(file_remove(object_in(c, "FILE.TXT")), NFS_OK);
  EXPECT_FALSE(drive.exists("c/file.txt"));
}

}  // namespace

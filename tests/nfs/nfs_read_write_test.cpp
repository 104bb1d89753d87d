// READ and WRITE: data, limits, the read-only flag, and the READ repeat
// window with the changes that end it.
#include <sys/stat.h>

#include <functional>
#include <string>

#include "nfs_fixture.hpp"

namespace nfs_test {
namespace {

// Sends READ and WRITE through run and checks data, sizes and statuses against files whose content
// can be computed: byte i is seed + i % 23, so two seeds differ at every position. Many tests turn
// on the READ repeat window. They read, change the file directly on the drive where the server
// does not see it, and read again; the seed that comes back tells a stored result from a fresh
// one. Time moves only when a test adds to now_ms, so reads with no step between them fall in one
// window, and a step of 2000 or 5000 leaves it.
std::string pattern(size_t n, char seed = 'a') {
  std::string s(n, ' ');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i % 23);
  return s;
}

class NfsReadWrite : public NfsTest {
 protected:
  void SetUp() override {
    NfsTest::SetUp();
    drive.make_dir("c/PUB");
    drive.write_file("c/PUB/BIG.DAT", pattern(10000));
    drive.write_file("c/PUB/OTHER.DAT", "other");
    root = mount_handle(add_export(kDriveC, "\\PUB"));
    big = lookup(root, "BIG.DAT");
  }
  readres* read(const fhandle& h, uint32_t offset, uint32_t count) {
    readargs a{h, offset, count, 0};
    return run<readres>(NFSPROC_READ, &a, req.get());
  }
  // With a length of zero the data pointer is not touched, so it need not point anywhere after a
  // read at or past the end.
  static std::string data(const readres* r) {
    return r->ok.data_length == 0 ? std::string() : std::string(r->ok.data, r->ok.data_length);
  }
  // The length field has 16 bits, so this helper can carry up to 65535 bytes; a longer string
  // would have its length cut.
  attrstat* write(const fhandle& h, uint32_t offset, const std::string& bytes) {
    writeargs a{h, 0, offset, 0, static_cast<uint16_t>(bytes.size()), const_cast<char*>(bytes.data())};
    return run<attrstat>(NFSPROC_WRITE, &a, req.get());
  }
  test_request req;
  fhandle root;
  fhandle big;
};

TEST_F(NfsReadWrite, ReadGivesTheFileInPieces) {
  struct row {
    uint32_t offset, count;
    size_t want;
  };
  // The file has 10000 bytes, so 8192 asked at 8192 gives 1808. A read at or past the end succeeds
  // with no data, and a count of 9000 is cut to 8500 instead of refused.
  for (row r : {row{0, 8192, 8192}, row{8192, 8192, 1808}, row{10000, 100, 0}, row{20000, 100, 0},
                row{0, 9000, 8500}}) {
    now_ms += 2000;
    readres* res = read(big, r.offset, r.count);
    ASSERT_EQ(res->status, NFS_OK) << r.offset;
    // substr throws when it starts past the end, so offset 20000 is brought down to 10000, where
    // it yields an empty string.
    EXPECT_EQ(data(res), pattern(10000).substr(std::min<size_t>(r.offset, 10000), r.want))
        << r.offset << " " << r.count;
    EXPECT_EQ(res->ok.attributes.size, 10000u);
    EXPECT_EQ(res->ok.attributes.uid, 500u);
  }
}

TEST_F(NfsReadWrite, ReadFailures) {
  // A directory cannot be opened as a file: the DOS code goes out unmapped,
  // and the failure is logged whatever the trace switch says.
  fhandle dir = lookup(root, ".");
  readres* res = read(dir, 0, 100);
  // 5 is DOS's code for access denied; as an NFS status the same number reads as NFSERR_IO.
  EXPECT_EQ(res->status, 5);
  EXPECT_TRUE(trace.contains("error in reading: 5"));

  // The two altered handles fail on different fields, the object's own number and that of its
  // directory, and both are STALE.
  fhandle gone = with(big, [](fhandle_fields& f) { f.object_id = 99999; });
  EXPECT_EQ(read(gone, 0, 100)->status, NFSERR_STALE);
  fhandle stale = with(big, [](fhandle_fields& f) { f.dir_inode = 8000; });
  EXPECT_EQ(read(stale, 0, 100)->status, NFSERR_STALE);
}

TEST_F(NfsReadWrite, ADriveNodeIsNoFile) {
  // The handle of a whole drive's export is listed in the virtual root.
  fhandle drive_root = mount_handle(add_export(kDriveC, "\\"));
  // A directory inside the export gets as far as the DOS error 5, while the drive itself is
  // refused with PERM.
  EXPECT_EQ(read(drive_root, 0, 10)->status, NFSERR_PERM);
  EXPECT_EQ(write(drive_root, 0, "x")->status, NFSERR_PERM);
}

TEST_F(NfsReadWrite, RepeatWithinASecondComesFromTheStoredResult) {
  struct row {
    uint32_t elapsed;
    bool stored;
  };
  // The window includes its last millisecond: 1000 after the first READ still gives the stored
  // bytes, 1001 reads the disk.
  for (row r : {row{0, true}, row{1000, true}, row{1001, false}}) {
    now_ms += 5000;
    // Puts back the 'a' content, since the row before left 'A' on the drive.
    drive.write_file("c/PUB/BIG.DAT", pattern(10000, 'a'));
    ASSERT_EQ(data(read(big, 0, 64)), pattern(64, 'a'));
    // Another program changes the file behind the server's back.
    drive.write_file("c/PUB/BIG.DAT", pattern(10000, 'A'));
    now_ms += r.elapsed;
    EXPECT_EQ(data(read(big, 0, 64)), pattern(64, r.stored ? 'a' : 'A')) << r.elapsed;
  }
  // Another offset or count is another READ.
  now_ms += 5000;
  // The clock stands still from here to the end, so only the new offset, and then the new count,
  // can account for the fresh data.
  read(big, 0, 64);
  drive.write_file("c/PUB/BIG.DAT", pattern(10000, 'b'));
  EXPECT_EQ(data(read(big, 1, 64)), pattern(65, 'b').substr(1));
  drive.write_file("c/PUB/BIG.DAT", pattern(10000, 'c'));
  EXPECT_EQ(data(read(big, 1, 63)), pattern(64, 'c').substr(1));
}

// The stored result is used for another caller within the window, yet uid and gid must be those of
// the caller now asking, here 42 and 43 and not the fixture's 500 and 100.
TEST_F(NfsReadWrite, RepeatAppliesTheNewCallersCredential) {
  read(big, 0, 64);
  test_request other(42, 43);
  readargs a{big, 0, 64, 0};
  readres* res = run<readres>(NFSPROC_READ, &a, other.get());
  EXPECT_EQ(res->ok.attributes.uid, 42u);
  EXPECT_EQ(res->ok.attributes.gid, 43u);
}

TEST_F(NfsReadWrite, ChangesByTheServerEndTheWindow) {
  diropargs where{root, const_cast<char*>("BIG.DAT")};
  sattr none{SATTR_UNCHANGED, SATTR_UNCHANGED, SATTR_UNCHANGED, SATTR_UNCHANGED,
             {SATTR_UNCHANGED, SATTR_UNCHANGED}, {SATTR_UNCHANGED, SATTR_UNCHANGED}};
  struct row {
    const char* change;
    std::function<void()> run;
    const char* now_at;  // where the handle's file is afterwards; null: gone
  };
  // The lambdas hold big by reference, so each uses the handle looked up for its own row and not
  // the one from SetUp.
  const row rows[] = {
      {"WRITE", [&] { EXPECT_EQ(write(big, 0, "written")->status, NFS_OK); }, "c/PUB/BIG.DAT"},
      {"SETATTR", [&] {
         sattrargs s{big, none};
         s.attributes.size = 3;
         EXPECT_EQ(run<attrstat>(NFSPROC_SETATTR, &s, req.get())->status, NFS_OK);
       }, "c/PUB/BIG.DAT"},
      {"CREATE", [&] {
         createargs c{where, none};
         EXPECT_EQ(run<diropres>(NFSPROC_CREATE, &c, req.get())->status, NFS_OK);
       }, "c/PUB/BIG.DAT"},
      {"REMOVE", [&] { EXPECT_EQ(*run<nfsstat>(NFSPROC_REMOVE, &where, req.get()), NFS_OK); }, nullptr},
      // A renamed file keeps its handle; a file renamed over is gone.
      {"RENAME", [&] {
         renameargs rn{where, {root, const_cast<char*>("MOVED.DAT")}};
         EXPECT_EQ(*run<nfsstat>(NFSPROC_RENAME, &rn, req.get()), NFS_OK);
       }, "c/PUB/MOVED.DAT"},
      {"RENAME onto it", [&] {
         drive.write_file("c/PUB/OTHER.DAT", "other");
         renameargs rn{{root, const_cast<char*>("OTHER.DAT")}, where};
         EXPECT_EQ(*run<nfsstat>(NFSPROC_RENAME, &rn, req.get()), NFS_OK);
       }, nullptr},
  };
  for (const row& r : rows) {
    now_ms += 5000;
    drive.write_file("c/PUB/BIG.DAT", pattern(10000));
    // The handle must be taken anew: after REMOVE the old one is dead, and after RENAME it follows
    // MOVED.DAT while BIG.DAT is a different file.
    big = lookup(root, "BIG.DAT");
    ASSERT_EQ(read(big, 0, 64)->status, NFS_OK);
    r.run();
    // Within the window, the READ reads the disk again.
    readres* again = read(big, 0, 64);
    if (r.now_at != nullptr) {
      // The drive is the measure, so each change may leave its own content: after SETATTR to size
      // 3 both sides are three bytes long.
      EXPECT_EQ(data(again), drive.read_file(r.now_at).substr(0, 64)) << r.change;
    } else {
      EXPECT_EQ(again->status, NFSERR_STALE) << r.change;
    }
  }
}

TEST_F(NfsReadWrite, ChangesElsewhereLeaveTheWindow) {
  fhandle other = lookup(root, "OTHER.DAT");
  ASSERT_EQ(data(read(big, 0, 64)), pattern(64));
  // With 'Z' on the drive, getting 'a' at the end proves that the stored result outlived a WRITE
  // to another file and its removal from the same directory.
  drive.write_file("c/PUB/BIG.DAT", pattern(10000, 'Z'));
  EXPECT_EQ(write(other, 0, "changed")->status, NFS_OK);
  diropargs where{root, const_cast<char*>("OTHER.DAT")};
  EXPECT_EQ(*run<nfsstat>(NFSPROC_REMOVE, &where, req.get()), NFS_OK);
  EXPECT_EQ(data(read(big, 0, 64)), pattern(64));
}

TEST_F(NfsReadWrite, AFailedReadInBetweenIsNotRepeatedInPlaceOfData) {
  ASSERT_EQ(data(read(big, 0, 64)), pattern(64));
  // Same object, offset and count as the good READ, with only the directory inode altered, so the
  // failure comes as near to the stored request as it can.
  fhandle stale = with(big, [](fhandle_fields& f) { f.dir_inode = 8000; });
  EXPECT_EQ(read(stale, 0, 64)->status, NFSERR_STALE);
  readres* again = read(big, 0, 64);
  EXPECT_EQ(again->status, NFS_OK);
  EXPECT_EQ(data(again), pattern(64));

  // A failure repeated is the same failure, never data of an earlier READ.
  fhandle dir = lookup(root, ".");
  EXPECT_EQ(read(dir, 0, 64)->status, 5);
  EXPECT_EQ(read(dir, 0, 64)->status, 5);
}

TEST_F(NfsReadWrite, WriteStoresTheDataAndFillsAGap) {
  // The write starts 4 bytes past the end of 10000, so the gap is filled with four zero bytes and
  // the size becomes 10004 + 4 = 10008.
  attrstat* a = write(big, 10004, "tail");
  ASSERT_EQ(a->status, NFS_OK);
  EXPECT_EQ(a->attributes.size, 10008u);
  EXPECT_EQ(a->attributes.uid, 500u);
  EXPECT_EQ(drive.read_file("c/PUB/BIG.DAT"), pattern(10000) + std::string(4, '\0') + "tail");
}

TEST_F(NfsReadWrite, WriteRefusals) {
  std::string before = drive.snapshot();
  EXPECT_EQ(write(big, 0, std::string(8501, 'x'))->status, NFSERR_IO);
  EXPECT_TRUE(trace.contains("write: number of bytes bigger than allowed"));
  // The longest WRITE allowed, one byte less than the refused one. It does change the file, so the
  // content is put back and a new snapshot taken before the refusals below.
  EXPECT_EQ(write(big, 0, std::string(8500, 'x'))->status, NFS_OK);
  drive.write_file("c/PUB/BIG.DAT", pattern(10000));
  before = drive.snapshot();

  fhandle ro = with(big, [](fhandle_fields& f) { f.read_only = 1; });
  EXPECT_EQ(write(ro, 0, "x")->status, NFSERR_ROFS);
  EXPECT_TRUE(trace.contains("write: read only filesystem"));
  // The handle is tested before the read-only flag.
  fhandle stale_ro = with(ro, [](fhandle_fields& f) { f.dir_inode = 8000; });
  EXPECT_EQ(write(stale_ro, 0, "x")->status, NFSERR_STALE);
  EXPECT_EQ(drive.snapshot(), before);
}

// No DOS file is longer than 2^31 - 1 bytes: a WRITE or SETATTR whose end
// would pass that answers NFSERR_FBIG and changes nothing, not even the mode
// a SETATTR also asks for; one that ends exactly there is made.
TEST_F(NfsReadWrite, AWriteOrSetattrEndingPastTheLargestDosFileChangesNothing) {
  constexpr uint32_t kLast = 0x7FFFFFFF;
  fhandle small = lookup(root, "OTHER.DAT");
  // Size and mode are asked of the host and not of the server, so a change the server failed to
  // report would still show.
  auto host_status = [&] {
    struct ::stat st;
    EXPECT_EQ(::stat(drive.host("c/PUB/OTHER.DAT").c_str(), &st), 0);
    return std::to_string(st.st_size) + " " + std::to_string(st.st_mode);
  };
  auto setattr = [&](uint32_t mode, uint32_t size) {
    sattrargs a{small, {mode, SATTR_UNCHANGED, SATTR_UNCHANGED, size, {SATTR_UNCHANGED, 0},
                        {SATTR_UNCHANGED, 0}}};
    return run<attrstat>(NFSPROC_SETATTR, &a, req.get())->status;
  };
  const std::string before = host_status();
  struct row {
    const char* what;
    std::function<nfsstat()> call;
  };
  // The rows close in on the limit: 2 bytes at 2^31 - 2 end at 2^31, one too far. One byte at 2^32
  // - 1 would end at 0 in 32-bit arithmetic and look small. An empty WRITE is refused for its
  // offset alone. The last SETATTR stops at 2^32 - 2 because all ones would mean no change of
  // size.
  const row refused[] = {
      {"WRITE of 8192 at 2^31 - 1", [&] { return write(small, kLast, std::string(8192, 'w'))->status; }},
      {"WRITE of 2 at 2^31 - 2", [&] { return write(small, kLast - 1, "ww")->status; }},
      {"WRITE of 1 at 2^31", [&] { return write(small, kLast + 1, "w")->status; }},
      {"WRITE of 1 at 2^32 - 1", [&] { return write(small, 0xFFFFFFFF, "w")->status; }},
      {"WRITE of nothing at 2^31", [&] { return write(small, kLast + 1, "")->status; }},
      {"SETATTR of size 2^31", [&] { return setattr(SATTR_UNCHANGED, kLast + 1); }},
      {"SETATTR of size 2^32 - 2 and a mode", [&] { return setattr(0100444, 0xFFFFFFFE); }},
  };
  for (const row& r : refused) {
    now_ms += 2000;
    EXPECT_EQ(r.call(), NFSERR_FBIG) << r.what;
    // The rows share one file, so the test stops at the first change; the rows after it would be
    // compared with a state that no longer holds.
    ASSERT_EQ(host_status(), before) << r.what;
  }
  EXPECT_EQ(drive.read_file("c/PUB/OTHER.DAT"), "other");
  // Up to the last byte DOS can hold (the host keeps the gap sparse).
  attrstat* a = write(small, kLast - 1, "z");
  ASSERT_EQ(a->status, NFS_OK);
  EXPECT_EQ(a->attributes.size, kLast);
  // 100 bytes are asked where one is left, so the range runs past the limit, and the answer is the
  // single byte that exists.
  readres* back = read(small, kLast - 1, 100);
  ASSERT_EQ(back->status, NFS_OK);
  EXPECT_EQ(data(back), "z");
  EXPECT_EQ(read(small, kLast + 1, 100)->ok.data_length, 0u);
  // Cutting to 5 drops the gap and the "z". Growing to exactly 2^31 - 1 is allowed, and cutting
  // again must leave the first five bytes as they were.
  EXPECT_EQ(setattr(SATTR_UNCHANGED, 5), NFS_OK);
  EXPECT_EQ(setattr(SATTR_UNCHANGED, kLast), NFS_OK);
  EXPECT_EQ(setattr(SATTR_UNCHANGED, 5), NFS_OK);
  EXPECT_EQ(drive.read_file("c/PUB/OTHER.DAT"), "other");
}

TEST_F(NfsReadWrite, TraceLines) {
  trace_nfs = 1;
  read(big, 100, 50);
  write(big, 7, "abc");
  // The requests carry a handle and no name, so the BIG.DAT in both lines has to be found from the
  // handle.
  EXPECT_TRUE(trace.contains("Read : BIG.DAT, offset: 100, length: 50"));
  EXPECT_TRUE(trace.contains("Write: BIG.DAT, offset: 7, length: 3"));
}

}  // namespace
}  // namespace nfs_test

// DOS file status as NFS attributes, settable attributes, times, the error
// table and the name check.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "dosfs_fixture.hpp"

namespace {

// Checks how DOS file status becomes NFS attributes and how NFS attribute changes reach the disk.
// The first tests call the conversion, error and name functions on plain values. The fixture tests
// put files on the drive through host paths such as "c/f.txt", then address them as a directory
// node plus a name. After a change they compare the returned attributes, a fresh query and often
// the host file itself, so an answer that does not match the disk shows up.
class Attributes : public DosfsTest {
 protected:
  // Permission bits only, without the file type. A failed stat gives 0, the same value as a file
  // with no permissions at all.
  mode_t host_mode(const std::string& relative) {
    struct ::stat st;
    return ::stat(drive.host(relative).c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
  }
};

// The device number goes into both device fields, so one expected column can serve rdev and fsid.
// The time is noon EST on 1 January 1995.
dos::file_status status_of(uint16_t mode, int32_t size, int16_t device = 2) {
  dos::file_status s{};
  s.device = device;
  s.rdev = device;
  s.mode = mode;
  s.nlink = 1;
  s.size = size;
  s.atime = s.mtime = s.ctime = 788979600;
  return s;
}

TEST(FattrFromStat, TypeModeSizeAndBlocks) {
  const uint16_t file = dos::MODE_REGULAR | dos::MODE_READ | dos::MODE_WRITE;
  const uint16_t dir = dos::MODE_DIRECTORY | dos::MODE_READ | dos::MODE_EXECUTE;
  struct row {
    dos::file_status status;
    ftype type;
    uint32_t mode;
    uint32_t size;
    uint32_t blocks;
    uint32_t rdev;
  };
  // Blocks are whole kilobytes rounded down, but at least one for a file that is not empty: 1 byte
  // and 1025 bytes both give 1, 2048 gives 2. A directory reports 2048 bytes and no blocks. A file
  // with the write bit becomes 0777 and one without it 0555, so the execute bits are set either
  // way. The device row has no type bits in its mode, and its device number -1 is sign-extended
  // from 16 to 32 bits.
  const row rows[] = {
      {status_of(file, 0), NFREG, 0100777, 0, 0, 2},
      {status_of(file, 1), NFREG, 0100777, 1, 1, 2},
      {status_of(file, 1024), NFREG, 0100777, 1024, 1, 2},
      {status_of(file, 1025), NFREG, 0100777, 1025, 1, 2},
      {status_of(file, 2048), NFREG, 0100777, 2048, 2, 2},
      {status_of(dos::MODE_REGULAR | dos::MODE_READ, 10), NFREG, 0100555, 10, 1, 2},
      {status_of(dir, 0), NFDIR, 040777, 2048, 0, 2},
      {status_of(dos::MODE_CHARACTER_DEVICE | dos::MODE_READ | dos::MODE_WRITE, 0, -1), NFCHR, 0777, 0,
       0, 0xFFFFFFFFu},
      {status_of(0, 0), NFNON, 0, 0, 0, 2},
  };
  for (const auto& r : rows) {
    fattr a{};
    fattr_from_stat(r.status, &a);
    EXPECT_EQ(a.type, r.type) << r.status.mode << " " << r.status.size;
    EXPECT_EQ(a.mode, r.mode) << r.status.mode << " " << r.status.size;
    EXPECT_EQ(a.size, r.size) << r.status.mode << " " << r.status.size;
    EXPECT_EQ(a.blocks, r.blocks) << r.status.mode << " " << r.status.size;
    EXPECT_EQ(a.rdev, r.rdev);
    EXPECT_EQ(a.fsid, r.rdev);  // provisionally the device; callers set the drive
    EXPECT_EQ(a.nlink, 1u);
    EXPECT_EQ(a.blocksize, 1024u);
    EXPECT_EQ(a.mtime.seconds, 788979600u);
    EXPECT_EQ(a.mtime.useconds, 0u);
    EXPECT_EQ(a.uid, 0u);
    EXPECT_EQ(a.fileid, 0u);
  }
}

TEST(ErrnoToNfsstat, TheTableAndThePassThrough) {
  // Several DOS codes may share one NFS status: 35 becomes NFSERR_EXIST, while 17 already is that
  // number and passes through unchanged.
  const std::pair<int16_t, uint16_t> rows[] = {
      {5, NFSERR_ACCES}, {15, NFSERR_NODEV}, {16, NFSERR_NOTEMPTY}, {27, NFSERR_FBIG},
      {35, NFSERR_EXIST}, {45, NFSERR_NOTDIR}, {46, NFSERR_ISDIR}, {2, NFSERR_NOENT},
      {17, 17}, {28, NFSERR_NOSPC}, {30, NFSERR_ROFS},
      // No reply carries a number outside RFC 1094's list: a path not found
      // is a directory of the tree gone from the disk, the rest disk failures.
      {3, NFSERR_STALE}, {4, NFSERR_IO}, {6, NFSERR_IO}, {12, NFSERR_IO}, {-1, NFSERR_IO},
  };
  for (const auto& [code, status] : rows) EXPECT_EQ(errno_to_nfsstat(code), status) << code;
}

TEST(CheckName, WhatDosCanHold) {
  // The empty name and the dot names pass this check; what they may reach is decided by the
  // operations that use them.
  for (const char* good : {"", ".", "..", "a b.txt", "x.y.z", "README", "~tmp-1_#$%&'()!@^{}`"}) {
    EXPECT_EQ(check_name(good), 1) << good;
  }
  std::string bad_chars = "\"*+,/:;<=>?[\\]|";
  // Control characters, DEL and bytes from 0x80 up are refused as well as the punctuation.
  bad_chars += "\x01\x1f\x7f\x80\xff";
  for (char ch : bad_chars) {
    std::string name = std::string("a") + ch + "b";
    // The inner cast keeps the byte positive where char is signed, so a failure for 0xFF prints
    // 255 and not -1.
    EXPECT_EQ(check_name(name.c_str()), 0) << static_cast<int>(static_cast<uint8_t>(ch));
  }
  EXPECT_EQ(check_name(nullptr), 0);
}

TEST_F(Attributes, OfFilesDirectoriesAndTheDriveRoot) {
  drive.write_file("c/file.txt", std::string(1025, 'x'));
  drive.make_dir("c/sub");
  fattr f = attributes(c, "file.txt");
  EXPECT_EQ(f.type, NFREG);
  EXPECT_EQ(f.size, 1025u);
  EXPECT_EQ(f.blocks, 1u);
  EXPECT_EQ(f.fsid, 3u);  // C:
  // File numbers start at FIRST_FILE_NUMBER, while directory numbers stay below INODE_TABLE_SIZE
  // and lead to a node, as the checks on "sub" show.
  EXPECT_GE(f.fileid, FIRST_FILE_NUMBER);
  EXPECT_EQ(number(c, "FILE.TXT"), f.fileid);  // the same entry, found without case
  fattr d = attributes(c, "sub");
  EXPECT_EQ(d.type, NFDIR);
  EXPECT_EQ(d.mode, 040777u);
  EXPECT_EQ(d.size, 2048u);
  EXPECT_EQ(d.nlink, 1u);
  EXPECT_LT(d.fileid, INODE_TABLE_SIZE);
  ASSERT_NE(node_of(d.fileid), nullptr);
  // A null name asks for the node itself, so the number that comes back is the node's own.
  fattr root = attributes(c, nullptr);
  EXPECT_EQ(root.fileid, c->inode);
  EXPECT_EQ(root.type, NFDIR);
  EXPECT_EQ(root.mtime.seconds, 315550800u);  // 1980-01-01 00:00 EST
  fattr a{};
  EXPECT_EQ(attributes_of(object_in(c, "missing.txt"), &a), NFSERR_NOENT);
  EXPECT_EQ(attributes_of(object_in(node_of(7000), nullptr), &a), NFSERR_NOENT);  // no such node
}

TEST_F(Attributes, TimesFollowTheTimeZone) {
  drive.write_file("c/f.txt", "x");
  struct row {
    const char* tz;  // null: unset
    dos::local_time stamp;
    uint32_t file_mtime;
    uint32_t root_mtime;
  };
  // Each stamp is noon local time. In July that is 19:00 UTC for PST8PDT and 16:00 UTC for
  // EST5EDT, with daylight saving counted. The root's time is midnight on 1 January 1980 in the
  // same zone, so it moves with TZ too. With TZ unset the results are those of Eastern time.
  const row rows[] = {
      {nullptr, {1995, 1, 1, 12, 0, 0, 0, 0}, 788979600, 315550800},
      {"PST8PDT", {1995, 7, 1, 12, 0, 0, 0, 0}, 804625200, 315561600},
      {"EST5EDT", {1995, 7, 1, 12, 0, 0, 0, 0}, 804614400, 315550800},
  };
  for (const auto& r : rows) {
    if (r.tz == nullptr) {
      ::unsetenv("TZ");
    } else {
      ::setenv("TZ", r.tz, 1);
    }
    // The zone has to be reloaded after TZ changes and before mktime, or the stamp would be
    // converted with the previous row's zone.
    dos::tzset();
    dos::utimbuf t{dos::mktime(r.stamp), dos::mktime(r.stamp)};
    ASSERT_EQ(dos::utime("c:\\f.txt", &t), 0);
    struct ::stat host;
    ::stat(drive.host("c/f.txt").c_str(), &host);
    EXPECT_EQ(static_cast<uint32_t>(host.st_mtim.tv_sec), r.file_mtime) << (r.tz ? r.tz : "unset");
    EXPECT_EQ(attributes(c, "f.txt").mtime.seconds, r.file_mtime) << (r.tz ? r.tz : "unset");
    EXPECT_EQ(attributes(c, nullptr).mtime.seconds, r.root_mtime) << (r.tz ? r.tz : "unset");
  }
}

TEST_F(Attributes, SetAttributesModeSizeAndTime) {
  drive.write_file("c/f.txt", "0123456789");
  ::chmod(drive.host("c/f.txt").c_str(), 0444);
  EXPECT_EQ(attributes(c, "f.txt").mode, 0100555u);
  const uint32_t none = SATTR_UNCHANGED;
  // Owner, group, access time and the microseconds stay at the "unchanged" value, so a call alters
  // just the three things passed in.
  auto change = [](uint32_t mode, uint32_t size, uint32_t mtime) {
    return sattr{mode, SATTR_UNCHANGED, SATTR_UNCHANGED, size, {SATTR_UNCHANGED, SATTR_UNCHANGED},
                 {mtime, SATTR_UNCHANGED}};
  };
  fattr a{};
  // DOS has one read-only attribute, so what counts in the requested mode is write permission:
  // 0644 reads back as 0777 and 0444 as 0555.
  sattr s = change(0644, none, none);
  ASSERT_EQ(set_attributes(object_in(c, "f.txt"), &s, &a), NFS_OK);
  EXPECT_EQ(a.mode, 0100777u);
  EXPECT_NE(host_mode("c/f.txt") & 0200, 0u);
  s = change(0444, none, none);
  ASSERT_EQ(set_attributes(object_in(c, "F.TXT"), &s, &a), NFS_OK);
  EXPECT_EQ(a.mode, 0100555u);
  EXPECT_EQ(host_mode("c/f.txt") & 0222, 0u);
  // The file is read-only at this point. The new mode has to take effect first, or the cut to 3
  // bytes would be refused.
  s = change(0644, 3, 788979601);
  ASSERT_EQ(set_attributes(object_in(c, "f.txt"), &s, &a), NFS_OK);
  EXPECT_EQ(a.size, 3u);
  EXPECT_EQ(a.mtime.seconds, 788979600u);  // DOS keeps 2-second steps
  EXPECT_EQ(drive.read_file("c/f.txt"), "012");
  s = change(none, 6, none);
  ASSERT_EQ(set_attributes(object_in(c, "f.txt"), &s, &a), NFS_OK);
  // Growing from 3 to 6 bytes fills the gap with zeros. The explicit length is needed because a
  // plain literal would end at the first zero byte.
  EXPECT_EQ(drive.read_file("c/f.txt"), std::string("012\0\0\0", 6));
  // Everything all ones: nothing changes, the attributes come back.
  fattr before = attributes(c, "f.txt");
  s = change(none, none, none);
  ASSERT_EQ(set_attributes(object_in(c, "f.txt"), &s, &a), NFS_OK);
  EXPECT_EQ(a.mode, before.mode);
  EXPECT_EQ(a.size, before.size);
  EXPECT_EQ(a.mtime.seconds, before.mtime.seconds);
  EXPECT_EQ(a.fileid, before.fileid);
}

// The call is not all or nothing: the size is refused and the data stays whole, yet the read-only
// mode set just before it remains.
TEST_F(Attributes, ModeIsAppliedBeforeSizeSoAReadOnlyModeRefusesTheSize) {
  drive.write_file("c/f.txt", "0123456789");
  sattr s{0444, SATTR_UNCHANGED, SATTR_UNCHANGED, 2, {SATTR_UNCHANGED, SATTR_UNCHANGED},
          {SATTR_UNCHANGED, SATTR_UNCHANGED}};
  fattr a{};
  EXPECT_EQ(set_attributes(object_in(c, "f.txt"), &s, &a), NFSERR_ACCES);
  EXPECT_EQ(drive.read_file("c/f.txt"), "0123456789");
  EXPECT_EQ(attributes(c, "f.txt").mode, 0100555u);
}

// A directory's time stamp is set as a file's is, in DOS's 2-second steps;
// one that cannot be set is answered with the mapped error, not NFS_OK.
TEST_F(Attributes, TimeStampsOfFilesAndDirectoriesAndTheirRefusals) {
  drive.write_file("c/f.txt", "x");
  drive.write_file("c/ro.txt", "x");
  ::chmod(drive.host("c/ro.txt").c_str(), 0444);
  drive.make_dir("c/sub");
  drive.make_dir("c/rodir");
  ::chmod(drive.host("c/rodir").c_str(), 0555);
  struct row {
    inode_node* node;
    const char* name;  // null: the node itself
    nfsstat status;
  };
  inode_node* sub = node_of(number(c, "sub"));
  ASSERT_NE(sub, nullptr);
  const row rows[] = {
      {c, "f.txt", NFS_OK},
      {c, "sub", NFS_OK},
      {c, "rodir", NFS_OK},  // a directory keeps no read-only attribute
      {sub, nullptr, NFS_OK},
      {c, "ro.txt", NFSERR_ACCES},
      {c, nullptr, NFSERR_ACCES},  // the drive root has no entry to hold one
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name != nullptr ? r.name : r.node == c ? "(root)" : "(sub)");
    sattr s{SATTR_UNCHANGED, SATTR_UNCHANGED, SATTR_UNCHANGED, SATTR_UNCHANGED,
            {981173107, 0}, {981173107, 0}};  // 2001-02-03 04:05:07 UTC
    fattr a{};
    // Read before the call, so that a refused row can be checked against the time the object
    // already had.
    fattr before = attributes(r.node, r.name);
    EXPECT_EQ(set_attributes(object_in(r.node, r.name), &s, &a), r.status);
    // The odd second 981173107 is stored as 981173106; a refused row must still show its old time.
    uint32_t want = r.status == NFS_OK ? 981173106u : before.mtime.seconds;
    EXPECT_EQ(attributes(r.node, r.name).mtime.seconds, want);
    if (r.status == NFS_OK) {
      EXPECT_EQ(a.mtime.seconds, want);
    }
  }
}

// A refused name never reaches the disk: with drive C: pointing nowhere,
// any disk access would answer NFSERR_NODEV.
TEST_F(Attributes, BadNamesAreRefusedBeforeAnyDiskAccess) {
  drive.write_file("c/ok.txt", "x");
  fattr ok = attributes(c, "ok.txt");
  ::setenv("DOS_DRIVE_C", drive.host("no-such-dir").c_str(), 1);
  sattr s{0644, SATTR_UNCHANGED, SATTR_UNCHANGED, SATTR_UNCHANGED, {0, 0}, {0, 0}};
  // The names cover path separators, a climb out of the drive, a drive prefix, a control character
  // and both wildcards. Rename is tried with the bad name on either side, since both names need
  // the check.
  for (const char* name : {"a\\b", "..\\..\\outside", "c:x", "del\x7f", "star*", "q?"}) {
    fattr a{};
    EXPECT_EQ(attributes_of(object_in(c, name), &a), NFSERR_NOENT) << name;
    EXPECT_EQ(set_attributes(object_in(c, name), &s, &a), NFSERR_NOENT) << name;
    EXPECT_EQ(file_create(object_in(c, name), &s, &a), NFSERR_NOENT) << name;
    EXPECT_EQ(file_remove(object_in(c, name)), NFSERR_NOENT) << name;
    EXPECT_EQ(file_rename(object_in(c, name), object_in(c, "ok.txt")), NFSERR_NOENT) << name;
    EXPECT_EQ(file_rename(object_in(c, "ok.txt"), object_in(c, name)), NFSERR_NOENT) << name;
    EXPECT_EQ(make_directory(object_in(c, name)), NFSERR_NOENT) << name;
    EXPECT_EQ(remove_directory(object_in(c, name)), NFSERR_NOENT) << name;
  }
  fattr a{};
  EXPECT_EQ(attributes_of(object_in(c, "ok.txt"), &a), NFSERR_NODEV);  // the trap is armed
  (void)ok;
}

}  // namespace

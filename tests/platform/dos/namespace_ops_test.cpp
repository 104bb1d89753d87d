// Permission and stamp changes, delete, rename, make and remove directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/dos/dos.hpp"
#include "support/temp_drive.hpp"

namespace {

// Runs the layer's calls that change directory entries and file attributes on a temporary drive,
// then looks at the host's files to see what really happened. Files are set up and inspected
// through the drive helper by their host names, while the calls under test get DOS paths, often in
// another letter case. A refused call has to return -1, leave its reason in get_errno and, where
// the test looks, leave the host's files as they were.
class NamespaceOps : public temp_drive_test {
 protected:
  // Permission bits without the file type, taken from the entry itself and not from a link's
  // target. A missing file gives 0, the same as a file with no permissions at all.
  mode_t host_mode(const std::string& relative) {
    struct ::stat st;
    return ::lstat(drive.host(relative).c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  }
  void read_only(const std::string& relative) { ::chmod(drive.host(relative).c_str(), 0444); }
};

// The mode goes 0664, 0444, 0644: setting read-only drops the group's write bit for good, since
// clearing it gives back the owner's alone.
TEST_F(NamespaceOps, ChmodSetsAndClearsOnlyTheReadOnlyAttribute) {
  drive.write_file("c/f.txt", "x");
  ::chmod(drive.host("c/f.txt").c_str(), 0664);
  // False where the attribute could not be stored, and then the check further down is skipped.
  bool xattrs = drive.set_dos_attrib("c/f.txt", "0x22");
  ASSERT_EQ(dos::chmod("c:\\F.TXT", dos::MODE_READ), 0);
  EXPECT_EQ(host_mode("c/f.txt"), 0444u);  // every write bit cleared
  ASSERT_EQ(dos::chmod("c:\\F.TXT", dos::MODE_READ | dos::MODE_WRITE), 0);
  EXPECT_EQ(host_mode("c/f.txt"), 0644u);  // the owner's comes back
  if (xattrs) {
    char text[16] = {};
    // The stored value is four bytes with no terminator; the zeroed buffer supplies the one that
    // the string comparison needs.
    EXPECT_EQ(::getxattr(drive.host("c/f.txt").c_str(), "user.DOSATTRIB", text, sizeof text), 4);
    EXPECT_STREQ(text, "0x22");
  }
  drive.make_dir("c/sub");
  mode_t dir_mode = host_mode("c/sub");
  // On a directory the call reports success yet changes nothing.
  EXPECT_EQ(dos::chmod("c:\\SUB", dos::MODE_READ), 0);
  EXPECT_EQ(host_mode("c/sub"), dir_mode);
  EXPECT_EQ(dos::chmod("c:\\missing", dos::MODE_READ), -1);
  EXPECT_EQ(dos::get_errno(), dos::ERROR_NO_FILE);
}

TEST_F(NamespaceOps, UtimeKeepsTheStampAsDosWould) {
  drive.write_file("c/f.txt", "x");
  // An odd second on purpose: DOS stamps count in steps of two seconds, so 788979601 is kept as
  // 788979600.
  dos::utimbuf t{788979601, 788979601};
  ASSERT_EQ(dos::utime("c:\\f.txt", &t), 0);
  struct ::stat st;
  ::stat(drive.host("c/f.txt").c_str(), &st);
  EXPECT_EQ(st.st_mtim.tv_sec, 788979600);
  // DOS stamps cannot go back before 1980, so 1000 becomes 315550800, which is midnight on 1
  // January 1980 in EST.
  dos::utimbuf early{1000, 1000};
  ASSERT_EQ(dos::utime("c:\\f.txt", &early), 0);
  ::stat(drive.host("c/f.txt").c_str(), &st);
  EXPECT_EQ(st.st_mtim.tv_sec, 315550800);
  read_only("c/f.txt");
  EXPECT_EQ(dos::utime("c:\\f.txt", &t), -1);
  EXPECT_EQ(dos::get_errno(), dos::ERROR_ACCESS);
  // A directory is stamped as a file is; a drive root has no entry to hold
  // a stamp.
  drive.make_dir("c/sub");
  ASSERT_EQ(dos::utime("c:\\SUB", &t), 0);
  ::stat(drive.host("c/sub").c_str(), &st);
  EXPECT_EQ(st.st_mtim.tv_sec, 788979600);
  EXPECT_EQ(st.st_atim.tv_sec, 788979600);
  EXPECT_EQ(dos::utime("c:\\", &t), -1);
  EXPECT_EQ(dos::get_errno(), dos::ERROR_ACCESS);
}

// The handle that may write a read-only file may stamp it.
TEST_F(NamespaceOps, FutimeStampsAnOpenFile) {
  drive.write_file("c/f.txt", "x");
  read_only("c/f.txt");
  int16_t h = dos::open("c:\\f.txt", dos::OPEN_WRITE | dos::OPEN_CREATOR);
  ASSERT_GE(h, 0);
  dos::utimbuf t{788979601, 788979601};
  EXPECT_EQ(dos::futime(h, &t), 0);
  dos::file_status st;
  ASSERT_EQ(dos::fstat(h, &st), 0);
  // The rounded stamp shows through the handle while it is still open, not only after the close.
  EXPECT_EQ(st.mtime, 788979600u);
  EXPECT_EQ(dos::close(h), 0);
  EXPECT_EQ(host_mode("c/f.txt"), 0444u);
  EXPECT_EQ(dos::futime(h, &t), -1);  // closed
  EXPECT_EQ(dos::get_errno(), dos::ERROR_BAD_HANDLE);
}

TEST_F(NamespaceOps, UnlinkRefusesWhatDosRefuses) {
  drive.write_file("c/file.txt", "x");
  drive.write_file("c/ro.txt", "x");
  read_only("c/ro.txt");
  drive.make_dir("c/sub");
  // host is the same object under its host name, to see whether it is still there; null where
  // there never was one.
  struct row {
    const char* path;
    int16_t error;  // 0: deleted
    const char* host;
  };
  const row rows[] = {
      {"c:\\RO.TXT", dos::ERROR_ACCESS, "c/ro.txt"},
      {"c:\\SUB", dos::ERROR_ACCESS, "c/sub"},
      {"c:\\", dos::ERROR_ACCESS, "c"},
      {"c:\\missing.txt", dos::ERROR_NO_FILE, nullptr},
      {"c:\\FILE.TXT", 0, "c/file.txt"},
  };
  for (const auto& r : rows) {
    int16_t result = dos::unlink(r.path);
    if (r.error == 0) {
      EXPECT_EQ(result, 0) << r.path;
      EXPECT_FALSE(drive.exists(r.host)) << r.path;
    } else {
      EXPECT_EQ(result, -1) << r.path;
      EXPECT_EQ(dos::get_errno(), r.error) << r.path;
      if (r.host != nullptr) {
        EXPECT_TRUE(drive.exists(r.host)) << r.path;
      }
    }
  }
}

struct rename_row {
  const char* from;
  const char* to;
  int16_t error;       // 0: renamed
  const char* result;  // the drive afterwards: "name=content" pairs, sorted
};

// Each case starts from a.txt, b.txt and an empty sub, and the whole drive is compared afterwards,
// so a lost, doubled or half-moved file shows up as well as a wrong return value.
TEST_F(NamespaceOps, RenameCases) {
  const rename_row rows[] = {
      {"c:\\A.TXT", "c:\\C.TXT", 0, "C.TXT=a b.txt=b sub/"},  // made as spelled
      {"c:\\a.txt", "c:\\SUB\\a.txt", 0, "b.txt=b sub/ sub/a.txt=a"},
      {"c:\\a.txt", "c:\\B.TXT", 0, "b.txt=a sub/"},           // replaces, keeps the host name
      {"c:\\a.txt", "c:\\A.TXT", 0, "A.TXT=a b.txt=b sub/"},   // case only: nothing deleted
      {"c:\\a.txt", "c:\\a.txt", 0, "a.txt=a b.txt=b sub/"},
      {"c:\\nope.txt", "c:\\B.TXT", dos::ERROR_NO_FILE, "a.txt=a b.txt=b sub/"},
      {"c:\\a.txt", "c:\\SUB", dos::ERROR_ACCESS, "a.txt=a b.txt=b sub/"},
      {"c:\\SUB", "c:\\a.txt", dos::ERROR_ACCESS, "a.txt=a b.txt=b sub/"},
      {"c:\\SUB", "c:\\SUB\\INNER", dos::ERROR_ACCESS, "a.txt=a b.txt=b sub/"},
      {"c:\\a.txt", "c:\\NODIR\\a.txt", dos::ERROR_NO_PATH, "a.txt=a b.txt=b sub/"},
      {"c:\\a.txt", "d:\\a.txt", dos::ERROR_NOT_SAME_DEVICE, "a.txt=a b.txt=b sub/"},
      {"c:\\SUB", "c:\\Dir", 0, "Dir/ a.txt=a b.txt=b"},
      // The name the Linux client gives an open file it is told to remove.
      {"c:\\a.txt", "c:\\sub\\.nfs0000000000000c2f00000001", 0, "b.txt=b sub/ sub/.nfs0000000000000c2f00000001=a"},
  };
  // As on a local disk, so on hosts that refuse renameat2's flags (FUSE
  // file systems), with hard links or without.
  const uint32_t hosts[] = {0, dos::REFUSE_RENAME_FLAGS, dos::REFUSE_RENAME_FLAGS | dos::REFUSE_LINKS};
  // One loop walks both tables: with 13 rows, i = 14 is the second host kind (14 / 13 = 1) with
  // the second row (14 % 13 = 1).
  for (size_t i = 0; i < std::size(hosts) * std::size(rows); ++i) {
    const uint32_t refused = hosts[i / std::size(rows)];
    const rename_row& r = rows[i % std::size(rows)];
    // The refusals stay in force until they are reset at the end of the pass. The checks in
    // between are EXPECTs, which do not leave the loop early, so the reset is reached after a
    // failed row too.
    dos::refuse_host_calls(refused);
    // A new drive for each pass, because the renames use up their files. C: has to mean this drive
    // here, as the fixture's own gets no files in this test.
    temp_drive fresh;
    fresh.write_file("c/a.txt", "a");
    fresh.write_file("c/b.txt", "b");
    fresh.make_dir("c/sub");
    int16_t result = dos::rename(r.from, r.to);
    if (r.error == 0) {
      EXPECT_EQ(result, 0) << r.from << " " << r.to << " refused " << refused << " error " << dos::get_errno();
    } else {
      EXPECT_EQ(result, -1) << r.from << " " << r.to << " refused " << refused;
      EXPECT_EQ(dos::get_errno(), r.error) << r.from << " " << r.to << " refused " << refused;
    }
    std::string listing;
    dos::find_record f;
    // Where sub was renamed to Dir the second search finds nothing and adds nothing, so Dir
    // appears only as "Dir/".
    for (const char* dir : {"c:\\*.*", "c:\\sub\\*.*"}) {
      for (int16_t x = dos::findfirst(dir, 0x16, &f); x == 0; x = dos::findnext(&f)) {
        // Index 3 is the first character after the backslash: 's' in the sub pattern, '*' in the
        // root's.
        std::string prefix = dir[3] == 's' ? "sub/" : "";
        std::string name = prefix + f.name;
        // The found name is used as a host name to read the content, so it must come back in the
        // host's spelling. Contents must hold no space, since the listing is split at spaces
        // below.
        listing += (f.attrib & dos::ATTR_DIRECTORY) ? name + "/ " : name + "=" + fresh.read_file("c/" + name) + " ";
      }
    }
    // Sort the words so host directory order does not matter.
    std::vector<std::string> words;
    size_t start = 0;
    // Every entry ends in a space, so the last word is found like the others.
    for (size_t sp; (sp = listing.find(' ', start)) != std::string::npos; start = sp + 1) {
      words.push_back(listing.substr(start, sp - start));
    }
    // The order is by byte value, capitals first, which is why "Dir/" stands before "a.txt=a" in
    // the expected text.
    std::sort(words.begin(), words.end());
    std::string joined;
    for (const auto& w : words) joined += (joined.empty() ? "" : " ") + w;
    EXPECT_EQ(joined, r.result) << r.from << " " << r.to << " refused " << refused;
    dos::refuse_host_calls(0);
  }
}

TEST_F(NamespaceOps, RenameDoesNotReplaceAReadOnlyTarget) {
  drive.write_file("c/a.txt", "a");
  drive.write_file("c/b.txt", "b");
  read_only("c/b.txt");
  EXPECT_EQ(dos::rename("c:\\a.txt", "c:\\b.txt"), -1);
  EXPECT_EQ(dos::get_errno(), dos::ERROR_ACCESS);
  EXPECT_EQ(drive.read_file("c/a.txt"), "a");
  EXPECT_EQ(drive.read_file("c/b.txt"), "b");
  // A read-only source moves like any other.
  read_only("c/a.txt");
  EXPECT_EQ(dos::rename("c:\\a.txt", "c:\\c.txt"), 0);
  EXPECT_EQ(drive.read_file("c/c.txt"), "a");
}

TEST_F(NamespaceOps, MkdirAndRmdir) {
  drive.make_dir("c/full/inner");
  drive.make_dir("c/empty");
  drive.write_file("c/file.txt", "x");
  EXPECT_EQ(dos::mkdir("c:\\NewDir"), 0);
  EXPECT_TRUE(drive.exists("c/NewDir"));
  struct row {
    // mkdir and rmdir have the same signature, so a pointer lets one table cover both.
    int16_t (*op)(const char*);
    const char* path;
    int16_t error;
  };
  const row refused[] = {
      {dos::mkdir, "c:\\newdir", dos::ERROR_EXISTS},
      {dos::mkdir, "c:\\FILE.TXT", dos::ERROR_EXISTS},
      {dos::mkdir, "c:\\", dos::ERROR_EXISTS},
      {dos::mkdir, "c:\\NODIR\\x", dos::ERROR_NO_PATH},
      {dos::rmdir, "c:\\FULL", dos::ERROR_DIR_NOT_EMPTY},
      {dos::rmdir, "c:\\file.txt", dos::ERROR_NOT_DIRECTORY},
      {dos::rmdir, "c:\\missing", dos::ERROR_NO_FILE},
      {dos::rmdir, "c:\\", dos::ERROR_CURRENT_DIRECTORY},
  };
  // Taken once NewDir exists and compared after all the refusals, so a difference shows that one
  // of them changed the drive but not which.
  std::string before = drive.snapshot();
  for (const auto& r : refused) {
    EXPECT_EQ(r.op(r.path), -1) << r.path;
    EXPECT_EQ(dos::get_errno(), r.error) << r.path;
  }
  EXPECT_EQ(drive.snapshot(), before);
  EXPECT_EQ(dos::rmdir("c:\\EMPTY"), 0);
  EXPECT_FALSE(drive.exists("c/empty"));
  // Only the last directory of the path goes; full stays, though it is now empty.
  EXPECT_EQ(dos::rmdir("c:\\full\\INNER"), 0);
  EXPECT_FALSE(drive.exists("c/full/inner"));
}

}  // namespace

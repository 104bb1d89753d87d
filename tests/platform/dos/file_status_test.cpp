// File status by path and of an open file: DOS mode bits, sizes, devices,
// drive roots and stamps.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/dos/dos.hpp"
#include "support/temp_drive.hpp"

namespace {

// Compares the DOS view of a file's status with host objects made to order. Each test creates
// files, directories or a FIFO through the fixture's drive, may change their host mode or times,
// then asks dos::stat by DOS path or dos::fstat by handle. Tables hold one path and its expected
// result per row, and the last test follows a handle across a permission change made by path.
class FileStatus : public temp_drive_test {
 protected:
  // Sets access and modification time alike on the host, bypassing the DOS calls, so a test can
  // start from stamps DOS would not keep. A failed ASSERT leaves only this helper; the calling
  // test runs on.
  void stamp_host(const std::string& relative, time_t seconds) {
    struct timespec t[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, drive.host(relative).c_str(), t, 0), 0);
  }
};

constexpr uint16_t kFile = dos::MODE_REGULAR | dos::MODE_READ | dos::MODE_WRITE;
constexpr uint16_t kReadOnlyFile = dos::MODE_REGULAR | dos::MODE_READ;
constexpr uint16_t kDir = dos::MODE_DIRECTORY | dos::MODE_READ | dos::MODE_EXECUTE;
constexpr uint16_t kDevice = dos::MODE_CHARACTER_DEVICE | dos::MODE_READ | dos::MODE_WRITE;

TEST_F(FileStatus, ModeSizeAndDeviceByPath) {
  drive.write_file("c/file.txt", "12345");
  drive.write_file("c/ro.txt", "abc");
  ::chmod(drive.host("c/ro.txt").c_str(), 0444);
  drive.write_file("c/group_ro.txt", "abc");
  ::chmod(drive.host("c/group_ro.txt").c_str(), 0600);  // owner write is what counts
  drive.make_dir("c/sub");
  drive.write_file("d/other.txt", "x");
  struct row {
    const char* path;
    uint16_t mode;
    int32_t size;
    int16_t device;
  };
  // The device is the drive letter counted from A: as 0, so C: gives 2 and D: gives 3, while a
  // character device gives -1.
  const row rows[] = {
      {"c:\\file.txt", kFile, 5, 2},      {"c:\\RO.TXT", kReadOnlyFile, 3, 2},
      {"c:\\group_ro.txt", kFile, 3, 2},  {"c:\\SUB", kDir, 0, 2},
      {"c:\\", kDir, 0, 2},               {"c:", kDir, 0, 2},
      {"d:\\", kDir, 0, 3},               {"d:\\OTHER.TXT", kFile, 1, 3},
      {"c:\\CON", kDevice, 0, -1},        {"c:\\nul.txt", kDevice, 0, -1},
      {"c:\\SUB\\LPT1", kDevice, 0, -1},  {"c:\\clock$", kDevice, 0, -1},
      {"c:\\sub\\..\\FILE.TXT", kFile, 5, 2},
  };
  for (const auto& r : rows) {
    dos::file_status st;
    ASSERT_EQ(dos::stat(r.path, &st), 0) << r.path << " error " << dos::get_errno();
    EXPECT_EQ(st.mode, r.mode) << r.path;
    EXPECT_EQ(st.size, r.size) << r.path;
    EXPECT_EQ(st.device, r.device) << r.path;
    EXPECT_EQ(st.rdev, r.device) << r.path;
    EXPECT_EQ(st.nlink, 1) << r.path;
  }
}

TEST_F(FileStatus, MissingNamesGiveTheirDosErrors) {
  drive.write_file("c/file.txt", "x");
  struct row {
    const char* path;
    int16_t error;
  };
  // A missing last name gives ERROR_NO_FILE, a missing or non-directory step before it
  // ERROR_NO_PATH. The directory is judged first, so even CON fails beneath NODIR.
  const row rows[] = {
      {"c:\\nope.txt", dos::ERROR_NO_FILE},     {"c:\\NODIR\\x.txt", dos::ERROR_NO_PATH},
      {"c:\\FILE.TXT\\x", dos::ERROR_NO_PATH},  {"c:\\NODIR\\CON", dos::ERROR_NO_PATH},
      {"c:\\bad*name", dos::ERROR_NO_FILE},     {"c:\\a\x7f", dos::ERROR_NO_FILE},
  };
  for (const auto& r : rows) {
    dos::file_status st;
    EXPECT_EQ(dos::stat(r.path, &st), -1) << r.path;
    EXPECT_EQ(dos::get_errno(), r.error) << r.path;
  }
}

TEST_F(FileStatus, HostObjectsThatAreNeitherFileNorDirectoryDoNotExist) {
  // A blocking open of a FIFO for reading waits for a writer, and none comes here, so a wrong open
  // would hang the test.
  ASSERT_EQ(::mkfifo(drive.host("c/pipe").c_str(), 0644), 0);
  dos::file_status st;
  EXPECT_EQ(dos::stat("c:\\PIPE", &st), -1);
  EXPECT_EQ(dos::get_errno(), dos::ERROR_NO_FILE);
  EXPECT_EQ(dos::open("c:\\PIPE", dos::OPEN_READ), -1);  // and opening it does not block
}

TEST_F(FileStatus, StampsAreLocalTimeInTwoSecondStepsFrom1980) {
  drive.write_file("c/noon.txt", "");
  drive.write_file("c/odd.txt", "");
  drive.write_file("c/old.txt", "");
  stamp_host("c/noon.txt", 788979600);  // 1995-01-01 12:00:00 EST
  stamp_host("c/odd.txt", 788979601);
  stamp_host("c/old.txt", 86400);
  struct row {
    const char* path;
    uint32_t mtime;
  };
  // The odd 788979601 drops to 788979600. 86400 lies in 1970 and rises to 315550800, midnight of
  // 1980-01-01 EST (315532800 in UTC plus 18000). The root gets that same earliest stamp, a device
  // 0.
  const row rows[] = {
      {"c:\\noon.txt", 788979600}, {"c:\\odd.txt", 788979600},
      {"c:\\old.txt", 315550800},  {"c:\\", 315550800},
      {"c:\\CON", 0},
  };
  for (const auto& r : rows) {
    dos::file_status st;
    ASSERT_EQ(dos::stat(r.path, &st), 0) << r.path;
    EXPECT_EQ(st.mtime, r.mtime) << r.path;
    EXPECT_EQ(st.atime, r.mtime) << r.path;
    EXPECT_EQ(st.ctime, r.mtime) << r.path;
  }
}

TEST_F(FileStatus, AnOpenFileReportsWritabilityAsItWasWhenOpened) {
  drive.write_file("c/file.txt", "12345");
  int16_t h = dos::open("c:\\FILE.TXT", dos::OPEN_READ_WRITE);
  ASSERT_GE(h, 0);
  ASSERT_EQ(dos::chmod("c:\\FILE.TXT", dos::MODE_READ), 0);
  // The write must succeed although the file is read-only by now: the handle keeps the access it
  // was opened with. Eight bytes over the old five make the size 8.
  ASSERT_EQ(dos::write(h, "abcdefgh", 8), 8);
  dos::file_status st;
  ASSERT_EQ(dos::fstat(h, &st), 0);
  EXPECT_EQ(st.mode, kFile);
  EXPECT_EQ(st.size, 8);
  EXPECT_EQ(st.device, 2);
  dos::close(h);
  h = dos::open("c:\\FILE.TXT", dos::OPEN_READ);
  ASSERT_GE(h, 0);
  ASSERT_EQ(dos::fstat(h, &st), 0);
  EXPECT_EQ(st.mode, kReadOnlyFile);
  dos::close(h);
}

}  // namespace

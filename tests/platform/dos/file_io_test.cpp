// Open files: DOS's refusals, creation with the read-only attribute,
// positioning, reading, writing and length changes.
#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/dos.hpp"
#include "support/temp_drive.hpp"

namespace {

// Each test prepares a file on the host, works on it through DOS handles and then looks at the
// host again, so that both the DOS result and the real effect are checked. A refused call is
// expected to return -1 and leave its reason in dos::get_errno(), which is read before another
// call can replace it. Handles are closed before the final contents are compared. Some tests
// change limits or privileges of the running process or thread and put them back before going on.
class FileIo : public temp_drive_test {
 protected:
  mode_t host_mode(const std::string& relative) {
    struct ::stat st;
    // A file that cannot be examined gives 0, the same as one with no permissions, so a test for
    // missing write bits means something only when the file is known to exist.
    return ::stat(drive.host(relative).c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
  }
};

TEST_F(FileIo, AReadOnlyFileIsNotOpenedForAnyChange) {
  drive.write_file("c/ro.txt", "keep");
  ::chmod(drive.host("c/ro.txt").c_str(), 0444);
  struct row {
    uint16_t flags;
    int16_t error;  // 0: opens
  };
  // Truncation counts as a change even with read access. In the last row the exclusive create
  // fails because the name exists, and that error wins over the read-only one.
  const row rows[] = {
      {dos::OPEN_READ, 0},
      {dos::OPEN_WRITE, dos::ERROR_ACCESS},
      {dos::OPEN_READ_WRITE, dos::ERROR_ACCESS},
      {dos::OPEN_READ | dos::OPEN_TRUNCATE, dos::ERROR_ACCESS},
      {dos::OPEN_WRITE | dos::OPEN_CREATE | dos::OPEN_TRUNCATE, dos::ERROR_ACCESS},
      {dos::OPEN_WRITE | dos::OPEN_CREATE | dos::OPEN_EXCLUSIVE, dos::ERROR_EXISTS},
  };
  for (const auto& r : rows) {
    int16_t h = dos::open("c:\\RO.TXT", r.flags);
    if (r.error == 0) {
      EXPECT_GE(h, 0) << r.flags;
      dos::close(h);
    } else {
      EXPECT_EQ(h, -1) << r.flags;
      EXPECT_EQ(dos::get_errno(), r.error) << r.flags;
    }
    // Checked after each row, since a refusal that came after the file had been cut would still
    // return the right error.
    EXPECT_EQ(drive.read_file("c/ro.txt"), "keep") << r.flags;
  }
  EXPECT_EQ(dos::creat("c:\\ro.txt", dos::MODE_READ | dos::MODE_WRITE), -1);
  EXPECT_EQ(dos::get_errno(), dos::ERROR_ACCESS);
  EXPECT_EQ(drive.read_file("c/ro.txt"), "keep");
}

TEST_F(FileIo, DirectoriesAndMissingFilesAreNotOpened) {
  drive.make_dir("c/sub");
  struct row {
    const char* path;
    uint16_t flags;
    int16_t error;
  };
  // A missing last name gives "no file", a missing directory before it "no path". Asking to create
  // a name that is already a directory is refused as access denied, as is opening the root.
  const row rows[] = {
      {"c:\\SUB", dos::OPEN_READ, dos::ERROR_ACCESS},
      {"c:\\", dos::OPEN_READ, dos::ERROR_ACCESS},
      {"c:\\sub", dos::OPEN_WRITE | dos::OPEN_CREATE, dos::ERROR_ACCESS},
      {"c:\\missing.txt", dos::OPEN_READ, dos::ERROR_NO_FILE},
      {"c:\\NODIR\\new.txt", dos::OPEN_WRITE | dos::OPEN_CREATE, dos::ERROR_NO_PATH},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(dos::open(r.path, r.flags), -1) << r.path;
    EXPECT_EQ(dos::get_errno(), r.error) << r.path;
  }
}

TEST_F(FileIo, CreationWithoutWritePermissionMakesAReadOnlyFileThatTheHandleStillWrites) {
  int16_t h = dos::creat("c:\\New.Txt", dos::MODE_READ);
  ASSERT_GE(h, 0);
  // The read-only attribute binds later opens, not the handle that made the file.
  EXPECT_EQ(dos::write(h, "data", 4), 4);
  dos::close(h);
  EXPECT_EQ(drive.read_file("c/New.Txt"), "data");  // created as spelled
  EXPECT_EQ(host_mode("c/New.Txt") & 0222, 0u);
  h = dos::creat("c:\\rw.txt", dos::MODE_READ | dos::MODE_WRITE);
  ASSERT_GE(h, 0);
  dos::close(h);
  EXPECT_NE(host_mode("c/rw.txt") & 0200, 0u);
}

// The host's permission bits stop this thread while it lives, as they stop
// a server that is not root: the capability to pass them is dropped from
// the effective set (kept in the permitted set, so that it comes back).
class without_permission_override {
 public:
  without_permission_override() {
    // If the capabilities cannot be read, active_ stays false and the destructor restores nothing.
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct dropped[2] = {saved_[0], saved_[1]};
    // Both capabilities have numbers below 32, so they sit in the first of the two words. The raw
    // calls act on the calling thread alone.
    dropped[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    active_ = ::syscall(SYS_capset, &header_, dropped) == 0;
  }
  ~without_permission_override() {
    if (active_) ::syscall(SYS_capset, &header_, saved_);
  }

 private:
  // Version 3 of this interface passes 64 capability bits as two 32-bit halves, hence the arrays
  // of two; pid 0 means the calling thread.
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2] = {};
  bool active_ = false;
};

// OPEN_CREATOR stands in for the handle that created a read-only file: it
// writes and cuts the file, which stays read-only on the host throughout,
// whether the host's permission bits stop the server or not, and whether
// the file is reached directly or through a link on the drive.
TEST_F(FileIo, TheCreatorsStandInWritesAReadOnlyFile) {
  struct row {
    const char* path;
    uint16_t flags;
    bool permissions_stop;
  };
  const row rows[] = {
      {"c:\\RO.TXT", dos::OPEN_WRITE, false},
      {"c:\\RO.TXT", dos::OPEN_WRITE, true},
      {"c:\\LINK.TXT", dos::OPEN_WRITE, true},
      {"c:\\RO.TXT", dos::OPEN_READ_WRITE | dos::OPEN_TRUNCATE, false},
      {"c:\\LINK.TXT", dos::OPEN_READ_WRITE | dos::OPEN_TRUNCATE, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.path) + (r.permissions_stop ? ", not root" : ", root"));
    // Each row starts from the same contents. The chmod to 0644 that ends a row lets this write
    // succeed the next time without root's privileges.
    drive.write_file("c/ro.txt", "old contents");
    ::chmod(drive.host("c/ro.txt").c_str(), 0444);
    ::unlink(drive.host("c/link.txt").c_str());
    ASSERT_EQ(::symlink("ro.txt", drive.host("c/link.txt").c_str()), 0);
    {
      // Tied to the inner block, so the capabilities are back before the host-side checks and the
      // next row.
      std::optional<without_permission_override> guard;
      if (r.permissions_stop) {
        guard.emplace();
        // Proves the guard works: were the host still to allow this open, the row would say
        // nothing about a server that is not root.
        ASSERT_EQ(::open(drive.host("c/ro.txt").c_str(), O_WRONLY), -1);
        ASSERT_EQ(errno, EACCES);
      }
      EXPECT_EQ(dos::open(r.path, r.flags), -1);  // as for anyone else
      EXPECT_EQ(dos::get_errno(), dos::ERROR_ACCESS);
      int16_t h = dos::open(r.path, r.flags | dos::OPEN_CREATOR);
      ASSERT_GE(h, 0);
      // Asked while the handle is open, so a write permission granted for the open and not yet
      // withdrawn would show.
      EXPECT_EQ(host_mode("c/ro.txt"), 0444u);
      EXPECT_EQ(dos::write(h, "new", 3), 3);
      dos::file_status st;
      ASSERT_EQ(dos::fstat(h, &st), 0);
      EXPECT_EQ(st.mode & dos::MODE_WRITE, 0);  // still read-only to everyone
      dos::close(h);
    }
    // The three bytes go in at position 0: over "old contents" they give "new contents", and after
    // truncation just "new".
    std::string want = (r.flags & dos::OPEN_TRUNCATE) ? "new" : "new contents";
    EXPECT_EQ(drive.read_file("c/ro.txt"), want);
    EXPECT_EQ(host_mode("c/ro.txt"), 0444u);
    ::chmod(drive.host("c/ro.txt").c_str(), 0644);
  }
}

TEST_F(FileIo, CreatCutsAnExistingFileFoundInAnyCase) {
  drive.write_file("c/file.txt", "old contents");
  int16_t h = dos::creat("c:\\FILE.TXT", dos::MODE_READ | dos::MODE_WRITE);
  ASSERT_GE(h, 0);
  EXPECT_EQ(dos::filelength(h), 0);
  dos::close(h);
  EXPECT_EQ(drive.read_file("c/file.txt"), "");
  // The host tells the two spellings apart, so a second file would be possible; the existing one
  // keeps its name.
  EXPECT_FALSE(drive.exists("c/FILE.TXT"));
}

TEST_F(FileIo, PositionReadWriteAndLength) {
  drive.write_file("c/f.bin", "0123456789");
  int16_t h = dos::open("c:\\F.BIN", dos::OPEN_READ_WRITE);
  ASSERT_GE(h, 0);
  char buf[32];
  EXPECT_EQ(dos::lseek(h, 4, dos::ORIGIN_START), 4);
  EXPECT_EQ(dos::read(h, buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "456");
  // Two before the end of ten bytes is position 8, so the read asking for 32 gets the last 2.
  EXPECT_EQ(dos::lseek(h, -2, dos::ORIGIN_END), 8);
  EXPECT_EQ(dos::read(h, buf, 32), 2);
  EXPECT_EQ(dos::lseek(h, 100, dos::ORIGIN_START), 100);  // past the end is accepted
  EXPECT_EQ(dos::read(h, buf, 32), 0);
  // A position before the start is refused, unlike one past the end.
  EXPECT_EQ(dos::lseek(h, -1, dos::ORIGIN_START), -1);
  EXPECT_EQ(dos::get_errno(), dos::ERROR_ACCESS);
  EXPECT_EQ(dos::lseek(h, 2, dos::ORIGIN_START), 2);
  EXPECT_EQ(dos::write(h, "ab", 2), 2);
  // After "ab" goes in at 2 the file is "01ab456789". Growing it to 14 and cutting it to 3 leaves
  // "01a".
  EXPECT_EQ(dos::chsize(h, 14), 0);
  EXPECT_EQ(dos::filelength(h), 14);
  EXPECT_EQ(dos::chsize(h, 3), 0);
  dos::close(h);
  EXPECT_EQ(drive.read_file("c/f.bin"), "01a");
  h = dos::open("c:\\F.BIN", dos::OPEN_READ_WRITE);
  ASSERT_GE(h, 0);
  EXPECT_EQ(dos::chsize(h, 6), 0);
  dos::close(h);
  // The explicit length keeps the three zero bytes that the growth added; without it the string
  // would end at the first.
  EXPECT_EQ(drive.read_file("c/f.bin"), std::string("01a\0\0\0", 6));
}

// The status open checked is the file as opened; fstat asks the host again.
// A file open cut or created has no such status and is asked as well.
TEST_F(FileIo, OpenStatusIsTheFileAsOpened) {
  drive.write_file("c/f.bin", "0123456789");
  ASSERT_EQ(::chmod(drive.host("c/f.bin").c_str(), 0444), 0);
  int16_t h = dos::open("c:\\F.BIN", dos::OPEN_READ);
  ASSERT_GE(h, 0);
  dos::file_status opened, now, by_path;
  ASSERT_EQ(dos::open_status(h, &opened), 0);
  ASSERT_EQ(dos::stat("c:\\F.BIN", &by_path), 0);
  EXPECT_EQ(opened.size, 10);
  EXPECT_EQ(opened.mode, by_path.mode);
  EXPECT_EQ(opened.mtime, by_path.mtime);
  EXPECT_EQ(opened.device, by_path.device);
  // Made writable again for the sake of the truncate that follows and of the later creat, which
  // would be refused on a read-only file.
  ASSERT_EQ(::chmod(drive.host("c/f.bin").c_str(), 0644), 0);
  ASSERT_EQ(::truncate(drive.host("c/f.bin").c_str(), 4), 0);
  ASSERT_EQ(dos::open_status(h, &opened), 0);
  ASSERT_EQ(dos::fstat(h, &now), 0);
  // The two answers part here: 10 bytes as at the open, 4 as the host has it now.
  EXPECT_EQ(opened.size, 10);
  EXPECT_EQ(now.size, 4);
  dos::close(h);

  // Both calls run before the loop body does, so the two handles are open together. The first cuts
  // an existing file, the second makes a new one.
  for (int16_t cut : {dos::creat("c:\\F.BIN", dos::MODE_READ | dos::MODE_WRITE),
                      dos::creat("c:\\NEW.BIN", dos::MODE_READ | dos::MODE_WRITE)}) {
    ASSERT_GE(cut, 0);
    ASSERT_EQ(dos::write(cut, "abc", 3), 3);
    ASSERT_EQ(dos::open_status(cut, &opened), 0);
    // The size includes the bytes just written, which shows that it was asked for now and not kept
    // from the open.
    EXPECT_EQ(opened.size, 3);
    dos::close(cut);
  }
  // h was closed before the loop, and the handles opened since are closed too, so the number
  // stands for nothing open even if it was given out again.
  EXPECT_EQ(dos::open_status(h, &opened), -1);
  EXPECT_EQ(dos::get_errno(), dos::ERROR_BAD_HANDLE);
}

TEST_F(FileIo, EachHandleKeepsItsOwnPosition) {
  drive.write_file("c/f.bin", "0123456789");
  int16_t a = dos::open("c:\\F.BIN", dos::OPEN_READ_WRITE);
  int16_t b = dos::open("c:\\F.BIN", dos::OPEN_READ_WRITE);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  char buf[8];
  EXPECT_EQ(dos::read(a, buf, 3), 3);
  // This write starts at 0, as b has not moved, and makes the file "ab23456789".
  EXPECT_EQ(dos::write(b, "ab", 2), 2);
  EXPECT_EQ(dos::lseek(a, 0, dos::ORIGIN_CURRENT), 3);  // reads and writes move their own handle only
  EXPECT_EQ(dos::lseek(b, 0, dos::ORIGIN_CURRENT), 2);
  EXPECT_EQ(dos::lseek(a, -2, dos::ORIGIN_CURRENT), 1);
  EXPECT_EQ(dos::read(a, buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "b23");  // b's write is seen through a
  // a stands at 4 after reading "b23", so the file becomes "ab23XY6789" and a moves to 6. b is
  // still at 2 and reads the eight bytes from there to the end.
  EXPECT_EQ(dos::write(a, "XY", 2), 2);
  EXPECT_EQ(dos::lseek(a, 0, dos::ORIGIN_CURRENT), 6);
  EXPECT_EQ(dos::read(b, buf, 8), 8);
  EXPECT_EQ(std::string(buf, 8), "23XY6789");
  EXPECT_EQ(dos::read(b, buf, 8), 0);  // at the end
  EXPECT_EQ(dos::lseek(b, 0, dos::ORIGIN_CURRENT), 10);
  dos::close(a);
  dos::close(b);
  EXPECT_EQ(drive.read_file("c/f.bin"), "ab23XY6789");
}

TEST_F(FileIo, AHandleDoesOnlyWhatItWasOpenedFor) {
  drive.write_file("c/f.txt", "abc");
  int16_t r = dos::open("c:\\f.txt", dos::OPEN_READ);
  int16_t w = dos::open("c:\\f.txt", dos::OPEN_WRITE);
  ASSERT_GE(r, 0);
  ASSERT_GE(w, 0);
  char buf[4];
  EXPECT_EQ(dos::write(r, "x", 1), -1);
  EXPECT_EQ(dos::get_errno(), dos::ERROR_ACCESS);
  // Cutting to 0 would destroy the contents, so the final comparison also shows that this refusal
  // came before any change.
  EXPECT_EQ(dos::chsize(r, 0), -1);
  EXPECT_EQ(dos::get_errno(), dos::ERROR_ACCESS);
  EXPECT_EQ(dos::read(w, buf, 1), -1);
  EXPECT_EQ(dos::get_errno(), dos::ERROR_ACCESS);
  dos::close(r);
  dos::close(w);
  // Closing twice is an error that is reported, not ignored.
  EXPECT_EQ(dos::close(w), -1);
  EXPECT_EQ(dos::get_errno(), dos::ERROR_BAD_HANDLE);
  EXPECT_EQ(drive.read_file("c/f.txt"), "abc");
}

TEST_F(FileIo, DeviceNamesOpenNoHostDevice) {
  std::string before = drive.snapshot("c");
  int16_t h = dos::open("c:\\NUL", dos::OPEN_READ_WRITE);
  ASSERT_GE(h, 0);
  char buf[8];
  // The null device takes all bytes and keeps none: the read after it is at the end at once.
  EXPECT_EQ(dos::write(h, "gone", 4), 4);
  EXPECT_EQ(dos::read(h, buf, 8), 0);
  dos::file_status st;
  ASSERT_EQ(dos::fstat(h, &st), 0);
  EXPECT_EQ(st.mode, dos::MODE_CHARACTER_DEVICE | dos::MODE_READ | dos::MODE_WRITE);
  dos::close(h);
  h = dos::creat("c:\\con.txt", dos::MODE_READ | dos::MODE_WRITE);
  ASSERT_GE(h, 0);
  dos::close(h);
  // Neither a file called NUL nor one called con.txt has appeared; a device name with an extension
  // is still the device.
  EXPECT_EQ(drive.snapshot("c"), before);
}

TEST_F(FileIo, CommitTakesEveryOpenHandleAndNothingElse) {
  drive.write_file("c/f.bin", "data");
  struct row {
    const char* path;
    uint16_t flags;
  };
  // A handle that cannot write and a device are committed with success too; failure is kept for a
  // handle that is not open.
  const row rows[] = {{"c:\\F.BIN", dos::OPEN_READ_WRITE}, {"c:\\F.BIN", dos::OPEN_READ}, {"c:\\NUL", dos::OPEN_WRITE}};
  for (const auto& r : rows) {
    int16_t h = dos::open(r.path, r.flags);
    ASSERT_GE(h, 0) << r.path;
    if (r.flags != dos::OPEN_READ) {
      EXPECT_EQ(dos::write(h, "more", 4), 4);
    }
    EXPECT_EQ(dos::commit(h), 0) << r.path;
    dos::close(h);
    EXPECT_EQ(dos::commit(h), -1) << "closed";
    EXPECT_EQ(dos::get_errno(), dos::ERROR_BAD_HANDLE);
  }
  EXPECT_EQ(drive.read_file("c/f.bin"), "more");
}

TEST_F(FileIo, AWriteThatStoresOnlyPartOfItsBytesSaysSo) {
  drive.write_file("c/f.bin", "");
  int16_t h = dos::open("c:\\F.BIN", dos::OPEN_WRITE);
  ASSERT_GE(h, 0);
  struct rlimit old_limit;
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  // A write that begins at the size limit raises this signal, whose default action ends the
  // process. Ignored, it turns into an ordinary error.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = old_limit;
  // Lowering the soft limit and leaving the hard one alone allows it to be raised again without
  // privilege.
  limit.rlim_cur = 100;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  std::vector<char> data(300, 'x');
  int32_t n = dos::write(h, data.data(), 300);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);
  // Checked after the limit is restored, because the limit covers every file the process writes,
  // test output included. The count is returned as a success, with the error set beside it.
  EXPECT_EQ(n, 100);
  EXPECT_EQ(dos::get_errno(), dos::ERROR_TOO_LARGE);
  dos::close(h);
}

// A DOS file ends at 2^31 - 1 bytes: a write stops there as on a full drive
// (file too large), and nothing past it is read, even of a host file that is
// longer (the host may make one).
TEST_F(FileIo, NothingIsWrittenOrReadPastTheLargestDosFile) {
  constexpr int32_t kLast = 0x7FFFFFFF;
  drive.write_file("c/f.bin", "");
  int16_t h = dos::open("c:\\F.BIN", dos::OPEN_READ_WRITE);
  ASSERT_GE(h, 0);
  struct row {
    int32_t position;
    uint16_t count;
    int32_t written;  // -1: none, refused
  };
  // Eight bytes from kLast - 8 end exactly at the limit and all fit. From kLast - 4 there is room
  // for 4 of 8. At kLast there is room for none, so even one byte is refused.
  for (row r : {row{kLast - 8, 8, 8}, row{kLast - 4, 8, 4}, row{kLast, 1, -1}, row{kLast, 8192, -1}}) {
    SCOPED_TRACE(r.position);
    ASSERT_EQ(dos::lseek(h, r.position, dos::ORIGIN_START), r.position);
    // Cleared so that an error left by the row before cannot pass for this one's.
    dos::set_errno(0);
    EXPECT_EQ(dos::write(h, std::string(r.count, 'w').data(), r.count), r.written);
    if (r.written != r.count) {
      EXPECT_EQ(dos::get_errno(), dos::ERROR_TOO_LARGE);
    }
    struct ::stat st;
    ASSERT_EQ(::stat(drive.host("c/f.bin").c_str(), &st), 0);
    EXPECT_LE(st.st_size, int64_t{kLast});
  }
  // The host lengthens the file past what DOS can hold.
  dos::close(h);
  // Lengthening this way leaves a hole, so no data has to be written for a file of over 2 GiB.
  ASSERT_EQ(::truncate(drive.host("c/f.bin").c_str(), int64_t{kLast} + 4096), 0);
  h = dos::open("c:\\F.BIN", dos::OPEN_READ);
  ASSERT_GE(h, 0);
  char buf[64];
  ASSERT_EQ(dos::lseek(h, kLast - 4, dos::ORIGIN_START), kLast - 4);
  // Of the 64 bytes asked for, 4 lie before the limit, though the host file holds 4096 more beyond
  // it.
  EXPECT_EQ(dos::read(h, buf, sizeof buf), 4);
  EXPECT_EQ(dos::read(h, buf, sizeof buf), 0);
  // The length is held at the largest value that fits a signed 32-bit result.
  EXPECT_EQ(dos::filelength(h), kLast);
  dos::close(h);
}

TEST_F(FileIo, HandlesRunOutAsOnDos) {
  drive.write_file("c/f.txt", "x");
  std::vector<int16_t> open;
  int16_t h;
  while ((h = dos::open("c:\\f.txt", dos::OPEN_READ)) >= 0 && open.size() < 1000) open.push_back(h);
  // The loop gives up after 1000 handles; if that were what stopped it, h would be a valid handle
  // and this check would fail.
  EXPECT_EQ(h, -1);
  EXPECT_EQ(dos::get_errno(), dos::ERROR_TOO_MANY_OPEN);
  // A lower bound, not the exact number of handles.
  EXPECT_GE(open.size(), 15u);
  for (int16_t x : open) dos::close(x);
}

}  // namespace

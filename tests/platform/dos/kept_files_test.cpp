// Files kept open between calls: the same handle again while the path names
// the same object, and closed when the host or the layer itself removes,
// renames, replaces or cuts that object, when too many are kept, and by
// close_drives; DOS's refusals made on a kept file as on an open.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "platform/dos/dos.hpp"
#include "support/temp_drive.hpp"

namespace {

class KeptFiles : public temp_drive_test {
 protected:
  void SetUp() override {
    temp_drive_test::SetUp();
    before_ = open_fd_count();
  }
  // Host descriptors opened since the test began.
  int opened() const { return open_fd_count() - before_; }
  // One use of the file: open_kept, read it whole, close.
  std::string read_kept(const char* path, int16_t* handle = nullptr) {
    int16_t h = dos::open_kept(path, dos::OPEN_READ);
    if (handle != nullptr) *handle = h;
    if (h < 0) return "(error " + std::to_string(dos::get_errno()) + ")";
    char buf[64];
    int32_t n = dos::read(h, buf, sizeof buf);
    dos::close(h);
    return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
  }
  // Whether this process holds the host file open.
  static bool held_open(const std::string& host_path) {
    for (int fd = 0; fd < 1024; ++fd) {
      char link[64], target[4096];
      std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
      ssize_t n = ::readlink(link, target, sizeof target - 1);
      if (n > 0 && std::string(target, static_cast<size_t>(n)) == host_path) return true;
    }
    return false;
  }
  int before_ = 0;
};

TEST_F(KeptFiles, TheSameObjectIsHandedOutAgainWithoutAnOpen) {
  drive.write_file("c/A.TXT", "first");
  int16_t first = -1, again = -1;
  EXPECT_EQ(read_kept("c:\\A.TXT", &first), "first");
  EXPECT_EQ(opened(), 2);  // the drive's directory and the file
  // Changed in place by the host: the kept file shows it, and its status
  // is the one the path has now.
  drive.write_file("c/A.TXT", "changed on the host");
  EXPECT_EQ(read_kept("c:\\a.txt", &again), "changed on the host");
  EXPECT_EQ(again, first);
  dos::file_status status;
  int16_t h = dos::open_kept("c:\\A.TXT", dos::OPEN_READ);
  ASSERT_EQ(dos::open_status(h, &status), 0);
  EXPECT_EQ(status.size, 19);
  dos::close(h);
  EXPECT_EQ(opened(), 2);
  EXPECT_EQ(dos::kept_files(), 1);
}

// Whatever takes the object from the path closes its kept file; the path,
// where it names something, names the new object at once.
TEST_F(KeptFiles, AFileGoneFromItsPathIsClosed) {
  struct row {
    const char* what;
    std::function<void(const temp_drive&)> change;
    std::string read_after;  // what the path reads afterwards
  };
  const row rows[] = {
      {"the host replaces it", [](const temp_drive& d) {
         d.write_file("c/NEW.TXT", "new object");
         std::rename(d.host("c/NEW.TXT").c_str(), d.host("c/A.TXT").c_str());
       }, "new object"},
      {"the host removes it", [](const temp_drive& d) { ::unlink(d.host("c/A.TXT").c_str()); }, "(error 2)"},
      {"the host renames it", [](const temp_drive& d) {
         std::rename(d.host("c/A.TXT").c_str(), d.host("c/B.TXT").c_str());
       }, "(error 2)"},
      {"the layer removes it", [](const temp_drive&) { EXPECT_EQ(dos::unlink("c:\\A.TXT"), 0); }, "(error 2)"},
      {"the layer renames it", [](const temp_drive&) { EXPECT_EQ(dos::rename("c:\\A.TXT", "c:\\B.TXT"), 0); },
       "(error 2)"},
      {"the layer renames another over it", [](const temp_drive& d) {
         d.write_file("c/B.TXT", "bee");
         EXPECT_EQ(dos::rename("c:\\B.TXT", "c:\\A.TXT"), 0);
       }, "bee"},
      {"the layer cuts it", [](const temp_drive&) {
         int16_t h = dos::creat("c:\\A.TXT", dos::MODE_READ | dos::MODE_WRITE);
         EXPECT_GE(h, 0);
         dos::close(h);
       }, ""},
      {"the layer changes its length", [](const temp_drive&) {
         int16_t h = dos::open("c:\\A.TXT", dos::OPEN_WRITE);
         EXPECT_EQ(dos::chsize(h, 2), 0);
         dos::close(h);
       }, "ol"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    ::unlink(drive.host("c/B.TXT").c_str());
    drive.write_file("c/A.TXT", "old");
    ASSERT_EQ(read_kept("c:\\A.TXT"), "old");
    ASSERT_EQ(dos::kept_files(), 1);
    r.change(drive);
    // The layer's own change closes the file at once; the host's is seen at
    // the next use of the path.
    if (std::string(r.what).rfind("the layer", 0) == 0) {
      EXPECT_EQ(dos::kept_files(), 0);
    }
    EXPECT_EQ(read_kept("c:\\A.TXT"), r.read_after);
    EXPECT_EQ(opened(), r.read_after.rfind("(error", 0) == 0 ? 1 : 2);
    dos::close_drives();
    EXPECT_EQ(opened(), 0);
  }
}

TEST_F(KeptFiles, AFileInUseWhenForgottenClosesWithItsLastUser) {
  drive.write_file("c/A.TXT", "data");
  int16_t writer = dos::open_kept("c:\\A.TXT", dos::OPEN_WRITE);
  int16_t other = dos::open_kept("c:\\A.TXT", dos::OPEN_READ);
  ASSERT_GE(writer, 0);
  EXPECT_EQ(other, writer);  // kept for writing, it reads too
  ASSERT_EQ(dos::unlink("c:\\A.TXT"), 0);
  EXPECT_EQ(opened(), 2);
  dos::close(other);
  // The handle still works for its last user (a commit of what it wrote).
  EXPECT_EQ(dos::commit(writer), 0);
  dos::close(writer);
  EXPECT_EQ(opened(), 1);
}

TEST_F(KeptFiles, AtMostKeptFilesStayOpenTheOneUsedLongestAgoGoing) {
  auto path = [](uint16_t i) {
    char p[16];
    std::snprintf(p, sizeof p, "c:\\F%02u.TXT", i);
    return std::string(p);
  };
  auto relative = [](uint16_t i) {
    char p[16];
    std::snprintf(p, sizeof p, "c/F%02u.TXT", i);
    return std::string(p);
  };
  auto host = [&](uint16_t i) { return drive.host(relative(i)); };
  for (uint16_t i = 0; i <= dos::KEPT_FILES; ++i) drive.write_file(relative(i), "f");
  for (uint16_t i = 0; i < dos::KEPT_FILES; ++i) EXPECT_EQ(read_kept(path(i).c_str()), "f");
  EXPECT_EQ(read_kept(path(0).c_str()), "f");  // used again: F01 is the one used longest ago
  EXPECT_EQ(read_kept(path(dos::KEPT_FILES).c_str()), "f");
  EXPECT_EQ(dos::kept_files(), dos::KEPT_FILES);
  EXPECT_EQ(opened(), 1 + dos::KEPT_FILES);
  EXPECT_TRUE(held_open(host(0)));
  EXPECT_FALSE(held_open(host(1)));
  EXPECT_TRUE(held_open(host(dos::KEPT_FILES)));
}

// A kept file is refused a write as an open refuses it: read-only (but to
// the creator's stand-in), and the read-only attribute as the host has it now.
TEST_F(KeptFiles, AWriteToAReadOnlyFileIsRefusedAsOnOpen) {
  drive.write_file("c/A.TXT", "data");
  int16_t h = dos::open_kept("c:\\A.TXT", dos::OPEN_WRITE);
  ASSERT_GE(h, 0);
  dos::close(h);
  ::chmod(drive.host("c/A.TXT").c_str(), 0444);
  EXPECT_EQ(dos::open_kept("c:\\A.TXT", dos::OPEN_WRITE), -1);
  EXPECT_EQ(dos::get_errno(), dos::ERROR_ACCESS);
  h = dos::open_kept("c:\\A.TXT", dos::OPEN_WRITE | dos::OPEN_CREATOR);
  ASSERT_GE(h, 0);
  dos::file_status status;
  ASSERT_EQ(dos::fstat(h, &status), 0);
  EXPECT_EQ(status.mode & dos::MODE_WRITE, 0);
  dos::close(h);
  // A file kept for reading is opened again for a write.
  ::chmod(drive.host("c/A.TXT").c_str(), 0644);
  dos::close_drives();
  EXPECT_EQ(read_kept("c:\\A.TXT"), "data");
  h = dos::open_kept("c:\\A.TXT", dos::OPEN_WRITE);
  ASSERT_GE(h, 0);
  EXPECT_EQ(dos::write(h, "DA", 2), 2);
  dos::close(h);
  EXPECT_EQ(drive.read_file("c/A.TXT"), "DAta");
  EXPECT_EQ(opened(), 2);
}

// Within a round a path's status, once taken, stands: the host's change is
// seen at the round's end (or at once outside a round); any change the
// layer makes ends what the round knew, and a write leaves the file's own
// status as its fstat found it.
TEST_F(KeptFiles, ARoundTakesAPathsStatusOnce) {
  drive.write_file("c/A.TXT", "four");
  drive.write_file("c/B.TXT", "bee");
  dos::file_status st;
  auto size_of = [&](const char* path) { return dos::stat(path, &st) == 0 ? st.size : -1; };
  dos::begin_round();
  EXPECT_EQ(size_of("c:\\A.TXT"), 4);
  drive.write_file("c/A.TXT", "longer now");
  EXPECT_EQ(size_of("c:\\a.txt"), 4);  // the round's, in any spelling
  EXPECT_EQ(read_kept("c:\\A.TXT"), "longer now");  // the data is the host's
  dos::end_round();
  EXPECT_EQ(size_of("c:\\A.TXT"), 10);
  const struct {
    const char* what;
    std::function<void()> change;
  } changes[] = {
      {"a write", [] {
         int16_t h = dos::open_kept("c:\\B.TXT", dos::OPEN_WRITE);
         dos::write(h, "x", 1);
         dos::close(h);
       }},
      {"a stamp", [] { EXPECT_EQ(dos::utime("c:\\B.TXT", nullptr), 0); }},
      {"a rename", [] { EXPECT_EQ(dos::rename("c:\\B.TXT", "c:\\C.TXT"), 0); EXPECT_EQ(dos::rename("c:\\C.TXT", "c:\\B.TXT"), 0); }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    dos::begin_round();
    EXPECT_EQ(size_of("c:\\A.TXT"), 10);
    drive.write_file("c/A.TXT", "x");
    c.change();
    EXPECT_EQ(size_of("c:\\A.TXT"), 1);  // the layer's change ended the round's knowledge
    drive.write_file("c/A.TXT", "0123456789");
    dos::end_round();
  }
  // A write through a kept file: its fstat is what the round knows of it.
  dos::begin_round();
  int16_t h = dos::open_kept("c:\\A.TXT", dos::OPEN_WRITE);
  ASSERT_GE(h, 0);
  dos::lseek(h, 10, dos::ORIGIN_START);
  dos::write(h, "ab", 2);
  ASSERT_EQ(dos::fstat(h, &st), 0);
  dos::close(h);
  EXPECT_EQ(size_of("c:\\A.TXT"), 12);
  // Replaced on the host meanwhile: the round hands the kept file out
  // without a look; after it the path is looked at again.
  drive.write_file("c/NEW.TXT", "new");
  std::rename(drive.host("c/NEW.TXT").c_str(), drive.host("c/A.TXT").c_str());
  EXPECT_EQ(dos::open_kept("c:\\A.TXT", dos::OPEN_WRITE), h);
  dos::close(h);
  dos::end_round();
  EXPECT_EQ(read_kept("c:\\A.TXT"), "new");
  EXPECT_EQ(opened(), 2);  // the drive's directory and A.TXT (B.TXT went with its rename)
}

TEST_F(KeptFiles, DevicesAndMissingFilesAreNotKept) {
  EXPECT_EQ(read_kept("c:\\NONE.TXT"), "(error 2)");
  EXPECT_EQ(read_kept("c:\\NUL"), "");
  EXPECT_EQ(dos::kept_files(), 0);
}

}  // namespace

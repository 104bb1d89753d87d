// A boundary within a drive: while one is set, paths are resolved beneath its
// directory, host links are followed only while they stay beneath it, and
// nothing else on the drive is reached, whatever the call.
#include <unistd.h>

#include <set>
#include <string>

#include "every_path_call.hpp"
#include "platform/dos/dos.hpp"
#include "support/temp_drive.hpp"

namespace {

using dos_test::read_all;

// C:\PUB, the boundary, holds a file, a directory and host links: into
// C:\PRIV beside it (relative and absolute, to a file and to the directory),
// and within PUB itself.
class Boundary : public temp_drive_test {
 protected:
  void SetUp() override {
    temp_drive_test::SetUp();
    drive.make_dir("c/PUB");
    drive.make_dir("c/PUB/SUB");
    drive.make_dir("c/PRIV");
    drive.write_file("c/PUB/A.TXT", "public");
    drive.write_file("c/PUB/SUB/B.TXT", "deeper");
    drive.write_file("c/PRIV/P.TXT", "private");
    link("../PRIV/P.TXT", "c/PUB/LFILE");
    link("../PRIV", "c/PUB/LDIR");
    link(drive.host("c/PRIV/P.TXT"), "c/PUB/LABS");
    link(drive.host("c/PRIV"), "c/PUB/LABSDIR");
    link("../../PRIV/P.TXT", "c/PUB/SUB/LDEEP");
    link("../PRIV/NEW.TXT", "c/PUB/LNEW");  // leads to nothing yet
    link("A.TXT", "c/PUB/LIN");
    link("SUB", "c/PUB/LSUB");
    link("../A.TXT", "c/PUB/SUB/LUP");
    dos::set_boundary("C:\\PUB");
  }
  void TearDown() override {
    dos::set_boundary(nullptr);
    temp_drive_test::TearDown();
  }
  void link(const std::string& target, const std::string& at) {
    ASSERT_EQ(::symlink(target.c_str(), drive.host(at).c_str()), 0) << at;
  }
  // The names a search finds, in alphabetical order.
  static std::string listing(const char* pattern) {
    dos::find_record f;
    std::set<std::string> found;
    for (int16_t r = dos::findfirst(pattern, 0x16, &f); r == 0; r = dos::findnext(&f)) {
      found.insert(f.name);
    }
    std::string names;
    for (const std::string& n : found) names += (names.empty() ? "" : " ") + n;
    return names;
  }
};

TEST_F(Boundary, WithinItEverythingIsReachedAndLinksThatStayInsideAreFollowed) {
  EXPECT_EQ(read_all("C:\\PUB\\A.TXT"), "public");
  EXPECT_EQ(read_all("c:\\pub\\sub\\b.txt"), "deeper");
  EXPECT_EQ(read_all("C:\\PUB\\LIN"), "public");
  EXPECT_EQ(read_all("C:\\PUB\\LSUB\\B.TXT"), "deeper");
  EXPECT_EQ(read_all("C:\\PUB\\SUB\\LUP"), "public");
  EXPECT_EQ(read_all("C:\\PUB\\SUB\\..\\A.TXT"), "public");
  EXPECT_EQ(read_all("C:\\PUB\\.\\A.TXT"), "public");
  // The boundary's directory itself, as its own name or with a separator.
  dos::file_status st;
  for (const char* path : {"C:\\PUB", "C:\\PUB\\", "C:\\PUB\\."}) {
    ASSERT_EQ(dos::stat(path, &st), 0) << path;
    EXPECT_EQ(st.mode & dos::MODE_DIRECTORY, dos::MODE_DIRECTORY) << path;
  }
  EXPECT_EQ(listing("C:\\PUB\\*.*"), "A.TXT LIN LSUB SUB");
  EXPECT_EQ(listing("C:\\PUB\\SUB\\*.*"), "B.TXT LUP");
  // Changes within it work, and a host path names the right place.
  int16_t h = dos::creat("C:\\PUB\\SUB\\NEW.TXT", dos::MODE_READ | dos::MODE_WRITE);
  ASSERT_GE(h, 0);
  dos::close(h);
  EXPECT_EQ(dos::rename("C:\\PUB\\SUB\\NEW.TXT", "C:\\PUB\\MOVED.TXT"), 0);
  EXPECT_TRUE(drive.exists("c/PUB/MOVED.TXT"));
  char host[4096];
  ASSERT_EQ(dos::host_path("C:\\PUB\\SUB\\B.TXT", host, sizeof host), 0);
  EXPECT_EQ(std::string(host), drive.host("c/PUB/SUB/B.TXT"));
  ASSERT_EQ(dos::host_path("C:\\PUB\\", host, sizeof host), 0);
  EXPECT_EQ(std::string(host), drive.host("c/PUB"));
}

// Every way out of the boundary, with every call: links that leave it
// (relative and absolute, to the file and to the directory, from deeper
// down, one that leads nowhere yet), "..", and paths that do not lie within
// it at all. Each fails with a DOS error and nothing changes anywhere.
TEST_F(Boundary, NothingOutsideItIsReached) {
  struct way_out {
    const char* path;
    int16_t error;  // 0: any error
  };
  const way_out paths[] = {
      {"C:\\PUB\\LFILE", 0},          {"C:\\PUB\\LDIR\\P.TXT", 0},  {"C:\\PUB\\LABS", 0},
      {"C:\\PUB\\LABSDIR\\P.TXT", 0}, {"C:\\PUB\\SUB\\LDEEP", 0},   {"C:\\PUB\\LNEW", 0},
      {"C:\\PUB\\LDIR\\NEW.TXT", 0},  {"C:\\PUB\\..\\PRIV\\P.TXT", 0}, {"C:\\PUB\\..", 0},
      {"C:\\PRIV\\P.TXT", dos::ERROR_ACCESS},  {"C:\\PRIV", dos::ERROR_ACCESS},
      {"C:\\", dos::ERROR_ACCESS},             {"C:", dos::ERROR_ACCESS},
      {"C:\\A.TXT", dos::ERROR_ACCESS},        {"C:\\PUBLIC\\A.TXT", dos::ERROR_ACCESS},
      {"D:\\PUB\\A.TXT", dos::ERROR_ACCESS},   {"C:\\.\\PUB\\A.TXT", dos::ERROR_ACCESS},
      {"C:\\PRIV\\..\\PUB\\A.TXT", dos::ERROR_ACCESS},
  };
  std::string before = drive.snapshot();
  for (const auto& op : dos_test::every_path_call("C:\\PUB\\A.TXT", "C:\\PUB\\SUB", "C:\\PUB\\MOVED.TXT")) {
    for (const way_out& w : paths) {
      SCOPED_TRACE(op.name + " " + w.path);
      dos::set_errno(0);
      EXPECT_LT(op.run(w.path), 0);
      EXPECT_NE(dos::get_errno(), 0);
      if (w.error != 0 && op.name != "search") {
        EXPECT_EQ(dos::get_errno(), w.error);
      }
      EXPECT_EQ(drive.snapshot(), before);
      before = drive.snapshot();
    }
  }
}

TEST_F(Boundary, ASearchListsNoLinkThatLeavesIt) {
  EXPECT_EQ(listing("C:\\PUB\\L*"), "LIN LSUB");
  EXPECT_EQ(listing("C:\\PUB\\SUB\\L*"), "LUP");
}

// A link put in place of a name between two calls is judged at the call
// that meets it, against the boundary in force then.
TEST_F(Boundary, ALinkPutInPlaceLaterIsJudgedWhenMet) {
  EXPECT_EQ(read_all("C:\\PUB\\A.TXT"), "public");
  ASSERT_EQ(::unlink(drive.host("c/PUB/A.TXT").c_str()), 0);
  link("../PRIV/P.TXT", "c/PUB/A.TXT");
  EXPECT_EQ(read_all("C:\\PUB\\A.TXT"), "<error 2>");
  ASSERT_EQ(::rename(drive.host("c/PUB/SUB").c_str(), drive.host("c/SUB.OLD").c_str()), 0);
  link("../PRIV", "c/PUB/SUB");
  EXPECT_EQ(read_all("C:\\PUB\\SUB\\P.TXT"), "<error 3>");
  EXPECT_EQ(listing("C:\\PUB\\SUB\\*.*"), "");
  // With the boundary lifted, the drive alone holds the calls again.
  dos::set_boundary(nullptr);
  EXPECT_EQ(read_all("C:\\PUB\\A.TXT"), "private");
  EXPECT_EQ(read_all("C:\\PUB\\SUB\\P.TXT"), "private");
  // A boundary of the whole drive is the drive's own.
  dos::set_boundary("C:\\");
  EXPECT_EQ(read_all("C:\\PUB\\LFILE"), "private");
  EXPECT_EQ(read_all("D:\\X.TXT"), "<error 5>");
}

}  // namespace

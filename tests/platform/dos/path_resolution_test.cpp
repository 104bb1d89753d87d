// DOS paths reach host objects only beneath their drive's directory, with
// names matched exactly first and then without regard to letter case.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "every_path_call.hpp"
#include "platform/dos/dos.hpp"
#include "support/temp_drive.hpp"

namespace {

class PathResolution : public temp_drive_test {};

using dos_test::read_all;

TEST_F(PathResolution, DrivesComeFromTheirVariables) {
  drive.write_file("c/a.txt", "on c");
  drive.write_file("d/a.txt", "on d");
  EXPECT_EQ(read_all("C:\\A.TXT"), "on c");
  EXPECT_EQ(read_all("c:\\a.txt"), "on c");
  EXPECT_EQ(read_all("d:\\a.txt"), "on d");
  EXPECT_EQ(read_all("\\a.txt"), "on c");  // no letter: the default drive C:
  dos::file_status st;
  EXPECT_EQ(dos::stat("e:\\", &st), -1);
  EXPECT_EQ(dos::get_errno(), dos::ERROR_INVALID_DRIVE);
  EXPECT_EQ(dos::stat("e:\\a.txt", &st), -1);
  EXPECT_EQ(dos::get_errno(), dos::ERROR_INVALID_DRIVE);
}

TEST_F(PathResolution, WithoutAnyDriveVariableCIsTheWorkingDirectory) {
  drive.write_file("c/here.txt", "cwd");
  auto old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(drive.c());
  ::unsetenv("DOS_DRIVE_C");
  ::unsetenv("DOS_DRIVE_D");
  EXPECT_EQ(read_all("C:\\HERE.TXT"), "cwd");
  dos::file_status st;
  EXPECT_EQ(dos::stat("D:\\", &st), -1);
  EXPECT_EQ(dos::get_errno(), dos::ERROR_INVALID_DRIVE);
  // With any DOS_DRIVE_* variable, a letter without its own is no drive.
  ::setenv("DOS_DRIVE_D", drive.d().c_str(), 1);
  EXPECT_EQ(dos::stat("C:\\", &st), -1);
  EXPECT_EQ(dos::get_errno(), dos::ERROR_INVALID_DRIVE);
  std::filesystem::current_path(old_cwd);
}

// A drive's directory is kept open between calls; a changed variable, or for
// a relative directory a changed working directory, takes effect at once.
TEST_F(PathResolution, ADriveFollowsItsVariableAndTheWorkingDirectory) {
  drive.write_file("c/a.txt", "on c");
  drive.write_file("d/a.txt", "on d");
  drive.write_file("outside/a.txt", "outside");
  auto old_cwd = std::filesystem::current_path();
  struct step {
    const char* c_variable;  // relative values are taken from the base or from d
    const char* working_directory;
    const char* expected;
  };
  const std::string base = drive.base();
  const std::string c = drive.c(), d = drive.d(), outside = drive.outside();
  const step steps[] = {
      {c.c_str(), base.c_str(), "on c"},
      {d.c_str(), base.c_str(), "on d"},
      {c.c_str(), base.c_str(), "on c"},
      {"outside", base.c_str(), "outside"},
      {"outside", d.c_str(), "<error 15>"},  // d has no folder "outside": no drive
      {".", d.c_str(), "on d"},
      {".", c.c_str(), "on c"},
      {outside.c_str(), c.c_str(), "outside"},
  };
  for (const step& s : steps) {
    SCOPED_TRACE(std::string(s.c_variable) + " in " + s.working_directory);
    ::setenv("DOS_DRIVE_C", s.c_variable, 1);
    std::filesystem::current_path(s.working_directory);
    EXPECT_EQ(read_all("C:\\A.TXT"), s.expected);
  }
  std::filesystem::current_path(old_cwd);
}

TEST_F(PathResolution, NamesMatchWithoutRegardToCase) {
  drive.make_dir("c/Mixed/lower");
  drive.write_file("c/Mixed/lower/file.txt", "hello");
  for (const char* path : {"c:\\MIXED\\LOWER\\FILE.TXT", "c:\\mixed\\lower\\file.txt",
                           "C:\\MiXeD\\LoWeR\\File.Txt"}) {
    EXPECT_EQ(read_all(path), "hello") << path;
  }
}

TEST_F(PathResolution, AnExactMatchWinsOverACaseInsensitiveOne) {
  drive.write_file("c/a.txt", "lower");
  drive.write_file("c/A.TXT", "upper");
  EXPECT_EQ(read_all("c:\\a.txt"), "lower");
  EXPECT_EQ(read_all("c:\\A.TXT"), "upper");
}

TEST_F(PathResolution, LinksThatStayOnTheDriveAreFollowed) {
  drive.make_dir("c/sub");
  drive.write_file("c/sub/inner.txt", "inside");
  ASSERT_EQ(::symlink("sub/inner.txt", drive.host("c/inner_link").c_str()), 0);
  ASSERT_EQ(::symlink("sub", drive.host("c/dir_link").c_str()), 0);
  EXPECT_EQ(read_all("c:\\INNER_LINK"), "inside");
  EXPECT_EQ(read_all("c:\\DIR_LINK\\INNER.TXT"), "inside");
  EXPECT_EQ(read_all("c:\\sub\\..\\sub\\.\\inner.txt"), "inside");
}

// Every way out of the drive: links to a file and a directory outside,
// absolute links, and "..", "." and "" at the root. Each operation fails
// with a DOS error and nothing on the host changes, inside or outside.
TEST_F(PathResolution, NothingOutsideTheDriveIsReached) {
  drive.write_file("outside/secret.txt", "secret");
  drive.make_dir("outside/dir");
  drive.make_dir("c/sub");
  drive.make_dir("c/empty");
  drive.write_file("c/plain.txt", "plain");
  ASSERT_EQ(::symlink("../outside/secret.txt", drive.host("c/link_file").c_str()), 0);
  ASSERT_EQ(::symlink("../outside", drive.host("c/link_dir").c_str()), 0);
  ASSERT_EQ(::symlink(drive.host("outside/secret.txt").c_str(), drive.host("c/abs_file").c_str()), 0);
  ASSERT_EQ(::symlink(drive.outside().c_str(), drive.host("c/abs_dir").c_str()), 0);
  ASSERT_EQ(::symlink("../../outside/secret.txt", drive.host("c/sub/deep_link").c_str()), 0);
  ASSERT_EQ(::symlink("../outside/new.txt", drive.host("c/dangling").c_str()), 0);

  const char* paths[] = {
      "c:\\LINK_FILE",           "c:\\link_dir\\secret.txt", "c:\\LINK_DIR\\DIR",
      "c:\\ABS_FILE",            "c:\\abs_dir\\secret.txt",  "c:\\SUB\\DEEP_LINK",
      "c:\\..\\outside\\secret.txt", "c:\\sub\\..\\..\\outside\\secret.txt",
      "c:\\..",                  "c:\\.",                    "c:\\.\\plain.txt",
      "c:\\LINK_DIR\\NEW.TXT",   "c:\\ABS_DIR\\NEW",         "c:\\DANGLING",
      "c:\\sub\\\\plain.txt",
  };
  std::string before = drive.snapshot();
  for (const auto& op : dos_test::every_path_call("c:\\plain.txt", "c:\\empty", "c:\\moved.txt")) {
    for (const char* path : paths) {
      dos::set_errno(0);
      int32_t result = op.run(path);
      EXPECT_LT(result, 0) << op.name << " " << path;
      EXPECT_NE(dos::get_errno(), 0) << op.name << " " << path;
      EXPECT_EQ(drive.snapshot(), before) << op.name << " " << path;
      before = drive.snapshot();
    }
  }
}

// A path ending in a separator names its directory, as "C:\" names the
// root: its status can be taken, but nothing changes through it.
TEST_F(PathResolution, ATrailingSeparatorNamesTheDirectoryForStatusOnly) {
  drive.make_dir("c/sub");
  drive.write_file("c/sub/a.txt", "a");
  drive.write_file("c/file.txt", "f");
  dos::file_status st;
  ASSERT_EQ(dos::stat("c:\\SUB\\", &st), 0);
  EXPECT_EQ(st.mode, dos::MODE_DIRECTORY | dos::MODE_READ | dos::MODE_EXECUTE);
  EXPECT_EQ(dos::stat("c:\\FILE.TXT\\", &st), -1);
  EXPECT_EQ(dos::get_errno(), dos::ERROR_NO_PATH);
  std::string before = drive.snapshot();
  EXPECT_EQ(dos::rmdir("c:\\sub\\"), -1);
  EXPECT_EQ(dos::unlink("c:\\sub\\"), -1);
  EXPECT_EQ(dos::rename("c:\\sub\\", "c:\\other"), -1);
  EXPECT_EQ(dos::rename("c:\\file.txt", "c:\\sub\\"), -1);
  EXPECT_EQ(dos::mkdir("c:\\sub\\"), -1);
  EXPECT_EQ(dos::creat("c:\\sub\\", dos::MODE_READ | dos::MODE_WRITE), -1);
  EXPECT_EQ(dos::open("c:\\sub\\", dos::OPEN_READ), -1);
  dos::utimbuf t{1000000000u, 1000000000u};
  EXPECT_EQ(dos::utime("c:\\sub\\", &t), -1);
  EXPECT_EQ(dos::chmod("c:\\sub\\", dos::MODE_READ), 0);  // directories keep no read-only attribute
  EXPECT_EQ(drive.snapshot(), before);
}

TEST_F(PathResolution, SearchesDoNotListOrEnterLinksOffTheDrive) {
  drive.write_file("outside/secret.txt", "secret");
  drive.write_file("c/plain.txt", "plain");
  ASSERT_EQ(::symlink("../outside/secret.txt", drive.host("c/link_file").c_str()), 0);
  ASSERT_EQ(::symlink("../outside", drive.host("c/link_dir").c_str()), 0);
  ASSERT_EQ(::symlink(drive.outside().c_str(), drive.host("c/abs_dir").c_str()), 0);
  dos::find_record f;
  std::string names;
  for (int16_t r = dos::findfirst("c:\\*.*", 0x16, &f); r == 0; r = dos::findnext(&f)) names += f.name;
  EXPECT_EQ(names, "plain.txt");
  for (const char* pattern : {"c:\\LINK_DIR\\*.*", "c:\\ABS_DIR\\*.*", "c:\\..\\*.*", "c:\\.\\*.*"}) {
    EXPECT_NE(dos::findfirst(pattern, 0x16, &f), 0) << pattern;
    EXPECT_EQ(f.search, nullptr);
  }
}

}  // namespace

namespace {

TEST_F(PathResolution, ADriveTheHostCannotKeepPathsBeneathIsNamedAtStartUp) {
  EXPECT_EQ(dos::drive_fault('C'), nullptr);
  EXPECT_EQ(dos::drive_fault('Q'), nullptr);  // no drive: nothing to serve
  dos::refuse_host_calls(dos::REFUSE_OPENAT2);
  const char* fault = dos::drive_fault('C');
  ASSERT_NE(fault, nullptr);
  EXPECT_NE(std::string(fault).find("openat2"), std::string::npos) << fault;
  EXPECT_EQ(dos::drive_fault('Q'), nullptr);
  dos::refuse_host_calls(0);
}

}  // namespace

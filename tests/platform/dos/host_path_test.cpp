// Host paths of DOS paths: the drive's directory as its variable names it,
// existing names as the host spells them, a new last name as given, and
// nothing that leads off the drive.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/dos/dos.hpp"
#include "support/temp_drive.hpp"

namespace {

class HostPath : public temp_drive_test {};

// The host path, or "<error N>".
std::string host_of(const char* path) {
  char host[4096];
  int16_t code = dos::host_path(path, host, sizeof host);
  if (code != 0) {
    EXPECT_EQ(dos::get_errno(), code) << path;
    EXPECT_STREQ(host, "") << path;
    return "<error " + std::to_string(code) + ">";
  }
  return host;
}

std::string error(int16_t code) { return "<error " + std::to_string(code) + ">"; }

TEST_F(HostPath, NamesBeneathTheDrive) {
  drive.make_dir("c/Velmor");
  drive.write_file("c/Velmor/Halvex.TXT", "x");
  drive.write_file("d/a.txt", "d");
  struct Case {
    const char* dos;
    std::string host;
  } cases[] = {
      {"C:\\", drive.c()},
      {"c:", drive.c()},
      {"\\VELMOR", drive.host("c/Velmor")},                           // no letter: C:
      {"c:\\VELMOR\\HALVEX.TXT", drive.host("c/Velmor/Halvex.TXT")},  // existing names, any case
      {"C:/velmor/new.txt", drive.host("c/Velmor/new.txt")},          // a new last name as given
      {"C:\\VELMOR\\.\\..\\VELMOR\\", drive.host("c/Velmor")},
      {"d:\\A.TXT", drive.host("d/a.txt")},
      {"C:\\..\\..\\etc\\passwd", error(dos::ERROR_NO_PATH)},  // ".." never climbs above the root
      {"C:\\NEW\\new.txt", error(dos::ERROR_NO_PATH)},         // a missing directory on the way
      {"C:\\VELMOR\\HALVEX.TXT\\X", error(dos::ERROR_NO_PATH)},
      {"C:\\VELMOR\\NUL", error(dos::ERROR_ACCESS)},  // a device has no host file
      {"C:\\A*B", error(dos::ERROR_NO_FILE)},         // no DOS name
      {"Q:\\X", error(dos::ERROR_INVALID_DRIVE)},
  };
  for (const Case& c : cases) EXPECT_EQ(host_of(c.dos), c.host) << c.dos;
}

TEST_F(HostPath, LinksLeadingOffTheDriveAreRefused) {
  drive.make_dir("c/REAL");
  ASSERT_EQ(::symlink(drive.outside().c_str(), drive.host("c/OUT").c_str()), 0);
  ASSERT_EQ(::symlink("../outside/secret.txt", drive.host("c/SECRET.TXT").c_str()), 0);
  ASSERT_EQ(::symlink("REAL", drive.host("c/IN").c_str()), 0);
  ASSERT_EQ(::symlink("REAL/later.txt", drive.host("c/LATER.TXT").c_str()), 0);
  EXPECT_EQ(host_of("C:\\OUT"), error(dos::ERROR_NO_FILE));
  EXPECT_EQ(host_of("C:\\SECRET.TXT"), error(dos::ERROR_NO_FILE));
  EXPECT_EQ(host_of("C:\\OUT\\NEW\\FILE.TXT"), error(dos::ERROR_NO_PATH));
  EXPECT_EQ(host_of("C:\\IN\\FILE.TXT"), drive.host("c/IN/FILE.TXT"));  // the link's own name
  EXPECT_EQ(host_of("C:\\LATER.TXT"), drive.host("c/LATER.TXT"));       // leads nowhere, but on the drive
}

// The drive's directory as its variable names it: a relative one is taken
// from the working directory, a trailing "/" is dropped; with no variable
// at all C: is the working directory.
TEST_F(HostPath, DriveDirectoriesAreMadeAbsolute) {
  auto old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(drive.base());
  ::setenv("DOS_DRIVE_D", "d/", 1);
  EXPECT_EQ(host_of("D:\\"), drive.d());
  ::setenv("DOS_DRIVE_D", (drive.d() + "//").c_str(), 1);
  EXPECT_EQ(host_of("D:\\NEW"), drive.host("d/NEW"));
  ::setenv("DOS_DRIVE_D", "/", 1);
  EXPECT_EQ(host_of("D:\\"), "/");
  EXPECT_EQ(host_of("D:\\NO-SUCH-NAME"), "/NO-SUCH-NAME");
  ::unsetenv("DOS_DRIVE_C");
  ::unsetenv("DOS_DRIVE_D");
  EXPECT_EQ(host_of("C:\\C"), drive.c());
  EXPECT_EQ(host_of("D:\\"), error(dos::ERROR_INVALID_DRIVE));
  std::filesystem::current_path(old_cwd);
}

TEST_F(HostPath, AResultThatDoesNotFitIsRefused) {
  char host[8] = "x";
  EXPECT_EQ(dos::host_path("C:\\A.TXT", host, sizeof host), dos::ERROR_NO_FILE);
  EXPECT_STREQ(host, "");
}

}  // namespace

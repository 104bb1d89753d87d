// DOS paths on host directories: drives from the environment, names matched
// ignoring case, no climbing above a drive's root.
#include <unistd.h>

#include "kit_fixture.hpp"
#include "platform/setupkit/drive_map.hpp"

using setupkit::HostPath;

using DriveMap = KitTest;

TEST_F(DriveMap, PathsResolveBeneathTheirDrive) {
  Write("c/Velmor/Halvex.TXT", "x");
  struct Case {
    const char* dos;
    std::string host;
  } cases[] = {
      {"C:\\", Host("c")},
      {"c:\\VELMOR\\HALVEX.TXT", Host("c/Velmor/Halvex.TXT")},  // existing names, any case
      {"C:/velmor/new.txt", Host("c/Velmor/new.txt")},          // a new name as given
      {"C:\\..\\..\\etc\\passwd", Host("c/etc/passwd")},        // ".." stops at the root
      {"C:\\VELMOR\\.\\..\\VELMOR\\", Host("c/Velmor")},
      {"A:\\HALVEX.INF", Host("a/HALVEX.INF")},
  };
  for (const Case& c : cases) {
    std::string host;
    ASSERT_TRUE(HostPath(c.dos, &host)) << c.dos;
    EXPECT_EQ(host, c.host) << c.dos;
  }
}

TEST_F(DriveMap, PathsWithoutADriveAreRefused) {
  std::string host;
  for (const char* dos : {"Q:\\X", "C:X", "\\X", "", "C:"}) EXPECT_FALSE(HostPath(dos, &host)) << dos;
}

TEST_F(DriveMap, SetupDiskDefaultsToTheProgramFolderAndCToTheWorkingDirectory) {
  unsetenv("DOS_DRIVE_A");
  unsetenv("DOS_DRIVE_C");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(setupkit::DriveRoot('a'), setupkit::ProgramFolder());
  EXPECT_FALSE(setupkit::ProgramFolder().empty());
  EXPECT_EQ(setupkit::DriveRoot('C'), cwd);
  setenv("DOS_DRIVE_D", "/tmp/", 1);
  EXPECT_EQ(setupkit::DriveRoot('C'), "");  // once any drive is named, C: is no default
  EXPECT_EQ(setupkit::DriveRoot('d'), "/tmp");
  unsetenv("DOS_DRIVE_D");
}

TEST_F(DriveMap, LinksLeadingOffTheDriveAreRefused) {
  std::filesystem::create_directory(Host("outside"));
  std::filesystem::create_directory_symlink(Host("outside"), Host("c/OUT"));
  std::filesystem::create_directory(Host("c/REAL"));
  std::filesystem::create_directory_symlink(Host("c/REAL"), Host("c/IN"));
  std::string host;
  EXPECT_FALSE(HostPath("C:\\OUT", &host));
  EXPECT_FALSE(HostPath("C:\\OUT\\NEW\\FILE.TXT", &host));
  EXPECT_TRUE(HostPath("C:\\IN\\FILE.TXT", &host));
  EXPECT_EQ(host, Host("c/IN/FILE.TXT"));
  EXPECT_EQ(setupkit::FISDIRWRITABLE("C:\\OUT"), 0);
}

// The toolkit's drives: DOS paths must name their drive, the setup disk A:
// defaults to the program's folder, and nothing leads off a drive. How the
// names beneath a drive are matched is the DOS layer's, tested with it.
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
      {"c:\\VELMOR\\HALVEX.TXT", Host("c/Velmor/Halvex.TXT")},
      {"C:/velmor/new.txt", Host("c/Velmor/new.txt")},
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
  for (const char* dos : {"Q:\\X", "C:X", "\\X", "", "C:", "C:\\..\\..\\etc\\passwd"})
    EXPECT_FALSE(HostPath(dos, &host)) << dos;
}

TEST_F(DriveMap, SetupDiskDefaultsToTheProgramFolderAndCToTheWorkingDirectory) {
  for (const char* drive : {"DOS_DRIVE_A", "DOS_DRIVE_C", "DOS_DRIVE_D"}) unsetenv(drive);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_FALSE(setupkit::ProgramFolder().empty());
  std::string host;
  ASSERT_TRUE(HostPath("a:\\", &host));
  EXPECT_EQ(host, setupkit::ProgramFolder());
  ASSERT_TRUE(HostPath("C:\\", &host));
  EXPECT_EQ(host, cwd);
  // Once another drive is named, A: still defaults but C: is no drive.
  unsetenv("DOS_DRIVE_A");
  unsetenv("DOS_DRIVE_C");
  setenv("DOS_DRIVE_D", "/tmp/", 1);
  ASSERT_TRUE(HostPath("A:\\", &host));
  EXPECT_EQ(host, setupkit::ProgramFolder());
  EXPECT_FALSE(HostPath("C:\\", &host));
  ASSERT_TRUE(HostPath("d:\\", &host));
  EXPECT_EQ(host, "/tmp");
  setenv("DOS_DRIVE_A", "", 1);  // an empty variable names no folder
  ASSERT_TRUE(HostPath("A:\\", &host));
  EXPECT_EQ(host, setupkit::ProgramFolder());
  // DOS_DRIVE_A, when set, names the setup disk.
  setenv("DOS_DRIVE_A", Host("a").c_str(), 1);
  ASSERT_TRUE(HostPath("A:\\", &host));
  EXPECT_EQ(host, Host("a"));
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
  EXPECT_FALSE(HostPath("C:\\IN\\FILE.TXT", &host));  // an absolute link, even to the drive
  std::filesystem::create_directory_symlink("REAL", Host("c/HERE"));
  EXPECT_TRUE(HostPath("C:\\HERE\\FILE.TXT", &host));
  EXPECT_EQ(host, Host("c/HERE/FILE.TXT"));
  EXPECT_EQ(setupkit::FISDIRWRITABLE("C:\\OUT"), 0);
  EXPECT_EQ(setupkit::FISDIRWRITABLE("C:\\OUT\\NEW"), 0);
  EXPECT_EQ(setupkit::FCREATEDIR("C:\\OUT\\NEW", 0), 0);
  EXPECT_TRUE(std::filesystem::is_empty(Host("outside")));
}

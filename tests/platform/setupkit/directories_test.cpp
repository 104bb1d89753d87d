// FISDIRWRITABLE and FCREATEDIR: what a destination must be, and making it.
#include "kit_fixture.hpp"

using namespace setupkit;

using Directories = KitTest;

TEST_F(Directories, WritableDestinations) {
  Write("c/BLOCKED", "a file where a directory should be");
  Write("c/APPS/keep.txt", "");
  struct Case {
    const char* dir;
    int16_t writable;
  } cases[] = {
      {"C:\\", 1},
      {"C:\\APPS", 1},
      {"c:\\apps\\", 1},
      {"C:\\NEW\\DEEPER\\STILL", 1},  // made by FCREATEDIR later
      {"C:\\BLOCKED", 0},
      {"C:\\BLOCKED\\SUB", 0},
      {"C:\\APPS\\KEEP.TXT", 0},
      {"Q:\\VELMOR", 0},  // no such drive
      {"C:\\MY APPS", 0},  // no DOS name
      {"VELMOR", 0},
      {nullptr, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(FISDIRWRITABLE(c.dir), c.writable) << (c.dir ? c.dir : "null");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Host("c/APPS")), {}), 1);  // probe removed
}

TEST_F(Directories, DriveWithoutItsDirectoryIsNotWritable) {
  setenv("DOS_DRIVE_E", Host("missing").c_str(), 1);
  EXPECT_EQ(FISDIRWRITABLE("E:\\VELMOR"), 0);
  EXPECT_EQ(FCREATEDIR("E:\\VELMOR", 0), 0);
  EXPECT_FALSE(Exists("missing"));
  unsetenv("DOS_DRIVE_E");
}

TEST_F(Directories, CreateDirMakesEveryMissingLevel) {
  Write("c/Apps/old.txt", "");
  EXPECT_EQ(FCREATEDIR("C:\\APPS\\VELMOR\\BIN", 0), 1);
  EXPECT_TRUE(std::filesystem::is_directory(Host("c/Apps/VELMOR/BIN")));  // existing level matched by case
  EXPECT_EQ(FCREATEDIR("C:\\APPS\\VELMOR\\BIN", 0), 1);                 // already there
  Write("c/FILE", "");
  EXPECT_EQ(FCREATEDIR("C:\\FILE\\SUB", 0), 0);
  EXPECT_EQ(CallLog().back(), "FCREATEDIR|C:\\FILE\\SUB|0 -> 0");
}

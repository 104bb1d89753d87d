// DOS directory and file names as FVALIDFATDIR and the copy engine judge them.
#include <gtest/gtest.h>

#include "platform/setupkit/fat_names.hpp"
#include "platform/setupkit/setupkit.hpp"

using setupkit::ValidFatDir;
using setupkit::ValidFatName;

TEST(FatNames, DirectoriesByTheFatRules) {
  struct Case {
    const char* dir;
    bool valid;
  } cases[] = {
      {"C:\\VELMOR", true},
      {"C:\\", true},
      {"c:\\velmor\\", true},
      {"D:\\APPS\\VELMOR.1", true},
      {"D:\\$~#!%&'(\\)-@^_`{}", true},
      {"C:\\ABCDEFGH.IJK", true},
      {"C:\\ABCDEFGHI", false},      // base name over 8
      {"C:\\ABC.DEFG", false},       // extension over 3
      {"C:\\ABC.", false},           // empty extension
      {"C:\\.ABC", false},           // empty base
      {"C:\\A.B.C", false},          // two dots
      {"C:\\MY APPS", false},        // blank
      {"C:\\A\\\\B", false},         // empty name
      {"C:\\A+B", false},            // + , ; = [ ] are not in FAT names
      {"C:\\A[B]", false},
      {"C:\\A/B", false},
      {"C:\\..", false},
      {"C:VELMOR", false},           // no root
      {"VELMOR", false},
      {"1:\\VELMOR", false},
      {"", false},
      {"C:\\CON", false},            // device names
      {"C:\\APPS\\nul.txt", false},
      {"C:\\COM1\\X", false},
      {"C:\\lpt3", false},
      {"C:\\LPT4", true},          // the DOS layer's list: LPT1 to LPT3
      {"C:\\CONSOLE", true},
      {"C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGG.H", true},  // 66
      {"C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGGG.H", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ValidFatDir(c.dir), c.valid) << c.dir;
}

TEST(FatNames, FileNames) {
  EXPECT_TRUE(ValidFatName("halvex"));
  EXPECT_TRUE(ValidFatName("HALVEX.WRI"));
  EXPECT_FALSE(ValidFatName("..\\evil"));
  EXPECT_FALSE(ValidFatName("a\\b"));
  EXPECT_FALSE(ValidFatName("toolongname.txt"));
  EXPECT_FALSE(ValidFatName("PRN.TXT"));
}

TEST(FatNames, FvalidfatdirIsRecorded) {
  setupkit::ClearCallLog();
  EXPECT_EQ(setupkit::FVALIDFATDIR("C:\\VELMOR"), 1);
  EXPECT_EQ(setupkit::FVALIDFATDIR(nullptr), 0);
  ASSERT_EQ(setupkit::CallLog().size(), 2u);
  EXPECT_EQ(setupkit::CallLog()[0], "FVALIDFATDIR|C:\\VELMOR -> 1");
  EXPECT_EQ(setupkit::CallLog()[1], "FVALIDFATDIR|(null) -> 0");
}

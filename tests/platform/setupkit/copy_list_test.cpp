// The installation script and the copy engine: sections queue files, the
// copy writes each one whole or not at all and says so in the log.
#include <sys/stat.h>

#include "kit_fixture.hpp"

using namespace setupkit;

class CopyList : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    Write("a/SETUP.INF",
          "; a comment\n"
          "[Other]\n"
          "other.txt\n"
          "  [ files ]  \n"
          "\n"
          "  prog  \n"
          "; between\n"
          "readme.txt\r\n"
          "[Bad]\n"
          "..\\evil\n");
    Write("a/prog", std::string(200000, 'p'));
    chmod(Host("a/prog").c_str(), 0755);
    Write("a/README.TXT", "read me");
    ASSERT_TRUE(OpenFrame());
    ASSERT_EQ(FOPENINF("A:\\SETUP.INF", 1, 0), 1);
    ASSERT_EQ(FCREATEDIR("C:\\DEST", 0), 1);
  }
};

TEST_F(CopyList, SectionFilesAreCopiedWithTheirPermissions) {
  ASSERT_EQ(FOPENLOGFILE("C:\\DEST\\LOG.OUT", 0), 1);
  EXPECT_EQ(FADDSECTIONFILESTOCOPYLIST("FILES", "A:\\", "C:\\DEST"), 1);  // names ignore case
  EXPECT_EQ(GRCCOPYFILESINCOPYLIST(1), grcOkay);
  EXPECT_EQ(Read("c/DEST/prog"), std::string(200000, 'p'));
  EXPECT_EQ(Read("c/DEST/readme.txt"), "read me");  // found on the disk ignoring case, made as named
  struct stat st;
  ASSERT_EQ(stat(Host("c/DEST/prog").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  FCLOSELOGFILE();
  EXPECT_EQ(Read("c/DEST/LOG.OUT"),
            "  Copied A:\\prog to C:\\DEST\\prog\n  Copied A:\\readme.txt to C:\\DEST\\readme.txt\n");
  // The list is empty after a copy.
  EXPECT_EQ(GRCCOPYFILESINCOPYLIST(1), grcOkay);
}

TEST_F(CopyList, AMissingSourceFailsTheCopyAndLeavesNoPartialFile) {
  Write("a/SETUP.INF", "[Files]\nprog\nmissing.txt\nreadme.txt\n");
  ASSERT_EQ(FOPENINF("A:\\SETUP.INF", 1, 0), 1);
  ASSERT_EQ(FOPENLOGFILE("C:\\DEST\\LOG.OUT", 0), 1);
  ASSERT_EQ(FADDSECTIONFILESTOCOPYLIST("Files", "A:\\", "C:\\DEST"), 1);
  EXPECT_EQ(GRCCOPYFILESINCOPYLIST(1), grcNotOkay);
  FCLOSELOGFILE();
  EXPECT_TRUE(Exists("c/DEST/prog"));
  EXPECT_FALSE(Exists("c/DEST/missing.txt"));
  EXPECT_FALSE(Exists("c/DEST/readme.txt"));  // the copy stops at the failure
  std::vector<std::string> left;
  for (auto& e : std::filesystem::directory_iterator(Host("c/DEST"))) left.push_back(e.path().filename());
  EXPECT_EQ(left.size(), 2u);  // prog and the log, no temporary file
  EXPECT_NE(Read("c/DEST/LOG.OUT").find("Could not copy A:\\missing.txt to C:\\DEST\\missing.txt"),
            std::string::npos);
}

TEST_F(CopyList, SectionsThatCannotBeQueued) {
  EXPECT_EQ(FADDSECTIONFILESTOCOPYLIST("Bad", "A:\\", "C:\\DEST"), 0);  // names with a directory part
  EXPECT_EQ(FADDSECTIONFILESTOCOPYLIST("Nothing", "A:\\", "C:\\DEST"), 0);
  EXPECT_EQ(FADDSECTIONFILESTOCOPYLIST("Files", "Q:\\", "C:\\DEST"), 0);
  EXPECT_EQ(GRCCOPYFILESINCOPYLIST(1), grcOkay);  // nothing was queued
  EXPECT_FALSE(Exists("c/DEST/prog"));
  EXPECT_EQ(FOPENINF("A:\\NONE.INF", 1, 0), 0);
  EXPECT_EQ(FADDSECTIONFILESTOCOPYLIST("Files", "A:\\", "C:\\DEST"), 0);  // no script open
}

TEST_F(CopyList, CopyNeedsTheInstallLibrary) {
  TERMINATEFRAME();
  EXPECT_EQ(GRCCOPYFILESINCOPYLIST(1), grcNotOkay);
}

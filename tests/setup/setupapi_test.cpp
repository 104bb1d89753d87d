// The setup driver's routines: paths, dialog results, the argument checks
// and the error boxes that end the run.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <functional>

#include "../platform/setupkit/kit_fixture.hpp"
#include "platform/windows/single_instance.hpp"
#include "setup/nfsset.hpp"
#include "setup/setupapi.hpp"

using namespace setupkit;

TEST(MakePath, JoinsWithOneBackslash) {
  struct Case {
    const char* dir;
    const char* file;
    const char* path;
  } cases[] = {
      {"D:\\APPS\\", "LOGFILE.OUT", "D:\\APPS\\LOGFILE.OUT"},
      {"D:\\APPS", "LOGFILE.OUT", "D:\\APPS\\LOGFILE.OUT"},
      {"C:\\", "halvex.exe", "C:\\halvex.exe"},
      {"", "LOGFILE.OUT", "LOGFILE.OUT"},
      {nullptr, "LOGFILE.OUT", "LOGFILE.OUT"},
      {"D:\\APPS", "", "D:\\APPS"},
      {"D:\\APPS", nullptr, "D:\\APPS"},
      {nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    // The old text shows that an empty result is really written: with both parts null the buffer
    // must become an empty string.
    char out[80] = "junk";
    MakePath(c.dir, c.file, out, sizeof out);
    EXPECT_STREQ(out, c.path);
  }
  // Seven characters and a terminator fit, which is exactly the directory, so the backslash and
  // the file name are dropped.
  char small[8];
  MakePath("D:\\APPS", "LOGFILE.OUT", small, sizeof small);
  EXPECT_STREQ(small, "D:\\APPS");  // cut to the buffer, never past it
}

// A closing bracket is refused anywhere in the name because it would end the section header early.
// An opening bracket is accepted.
TEST(FValidInfSect, RefusesEmptyAndBracketedNames) {
  EXPECT_TRUE(FValidInfSect("Files"));
  EXPECT_TRUE(FValidInfSect("[Files"));
  EXPECT_FALSE(FValidInfSect("Files]"));
  EXPECT_FALSE(FValidInfSect("Fi]les"));
  EXPECT_FALSE(FValidInfSect(""));
  EXPECT_FALSE(FValidInfSect(nullptr));
}

// Fixture for calling single routines outside SetupMain. Err, CatchBuf and hwndFrame are globals
// that a full run would set up, so they are given the state of a run in progress.
class SetupApi : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    Err = kErrNone;
    // The first flag marks the recovery point as set. Without it End only records the error and
    // does not start unwinding, as a later test shows.
    CatchBuf = {true, false};
    // A recognisable frame handle: it comes back as the 1 after MessageBox in the expected call
    // log.
    hwndFrame = 1;
  }
  void TearDown() override {
    CatchBuf = {false, false};
    Err = kErrNone;
    KitTest::TearDown();
  }
};

TEST_F(SetupApi, DialogEventsBecomeResults) {
  // Each line is the answer to one showing of dialog 100, used up in order. HELP is not handed to
  // the caller as a result of its own: that call returns kDlgContinue.
  ASSERT_TRUE(OpenFrame("100 CONTINUE\n100 EXIT\n100 REACTIVATE\n100 BACK\n100 HELP\n"));
  for (int16_t expected : {kDlgContinue, kDlgExit, kDlgReactivate, kDlgBack, kDlgContinue})
    EXPECT_EQ(UIStartDlg(szCuiDll, 100, "FInfoDlgProc", 900, "FHelpDlgProc"), expected);
  EXPECT_EQ(UIStartDlg(szCuiDll, 100, "FInfoDlgProc", 900, "FHelpDlgProc"), kDlgExit);  // answers used up
}

TEST_F(SetupApi, ArgumentAndApiFailuresShowTheBoxAndEndTheRun) {
  // A plain file named FILE makes C:\FILE\SUB impossible to create although the path is well
  // formed, so CreateDir passes its argument check and fails in the toolkit.
  Write("c/FILE", "");
  // The names are one higher than the number of characters. 24 characters are the most a group
  // name may have here; the added exclamation mark makes 25, which is refused.
  const std::string group25 = "Velmor TCP/IP and others";  // 24
  const std::string group26 = group25 + "!";
  // A failing call with the box it must show. An empty calls_before_box means the argument was
  // refused before the toolkit was reached. Bad Arg names the position of the argument, Failed
  // means the arguments passed and the toolkit call did not succeed.
  struct Case {
    const char* what;
    std::function<int16_t()> call;
    std::string text;
    std::vector<std::string> calls_before_box;  // toolkit calls made before the box
  } cases[] = {
      {"item with a long group", [&] { return CreateProgmanItem(group26.c_str(), "T", "C:\\X", "", 1024); },
       "Bad Arg 1: CreateProgmanItem (" + group26 + ", T, C:\\X, , 1024)", {}},
      {"item without a group", [&] { return CreateProgmanItem("", "T", "C:\\X", "", 1024); },
       "Bad Arg 1: CreateProgmanItem (, T, C:\\X, , 1024)", {}},
      {"show with a long group", [&] { return ShowProgmanGroup(group26.c_str(), 1, 0); },
       "Bad Arg 1: ShowProgmanGroup (" + group26 + ")", {}},
      {"section with ]", [&] { return AddSectionFilesToCopyList("Fi]les", "A:\\", "C:\\X"); },
       "Bad Arg 1: AddSectionFilesToCopyList (Fi]les, A:\\, C:\\X)", {}},
      {"bad source", [&] { return AddSectionFilesToCopyList("Files", "A:", "C:\\X"); },
       "Bad Arg 2: AddSectionFilesToCopyList (Files, A:, C:\\X)", {"FVALIDFATDIR|A:"}},
      {"bad destination", [&] { return AddSectionFilesToCopyList("Files", "A:\\", "C:\\MY DIR"); },
       "Bad Arg 3: AddSectionFilesToCopyList (Files, A:\\, C:\\MY DIR)",
       {"FVALIDFATDIR|A:\\", "FVALIDFATDIR|C:\\MY DIR"}},
      {"bad directory", [&] { return CreateDir("C:\\MY DIR", 0); }, "Bad Arg 1: CreateDir (C:\\MY DIR, 0)",
       {"FVALIDFATDIR|C:\\MY DIR"}},
      {"directory not made", [&] { return CreateDir("C:\\FILE\\SUB", 0); }, "Failed: CreateDir (C:\\FILE\\SUB, 0)",
       {"FVALIDFATDIR|C:\\FILE\\SUB", "FCREATEDIR|C:\\FILE\\SUB|0"}},
      {"no group to show", [&] { return ShowProgmanGroup("Velmor TCP/IP", 1, 0); },
       "Failed: ShowProgmanGroup (Velmor TCP/IP, 1, 0)", {"FSHOWPROGMANGROUP|Velmor TCP/IP|1|0"}},
      {"no group for the item", [&] { return CreateProgmanItem(group25.c_str(), "T", "C:\\X", "more", 1024); },
       "Failed: CreateProgmanItem (" + group25 + ", T, C:\\X, more, 1024)",
       {"FCREATEPROGMANITEM|" + group25 + "|T,more|C:\\X|1024"}},
      {"no script", [&] { return AddSectionFilesToCopyList("Files", "A:\\", "C:\\X"); },
       "Failed: AddSectionFilesToCopyList (Files, A:\\, C:\\X)",
       {"FVALIDFATDIR|A:\\", "FVALIDFATDIR|C:\\X", "FADDSECTIONFILESTOCOPYLIST|Files|A:\\|C:\\X"}},
  };
  ASSERT_TRUE(OpenFrame());
  for (const Case& c : cases) {
    // Each case ends the run, so the error and the recovery point are set afresh. Clearing the log
    // also removes the calls of OpenFrame and of the case before.
    Err = kErrNone;
    CatchBuf = {true, false};
    ClearCallLog();
    EXPECT_EQ(c.call(), 0) << c.what;
    std::vector<std::string> expected = c.calls_before_box;
    expected.push_back("MessageBox|1|Pelsin API Error|" + c.text + "|8208");
    // The whole log is compared, so the box must be the last call: nothing more may happen once
    // the run is ending.
    EXPECT_EQ(Calls(), expected) << c.what;
    EXPECT_EQ(Err, kErrEndedEarly) << c.what;
    EXPECT_TRUE(Unwinding()) << c.what;
  }
}

TEST_F(SetupApi, BoxesWithoutArgumentsAndErrors) {
  // With null or empty arguments the box leaves out the parentheses altogether.
  StfApiErr("Failed", "InitInstall", nullptr);
  StfApiErr("Failed", "InitFrame", "");
  // Error formats its text and beeps before the box, which StfApiErr does not.
  Error("Failed to read %s", "A:\\HALVEX.INF");
  EXPECT_EQ(Calls(), (std::vector<std::string>{"MessageBox|1|Pelsin API Error|Failed: InitInstall|8208",
                                               "MessageBox|1|Pelsin API Error|Failed: InitFrame|8208",
                                               "MessageBeep|48",
                                               "MessageBox|1|Velmor NFS server|Failed to read A:\\HALVEX.INF|48"}));
  EXPECT_EQ(Err, kErrNone);  // the boxes alone do not end the run
}

// With no recovery point there is nowhere to unwind to, so End returns to its caller and the error
// code is the only trace of it.
TEST_F(SetupApi, EndBeforeTheRecoveryPointOnlySetsErr) {
  CatchBuf = {false, false};
  End();
  EXPECT_EQ(Err, kErrEndedEarly);
  EXPECT_FALSE(Unwinding());
}

TEST_F(SetupApi, LogLinesAreFormatted) {
  ASSERT_TRUE(OpenFrame());
  ASSERT_EQ(FOPENLOGFILE("C:\\LOG.OUT", 0), 1);
  // An empty text still writes its line end, which is the newline at the start of the expected
  // file.
  WriteToLogFile("");
  WriteToLogFile("  User chose as destination directory: %s", "C:\\VELMOR");
  // The limit applies to the text after formatting. 300 characters are cut to 255, and the newline
  // is added after those.
  WriteToLogFile("%s", std::string(300, 'x').c_str());  // cut to 255
  // The log is closed before it is read back, so that everything written is in the file.
  FCLOSELOGFILE();
  EXPECT_EQ(Read("c/LOG.OUT"),
            "\n  User chose as destination directory: C:\\VELMOR\n" + std::string(255, 'x') + "\n");
}

using SetupRun = KitTest;

// SetupRun is the plain KitTest: Err and CatchBuf are not preset, since SetupMain is run from its
// beginning here.
TEST_F(SetupRun, InitialisationFailuresEndWithStatusOne) {
  EXPECT_EQ(SetupMain("--bogus"), 1);
  // The box has 0 as its owner because the frame was never created.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"INITIALIZEFRAME|--bogus",
                                               "MessageBox|0|Pelsin API Error|Failed: InitFrame (--bogus)|8208"}));
  ClearCallLog();
  // Help ends with the same status as a failure, and only the missing box tells the two apart.
  EXPECT_EQ(SetupMain("--help"), 1);
  EXPECT_EQ(Calls(), std::vector<std::string>{"INITIALIZEFRAME|--help"});  // quietly
}

TEST_F(SetupRun, ASecondCopyEndsAtOnce) {
  // Another copy's claim: the abstract stream socket named after the program.
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The first byte of sun_path stays zero, which on Linux puts the name in the abstract namespace,
  // so no file is left on disk.
  std::memcpy(addr.sun_path + 1, "pelsin", 6);
  // The length covers the zero byte and the six letters, 1 + 6 = 7. In the abstract namespace each
  // byte counted belongs to the name, so passing the full structure size would claim a different
  // name and the copies would not meet.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), socklen_t(offsetof(sockaddr_un, sun_path) + 7)), 0);
  // The answers would carry a run to its end. If the second copy were not stopped, it would
  // install and C:\VELMOR would exist.
  Write("answers", "100 CONTINUE\n300 CONTINUE\n700 CONTINUE\n");
  EXPECT_EQ(SetupMain(("--answers " + Host("answers")).c_str()), 1);
  EXPECT_TRUE(CallLog().empty());
  EXPECT_FALSE(Exists("c/VELMOR"));
  // Closing the socket gives the name back. The next test needs it for its own run.
  close(fd);
}

TEST_F(SetupRun, DefaultRunInstallsInProcess) {
  // Each source file contains its own name, so reading the installed copy shows that the right
  // contents arrived.
  for (const char* f : {"halvex", "halvex.txt", "halvex.wri"}) Write(std::string("a/") + f, f);
  Write("a/HALVEX.INF", "[Files]\nhalvex\nhalvex.txt\nhalvex.wri\n");
  Write("answers", "100 CONTINUE\n300 CONTINUE\n700 CONTINUE\n");
  EXPECT_EQ(SetupMain(("--answers " + Host("answers")).c_str()), 0);
  EXPECT_EQ(Err, kErrNone);
  EXPECT_EQ(Read("c/VELMOR/halvex.wri"), "halvex.wri");
  EXPECT_NE(Read("c/VELMOR/LOGFILE.OUT").find("  User chose as destination directory: C:\\VELMOR\n"),
            std::string::npos);
  EXPECT_EQ(CallLog().back(), "TERMINATEFRAME");
  EXPECT_TRUE(ClaimSingleInstance("pelsin"));  // the run let go of its claim
  // The check above made a new claim, which must not outlive this test.
  ReleaseSingleInstance();
}

// Dialogs answered from an answer file, the symbols they set, and the frame's
// own options.
#include "kit_fixture.hpp"

using namespace setupkit;

using Dialogs = KitTest;

namespace {
// Plays answer files through FDODIALOG and reads back the symbols DLGEVENT and EditTextOut to see
// what each dialog reported. An answer line holds a dialog number, an event and, optionally, a
// text. Answers are used up in order as dialogs are shown, so the order of the calls must match
// the file. The last tests cover symbol buffers and the options INITIALIZEFRAME takes.
std::string Symbol(const char* name) {
  char buf[128];
  CBGETSYMBOLVALUE(name, buf, sizeof buf);
  return buf;
}
}  // namespace

TEST_F(Dialogs, AnswersArePlayedBackInOrder) {
  ASSERT_TRUE(OpenFrame("# comment\n100 CONTINUE\n\n300 BACK C:\\MY DIR\n300 REACTIVATE \"\"\n300 CONTINUE\n"));
  FSETSYMBOLVALUE("EditTextIn", "C:\\VELMOR");
  ASSERT_EQ(FDODIALOG(1, "mscuistf.dll", 100, "FInfoDlgProc", 900, "FHelpDlgProc"), 1);
  EXPECT_EQ(Symbol("DLGEVENT"), "CONTINUE");
  ASSERT_EQ(FDODIALOG(1, "mscuistf.dll", 300, "FEditDlgProc", 900, "FHelpDlgProc"), 1);
  EXPECT_EQ(Symbol("DLGEVENT"), "BACK");
  EXPECT_EQ(Symbol("EditTextOut"), "C:\\MY DIR");
  // The quoted empty text in this answer clears the edit field. That differs from an answer
  // without a text, such as the 300 CONTINUE that follows, which leaves the field as it was.
  ASSERT_EQ(FDODIALOG(1, "mscuistf.dll", 300, "FEditDlgProc", 900, "FHelpDlgProc"), 1);
  EXPECT_EQ(Symbol("DLGEVENT"), "REACTIVATE");
  EXPECT_EQ(Symbol("EditTextOut"), "");
  // Shown again while still on screen, the dialog keeps its own text, not EditTextIn.
  FSETSYMBOLVALUE("EditTextIn", "C:\\IGNORED");
  ASSERT_EQ(FDODIALOG(1, "mscuistf.dll", 300, "FEditDlgProc", 900, "FHelpDlgProc"), 1);
  EXPECT_EQ(Symbol("EditTextOut"), "");
  // Removed and shown anew, it starts from EditTextIn.
  FKILLNDIALOGS(1);
  // The four answers are used up by now, so only the text is checked here, not the event.
  FDODIALOG(1, "mscuistf.dll", 300, "FEditDlgProc", 900, "FHelpDlgProc");
  EXPECT_EQ(Symbol("EditTextOut"), "C:\\IGNORED");
}

TEST_F(Dialogs, AnswersRunningOutOrNamingAnotherDialogAreExit) {
  ASSERT_TRUE(OpenFrame("100 CONTINUE\n200 CONTINUE\n700 CONTINUE\n"));
  FDODIALOG(1, "mscuistf.dll", 100, "FInfoDlgProc", 900, "FHelpDlgProc");
  EXPECT_EQ(Symbol("DLGEVENT"), "CONTINUE");
  FSETSYMBOLVALUE("EditTextIn", "C:\\VELMOR");
  FDODIALOG(1, "mscuistf.dll", 300, "FEditDlgProc", 900, "FHelpDlgProc");  // 200 was expected
  EXPECT_EQ(Symbol("DLGEVENT"), "EXIT");
  EXPECT_EQ(Symbol("EditTextOut"), "C:\\VELMOR");
  FDODIALOG(1, "mscuistf.dll", 700, "FInfo0DlgProc", 0, "");  // no more answers after a mismatch
  EXPECT_EQ(Symbol("DLGEVENT"), "EXIT");
}

TEST_F(Dialogs, DialogsThatCannotBeShownLeaveExit) {
  ASSERT_TRUE(OpenFrame("100 CONTINUE\n100 CONTINUE\n100 CONTINUE\n"));
  EXPECT_EQ(FDODIALOG(1, "mscuistf.dll", 555, "FInfoDlgProc", 0, ""), 0);
  EXPECT_EQ(Symbol("DLGEVENT"), "EXIT");
  // This call and the next two each change one argument of the call that works below: the library,
  // the procedure, then the frame handle. A refused call must not use up an answer.
  EXPECT_EQ(FDODIALOG(1, "other.dll", 100, "FInfoDlgProc", 0, ""), 0);
  EXPECT_EQ(FDODIALOG(1, "mscuistf.dll", 100, "NoSuchProc", 0, ""), 0);
  EXPECT_EQ(FDODIALOG(2, "mscuistf.dll", 100, "FInfoDlgProc", 0, ""), 0);
  EXPECT_EQ(FDODIALOG(1, "mscuistf.dll", 100, "FInfoDlgProc", 0, ""), 1);  // the first answer is still there
  EXPECT_EQ(Symbol("DLGEVENT"), "CONTINUE");
}

TEST_F(Dialogs, SymbolValuesAreCutToTheBuffer) {
  FSETSYMBOLVALUE("S", "ABCDEFGH");
  char buf[4];
  // The result is the full length of the value, 8, though the 4-byte buffer takes only three
  // characters and the terminating null. A result not below the buffer size therefore means the
  // value was cut.
  EXPECT_EQ(CBGETSYMBOLVALUE("S", buf, sizeof buf), 8);
  EXPECT_STREQ(buf, "ABC");
  EXPECT_EQ(CBGETSYMBOLVALUE("UNSET", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(FSETSYMBOLVALUE("", "x"), 0);
}

TEST_F(Dialogs, FrameOptions) {
  Write("bad-answers", "100\n");
  struct Case {
    std::string line;
    int16_t frame;
  } cases[] = {
      {"--help", -1},
      {"--bogus", 0},
      {"--answers", 0},                            // no value
      {"--answers " + Host("nonexistent"), 0},
      {"--answers " + Host("bad-answers"), 0},     // a line without an event
      {"", 0},                                     // no terminal under the test runner
      {"--answers=" + Host("a") + "/../answers --script A:\\OTHER.INF", 1},
  };
  // The last case reaches this file through a/../answers, so it must exist before the loop runs.
  // An empty answer file is valid.
  Write("answers", "");
  for (const Case& c : cases) {
    EXPECT_EQ(INITIALIZEFRAME(c.line.c_str()), c.frame) << c.line;
    // Only one frame can be open at a time, so without this the frame opened by the last case
    // would make the next INITIALIZEFRAME fail.
    TERMINATEFRAME();
  }
  ASSERT_EQ(INITIALIZEFRAME(("--script A:\\OTHER.INF --answers " + Host("answers")).c_str()), 1);
  EXPECT_EQ(Symbol("STF_SRCINFPATH"), "A:\\OTHER.INF");
  // Both directories come from the script's path with its file name taken off. The test never
  // writes OTHER.INF, so opening the frame does not depend on the script being there.
  EXPECT_EQ(Symbol("STF_SRCDIR"), "A:\\");
  EXPECT_EQ(Symbol("STF_CWDDIR"), "A:\\");
  EXPECT_EQ(HWNDFRAME(), 1);
  EXPECT_EQ(INITIALIZEFRAME(("--answers " + Host("answers")).c_str()), 0);  // one frame at a time
  TERMINATEFRAME();
  EXPECT_EQ(HWNDFRAME(), 0);
  EXPECT_EQ(FINITIALIZEINSTALL(1, 1), 0);
}

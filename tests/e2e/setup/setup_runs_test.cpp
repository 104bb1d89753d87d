// Unattended runs of the installer from the setup disk: what each path
// through the wizard installs, and the exact order of its toolkit calls.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>

#include "e2e/e2e.hpp"
#include "setup_sandbox.hpp"

using namespace setup_e2e;
using Calls = std::vector<std::string>;

namespace {

// Joins the fragments in the order given, so a test can spell out a run phase by phase and compare
// it whole with r.calls. An empty fragment adds nothing.
Calls Cat(std::initializer_list<Calls> parts) {
  Calls all;
  for (const Calls& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// What comes before the first dialog on a run that gets a frame. INITIALIZEFRAME stands without
// arguments because Sandbox::Run cuts them off; the other entries must match the trace to the
// character, including the two spaces in the caption.
const Calls kPrologue = {"INITIALIZEFRAME",
                         "HINSTFRAME",
                         "HWNDFRAME",
                         "FINITIALIZEINSTALL|1|1",
                         "HWNDFRAME",
                         "FSETBITMAP|mscuistf.dll|1",
                         "SetWindowText|1|Velmor  NFS server setup",
                         "CBGETSYMBOLVALUE|STF_SRCINFPATH|80",
                         "CBGETSYMBOLVALUE|STF_CWDDIR|80",
                         "FOPENINF|A:\\HALVEX.INF|1|0"};
// Kept apart from Dialog because a dialog is not taken down after each answer: REACTIVATE shows it
// again without a pop, and 200 comes up over the dialog that was left with EXIT.
const Calls kPop = {"FKILLNDIALOGS|1"};

// The number picks the dialog procedure: 100 and 200 have their own, and any other number gets the
// edit procedure, so a new dialog of another kind needs its own branch here. The read of DLGEVENT
// belongs to each showing, since it fetches the answer.
Calls Dialog(int number) {
  const char* proc = number == 100 ? "FInfoDlgProc" : number == 200 ? "FQuitDlgProc" : "FEditDlgProc";
  return {"FDODIALOG|1|mscuistf.dll|" + std::to_string(number) + "|" + proc + "|900|FHelpDlgProc",
          "CBGETSYMBOLVALUE|DLGEVENT|64"};
}
// Unlike Dialog, these have 0 and an empty field where the help dialog's number and procedure
// would be. The final bar marks that empty field and must stay, or the comparison fails.
Calls Notice(int number) {
  return {"FDODIALOG|1|mscuistf.dll|" + std::to_string(number) + "|FInfo0DlgProc|0|", "CBGETSYMBOLVALUE|DLGEVENT|64"};
}
Calls Welcome() { return Dialog(100); }
Calls Quit() { return Dialog(200); }
// Separate from Dest because 300 can be shown again without it, after 6400 or REACTIVATE. The
// dialog then keeps the typed text instead of starting from EditTextIn.
Calls DestInit(const std::string& text) {
  return {"FSETSYMBOLVALUE|EditTextIn|" + text, "FSETSYMBOLVALUE|EditFocus|END"};
}
// EditTextOut is read after each showing, whatever the button. That is how text typed before BACK
// or EXIT can come back in the next DestInit.
Calls Dest() { return Cat({Dialog(300), {"CBGETSYMBOLVALUE|EditTextOut|80"}}); }
Calls Writable(const std::string& dir) { return {"FISDIRWRITABLE|" + dir}; }
// The last showing of 6400 and its removal. A REACTIVATE before it needs one more Notice(6400) in
// front.
Calls BadPath() { return Cat({Notice(6400), kPop}); }
// The directory is checked and created before the log is opened inside it, and the user's choice
// is logged before the files are listed and copied. The missing-script test cuts the last two
// entries off this list, so an entry added at the end changes that test too.
Calls Copy(const std::string& dest) {
  return {"CBGETSYMBOLVALUE|STF_SRCDIR|80",
          "FVALIDFATDIR|" + dest,
          "FCREATEDIR|" + dest + "|0",
          "FOPENLOGFILE|" + dest + "\\LOGFILE.OUT|0",
          "FWRITETOLOGFILE||1",
          "FWRITETOLOGFILE|  User chose as destination directory: " + dest + "|1",
          "FWRITETOLOGFILE||1",
          "FVALIDFATDIR|A:\\",
          "FVALIDFATDIR|" + dest,
          "FADDSECTIONFILESTOCOPYLIST|Files|A:\\|" + dest,
          "HINSTFRAME",
          "GRCCOPYFILESINCOPYLIST|1"};
}
// Only the item commands depend on dest; the group and item names are fixed, which is why kMenu
// and kItems can be constants.
Calls Group(const std::string& dest) {
  return {"FCREATEPROGMANGROUP|Velmor TCP/IP||0",
          "FSHOWPROGMANGROUP|Velmor TCP/IP|1|0",
          "FCREATEPROGMANITEM|Velmor TCP/IP|Velmor NFS server|" + dest + "\\halvex.exe|1024",
          "FCREATEPROGMANITEM|Velmor TCP/IP|ReadNfs.me|notepad.exe " + dest + "\\halvex.txt|1024",
          "FCREATEPROGMANITEM|Velmor TCP/IP|ReadNfs-me|write.exe " + dest + "\\halvex.wri|1024"};
}
// The log stays open until the group is made. After a failed copy FCLOSELOGFILE follows Copy
// directly, so it is not part of either helper.
Calls Install(const std::string& dest) { return Cat({Copy(dest), Group(dest), {"FCLOSELOGFILE"}}); }
// The dialog may be shown several times but is popped once. Closing(700, 3), for two REACTIVATE
// answers and a CONTINUE, gives three pairs of dialog calls, then one pop and TERMINATEFRAME:
// eight calls.
Calls Closing(int number, int times = 1) {
  Calls c;
  for (int i = 0; i < times; ++i) c = Cat({c, Notice(number)});
  return Cat({c, kPop, {"TERMINATEFRAME"}});
}
// From the start to dialog 300 left with CONTINUE and an accepted destination.
Calls ToInstall(const std::string& dest) {
  return Cat({kPrologue, Welcome(), kPop, DestInit("C:\\VELMOR"), Dest(), Writable(dest), kPop});
}

// The group name "Velmor TCP/IP" as it appears in file names: the space becomes _20 and the slash
// _2F, their hexadecimal character codes.
const std::string kMenu = "config/menus/applications-merged/pelsin-Velmor_20TCP_2FIP.menu";
const std::string kItems = "data/applications/pelsin-Velmor_20TCP_2FIP/";

// Tests presence only; the default run compares the contents. All three files must be there, so a
// partial copy counts as not installed.
bool Installed(const Sandbox& box, const std::string& dir) {
  return std::filesystem::exists(box.Host("c/" + dir + "/halvex")) &&
         std::filesystem::exists(box.Host("c/" + dir + "/halvex.txt")) &&
         std::filesystem::exists(box.Host("c/" + dir + "/halvex.wri"));
}
bool GroupMade(const Sandbox& box) { return std::filesystem::exists(box.Host(kMenu)); }

// Matches the key only at the start of a line and directly before the equals sign, so "Name" does
// not pick up "GenericName=". The first match wins, and a missing key gives the same empty string
// as an empty value.
std::string DesktopValue(const std::string& entry, const std::string& key) {
  for (const std::string& line : Lines(entry))
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  return "";
}

}  // namespace

TEST(SetupRun, DefaultAnswersInstallIntoVelmorWithTheGroup) {
  Sandbox box;
  // One answer to a line: dialog number, button and, for 300, an optional text. Without a text the
  // dialog's current one is accepted, here C:\VELMOR from EditTextIn.
  RunResult r = box.Run("100 CONTINUE\n300 CONTINUE\n700 CONTINUE\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.calls, Cat({ToInstall("C:\\VELMOR"), Install("C:\\VELMOR"), Closing(700)}));
  EXPECT_TRUE(Contains(r.trace.back(), "TERMINATEFRAME"));
  EXPECT_EQ(r.err, "");

  // The files, byte for byte, and the server still executable.
  for (const char* f : {"halvex", "halvex.txt", "halvex.wri"}) {
    std::string want, got;
    ASSERT_TRUE(ReadFile(SetupDisk() + "/" + f, &want));
    ASSERT_TRUE(ReadFile(box.Host(std::string("c/VELMOR/") + f), &got)) << f;
    // Compared inside EXPECT_TRUE so that a mismatch prints the file name rather than two whole
    // binaries.
    EXPECT_TRUE(want == got) << f;
  }
  // The byte comparison cannot see permissions, so the execute bit is checked by itself.
  EXPECT_EQ(access(box.Host("c/VELMOR/halvex").c_str(), X_OK), 0);
  std::string wri;
  ASSERT_TRUE(ReadFile(box.Host("c/VELMOR/halvex.wri"), &wri));
  EXPECT_EQ(wri.rfind("{\\rtf1", 0), 0u);

  std::string log;
  ASSERT_TRUE(ReadFile(box.Host("c/VELMOR/LOGFILE.OUT"), &log));
  // These three lines match the three FWRITETOLOGFILE calls in Copy: empty, the choice, empty.
  EXPECT_EQ(Lines(log)[0], "");
  EXPECT_EQ(Lines(log)[1], "  User chose as destination directory: C:\\VELMOR");
  EXPECT_EQ(Lines(log)[2], "");

  // The group: a submenu named by its directory entry, three items in order.
  std::string directory, menu;
  ASSERT_TRUE(ReadFile(box.Host("data/desktop-directories/pelsin-Velmor_20TCP_2FIP.directory"), &directory));
  EXPECT_EQ(DesktopValue(directory, "Name"), "Velmor TCP/IP");
  ASSERT_TRUE(ReadFile(box.Host(kMenu), &menu));
  size_t a = menu.find("<Filename>pelsin-Velmor_20TCP_2FIP-Velmor_20NFS_20server.desktop</Filename>");
  size_t b = menu.find("<Filename>pelsin-Velmor_20TCP_2FIP-ReadNfs.me.desktop</Filename>");
  size_t c = menu.find("<Filename>pelsin-Velmor_20TCP_2FIP-ReadNfs-me.desktop</Filename>");
  ASSERT_NE(a, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  // npos is the largest size_t, so b < c would hold with c missing; this check closes that gap. A
  // missing b already fails b < c.
  EXPECT_NE(c, std::string::npos);
  // Exec holds host paths: C:\VELMOR\halvex.exe turns into the installed halvex, and both
  // notepad.exe and write.exe turn into xdg-open.
  struct Item {
    const char* file;
    const char* name;
    std::string exec;
  } items[] = {
      {"Velmor_20NFS_20server.desktop", "Velmor NFS server", box.Host("c/VELMOR/halvex")},
      {"ReadNfs.me.desktop", "ReadNfs.me", "xdg-open " + box.Host("c/VELMOR/halvex.txt")},
      {"ReadNfs-me.desktop", "ReadNfs-me", "xdg-open " + box.Host("c/VELMOR/halvex.wri")},
  };
  for (const Item& i : items) {
    std::string entry;
    ASSERT_TRUE(ReadFile(box.Host(kItems + i.file), &entry)) << i.file;
    EXPECT_EQ(DesktopValue(entry, "Name"), i.name);
    EXPECT_EQ(DesktopValue(entry, "Exec"), i.exec);
  }
}

TEST(SetupRun, InstalledServerStarts) {
  Sandbox box;
  ASSERT_EQ(box.Run("100 CONTINUE\n300 CONTINUE\n700 CONTINUE\n").status, 0);
  // Started with its output in a pipe, in a directory without exports, in
  // this program's private network, it runs and reports the missing file.
  std::string run_dir = box.Host("run");
  std::filesystem::create_directory(run_dir);
  e2e::ServerProcess installed(box.Host("c/VELMOR/halvex"), run_dir, {"DOS_DRIVE_C=" + box.Host("c")});
  ASSERT_TRUE(installed.start());
  EXPECT_GE(installed.wait_for("unable to open file: exports", 10000), 0);
  installed.stop(SIGTERM);
}

// The answer paths of the wizard, each with its whole call sequence.
TEST(SetupRun, AnswerPathsKeepTheirOrder) {
  // prepare may be null, but check is called for each row without a test, so a new row must supply
  // one.
  struct Case {
    const char* what;
    std::function<void(Sandbox&)> prepare;
    std::string answers;
    Calls calls;
    std::function<void(const Sandbox&, const RunResult&)> check;
  } cases[] = {
      {"unwritable destination: 6400, then 300 again with the typed text kept",
       [](Sandbox& b) { e2e::write_file(b.Host("c/BLOCKED"), "a file"); },
       "100 CONTINUE\n300 CONTINUE C:\\BLOCKED\n6400 CONTINUE\n300 CONTINUE\n6400 REACTIVATE\n6400 CONTINUE\n"
       "300 CONTINUE C:\\APPS\n700 CONTINUE\n",
       Cat({kPrologue, Welcome(), kPop, DestInit("C:\\VELMOR"), Dest(), Writable("C:\\BLOCKED"), BadPath(), Dest(),
            Writable("C:\\BLOCKED"), Notice(6400), BadPath(), Dest(), Writable("C:\\APPS"), kPop,
            Install("C:\\APPS"), Closing(700)}),
       [](const Sandbox& b, const RunResult& r) {
         EXPECT_TRUE(Installed(b, "APPS"));
         // the second visit of 300 showed the text typed, not EditTextIn
         int outs = 0;
         // Results are found only in trace, as calls drops them. The two reads are the visit where
         // C:\BLOCKED was typed and the next one, whose answer gives no text; the third visit
         // types C:\APPS.
         for (const std::string& t : r.trace)
           if (t == "CBGETSYMBOLVALUE|EditTextOut|80 -> C:\\BLOCKED") ++outs;
         EXPECT_EQ(outs, 2);
       }},
      {"BACK from 300 returns to the welcome dialog with the typed text", nullptr,
       "100 CONTINUE\n300 BACK C:\\TYPED\n100 CONTINUE\n300 CONTINUE\n700 CONTINUE\n",
       Cat({kPrologue, Welcome(), kPop, DestInit("C:\\VELMOR"), Dest(), kPop, Welcome(), kPop, DestInit("C:\\TYPED"),
            Dest(), Writable("C:\\TYPED"), kPop, Install("C:\\TYPED"), Closing(700)}),
       [](const Sandbox& b, const RunResult&) { EXPECT_TRUE(Installed(b, "TYPED")); }},
      {"EXIT then CONTINUE in the welcome dialog", nullptr,
       "100 EXIT\n200 CONTINUE\n100 CONTINUE\n300 CONTINUE\n700 CONTINUE\n",
       Cat({kPrologue, Welcome(), Quit(), kPop, Welcome(), kPop, DestInit("C:\\VELMOR"), Dest(),
            Writable("C:\\VELMOR"), kPop, Install("C:\\VELMOR"), Closing(700)}),
       [](const Sandbox& b, const RunResult&) { EXPECT_TRUE(Installed(b, "VELMOR")); }},
      {"EXIT then CONTINUE in the destination dialog starts it afresh", nullptr,
       "100 CONTINUE\n300 EXIT C:\\HALF\n200 REACTIVATE\n200 CONTINUE\n300 CONTINUE\n700 CONTINUE\n",
       Cat({kPrologue, Welcome(), kPop, DestInit("C:\\VELMOR"), Dest(), Quit(), Quit(), kPop, DestInit("C:\\HALF"),
            Dest(), Writable("C:\\HALF"), kPop, Install("C:\\HALF"), Closing(700)}),
       [](const Sandbox& b, const RunResult&) { EXPECT_TRUE(Installed(b, "HALF")); }},
      {"EXIT then EXIT in the welcome dialog closes with 600", nullptr, "100 EXIT\n200 EXIT\n600 CONTINUE\n",
       Cat({kPrologue, Welcome(), Quit(), Closing(600)}),
       [](const Sandbox& b, const RunResult&) {
         // The directory is first created in the Copy phase, so leaving before it must leave no
         // trace on drive C:.
         EXPECT_FALSE(std::filesystem::exists(b.Host("c/VELMOR")));
         EXPECT_FALSE(GroupMade(b));
       }},
      {"EXIT then EXIT in the destination dialog closes with 600", nullptr,
       "100 CONTINUE\n300 EXIT\n200 EXIT\n600 REACTIVATE\n600 CONTINUE\n",
       Cat({kPrologue, Welcome(), kPop, DestInit("C:\\VELMOR"), Dest(), Quit(), Closing(600, 2)}),
       [](const Sandbox& b, const RunResult&) { EXPECT_FALSE(std::filesystem::exists(b.Host("c/VELMOR"))); }},
      {"REACTIVATE repeats the closing dialog and the destination dialog", nullptr,
       "100 CONTINUE\n300 REACTIVATE C:\\AGAIN\n300 CONTINUE\n700 REACTIVATE\n700 REACTIVATE\n700 CONTINUE\n",
       Cat({kPrologue, Welcome(), kPop, DestInit("C:\\VELMOR"), Dest(), Dest(), Writable("C:\\AGAIN"), kPop,
            Install("C:\\AGAIN"), Closing(700, 3)}),
       [](const Sandbox& b, const RunResult&) { EXPECT_TRUE(Installed(b, "AGAIN")); }},
      {"answers that end early end as EXIT would", nullptr, "100 CONTINUE\n",
       Cat({kPrologue, Welcome(), kPop, DestInit("C:\\VELMOR"), Dest(), Quit(), Closing(600)}),
       [](const Sandbox& b, const RunResult&) { EXPECT_FALSE(std::filesystem::exists(b.Host("c/VELMOR"))); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh sandbox for each row keeps files installed by one path from satisfying the checks of
    // the next.
    Sandbox box;
    // Must come before the run: the first row puts a plain file at c/BLOCKED, which makes that
    // destination unusable as a directory.
    if (c.prepare) c.prepare(box);
    RunResult r = box.Run(c.answers);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.calls, c.calls);
    c.check(box, r);
  }
}

TEST(SetupRun, FailedCopyClosesWith400AndMakesNoGroup) {
  Sandbox box;
  // The section names halvex.hlp, which the test relies on the setup disk not having, so the copy
  // fails on its second file.
  std::string disk = box.CustomDisk({}, "[Files]\nhalvex\nhalvex.hlp\nhalvex.txt\nhalvex.wri\n");
  RunResult r = box.Run("100 CONTINUE\n300 CONTINUE\n400 CONTINUE\n", disk);
  EXPECT_EQ(r.status, 0) << r.err;
  // Group is absent and the log is closed right after the copy. The exit status is still 0: the
  // failure is told by dialog 400, not by the status.
  EXPECT_EQ(r.calls, Cat({ToInstall("C:\\VELMOR"), Copy("C:\\VELMOR"), {"FCLOSELOGFILE"}, Closing(400)}));
  // calls and trace have one entry for each trace line, so the index of a call in one finds its
  // result in the other.
  EXPECT_TRUE(Contains(r.trace[std::find(r.calls.begin(), r.calls.end(), "GRCCOPYFILESINCOPYLIST|1") -
                               r.calls.begin()],
                       "-> 1"));
  EXPECT_FALSE(GroupMade(box));
  EXPECT_FALSE(std::filesystem::exists(box.Host("c/VELMOR/halvex.hlp")));
  std::string log;
  ASSERT_TRUE(ReadFile(box.Host("c/VELMOR/LOGFILE.OUT"), &log));
  EXPECT_TRUE(Contains(log, "  User chose as destination directory: C:\\VELMOR\n"));
  // The log is still open during the copy, so the file that failed is named there.
  EXPECT_TRUE(Contains(log, "Could not copy A:\\halvex.hlp to C:\\VELMOR\\halvex.hlp"));
}

TEST(SetupRun, MissingScriptIsReportedAndTheCopyFailsAsAnApiError) {
  Sandbox box;
  std::string disk = box.CustomDisk({"HALVEX.INF"});
  RunResult r = box.Run("100 CONTINUE\n300 CONTINUE\n600 CONTINUE\n", disk);
  EXPECT_EQ(r.status, 0) << r.err;
  Calls prologue = kPrologue;
  // The prologue is unchanged because FOPENINF is still called and calls carries no results; the
  // failure shows in the message box after it. The wizard then goes on as usual until the section
  // is needed.
  Calls expected = Cat({prologue,
                        {"MessageBeep|48", "MessageBox|1|Velmor NFS server|Failed to read A:\\HALVEX.INF|48"},
                        Welcome(), kPop, DestInit("C:\\VELMOR"), Dest(), Writable("C:\\VELMOR"), kPop});
  Calls copy = Copy("C:\\VELMOR");
  // Copy has twelve entries; dropping HINSTFRAME and GRCCOPYFILESINCOPYLIST leaves ten.
  copy.resize(copy.size() - 2);  // ends at FADDSECTIONFILESTOCOPYLIST
  // This path goes from the error box straight to 600, with no FCLOSELOGFILE, unlike a failed
  // copy.
  expected = Cat({expected, copy,
                  {"MessageBox|1|Pelsin API Error|Failed: AddSectionFilesToCopyList (Files, A:\\, C:\\VELMOR)|8208"},
                  Closing(600)});
  EXPECT_EQ(r.calls, expected);
  EXPECT_TRUE(Contains(r.err, "Failed to read A:\\HALVEX.INF"));
  EXPECT_FALSE(GroupMade(box));
}

TEST(SetupRun, ScriptNamedOnTheCommandLineIsUsed) {
  Sandbox box;
  std::string disk = box.CustomDisk({"HALVEX.INF"});
  e2e::write_file(disk + "/OTHER.INF", "[Files]\nhalvex.txt\n");
  std::string out, err;
  e2e::write_file(box.Host("answers"), "100 CONTINUE\n300 CONTINUE\n700 CONTINUE\n");
  std::vector<std::string> env = box.Env();
  // Env() names no drive A:, and this test calls RunProgram itself because Sandbox::Run has no way
  // to pass --script.
  env.push_back("DOS_DRIVE_A=" + disk);
  int status = RunProgram({SetupDisk() + "/pelsin", "--answers", box.Host("answers"), "--script",
                           "A:\\OTHER.INF", "--trace", box.Host("trace")},
                          env, box.root(), &out, &err);
  EXPECT_EQ(status, 0) << err;
  std::string trace;
  ReadFile(box.Host("trace"), &trace);
  EXPECT_TRUE(Contains(trace, "FOPENINF|A:\\OTHER.INF|1|0 -> 1\n"));
  EXPECT_TRUE(std::filesystem::exists(box.Host("c/VELMOR/halvex.txt")));
  // OTHER.INF lists halvex.txt alone, so a halvex here would mean that another script was used.
  EXPECT_FALSE(std::filesystem::exists(box.Host("c/VELMOR/halvex")));
}

TEST(SetupRun, ASecondCopyEndsAtOnceWithStatusOne) {
  // The running copy's claim: the abstract stream socket named after the program.
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The name starts at the second byte: the zero left in the first one puts it in Linux's abstract
  // namespace, where no file is created.
  std::memcpy(addr.sun_path + 1, "pelsin", 6);
  // The length counts the leading zero and the six letters, 7 bytes. Abstract names are compared
  // over their full length, so passing sizeof(addr) would claim a different name and the installer
  // would not collide with it.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), socklen_t(offsetof(sockaddr_un, sun_path) + 7)), 0);
  Sandbox box;
  RunResult r = box.Run("100 CONTINUE\n300 CONTINUE\n700 CONTINUE\n");
  // The claim lasts as long as the socket is open, so it must be held through the run and released
  // before later tests start the installer.
  close(fd);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.trace.empty());
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_FALSE(std::filesystem::exists(box.Host("c/VELMOR")));
}

TEST(SetupRun, WithoutATerminalOrAnswersItEndsWithTheFrameError) {
  Sandbox box;
  std::string out, err;
  // RunProgram gives the child /dev/null as input and files as output, so none of its standard
  // streams is a terminal.
  int status = RunProgram({SetupDisk() + "/pelsin"}, box.Env(), box.root(), &out, &err);
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(Contains(err, "setup needs a terminal"));
  EXPECT_TRUE(Contains(err, "Pelsin API Error: Failed: InitFrame"));
}

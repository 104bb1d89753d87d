// Program items' DOS command lines as desktop entry commands.
#include "kit_fixture.hpp"
#include "platform/setupkit/item_command.hpp"

using namespace setupkit;

using ItemCommands = KitTest;

// Checks how TranslateItemCommand turns a DOS command line into a host argv, a terminal flag and a
// working directory, and how DesktopExec writes an argv as the Exec value of a desktop entry.
// Programs named by a DOS path become host paths, while notepad and write become xdg-open on their
// document.
TEST_F(ItemCommands, DosCommandLinesBecomeHostCommands) {
  // The files on the disk decide the result: halvex.exe loses its suffix because only halvex
  // exists, while TOOL.EXE is found under its full name.
  Write("c/VELMOR/halvex", "");
  Write("c/VELMOR/TOOL.EXE", "");
  Write("c/VELMOR/halvex.txt", "");
  struct Case {
    std::string dos;
    std::vector<std::string> argv;
    bool terminal;
  } cases[] = {
      {"C:\\VELMOR\\halvex.exe", {Host("c/VELMOR/halvex")}, true},  // host programs have no suffix
      {"C:\\VELMOR\\TOOL.EXE -x", {Host("c/VELMOR/TOOL.EXE"), "-x"}, true},
      {"notepad.exe C:\\VELMOR\\HALVEX.TXT", {"xdg-open", Host("c/VELMOR/halvex.txt")}, false},
      {"C:\\WINDOWS\\WRITE.EXE  C:\\VELMOR\\halvex.wri", {"xdg-open", Host("c/VELMOR/halvex.wri")}, false},
      {"ls C:\\VELMOR", {"ls", Host("c/VELMOR")}, false},
  };
  for (const Case& c : cases) {
    ItemCommand cmd;
    ASSERT_TRUE(TranslateItemCommand(c.dos, &cmd)) << c.dos;
    EXPECT_EQ(cmd.argv, c.argv) << c.dos;
    EXPECT_EQ(cmd.terminal, c.terminal) << c.dos;
  }
  ItemCommand cmd;
  ASSERT_TRUE(TranslateItemCommand("C:\\VELMOR\\halvex.exe", &cmd));
  EXPECT_EQ(cmd.directory, Host("c/VELMOR"));
  // A drive that is not mapped fails the translation whether it is in the program or in an
  // argument.
  EXPECT_FALSE(TranslateItemCommand("Q:\\X.EXE", &cmd));
  EXPECT_FALSE(TranslateItemCommand("notepad.exe Q:\\X.TXT", &cmd));
  EXPECT_FALSE(TranslateItemCommand("   ", &cmd));
}

TEST(DesktopExec, ArgumentsAreQuotedAndEscaped) {
  struct Case {
    std::vector<std::string> argv;
    const char* exec;
  } cases[] = {
      {{"/opt/velmor/halvex"}, "/opt/velmor/halvex"},
      {{"xdg-open", "/home/joe/my docs/a.txt"}, "xdg-open \"/home/joe/my docs/a.txt\""},
      {{"/x/100%"}, "/x/100%%"},
      {{"/x/a$b\"c"}, "\"/x/a\\\\$b\\\\\"c\""},  // \$ and \" inside quotes, then \ doubled
      {{"/x/back\\slash"}, "\"/x/back\\\\\\\\slash\""},
  };
  // In the last case the single backslash becomes two inside the quotes, and doubling each of
  // those gives four.
  for (const Case& c : cases) EXPECT_EQ(DesktopExec(c.argv), c.exec);
}

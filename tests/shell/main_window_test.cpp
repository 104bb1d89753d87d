// The main window: its construction, the menu resource, the switch commands
// with their check marks, the Show commands, Exit and the socket-event route.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/trace.hpp"
#include "platform/windows/event_loop.hpp"
#include "platform/windows/frame_window.hpp"
#include "shell/main_window.hpp"
#include "shell/menu_commands.hpp"
#include "shell/nfs_app.hpp"
#include "shell/services.hpp"
#include "shell/string_table.hpp"
#include "shell/switches.hpp"

namespace {

// The switches and the event loop are global and outlive a window, so they are reset on both sides
// of each test.
class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_switches();
    ResetEventLoop();
  }
  void TearDown() override {
    reset_switches();
    ResetEventLoop();
  }
  // Copies the window's text from the first line to the newest, so a test can compare the output
  // as a whole.
  std::vector<std::string> lines(const TTTyWin& w) {
    std::vector<std::string> out;
    for (uint16_t i = 0; i < w.LineCount(); ++i) out.emplace_back(w.Line(i));
    return out;
  }
  // Asks the window about one menu item and returns its mark. It expects the window to answer the
  // query itself, so it only suits items that have one.
  int16_t check(TWindow& w, uint16_t id) {
    TCommandEnabler ce(id);
    EXPECT_TRUE(w.CommandEnable(ce)) << id;
    EXPECT_TRUE(ce.Enabled);
    return ce.Check;
  }
};

TEST_F(MainWindow, ConstructionSetsTheTraceWindowAndItsGeometry) {
  // The constructor replaces the global trace sink, so the earlier one is kept to be put back at
  // the end. The inner block makes the window die before the sink is checked again.
  TraceSink* before = trace_installed_sink();
  {
    TNFSMainWindow w(nullptr);
    // The cast gives the address of the TraceSink part, which need not be the address of the
    // window object.
    EXPECT_EQ(trace_installed_sink(), static_cast<TraceSink*>(&w));
    EXPECT_EQ(w.Title, "Velmor NFS-Server");
    EXPECT_EQ(w.Attr.X, 10);
    EXPECT_EQ(w.Attr.Y, 10);
    EXPECT_EQ(w.Attr.W, 486);
    EXPECT_EQ(w.Attr.H, 294);
    EXPECT_NE(w.Attr.Style & WS_VSCROLL, 0u);
    EXPECT_EQ(w.LineCount(), 0);
  }
  EXPECT_EQ(trace_installed_sink(), nullptr);  // never left pointing at a dead window
  // The destructor leaves no sink installed. This restores the earlier one for the tests that
  // follow.
  trace_install(before, &halvex_strings);
}

TEST_F(MainWindow, MenuResourceHasTheLabelsAndCommandsInOrder) {
  const TMenuDef* m = LoadMenu(halvex_menus, "NFSMAIN");
  ASSERT_NE(m, nullptr);
  // The menu is flattened to one string per item, in order: popup, label, command number and a
  // mark for a right-aligned popup. A moved, renamed or renumbered item then shows up as a plain
  // difference.
  std::vector<std::string> got;
  for (size_t p = 0; p < m->count; ++p)
    for (size_t i = 0; i < m->popups[p].count; ++i)
      got.push_back(std::string(m->popups[p].label) + "|" + m->popups[p].items[i].label + "|" +
                    std::to_string(m->popups[p].items[i].command) + (m->popups[p].right_aligned ? "|right" : ""));
  EXPECT_EQ(got, (std::vector<std::string>{
                     "&File|E&xit|20359",
                     "&Control|&System Files visible|20340",
                     "&Control|&Hidden Files visible|20341",
                     "&Show|&Clients|20354",
                     "&Show|&Exported File Systems|20355",
                     "&Show|&Tree|20360",
                     "&Trace|&Mount|20356",
                     "&Trace|&NFS|20357",
                     "&Trace|&Port Mapper|20358",
                     "&Help|&About|20350|right",
                 }));
}

TEST_F(MainWindow, CheckMarksAtStart) {
  TNFSMainWindow w(nullptr);
  EXPECT_EQ(check(w, CM_SYSTEM_FILES), MF_CHECKED);
  EXPECT_EQ(check(w, CM_HIDDEN_FILES), MF_UNCHECKED);
  EXPECT_EQ(check(w, CM_TRACE_MOUNT), MF_UNCHECKED);
  EXPECT_EQ(check(w, CM_TRACE_NFS), MF_UNCHECKED);
  EXPECT_EQ(check(w, CM_TRACE_PMAP), MF_UNCHECKED);
  // The other items have no query: always enabled, never checked.
  for (uint16_t id : {CM_EXIT, CM_ABOUT, CM_SHOW_CLIENTS, CM_SHOW_EXPORTS, CM_SHOW_TREE}) {
    TCommandEnabler ce(id);
    // False means that the window did not answer, and the enabler keeps its defaults.
    EXPECT_FALSE(w.CommandEnable(ce));
    EXPECT_TRUE(ce.Enabled);
    EXPECT_EQ(ce.Check, MF_UNCHECKED);
  }
}

// The start value is 0x0012. The hidden item changes it to 0x0016 and the system item then to
// 0x0014, so each flips one bit and leaves the others alone. Choosing an item twice brings the
// start value back.
TEST_F(MainWindow, ControlItemsToggleTheirBits) {
  struct Case {
    std::vector<uint16_t> commands;
    uint16_t attributes;
    int16_t system_mark, hidden_mark;
  } cases[] = {
      {{CM_SYSTEM_FILES}, 0x0010, MF_UNCHECKED, MF_UNCHECKED},
      {{CM_SYSTEM_FILES, CM_SYSTEM_FILES}, 0x0012, MF_CHECKED, MF_UNCHECKED},
      {{CM_HIDDEN_FILES}, 0x0016, MF_CHECKED, MF_CHECKED},
      {{CM_HIDDEN_FILES, CM_SYSTEM_FILES}, 0x0014, MF_UNCHECKED, MF_CHECKED},
      {{CM_HIDDEN_FILES, CM_HIDDEN_FILES}, 0x0012, MF_CHECKED, MF_UNCHECKED},
  };
  for (const auto& c : cases) {
    // The attributes are global, so without this a case would start from the result of the one
    // before.
    reset_switches();
    TNFSMainWindow w(nullptr);
    for (uint16_t id : c.commands) EXPECT_TRUE(w.Command(id));
    EXPECT_EQ(dir_search_attributes, c.attributes);
    EXPECT_EQ(check(w, CM_SYSTEM_FILES), c.system_mark);
    EXPECT_EQ(check(w, CM_HIDDEN_FILES), c.hidden_mark);
    EXPECT_EQ(w.LineCount(), 0);  // nothing is printed
  }
}

TEST_F(MainWindow, TraceItemsFlipTheirSwitches) {
  struct Case {
    uint16_t command;
    int16_t* flag;
  } cases[] = {{CM_TRACE_MOUNT, &trace_mount}, {CM_TRACE_NFS, &trace_nfs}, {CM_TRACE_PMAP, &trace_pmap}};
  for (const auto& c : cases) {
    reset_switches();
    TNFSMainWindow w(nullptr);
    EXPECT_TRUE(w.Command(c.command));
    EXPECT_EQ(*c.flag, 1);
    EXPECT_EQ(check(w, c.command), MF_CHECKED);
    // The sum works as a check because the flags were just reset: with one flag at 1, the other
    // two must be 0.
    EXPECT_EQ(trace_nfs + trace_mount + trace_pmap, 1);  // only its own
    *c.flag = 5;  // any nonzero value counts as on, and goes to 0
    EXPECT_EQ(check(w, c.command), MF_CHECKED);
    EXPECT_TRUE(w.Command(c.command));
    // The flip is a logical one. Toggling the lowest bit would turn 5 into 4, which would still
    // count as on.
    EXPECT_EQ(*c.flag, 0);
    EXPECT_EQ(check(w, c.command), MF_UNCHECKED);
    // The trace items leave the directory attributes at their start value.
    EXPECT_EQ(dir_search_attributes, 0x0012);
  }
}

TEST_F(MainWindow, ShowClientsWithNoMountsAndExit) {
  TNFSMainWindow w(nullptr);
  EXPECT_TRUE(w.Command(CM_SHOW_CLIENTS));
  EXPECT_EQ(lines(w), (std::vector<std::string>{"No clients!"}));
  EXPECT_FALSE(w.CloseRequested());
  // Exit only records the request. The window object lives on and can still be given commands, as
  // the last check does.
  EXPECT_TRUE(w.Command(CM_EXIT));
  EXPECT_TRUE(w.CloseRequested());
  EXPECT_FALSE(w.Command(20351));  // no such command
}

TEST_F(MainWindow, SocketEventWithAnErrorIsReportedAndReadsNothing) {
  TNFSMainWindow w(nullptr);
  for (uint16_t msg : {MSG_PMAP_SOCKET, MSG_NFS_SOCKET, MSG_MOUNT_SOCKET}) {
    // The upper half of the value carries the error and the lower half the event, so this is an
    // event 1 that failed with 10050. The three services report it in the same way, and no other
    // line may appear.
    w.HandleMessage(msg, 3, (uint32_t{10050} << 16) | 1);
  }
  EXPECT_EQ(lines(w),
            (std::vector<std::string>{"Error in select 10050", "Error in select 10050", "Error in select 10050"}));
}

TEST_F(MainWindow, ApplicationBuildsTheFrameWithMenuAndIcon) {
  TraceSink* before = trace_installed_sink();
  {
    TNFSApp app;
    EXPECT_EQ(app.Name, "TcpIp");
    // Called directly, so the window is built without running the message loop.
    app.InitMainWindow();
    ASSERT_NE(app.MainWindow, nullptr);
    // The frame's title ends in a space, unlike the title of the client window inside it.
    EXPECT_EQ(app.MainWindow->Title, "Velmor NFS-Server ");
    ASSERT_NE(app.MainWindow->Menu, nullptr);
    EXPECT_STREQ(app.MainWindow->Menu->name, "NFSMAIN");
    EXPECT_EQ(app.MainWindow->IconName, "NFS_ICON");
    ASSERT_NE(app.MainWindow->Client, nullptr);
    // The client is first cast to TTTyWin, then to the TraceSink part of it. The match shows that
    // trace output goes to the window inside the frame, not to the frame.
    EXPECT_EQ(static_cast<TraceSink*>(static_cast<TTTyWin*>(app.MainWindow->Client)), trace_installed_sink());
    // The frame routes commands to its client.
    EXPECT_TRUE(app.MainWindow->Command(CM_TRACE_NFS));
    EXPECT_EQ(trace_nfs, 1);
  }
  trace_install(before, &halvex_strings);
}

}  // namespace

// The terminal screen, driven through tmux like a user at a terminal: the
// title, the menu bar, the newest log line, check marks from the state
// queries, a Trace item's mark after choosing it, the About box and Exit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "e2e/e2e.hpp"

namespace {

std::string run(const std::string& command) {
  std::string out;
  FILE* f = popen(command.c_str(), "r");
  if (f == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  pclose(f);
  return out;
}

class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    dir_ = e2e::make_temp_dir("shell-tmux");
    mkdir((dir_ + "/c").c_str(), 0755);
    mkdir((dir_ + "/c/USERS").c_str(), 0755);
    mkdir((dir_ + "/c/USERS/JOE").c_str(), 0755);
    mkdir((dir_ + "/d").c_str(), 0755);
    e2e::write_file(dir_ + "/exports", "C:\\USERS\\JOE\nD:\\\n");
    tmux_ = "tmux -u -S " + dir_ + "/tmux.sock ";
    std::string cmd = "cd " + dir_ + " && env LANG=C.UTF-8 TERM=xterm DOS_DRIVE_C=" + dir_ +
                      "/c DOS_DRIVE_D=" + dir_ + "/d " + e2e::server_binary() + "; echo EXIT=$?; sleep 60";
    run(tmux_ + "new-session -d -s t -x 80 -y 24 '" + cmd + "'");
  }
  void TearDown() override {
    if (!tmux_.empty()) run(tmux_ + "kill-server 2>/dev/null");
  }
  std::string pane() { return run(tmux_ + "capture-pane -p -t t"); }
  // Waits until the pane shows text; the pane as last seen.
  std::string wait_pane(const std::string& text, bool present = true, int timeout_ms = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::string p;
    for (;;) {
      p = pane();
      if ((p.find(text) != std::string::npos) == present) return p;
      if (std::chrono::steady_clock::now() > end) return p;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  void keys(const std::string& k) { run(tmux_ + "send-keys -t t " + k); }
  // The pane's line that holds text, or "".
  static std::string line_with(const std::string& p, const std::string& text) {
    size_t at = p.find(text);
    if (at == std::string::npos) return "";
    size_t start = p.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    return p.substr(start, p.find('\n', at) - start);
  }
  static bool checked(const std::string& line, const std::string& label) {
    return line.find("\u2713 " + label) != std::string::npos || line.find("* " + label) != std::string::npos;
  }

  std::string dir_;
  std::string tmux_;
};

TEST_F(Terminal, TitleMenusCheckMarksAboutAndExit) {
  std::string p = wait_pane("Version 2.0b");
  ASSERT_NE(p.find("Version 2.0b"), std::string::npos) << p;
  // Title row, menu bar with Help at the right end, the log.
  EXPECT_NE(line_with(p, "Velmor NFS-Server ").find("Velmor NFS-Server"), std::string::npos);
  std::string bar = line_with(p, "File");
  for (const char* label : {"File", "Control", "Show", "Trace", "Help"})
    EXPECT_NE(bar.find(label), std::string::npos) << bar;
  EXPECT_GT(bar.find("Help"), 60u) << bar;
  EXPECT_NE(p.find("Max Read/Write buffer: 65467"), std::string::npos);

  // Control menu by its access letter: System Files visible is checked.
  keys("M-c");
  p = wait_pane("Hidden Files visible");
  EXPECT_TRUE(checked(line_with(p, "System Files visible"), "System Files visible")) << p;
  EXPECT_FALSE(checked(line_with(p, "Hidden Files visible"), "Hidden Files visible")) << p;
  keys("Escape");
  wait_pane("Hidden Files visible", false);

  // Trace, NFS chosen with F10, arrows and Enter; then it carries the mark.
  keys("F10");
  wait_pane("Exit");
  keys("Right Right Right");
  p = wait_pane("Port Mapper");
  EXPECT_FALSE(checked(line_with(p, "NFS "), "NFS")) << p;
  keys("Down Enter");
  wait_pane("Port Mapper", false);
  keys("M-t");
  p = wait_pane("Port Mapper");
  EXPECT_TRUE(checked(line_with(p, "NFS "), "NFS")) << p;
  EXPECT_FALSE(checked(line_with(p, "Mount"), "Mount")) << p;
  keys("Escape");
  wait_pane("Port Mapper", false);

  // Show, Tree by letters; the newest lines are in view.
  keys("M-s");
  wait_pane("Exported File Systems");
  keys("t");
  p = wait_pane("+-------JOE");
  EXPECT_NE(p.find("+-------JOE"), std::string::npos) << p;

  // Enough lines to scroll: the view follows the newest, PgUp goes back to
  // the first lines, PgDn returns.
  for (int i = 0; i < 4; ++i) {
    keys("M-s");
    wait_pane("Exported File Systems");
    keys("t");
    wait_pane("Exported File Systems", false);
  }
  p = wait_pane("halvex socket layer", false);
  EXPECT_EQ(p.find("halvex socket layer"), std::string::npos) << p;
  EXPECT_NE(p.find("+-------JOE"), std::string::npos) << p;
  keys("PPage");
  p = wait_pane("halvex socket layer");
  EXPECT_NE(p.find("halvex socket layer"), std::string::npos) << p;
  keys("NPage");
  p = wait_pane("halvex socket layer", false);
  EXPECT_EQ(p.find("halvex socket layer"), std::string::npos) << p;

  // The About box: modal, closed by Esc.
  keys("M-h");
  wait_pane("About");
  keys("Enter");
  p = wait_pane("Velmor NFS server");
  EXPECT_NE(p.find("Velmor NFS server"), std::string::npos) << p;
  EXPECT_NE(p.find("Velmor Network File System"), std::string::npos) << p;
  EXPECT_NE(p.find("Version 2.0b"), std::string::npos) << p;
  keys("M-f");  // the main window takes no input while the box is open
  p = wait_pane("Exit", true, 400);
  EXPECT_EQ(p.find("Exit"), std::string::npos) << p;
  keys("Escape");
  p = wait_pane("Velmor Network File System", false);
  EXPECT_EQ(p.find("Velmor Network File System"), std::string::npos) << p;

  // File, Exit ends the program with status 0.
  keys("M-f");
  wait_pane("Exit");
  keys("Enter");
  p = wait_pane("EXIT=");
  EXPECT_NE(p.find("EXIT=0"), std::string::npos) << p;
}

}  // namespace

// The installer in a real terminal (tmux): the welcome dialog, a typed
// destination, the progress gauge while copying, the closing dialog.
//
// The test's setup disk lists a named pipe first, so the copy waits on it
// with the gauge on screen until the test feeds the pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "e2e/e2e.hpp"
#include "setup_sandbox.hpp"

using namespace setup_e2e;

namespace {

class Tmux {
 public:
  explicit Tmux(std::string dir) : dir_(std::move(dir)), socket_(dir_ + "/tmux.sock") {}
  ~Tmux() { Tmux::Command({"kill-server"}); }

  int Command(const std::vector<std::string>& args, std::string* out = nullptr) {
    std::vector<std::string> argv = {"/usr/bin/tmux", "-S", socket_, "-f", "/dev/null"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, {}, dir_, out, nullptr, 10000);
  }

  std::string Capture() {
    std::string out;
    Command({"capture-pane", "-p", "-t", "setup"}, &out);
    return out;
  }

  // Waits until the pane shows text; the last capture either way.
  bool WaitFor(const std::string& text, std::string* screen, int timeout_ms = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    do {
      *screen = Capture();
      if (Contains(*screen, text)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }

  bool Alive() { return Command({"has-session", "-t", "setup"}) == 0; }

 private:
  std::string dir_, socket_;
};

}  // namespace

TEST(SetupTerminal, WelcomeTypedDestinationAndGauge) {
  if (access("/usr/bin/tmux", X_OK) != 0) GTEST_SKIP() << "tmux is not installed";
  Sandbox box;
  std::string disk = box.CustomDisk({}, "[Files]\nslow.dat\nhalvex\nhalvex.txt\nhalvex.wri\n");
  ASSERT_EQ(mkfifo((disk + "/slow.dat").c_str(), 0644), 0);
  std::string command = "env";
  for (const std::string& e : box.Env()) command += " '" + e + "'";
  command += " 'DOS_DRIVE_A=" + disk + "' TERM=screen '" + SetupDisk() + "/pelsin' --trace '" + box.Host("trace") + "'";
  Tmux tmux(box.root());
  ASSERT_EQ(tmux.Command({"new-session", "-d", "-s", "setup", "-x", "100", "-y", "32", command}), 0);

  std::string screen;
  ASSERT_TRUE(tmux.WaitFor("Welcome to the setup of the Velmor NFS server", &screen)) << screen;
  EXPECT_TRUE(Contains(screen, "Velmor  NFS server setup")) << screen;  // the caption
  EXPECT_TRUE(Contains(screen, "< Continue >")) << screen;
  EXPECT_TRUE(Contains(screen, "halvex")) << screen;  // the background picture

  // While this copy waits for the user, another one ends at once.
  {
    Sandbox other;
    RunResult second = other.Run("100 CONTINUE\n300 CONTINUE\n700 CONTINUE\n");
    EXPECT_EQ(second.status, 1);
    EXPECT_TRUE(second.trace.empty());
  }

  tmux.Command({"send-keys", "-t", "setup", "Enter"});
  ASSERT_TRUE(tmux.WaitFor("Destination Directory", &screen)) << screen;
  EXPECT_TRUE(Contains(screen, "C:\\VELMOR")) << screen;
  // The caret is at the end: six backspaces take "VELMOR" away.
  tmux.Command({"send-keys", "-t", "setup", "BSpace", "BSpace", "BSpace", "BSpace", "BSpace", "BSpace"});
  tmux.Command({"send-keys", "-t", "setup", "-l", "PROGS\\NFS"});
  ASSERT_TRUE(tmux.WaitFor("C:\\PROGS\\NFS", &screen)) << screen;
  tmux.Command({"send-keys", "-t", "setup", "Enter"});

  ASSERT_TRUE(tmux.WaitFor("Copying slow.dat (1 of 4)", &screen)) << screen;
  EXPECT_TRUE(Contains(screen, "Copying Files")) << screen;
  EXPECT_TRUE(Contains(screen, "[....")) << screen;
  EXPECT_TRUE(Contains(screen, "] 0%")) << screen;
  std::printf("gauge while copying:\n%s\n", screen.c_str());

  int fifo = open((disk + "/slow.dat").c_str(), O_WRONLY);
  ASSERT_GE(fifo, 0);
  ASSERT_EQ(write(fifo, "slow data\n", 10), 10);
  close(fifo);

  ASSERT_TRUE(tmux.WaitFor("Setup Complete", &screen)) << screen;
  tmux.Command({"send-keys", "-t", "setup", "Enter"});
  for (int i = 0; i < 200 && tmux.Alive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(tmux.Alive());

  std::string data;
  EXPECT_TRUE(ReadFile(box.Host("c/PROGS/NFS/slow.dat"), &data));
  EXPECT_EQ(data, "slow data\n");
  EXPECT_TRUE(std::filesystem::exists(box.Host("c/PROGS/NFS/halvex")));
  std::string trace;
  ASSERT_TRUE(ReadFile(box.Host("trace"), &trace));
  EXPECT_TRUE(Contains(trace, "CBGETSYMBOLVALUE|EditTextOut|80 -> C:\\PROGS\\NFS\n"));
  EXPECT_TRUE(Contains(trace, "FDODIALOG|1|mscuistf.dll|700|FInfo0DlgProc|0|\n"));
  EXPECT_TRUE(Contains(trace, "\nTERMINATEFRAME\n"));
}

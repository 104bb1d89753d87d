// The server binary on its stream screen: start-up report, menu commands
// from stdin, start-up failures from the exports file, signals and the
// single-instance rule. Every server runs in this program's private network.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include <string>
#include <vector>

#include "e2e/e2e.hpp"

namespace {

struct Ground {
  std::string dir;
  std::vector<std::string> env;
};

// A working directory with an exports file (none when text is null) and the
// drives C: and D: under it.
Ground make_ground(const char* tag, const char* exports) {
  Ground g;
  g.dir = e2e::make_temp_dir(tag);
  mkdir((g.dir + "/c").c_str(), 0755);
  mkdir((g.dir + "/c/USERS").c_str(), 0755);
  mkdir((g.dir + "/c/USERS/JOE").c_str(), 0755);
  mkdir((g.dir + "/d").c_str(), 0755);
  if (exports != nullptr) e2e::write_file(g.dir + "/exports", exports);
  g.env = {"DOS_DRIVE_C=" + g.dir + "/c", "DOS_DRIVE_D=" + g.dir + "/d"};
  return g;
}

const char* kExports = "C:\\USERS\\JOE\nD:\\\n";

// The lines from index `from` on.
std::vector<std::string> lines_from(const e2e::ServerProcess& p, int from) {
  const auto& l = p.lines();
  return std::vector<std::string>(l.begin() + from, l.end());
}

TEST(ShellE2e, StartUpReportsTheLibraryAndTheLimits) {
  Ground g = make_ground("shell-start", kExports);
  e2e::ServerProcess p(e2e::server_binary(), g.dir, g.env);
  ASSERT_TRUE(p.start());
  ASSERT_GE(p.wait_for("Max recommended read/write buffer size: 8192"), 0);
  const auto& l = p.lines();
  ASSERT_GE(l.size(), 4u);
  EXPECT_EQ(l[0], "halvex socket layer 1.1 over BSD sockets");  // description
  EXPECT_EQ(l[1], "Running on Linux.");                         // status
  EXPECT_EQ(l[2], "Max Read/Write buffer: 65467");
  EXPECT_EQ(l[3], "Max recommended read/write buffer size: 8192");
  // With the services up the log ends with the program's name and version.
  int name = p.wait_for("Version 2.0b");
  ASSERT_GT(name, 0);
  EXPECT_EQ(p.lines()[name - 1], "Velmor NFS-Server ");
  EXPECT_EQ(p.stop(SIGTERM), 0);
}

TEST(ShellE2e, ShowCommandsFromStdinPrintTheTreeAndTheExports) {
  Ground g = make_ground("shell-show", kExports);
  e2e::ServerProcess p(e2e::server_binary(), g.dir, g.env);
  ASSERT_TRUE(p.start());
  ASSERT_GE(p.wait_for("Max recommended read/write buffer size"), 0);
  p.pump(300);

  int from = static_cast<int>(p.lines().size());
  ASSERT_TRUE(p.send_line("Show Tree"));
  ASSERT_GE(p.wait_for("JOE", 5000, static_cast<size_t>(from)), 0);
  p.pump(100);
  EXPECT_EQ(lines_from(p, from), (std::vector<std::string>{
                                     "\\",
                                     "|-------d",
                                     "+-------c",
                                     "        +-------USERS",
                                     "                +-------JOE",
                                 }));

  from = static_cast<int>(p.lines().size());
  ASSERT_TRUE(p.send_line("show exported file systems"));  // any case
  ASSERT_GE(p.wait_for("Disk: c,", 5000, static_cast<size_t>(from)), 0);
  p.pump(100);
  auto shown = lines_from(p, from);
  int d = -1, c = -1;
  for (size_t i = 0; i < shown.size(); ++i) {
    if (shown[i].rfind("Disk: d,  Path: \\", 0) == 0) d = static_cast<int>(i);
    if (shown[i].rfind("Disk: c,  Path: \\USERS\\JOE", 0) == 0) c = static_cast<int>(i);
  }
  EXPECT_GE(d, 0);
  EXPECT_GT(c, d);  // the table lists the last line of the file first

  // A command by id works the same way; an unknown line changes nothing.
  from = static_cast<int>(p.lines().size());
  ASSERT_TRUE(p.send_line("no such command"));
  ASSERT_TRUE(p.send_line("20360"));
  ASSERT_GE(p.wait_for("JOE", 5000, static_cast<size_t>(from)), 0);
  EXPECT_EQ(p.stop(SIGTERM), 0);
}

TEST(ShellE2e, ExportsFailuresStopStartUpAndOpenNoSocket) {
  struct Case {
    const char* name;
    const char* exports;
    const char* reason;
  } cases[] = {
      {"missing", nullptr, "unable to open file: exports"},
      {"bad line 3", "C:\\USERS\\JOE\nD:\\\nC: \\x\n", "error parsing exports file, line 3"},
  };
  for (const auto& c : cases) {
    Ground g = make_ground("shell-fail", c.exports);
    e2e::ServerProcess p(e2e::server_binary(), g.dir, g.env);
    ASSERT_TRUE(p.start()) << c.name;
    int at = p.wait_for(c.reason);
    ASSERT_GE(at, 0) << c.name;
    ASSERT_GE(p.wait_for("MAIN : failed to init export info"), at + 1) << c.name;
    EXPECT_EQ(p.lines()[at + 1], "MAIN : failed to init export info") << c.name;
    EXPECT_FALSE(e2e::wait_udp_port_bound(111, 300)) << c.name;
    // Without a terminal the server ends with status 1, for a service
    // manager to see; on a terminal the window stays with the reason.
    EXPECT_EQ(p.wait_exit(), 1) << c.name;
  }
}

// --help and --version are answered, and any other argument refused with
// the usage, before anything is started: no port is bound.
TEST(ShellE2e, ArgumentsAreAnsweredWithoutServing) {
  struct Case {
    const char* argument;
    int status;
    const char* says;
  } cases[] = {
      {"--help", 0, "usage: halvex [--help | --version]"},
      {"--version", 0, "halvex " HALVEX_VERSION},
      {"--serve", 2, "halvex: unknown argument --serve"},
  };
  for (const auto& c : cases) {
    Ground g = make_ground("shell-args", kExports);
    e2e::ServerProcess p(e2e::server_binary(), g.dir, g.env, {c.argument});
    ASSERT_TRUE(p.start()) << c.argument;
    EXPECT_EQ(p.wait_exit(), c.status) << c.argument;
    p.pump(100);
    bool said = false;
    for (const auto& line : p.lines()) said = said || line.find(c.says) != std::string::npos;
    EXPECT_TRUE(said) << c.argument;
    EXPECT_FALSE(e2e::wait_udp_port_bound(111, 100)) << c.argument;
    EXPECT_FALSE(std::filesystem::exists(g.dir + "/halvex.state")) << c.argument;
  }
}

// Under a service manager the server says when it serves: READY=1 to the
// socket NOTIFY_SOCKET names, once the three services are up.
TEST(ShellE2e, ReadinessIsToldToTheServiceManager) {
  Ground g = make_ground("shell-notify", kExports);
  std::string path = g.dir + "/notify";
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  std::vector<std::string> env = g.env;
  env.push_back("NOTIFY_SOCKET=" + path);
  e2e::ServerProcess p(e2e::server_binary(), g.dir, env);
  ASSERT_TRUE(p.start());
  ASSERT_GE(p.wait_for("Version 2.0b"), 0);
  pollfd readable{fd, POLLIN, 0};
  ASSERT_EQ(::poll(&readable, 1, 5000), 1);
  char text[64] = {};
  ASSERT_GT(::recv(fd, text, sizeof text - 1, 0), 0);
  EXPECT_STREQ(text, "READY=1");
  EXPECT_EQ(p.stop(SIGTERM), 0);
  ::close(fd);
}

TEST(ShellE2e, SignalsAndExitEndTheServerWithStatusZero) {
  struct Case {
    const char* name;
    int signal;  // 0: the File, Exit command
  } cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"File Exit", 0}};
  for (const auto& c : cases) {
    Ground g = make_ground("shell-stop", kExports);
    e2e::ServerProcess p(e2e::server_binary(), g.dir, g.env);
    ASSERT_TRUE(p.start()) << c.name;
    ASSERT_GE(p.wait_for("Version 2.0b"), 0) << c.name;
    if (c.signal != 0) {
      EXPECT_EQ(p.stop(c.signal), 0) << c.name;
    } else {
      ASSERT_TRUE(p.send_line("File Exit"));
      EXPECT_EQ(p.wait_exit(), 0) << c.name;
    }
    // The ports are free again: the next test's server can start.
    EXPECT_FALSE(e2e::wait_udp_port_bound(2049, 0)) << c.name;
  }
}

TEST(ShellE2e, SecondInstanceExitsAtOnceWithStatusOne) {
  Ground g = make_ground("shell-twice", kExports);
  e2e::ServerProcess first(e2e::server_binary(), g.dir, g.env);
  ASSERT_TRUE(first.start());
  ASSERT_GE(first.wait_for("Version 2.0b"), 0);

  // The second one, in a directory without exports: it must not even look.
  Ground other = make_ground("shell-twice-2", nullptr);
  e2e::ServerProcess second(e2e::server_binary(), other.dir, other.env);
  ASSERT_TRUE(second.start());
  EXPECT_EQ(second.wait_exit(), 1);
  EXPECT_TRUE(second.lines().empty());

  // The first one is unaffected.
  int from = static_cast<int>(first.lines().size());
  ASSERT_TRUE(first.send_line("Show Tree"));
  EXPECT_GE(first.wait_for("JOE", 5000, static_cast<size_t>(from)), 0);
  EXPECT_EQ(first.stop(SIGTERM), 0);
}

}  // namespace

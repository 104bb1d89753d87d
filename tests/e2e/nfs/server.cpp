// Starting and stopping the server under test in a working directory of its
// own, with its drives and exports file.
#include "server.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace e2e {

Server* ServerSuite::server = nullptr;

namespace {

// mkdir also fails when the directory already exists, so the drives can only be made in a fresh
// working directory.
bool make_dir(const std::string& path) { return mkdir(path.c_str(), 0755) == 0; }

const char kExports[] =
    "# drives of the end-to-end run\n"
    "C:\\\n"
    "C:\\GONE\n"
    "D:\\ 127.0.0.1 (RO) 127.0.0.2 (ro)\n"
    "E:/PRIV 127.0.0.2\n";

}  // namespace

bool Server::start(bool wait_ready) { return make_drives() && launch(wait_ready); }

bool Server::make_drives() {
  working_dir = make_temp_dir("nfs");
  drive_c = working_dir + "/c";
  drive_d = working_dir + "/d";
  drive_e = working_dir + "/e";
  // The && chain stops at the first failure, and parents come before their contents: /SUB needs
  // drive_c. kExports ends in a newline, so extra_exports begins on a line of its own.
  bool ok = make_dir(drive_c) && make_dir(drive_d) && make_dir(drive_e) &&
            make_dir(drive_c + "/SUB") && make_dir(drive_c + "/BIG") && make_dir(drive_e + "/PRIV") &&
            write_file(drive_c + "/DATA.BIN", data_file_bytes(kDataFileSize)) &&
            write_file(drive_c + "/SUB/INNER.TXT", "inner\n") &&
            write_file(drive_d + "/RO.TXT", "read only\n") &&
            write_file(drive_e + "/ABOVE.TXT", "above the export\n") &&
            write_file(drive_e + "/PRIV/SECRET.TXT", "secret\n") &&
            write_file(working_dir + "/exports", kExports + extra_exports);
  // Fills /BIG with F000.TXT to F299.TXT; a failed write ends the loop through ok.
  for (int i = 0; ok && i < kBigDirEntries; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/BIG/F%03d.TXT", i);
    ok = write_file(drive_c + name, "x");
  }
  if (!ok) why_ = "cannot make the drives";
  return ok;
}

bool Server::resume() { return launch(true); }

bool Server::restart() { return stop() && launch(true); }

bool Server::launch(bool wait_ready) {
  std::vector<std::string> env{"DOS_DRIVE_C=" + drive_c, "DOS_DRIVE_D=" + drive_d, "DOS_DRIVE_E=" + drive_e,
                               "TZ=UTC0"};
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  std::string binary = server_binary();
  std::vector<std::string> args;
  // With wrapper {"strace", "-f"} the binary becomes strace and the arguments -f and the server's
  // path.
  if (!wrapper.empty()) {
    binary = wrapper[0];
    args.assign(wrapper.begin() + 1, wrapper.end());
    args.push_back(server_binary());
  }
  // Each launch replaces the previous ServerProcess and its collected lines, so a line_count()
  // taken before a restart doesn't apply after it.
  process_ = std::make_unique<ServerProcess>(binary, working_dir, env, args);
  if (!process_->start()) {
    why_ = "cannot start " + binary;
    return false;
  }
  if (wait_ready && process_->wait_for("Version 2.0b", 10000) < 0) {
    why_ = "the server did not come up; its output:";
    for (const auto& l : process_->lines()) why_ += "\n  " + l;
    return false;
  }
  return true;
}

bool Server::stop(int sig) {
  // With no process, or one that has already ended, this succeeds without looking at exit status
  // or output.
  if (!process_ || !process_->running()) return true;
  int status;
  if (wrapper.empty()) {
    status = process_->stop(sig, 10000);
  } else {
    // The wrapper ends when the server does, with its status.
    int child = process_->child_pid();
    // kill() with a pid of 0 or below would signal a whole group of processes, hence the check.
    if (child > 0) kill(child, sig);
    status = process_->wait_exit(10000);
  }
  // Collects the last output before the lines are searched below.
  process_->pump(200);
  if (sig == SIGKILL) {
    // A death by SIGKILL shows as 128 + 9 = 137.
    if (status == 128 + SIGKILL) return true;
    why_ = "not killed: exit status " + std::to_string(status);
    return false;
  }
  bool clean = status == 0;
  // A sanitizer can report an error and still let the process exit with 0, so the output is
  // searched as well.
  for (const auto& l : process_->lines()) {
    if (l.find("Sanitizer") != std::string::npos || l.find("runtime error") != std::string::npos) {
      clean = false;
    }
  }
  if (!clean) {
    why_ = "exit status " + std::to_string(status) + "; output:";
    for (const auto& l : process_->lines()) why_ += "\n  " + l;
  }
  return clean;
}

void Server::command(const std::string& line) {
  process_->send_line(line);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  process_->pump();
}

// Taking `from` from line_count() before a command keeps older matching lines from counting.
bool Server::saw(const std::string& text, size_t from, int timeout_ms) {
  return process_->wait_for(text, timeout_ms, from) >= 0;
}

size_t Server::line_count() {
  process_->pump();
  return process_->lines().size();
}

void ServerSuite::SetUpTestSuite() {
  server = new Server;
  // After a failed start the object stays allocated, so SetUp() can query it and skip each test.
  if (!server->start()) {
    ADD_FAILURE() << server->why();
  }
}

void ServerSuite::TearDownTestSuite() {
  EXPECT_TRUE(server->stop()) << server->why();
  delete server;
  server = nullptr;
}

void ServerSuite::SetUp() {
  if (!server->running()) GTEST_SKIP() << "no server";
}

void ServerSuite::TearDown() {
  // gtest calls TearDown() even after a skip in SetUp(), so the server may not be running here.
  if (server->running()) server->process().pump();
}

}  // namespace e2e

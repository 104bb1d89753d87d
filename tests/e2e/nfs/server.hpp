// The server under test with its drives: C: open to every client (and
// C:\GONE, which does not exist), D: read-only for 127.0.0.1 and 127.0.0.2,
// E:\PRIV for 127.0.0.2 alone. Each suite of the
// run gets its own server and fresh drives.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "data_file.hpp"
#include "e2e/e2e.hpp"

namespace e2e {

// The size of C:\DATA.BIN (support/data_file.hpp).
constexpr int kDataFileSize = 20000;
constexpr int kBigDirEntries = 300;

class Server {
 public:
  // Set before start(): lines added to the exports file, entries added to
  // the server's environment, and a command the server runs under (its
  // words, the server's path last), such as strace.
  std::string extra_exports;
  std::vector<std::string> extra_env;
  std::vector<std::string> wrapper;

  // Makes the drives and the exports file and starts the server; the reason
  // of a failure is in why().
  // With wait_ready false it returns once the process runs.
  bool start(bool wait_ready = true);
  // The first half of start(): a fresh working directory with the drives
  // and the exports file, for a test that adds to the drives before
  // resume() starts the server on them.
  bool make_drives();
  // SIGTERM (to the server, also under a wrapper), then the exit status;
  // sanitizer reports in the output are added to why() and make it fail.
  // With SIGKILL the server must die of it (a crash, a power cut to the
  // process), and its output is not looked at.
  bool stop(int sig = SIGTERM);
  // Waits for a server whose start failed to end by itself, as it does
  // without a terminal; its exit status, or -1 after timeout_ms (it is then
  // killed).
  int failed_start_status(int timeout_ms = 10000) { return process_ ? process_->wait_exit(timeout_ms) : -1; }
  // Starts the stopped server again on drive_c, drive_d and drive_e, in
  // working_dir, with extra_env as it is now.
  bool resume();
  // Stops the server and starts it again on the same drives, as an operator
  // restarting it would.
  bool restart();
  const std::string& why() const { return why_; }

  bool running() const { return process_ && process_->running(); }
  ServerProcess& process() { return *process_; }
  // Sends a menu command ("Trace Mount") and gives the loop time to take it.
  void command(const std::string& line);
  // Waits for a line containing text that appeared after line `from`.
  bool saw(const std::string& text, size_t from, int timeout_ms = 2000);
  size_t line_count();

  std::string drive_c, drive_d, drive_e;
  // The server's working directory, holding the exports file; start() makes
  // it, with the drives inside.
  std::string working_dir;

 private:
  // Starts the process on the drives made.
  bool launch(bool wait_ready);

  std::unique_ptr<ServerProcess> process_;
  std::string why_;
};

// A suite with a server of its own for all its tests.
class ServerSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;
  static Server* server;
};

}  // namespace e2e

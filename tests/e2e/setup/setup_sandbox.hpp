// A sandbox for runs of the installer: a temporary drive C:, desktop homes,
// optionally a setup disk of the test's own, and a run of the real pelsin
// with an answer file and a call trace.
#pragma once

#include <string>
#include <vector>

namespace setup_e2e {

// The setup disk: the folder HALVEX_SETUP_DISK names (an installed one), else
// the build's, beside the server binary.
std::string SetupDisk();

struct RunResult {
  int status = -1;                 // exit status, -1 when it had to be killed
  std::vector<std::string> calls;  // toolkit calls without results
  std::vector<std::string> trace;  // the trace as written
  std::string out, err;
};

class Sandbox {
 public:
  Sandbox();
  const std::string& root() const { return root_; }
  std::string Host(const std::string& rel) const { return root_ + "/" + rel; }
  // The environment of a run: drives and desktop homes inside the sandbox.
  std::vector<std::string> Env() const;
  // A copy of the setup disk in the sandbox, without the named files, and
  // with HALVEX.INF replaced when inf is not empty; returns its host path.
  std::string CustomDisk(const std::vector<std::string>& leave_out, const std::string& inf = "");
  // Runs pelsin from disk (the build's disk when empty; DOS_DRIVE_A points
  // there when it is a custom disk) with the answers given.
  RunResult Run(const std::string& answers, const std::string& disk = "");

 private:
  std::string root_;
  int runs_ = 0;
};

bool ReadFile(const std::string& path, std::string* text);
std::vector<std::string> Lines(const std::string& text);
bool Contains(const std::string& text, const std::string& part);

// Runs argv with env added, stdout and stderr to files in dir; returns the
// exit status (-1 after timeout_ms, the child is then killed).
int RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& dir,
               std::string* out, std::string* err, int timeout_ms = 30000);

}  // namespace setup_e2e

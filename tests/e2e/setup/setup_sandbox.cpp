// The installer's end-to-end sandbox (see setup_sandbox.hpp).
#include "setup_sandbox.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "e2e/e2e.hpp"

namespace fs = std::filesystem;

namespace setup_e2e {

// An empty variable counts as unset, so the build's own disk is used then too.
std::string SetupDisk() {
  const char* named = std::getenv("HALVEX_SETUP_DISK");
  if (named != nullptr && *named != '\0') return named;
  return fs::path(e2e::server_binary()).parent_path().string() + "/setup-disk";
}

// On failure *text is left as it was. Sandbox::Run counts on this: a run that wrote no trace file
// yields an empty trace.
bool ReadFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  *text = s.str();
  return true;
}

// A final newline adds no empty last line, but empty lines inside are kept: "a\n\nb\n" gives three
// entries. Empty text gives none.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream s(text);
  std::string line;
  while (std::getline(s, line)) lines.push_back(line);
  return lines;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

Sandbox::Sandbox() : root_(e2e::make_temp_dir("setup")) {
  for (const char* d : {"c", "data", "config", "home"}) fs::create_directory(Host(d));
}

// Drive A: is not set here; whoever uses a custom disk adds DOS_DRIVE_A.
std::vector<std::string> Sandbox::Env() const {
  return {"DOS_DRIVE_C=" + Host("c"), "XDG_DATA_HOME=" + Host("data"), "XDG_CONFIG_HOME=" + Host("config"),
          "HOME=" + Host("home")};
}

std::string Sandbox::CustomDisk(const std::vector<std::string>& leave_out, const std::string& inf) {
  std::string disk = Host("disk");
  fs::create_directory(disk);
  for (const auto& e : fs::directory_iterator(SetupDisk())) {
    std::string name = e.path().filename().string();
    // Names starting with a dot are left out as well as those in leave_out.
    bool skip = name[0] == '.';
    for (const std::string& l : leave_out) skip = skip || l == name;
    if (!skip) fs::copy_file(e.path(), disk + "/" + name, fs::copy_options::overwrite_existing);
  }
  // Written after the copying, so that it replaces the script taken from the real disk.
  if (!inf.empty()) e2e::write_file(disk + "/HALVEX.INF", inf);
  return disk;
}

int RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& dir,
               std::string* out, std::string* err, int timeout_ms) {
  static int n = 0;
  // The first initializer raises n and the second reuses it, so both files of a run share a number
  // and runs in the same directory do not overwrite each other.
  std::string out_path = dir + "/.out" + std::to_string(++n), err_path = dir + "/.err" + std::to_string(n);
  pid_t pid = fork();
  if (pid == 0) {
    // putenv keeps the pointer it is given, hence the copy. This happens in the child, so the
    // test's own environment stays unchanged.
    for (const std::string& e : env) putenv(strdup(e.c_str()));
    int in = open("/dev/null", O_RDONLY);
    int o = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int r = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // _exit skips the exit handlers and buffered output inherited from the test program.
    if (in < 0 || o < 0 || r < 0 || chdir(dir.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(o, 1);
    dup2(r, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // execv does not search PATH, so argv[0] must be a path. It returns only on failure, which
    // becomes status 127.
    execv(args[0], args.data());
    _exit(127);
  }
  int status = -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int st;
    pid_t w = waitpid(pid, &st, WNOHANG);
    if (w == pid) {
      // Death by a signal is reported as 128 plus its number: SIGTERM, 15, gives 143.
      status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // Reaps the killed child; status keeps its initial -1, which marks the timeout.
      waitpid(pid, &st, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (out) ReadFile(out_path, out);
  if (err) ReadFile(err_path, err);
  return status;
}

RunResult Sandbox::Run(const std::string& answers, const std::string& disk) {
  int n = ++runs_;
  std::string answer_file = Host("answers" + std::to_string(n)), trace_file = Host("trace" + std::to_string(n));
  e2e::write_file(answer_file, answers);
  std::vector<std::string> env = Env();
  if (!disk.empty()) env.push_back("DOS_DRIVE_A=" + disk);
  RunResult r;
  // The program itself comes from SetupDisk() even with a custom disk, which only changes what A:
  // refers to.
  r.status = RunProgram({SetupDisk() + "/pelsin", "--answers", answer_file, "--trace", trace_file}, env, root_,
                        &r.out, &r.err);
  std::string trace;
  ReadFile(trace_file, &trace);
  r.trace = Lines(trace);
  for (const std::string& line : r.trace) {
    // "FOPENINF|A:\HALVEX.INF|1|0 -> 1" loses its " -> 1". A line without an arrow is kept whole,
    // since find then returns npos.
    std::string call = line.substr(0, line.find(" -> "));
    if (call.rfind("INITIALIZEFRAME|", 0) == 0) call = "INITIALIZEFRAME";
    r.calls.push_back(call);
  }
  return r;
}

}  // namespace setup_e2e

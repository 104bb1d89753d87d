/*
 * Runs the server under test as a child process on pipes and gives the tests temporary
 * directories, files, shell commands and port checks around it. After start, pump is the one
 * reader of the child's output; it hands the bytes to take_output, which cuts them into the lines
 * that wait_for searches. The waiting calls keep pumping, so a child that writes much does not get
 * stuck on a full pipe. The binary's path and the list of directories to remove are shared by the
 * whole program, and main() sets the one and clears the other.
 */
#include "e2e/e2e.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace e2e {

namespace {
std::string g_binary;
std::vector<std::string> g_temp_dirs;

// A steady clock, so that setting the system time cannot stretch or shorten a deadline.
long now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

void set_server_binary(const std::string& path) { g_binary = path; }
const std::string& server_binary() { return g_binary; }

void remove_temp_dirs() {
  std::error_code ec;
  // With an error code nothing is thrown, and a directory that cannot be removed does not keep the
  // others from being tried.
  for (const auto& d : g_temp_dirs) std::filesystem::remove_all(d, ec);
  g_temp_dirs.clear();
}

std::string make_temp_dir(const std::string& tag) {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/halvex-" + tag + "-XXXXXX";
  // mkdtemp writes the final name over the X's, so it needs a writable, terminated copy of the
  // pattern.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) return {};
  g_temp_dirs.emplace_back(buf.data());
  return buf.data();
}

bool write_file(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  return static_cast<bool>(f);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string run_command(const std::string& command) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return "";
  char buf[1024];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

ServerProcess::ServerProcess(std::string binary, std::string dir, std::vector<std::string> env,
                             std::vector<std::string> args)
    : binary_(std::move(binary)), dir_(std::move(dir)), env_(std::move(env)), args_(std::move(args)) {}

ServerProcess::~ServerProcess() {
  // The child is ended before the pipes are closed, because the wait still reads its output.
  if (pid_ > 0) stop(SIGKILL, 2000);
  if (in_fd_ >= 0) close(in_fd_);
  if (out_fd_ >= 0) close(out_fd_);
}

bool ServerProcess::start() {
  int in_pipe[2], out_pipe[2];
  // Close-on-exec keeps these ends out of other programs the test starts; a stray copy of a write
  // end would hold back the end of file. The dup2 copies in the child do not carry the flag.
  if (pipe2(in_pipe, O_CLOEXEC) != 0) return false;
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    close(in_pipe[0]);
    close(in_pipe[1]);
    return false;
  }
  // The environment: ours, with env_ entries replacing or adding names.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    // Names are compared up to the equals sign, so "TZ=UTC" replaces an inherited TZ but leaves
    // TZDIR alone.
    for (const auto& x : env_) replaced |= x.substr(0, x.find('=')) == name;
    if (!replaced) env.push_back(entry);
  }
  for (const auto& x : env_) env.push_back(x);
  // The pointers lead into the strings of env, which must not be changed or moved from here until
  // execve; the same goes for bin and args.
  std::vector<char*> envp;
  for (auto& x : env) envp.push_back(x.data());
  envp.push_back(nullptr);
  std::string bin = binary_;
  std::vector<std::string> args = args_;
  std::vector<char*> argv{bin.data()};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // A test program that dies (a sanitizer abort) takes its servers along.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(out_pipe[1], 2);
    // The directory changes first, so a relative binary path is looked up from dir_. A failed
    // chdir shows up as exit status 126, a failed execve as 127.
    if (!dir_.empty() && chdir(dir_.c_str()) != 0) _exit(126);
    execve(bin.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(in_pipe[0]);
  // If the parent kept this write end, its read would never report that the child had closed its
  // output.
  close(out_pipe[1]);
  in_fd_ = in_pipe[1];
  out_fd_ = out_pipe[0];
  // Lets pump empty the pipe and then get an error instead of blocking, so that poll alone does
  // the waiting.
  fcntl(out_fd_, F_SETFL, O_NONBLOCK);
  pid_ = pid;
  return true;
}

// A line may arrive in pieces: "Rea" and then "dy\n" are stored as one line "Ready". Text without
// its line feed stays in partial_, where wait_for does not see it.
void ServerProcess::take_output(const char* data, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (data[i] == '\n') {
      lines_.push_back(partial_);
      partial_.clear();
    } else {
      partial_ += data[i];
    }
  }
}

void ServerProcess::pump(int wait_ms) {
  if (out_fd_ < 0) return;
  // Data does not end the wait: pump reads on until wait_ms is used up or the child closes its
  // output.
  long end = now_ms() + wait_ms;
  for (;;) {
    char buf[4096];
    ssize_t n = read(out_fd_, buf, sizeof buf);
    if (n > 0) {
      take_output(buf, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) {  // the child closed its output
      close(out_fd_);
      out_fd_ = -1;
      return;
    }
    long left = end - now_ms();
    if (left <= 0) return;
    pollfd p{out_fd_, POLLIN, 0};
    poll(&p, 1, static_cast<int>(left));
  }
}

int ServerProcess::wait_for(const std::string& text, int timeout_ms, size_t from) {
  long end = now_ms() + timeout_ms;
  // Moves on with the scan, so each line is searched once however often the loop turns.
  size_t checked = from;
  for (;;) {
    for (; checked < lines_.size(); ++checked)
      if (lines_[checked].find(text) != std::string::npos) return static_cast<int>(checked);
    long left = end - now_ms();
    // Checked after the scan, so a line already stored is found even with a timeout of 0.
    if (left <= 0 || out_fd_ < 0) return -1;
    // Since pump uses its whole wait, short slices let a match be noticed within about 50 ms.
    pump(static_cast<int>(left > 50 ? 50 : left));
  }
}

bool ServerProcess::send_line(const std::string& line) {
  if (in_fd_ < 0) return false;
  std::string text = line + "\n";
  return write(in_fd_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

int ServerProcess::wait_exit(int timeout_ms) {
  if (pid_ <= 0) return -1;
  long end = now_ms() + timeout_ms;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // Once reaped, the number may go to another process, so it is forgotten before stop could
      // signal it.
      pid_ = -1;
      // Collects what the child wrote just before it ended.
      pump(0);
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      // A child killed by SIGKILL, signal 9, gives 137.
      if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
      return -1;
    }
    if (now_ms() >= end) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      pid_ = -1;
      return -1;
    }
    pump(20);
  }
}

int ServerProcess::child_pid() const {
  if (pid_ <= 0) return -1;
  std::ifstream f("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/children");
  int child = -1;
  // With no child the list is empty, the read fails at its end and -1 stays.
  f >> child;
  return child;
}

int ServerProcess::stop(int sig, int timeout_ms) {
  if (pid_ <= 0) return -1;
  kill(pid_, sig);
  return wait_exit(timeout_ms);
}

namespace {
bool wait_port_bound(int type, int port, int timeout_ms) {
  long end = now_ms() + timeout_ms;
  for (;;) {
    int s = socket(AF_INET, type, 0);
    int on = 1;
    if (type == SOCK_STREAM) setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Only an address in use counts as bound; after other bind errors the loop tries again.
    bool taken = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno == EADDRINUSE;
    close(s);
    if (taken) return true;
    if (now_ms() >= end) return false;
    usleep(20000);
  }
}
}  // namespace

bool wait_udp_port_bound(int port, int timeout_ms) { return wait_port_bound(SOCK_DGRAM, port, timeout_ms); }

bool wait_tcp_port_bound(int port, int timeout_ms) { return wait_port_bound(SOCK_STREAM, port, timeout_ms); }

bool over_tcp() {
  // The variable is read once per program. An unknown value ends the run with status 2 instead of
  // quietly testing over UDP.
  static const bool tcp = [] {
    const char* proto = std::getenv("HALVEX_E2E_PROTO");
    if (proto == nullptr || *proto == '\0' || std::strcmp(proto, "udp") == 0) return false;
    if (std::strcmp(proto, "tcp") == 0) return true;
    std::fprintf(stderr, "HALVEX_E2E_PROTO=%s: neither udp nor tcp\n", proto);
    std::exit(2);
  }();
  return tcp;
}

}  // namespace e2e

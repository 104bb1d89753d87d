// Starting and stopping the tool's child processes, and their /proc figures.
#include "processes.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

// Starts children with fork and exec, waits for them by polling, and reads their figures from
// /proc. wait_child, stop_child and child_running all collect the exit status when they see the
// end, and the kernel hands it out once: after that the pid no longer belongs to the child and
// must not be used again. CPU and memory figures have to be read before that.
extern char** environ;

namespace bench {

pid_t spawn(const std::vector<std::string>& argv, const std::string& dir,
            const std::vector<std::string>& env, const std::string& log_path) {
  // Everything the child needs is built before fork.
  std::vector<std::string> envs;
  // The child inherits the tool's environment, minus the names env sets: with both entries
  // present, a lookup could find the old value first.
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& x : env) replaced |= x.substr(0, x.find('=')) == name;
    if (!replaced) envs.push_back(entry);
  }
  for (const auto& x : env) envs.push_back(x);
  // These pointers lead into envs, which must not change from here on; exec needs the null at the
  // end.
  std::vector<char*> envp;
  for (auto& x : envs) envp.push_back(x.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  if (argp.size() < 2) return -1;

  pid_t pid = fork();
  if (pid != 0) return pid;
  int in = open("/dev/null", O_RDONLY);
  // Appending keeps the earlier output when the server is started again on the same log.
  int out = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (in < 0 || out < 0) _exit(126);
  dup2(in, 0);
  dup2(out, 1);
  dup2(out, 2);
  if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
  execvpe(argp[0], argp.data(), envp.data());
  // Reached only when exec failed; spawn has already returned the pid, so the caller learns of it
  // as exit status 127. _exit leaves the stdio buffers copied from the parent unwritten.
  _exit(127);
}

int wait_child(pid_t pid, int timeout_ms) {
  if (pid <= 0) return -1;
  int64_t end = now_ns() + int64_t{timeout_ms} * 1000000;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      // SIGKILL, signal 9, gives 137.
      if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
      return -1;
    }
    if (r < 0) return -1;
    if (now_ns() >= end) return kStillRunning;
    usleep(10000);
  }
}

int stop_child(pid_t pid, int sig, int timeout_ms) {
  if (pid <= 0) return -1;
  kill(pid, sig);
  int status = wait_child(pid, timeout_ms);
  if (status != kStillRunning) return status;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

// Walks level by level, so the last entry is on the deepest level: 100 running 101 running 102
// gives 101, 102, and Session::start_server takes 102 as the server.
std::vector<pid_t> descendants(pid_t pid) {
  std::vector<pid_t> out;
  std::vector<pid_t> level{pid};
  while (!level.empty()) {
    std::vector<pid_t> next;
    for (pid_t p : level) {
      std::ifstream f("/proc/" + std::to_string(p) + "/task/" + std::to_string(p) + "/children");
      long child;
      while (f >> child) next.push_back(static_cast<pid_t>(child));
    }
    out.insert(out.end(), next.begin(), next.end());
    level = next;
  }
  return out;
}

bool child_running(pid_t pid) {
  int status = 0;
  return pid > 0 && waitpid(pid, &status, WNOHANG) == 0;
}

bool cpu_times_ns(pid_t pid, int64_t* user, int64_t* system) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The command name may hold blanks and parentheses: fields count from the
  // last ')'. utime and stime are fields 14 and 15.
  size_t close = text.rfind(')');
  if (close == std::string::npos) return false;
  // Skips ") ", which leaves field 3, the state, first.
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  long long utime = -1, stime = -1;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::atoll(field.c_str());
    if (i == 15) stime = std::atoll(field.c_str());
  }
  if (utime < 0 || stime < 0) return false;
  // At 100 ticks a second one tick is 10000000 ns.
  long long tick = 1000000000LL / sysconf(_SC_CLK_TCK);
  *user = utime * tick;
  *system = stime * tick;
  return true;
}

int64_t status_kb(pid_t pid, const char* field) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  size_t n = std::strlen(field);
  while (std::getline(f, line)) {
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
      return std::atoll(line.c_str() + n + 1);
  }
  return -1;
}

int64_t now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

}  // namespace bench

// Child processes of the load tool and what /proc tells about them: the
// server under test (optionally run under a wrapper such as valgrind), and
// the CPU time and peak resident memory of any child.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// Starts argv (wrapper words first, then the program) with working directory
// dir, extra environment entries env ("NAME=value"), stdin from /dev/null
// and stdout and stderr appended to log_path. The child's pid, or -1.
pid_t spawn(const std::vector<std::string>& argv, const std::string& dir,
            const std::vector<std::string>& env, const std::string& log_path);

// Waits up to timeout_ms for pid to end: its exit status (as stop_child),
// or kStillRunning.
constexpr int kStillRunning = -2;
int wait_child(pid_t pid, int timeout_ms);

// Sends sig to pid and waits up to timeout_ms for its end (then kills it).
// The exit status, 128 + signal when a signal ended it, or -1.
int stop_child(pid_t pid, int sig, int timeout_ms);

// The processes below pid (children, their children, ...), deepest last.
std::vector<pid_t> descendants(pid_t pid);

// True while pid has not ended (reaps it when it has).
bool child_running(pid_t pid);

// User and system CPU time of pid in nanoseconds, from /proc/<pid>/stat
// (clock-tick resolution); false when it cannot be read.
bool cpu_times_ns(pid_t pid, int64_t* user, int64_t* system);

// A "VmXxx:" figure of /proc/<pid>/status in kilobytes (VmHWM is the peak
// resident set); -1 when absent.
int64_t status_kb(pid_t pid, const char* field);

// Monotonic clock in nanoseconds.
int64_t now_ns();

}  // namespace bench

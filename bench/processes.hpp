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

// Sends sig to pid and waits up to timeout_ms for its end (then kills it).
// The exit status, 128 + signal when a signal ended it, or -1.
int stop_child(pid_t pid, int sig, int timeout_ms);

// True while pid has not ended (reaps it when it has).
bool child_running(pid_t pid);

// User plus system CPU time of pid in nanoseconds, from /proc/<pid>/stat
// (clock-tick resolution); -1 when it cannot be read.
int64_t cpu_time_ns(pid_t pid);

// A "VmXxx:" figure of /proc/<pid>/status in kilobytes (VmHWM is the peak
// resident set); -1 when absent.
int64_t status_kb(pid_t pid, const char* field);

// Monotonic clock in nanoseconds.
int64_t now_ns();

}  // namespace bench

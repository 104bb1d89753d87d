// The listing mode: directories of 1 000, 10 000 and 100 000 entries, with
// names of 8.3 form and of 40 characters, and of 10 000 entries with names
// of 40 characters two of which are not ASCII (shown under aliases, and
// again to a server with HALVEX_CHARSET=latin1, in Latin-1), each listed
// whole through its
// cookies as a client pages through it (one READDIR of count 8192 at a time,
// each continuing from the last cookie of the reply before). For each: the
// time per entry of the first listing (the server meets every entry for the
// first time, reading the directory from the disk) and of the next one (from
// cookie 0 again, of the directory unchanged: the server examines only what
// changed), the server's system calls per entry in both
// (strace attached to the server for the listing only), its CPU time per
// entry and its peak resident memory. A fresh server serves each directory.
// The "again" figures are the mean of as many listings as make 100 000
// entries, so that small directories are timed over more than a clock tick.
// Each server start has a state file of its own (HALVEX_STATE), so that no
// server plays back the numbers of the directories listed before; after the
// table, the size of the file the timed listings left, and how long a server
// started again on it takes to answer its first NULL call.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "drive.hpp"
#include "load.hpp"
#include "modes.hpp"
#include "processes.hpp"

namespace bench {

namespace {

// The names of a directory: 8.3 form, 40 characters, or 40 characters with
// an a-umlaut and an o-acute, listed to a server of the clients' set ascii
// (every name under its alias) or latin1 (every name in Latin-1).
enum class Names { short_83, long_40, aliased, latin1 };
struct Shape {
  int entries;
  Names names;
};
const Shape kShapes[] = {{1000, Names::short_83}, {10000, Names::short_83}, {100000, Names::short_83},
                         {1000, Names::long_40},  {10000, Names::long_40},  {100000, Names::long_40},
                         {10000, Names::aliased}, {10000, Names::latin1}};
constexpr uint32_t kCount = 8192;

// The host's name of entry i (UTF-8).
std::string entry_name(Names names, int i) {
  char buf[64];
  if (names == Names::long_40) {
    std::snprintf(buf, sizeof buf, "listing-entry-with-a-long-name-%09d", i);  // 40 characters
  } else if (names == Names::short_83) {
    std::snprintf(buf, sizeof buf, "F%07d.DAT", i);
  } else {
    std::snprintf(buf, sizeof buf, "listing-entry-with-\u00e4-l\u00f3ng-name-%09d", i);  // 40 characters
  }
  return buf;
}

// The name clients see, where it is known without the server's aliases.
std::string shown_name(Names names, int i) {
  std::string name = entry_name(names, i);
  if (names != Names::latin1) return name;
  for (const char* utf8 : {"\u00e4", "\u00f3"}) {
    size_t at = name.find(utf8);
    name.replace(at, 2, 1, static_cast<char>((utf8[0] & 0x03) << 6 | (utf8[1] & 0x3F)));
  }
  return name;
}

const char* names_label(Names names) {
  switch (names) {
    case Names::short_83:
      return "8.3";
    case Names::long_40:
      return "40 char";
    case Names::aliased:
      return "aliased";
    case Names::latin1:
      return "latin1";
  }
  return "";
}

std::string dir_name(const Shape& s) {
  const char* kinds[] = {"SHORT", "LONG", "ALIASED", "LATIN"};
  return kinds[static_cast<int>(s.names)] + std::to_string(s.entries);
}

// The server's environment beyond its state file.
std::vector<std::string> shape_env(const Shape& s) {
  if (s.names == Names::latin1) return {"HALVEX_CHARSET=latin1"};
  return {};
}

bool make_listed_dir(const std::string& path, const Shape& s) {
  if (mkdir(path.c_str(), 0755) != 0) return false;
  for (int i = 0; i < s.entries; ++i) {
    int fd = open((path + "/" + entry_name(s.names, i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    close(fd);
  }
  return true;
}

struct Listing {
  bool whole = false;  // every name once, and no other
  int replies = 0;
  double seconds = 0;
  double server_cpu_s = 0;
  double measured_cpu_s = 0;  // over every listing the figure is the mean of
};

// Pages through dir from cookie 0 to the end, waiting up to timeout_ms for
// each reply (resent up to five times).
Listing list_whole(const Handle& dir, const Shape& s, pid_t server, uint32_t* xid, int timeout_ms) {
  Listing out;
  std::vector<std::string> names;
  uint8_t call[kMaxDatagram], reply[kMaxDatagram];
  int64_t user0 = 0, sys0 = 0, user1 = 0, sys1 = 0;
  cpu_times_ns(server, &user0, &sys0);
  int64_t t0 = now_ns();
  uint32_t cookie = 0;
  for (bool eof = false; !eof;) {
    // The count alternates so that no call is a repeat of the one before.
    size_t n = readdir_call(call, ++*xid, dir, cookie, kCount - 4 * (out.replies % 2));
    size_t r = call_once(loopback(1, kNfsPort), call, n, reply, timeout_ms, 5);
    uint32_t last = cookie;
    if (r == 0 || readdir_page(reply, r, &names, &last, &eof) < 0) return out;
    ++out.replies;
    if (!eof && last == cookie) return out;  // no progress
    cookie = last;
  }
  out.seconds = static_cast<double>(now_ns() - t0) / 1e9;
  cpu_times_ns(server, &user1, &sys1);
  out.server_cpu_s = static_cast<double>(user1 - user0 + sys1 - sys0) / 1e9;
  std::set<std::string> seen;
  size_t dots = 0;
  for (const std::string& name : names) {
    if (name == "." || name == "..") {
      ++dots;
    } else {
      seen.insert(name);
    }
  }
  // Aliases are the server's to make: there every name differs and
  // none is the host's.
  bool known = s.names != Names::aliased;
  out.whole = seen.size() == static_cast<size_t>(s.entries) && names.size() == seen.size() + dots &&
              (known ? seen.count(shown_name(s.names, 0)) && seen.count(shown_name(s.names, s.entries - 1))
                     : !seen.count(entry_name(s.names, 0)));
  return out;
}

// strace attached to pid, counting system calls into path; -1 on failure.
pid_t attach_counter(pid_t pid, const std::string& dir, const std::string& path) {
  pid_t tracer = spawn({"strace", "-qq", "-o", path, "-p", std::to_string(pid)}, dir, {}, dir + "/strace.log");
  if (tracer < 0) return -1;
  for (int i = 0; i < 500; ++i) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("TracerPid:", 0) == 0 && std::stol(line.substr(10)) != 0) return tracer;
    }
    if (!child_running(tracer)) return -1;
    usleep(10000);
  }
  stop_child(tracer, SIGKILL, 1000);
  return -1;
}

// The system calls strace wrote, one a line (its summary would leave out
// the calls it has no name for, getxattrat among them); -1 when none.
long long counted_calls(pid_t tracer, const std::string& path) {
  stop_child(tracer, SIGINT, 10000);
  std::ifstream in(path);
  if (!in) return -1;
  std::string line;
  long long calls = 0;
  while (std::getline(in, line)) {
    if (line.rfind("---", 0) == 0 || line.rfind("+++", 0) == 0) continue;
    if (line.find("resumed>") != std::string::npos) continue;  // the rest of a call already counted
    ++calls;
  }
  std::remove(path.c_str());
  return calls;
}

struct Row {
  Listing first, again;
  long long first_calls = -1, again_calls = -1;
  int64_t peak_kb = -1;
  long long state_bytes = -1;  // the timed listings' state file, -1 when none
  long long anew_bytes = -1;   // the same file as the server started again wrote it anew
  double start_ms = -1;        // start of a server on that file to its first NULL answered
  std::string state_line;      // what that server said of the file
};

std::string state_path(Session& ses, const Shape& s, bool counted) {
  return ses.top() + "/" + dir_name(s) + (counted ? "-counted" : "") + ".state";
}

// The start of a server (on the state file at path) to its first NULL
// answered, in milliseconds; -1 when it did not answer. From the start on a
// NULL call goes out every one to two milliseconds (call_once waits whole
// milliseconds).
double timed_start(Session& ses, const Shape& s, const std::string& path) {
  int64_t t0 = now_ns();
  std::atomic<int64_t> answered{-1};
  std::atomic<bool> give_up{false};
  std::thread caller([&answered, &give_up, t0] {
    uint8_t call[kMaxDatagram], reply[kMaxDatagram];
    for (uint32_t xid = 0x4e000000; !give_up && now_ns() - t0 < 20 * int64_t{1000000000}; ++xid) {
      size_t n = null_call(call, xid);
      if (call_once(loopback(1, kNfsPort), call, n, reply, 2, 0) != 0) {
        answered = now_ns();
        return;
      }
    }
  });
  std::vector<std::string> env = shape_env(s);
  env.push_back("HALVEX_STATE=" + path);
  bool started = ses.start_server(env);
  if (!started) give_up = true;
  caller.join();
  return !started || answered < 0 ? -1 : static_cast<double>(answered - t0) / 1e6;
}

// The last line of the server's log that begins "state: ", or "", without
// the temporary directory.
std::string last_state_line(const Session& ses) {
  std::ifstream log(ses.top() + "/server.log");
  std::string line, last;
  while (std::getline(log, line)) {
    if (line.rfind("state: ", 0) == 0) last = line;
  }
  for (size_t at; (at = last.find(ses.top() + "/")) != std::string::npos;) last.erase(at, ses.top().size() + 1);
  return last;
}

bool serve_and_list(Session& ses, const Options& opt, const Shape& s, bool counted, Row* row) {
  Handle root, dir;
  std::vector<std::string> env = shape_env(s);
  env.push_back("HALVEX_STATE=" + state_path(ses, s, counted));
  if (!ses.start_server(env) || !ses.mount("/c", &root) ||
      !ses.lookup(root, dir_name(s), &dir)) {
    return false;
  }
  uint32_t xid = 0x4c000000;
  pid_t pid = ses.server_pid();
  for (int pass = 0; pass < 2; ++pass) {
    Listing& l = pass == 0 ? row->first : row->again;
    long long& calls = pass == 0 ? row->first_calls : row->again_calls;
    int times = pass == 0 ? 1 : std::max(1, 100000 / s.entries);
    std::string path = ses.top() + "/calls" + std::to_string(pass);
    pid_t tracer = counted ? attach_counter(pid, ses.top(), path) : -1;
    Listing sum;
    sum.whole = true;
    for (int i = 0; i < times; ++i) {
      // Under strace the first reply of 100 000 entries takes 10 to 25 s.
      Listing got = list_whole(dir, s, pid, &xid, counted ? 60000 : 2000);
      sum.whole = sum.whole && got.whole;
      sum.replies = got.replies;
      sum.seconds += got.seconds / times;
      sum.server_cpu_s += got.server_cpu_s / times;
      sum.measured_cpu_s += got.server_cpu_s;
    }
    if (counted) {
      long long all = tracer > 0 ? counted_calls(tracer, path) : -1;
      calls = all >= 0 && sum.whole ? all / times : -1;  // a count of listings cut short says nothing
    } else {
      l = sum;
    }
  }
  if (!counted) row->peak_kb = status_kb(pid, "VmHWM");
  ses.stop_server(5000);
  if (!counted) {
    struct stat st;
    if (::stat(state_path(ses, s, false).c_str(), &st) == 0) {
      row->state_bytes = st.st_size;
      row->start_ms = timed_start(ses, s, state_path(ses, s, false));
      row->state_line = last_state_line(ses);
      ses.stop_server(5000);
      if (::stat(state_path(ses, s, false).c_str(), &st) == 0) row->anew_bytes = st.st_size;
    }
  }
  if (opt.show_log) ses.print_log();
  return true;
}

}  // namespace

int run_listing(const Options& opt) {
  Session ses(opt);
  if (!ses.make_top("bench-list")) return 1;
  std::printf("listing: building the directories on the host ...\n");
  std::fflush(stdout);
  if (mkdir((ses.top() + "/c").c_str(), 0755) != 0 || !write_exports(ses.top())) return 1;
  for (const Shape& s : kShapes) {
    if (!make_listed_dir(ses.top() + "/c/" + dir_name(s), s)) {
      std::fprintf(stderr, "cannot build %s\n", dir_name(s).c_str());
      return 1;
    }
  }
  bool strace_there = system("strace -V >/dev/null 2>&1") == 0;
  std::printf("\n%-7s %8s %7s | %-32s | %-32s | %8s\n", "names", "entries", "replies",
              "first listing: us, calls, cpu us", "again from cookie 0: us, calls, cpu", "peak kB");
  std::printf("%-7s %8s %7s | %10s %10s %10s | %10s %10s %10s | %8s\n", "", "", "", "per entry", "per entry",
              "per entry", "per entry", "per entry", "per entry", "");
  int rc = 0;
  std::vector<std::pair<const Shape*, Row>> rows;
  for (const Shape& s : kShapes) {
    Row row;
    if (!serve_and_list(ses, opt, s, false, &row)) return 1;
    if (strace_there && !serve_and_list(ses, opt, s, true, &row)) return 1;
    double n = s.entries;
    // CPU time comes in clock ticks: under 0.05 s it says little.
    auto cpu = [n](const Listing& l) {
      char buf[16];
      if (l.measured_cpu_s < 0.05) return std::string("-");
      std::snprintf(buf, sizeof buf, "%.2f", l.server_cpu_s * 1e6 / n);
      return std::string(buf);
    };
    // No count (no strace, or a counted listing cut short): "-".
    auto calls = [n](long long counted) {
      char buf[16];
      if (counted < 0) return std::string("-");
      std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(counted) / n);
      return std::string(buf);
    };
    std::printf("%-7s %8d %7d | %10.2f %10s %10s | %10.2f %10s %10s | %8lld %s\n",
                names_label(s.names), s.entries, row.first.replies, row.first.seconds * 1e6 / n,
                calls(row.first_calls).c_str(), cpu(row.first).c_str(), row.again.seconds * 1e6 / n,
                calls(row.again_calls).c_str(), cpu(row.again).c_str(), static_cast<long long>(row.peak_kb),
                row.first.whole && row.again.whole ? "" : "NOT LISTED WHOLE");
    std::fflush(stdout);
    if (!row.first.whole || !row.again.whole) rc = 1;
    rows.emplace_back(&s, row);
  }
  if (!strace_there) std::printf("(no strace here: system calls not counted)\n");
  std::printf("\n%-7s %8s %10s %10s %10s  %s\n", "names", "entries", "state kB", "start ms", "anew kB",
              "(state file after the timed listings; a server started on it: to its first NULL, the file it wrote)");
  for (const auto& [s, row] : rows) {
    if (row.state_bytes < 0) {
      std::printf("%-7s %8d %10s %10s %10s  no state file\n", names_label(s->names), s->entries, "-",
                  "-", "-");
    } else {
      std::printf("%-7s %8d %10.1f %10.1f %10.1f  %s\n", names_label(s->names), s->entries,
                  static_cast<double>(row.state_bytes) / 1024, row.start_ms,
                  static_cast<double>(row.anew_bytes) / 1024, row.state_line.c_str());
    }
  }
  return rc;
}

}  // namespace bench

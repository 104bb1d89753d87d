// One run of the server under the load tool: its drive directory, the
// server process (possibly under a wrapper), and the set-up calls every mode
// makes first: the mount of /c and the LOOKUPs of the objects it works on.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "wire.hpp"

namespace bench {

struct Options {
  std::string server;          // path of the server binary
  std::vector<std::string> wrap;  // words run before it (valgrind ...)
  std::vector<std::string> ops;   // operation names, empty for all
  double seconds = 2.0;        // measured time per operation and server
  int rounds = 4;              // slices it is cut into, the two servers taking turns
  double warmup = 0.2;         // unmeasured time before each slice
  int clients = 4;
  int window = 2;
  // The table's loads, each a table of its own: clients x calls outstanding.
  struct Load {
    int clients;
    int window;
  };
  std::vector<Load> loads;
  int rto_ms = 200;
  uint32_t file_mb = 32;
  uint64_t count = 0;          // profile mode: calls of one operation
  bool memory = false;         // memory mode
  bool listing = false;        // listing mode
  bool attacks = false;        // attack mode
  bool baseline_only = false;  // no server: the baseline alone
  bool keep = false;           // leave the temporary directory in place
  bool show_log = false;       // print the server's output at the end
};

class Session {
 public:
  explicit Session(const Options& opt) : opt_(opt) {}
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // A fresh temporary directory for the drive and the exports file.
  bool make_top(const char* tag);
  const std::string& top() const { return top_; }

  // Starts the server in top() with drive C: at top()/c (and the entries
  // of env added to its environment) and waits until its ports are bound.
  // False (with the reason printed) on failure.
  bool start_server(const std::vector<std::string>& env = {});
  // The process that serves: the server itself, also when a wrapper runs it
  // as its child.
  pid_t server_pid() const { return serving_; }
  // Ends the server with SIGTERM (so a wrapper writes its results); its
  // exit status.
  int stop_server(int timeout_ms);

  // MNT of path from 127.0.0.2; false with the reason printed.
  bool mount(const std::string& path, Handle* out);
  // LOOKUP of name in dir; false with the reason printed.
  bool lookup(const Handle& dir, const std::string& name, Handle* out);

  // Prints the server's output so far to stderr.
  void print_log() const;

 private:
  const Options& opt_;
  std::string top_;
  pid_t server_ = -1;   // the process started (the wrapper, if any)
  pid_t serving_ = -1;
  uint32_t xid_ = 0x5e000000;
};

}  // namespace bench

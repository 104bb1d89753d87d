// Starting the server on a prepared drive and the calls that set a run up.
#include "session.hpp"

#include <signal.h>

#include <cstdio>
#include <fstream>
#include <iostream>

#include "e2e/e2e.hpp"
#include "load.hpp"
#include "processes.hpp"

namespace bench {

Session::~Session() {
  // A wrapper killed outright would leave the server it runs behind.
  if (serving_ > 0 && serving_ != server_) kill(serving_, SIGKILL);
  if (server_ > 0) stop_child(server_, SIGKILL, 2000);
}

bool Session::make_top(const char* tag) {
  top_ = e2e::make_temp_dir(tag);
  if (top_.empty()) std::fprintf(stderr, "cannot make a temporary directory\n");
  if (opt_.keep && !top_.empty()) std::fprintf(stderr, "drive and server log in %s\n", top_.c_str());
  return !top_.empty();
}

bool Session::start_server(const std::vector<std::string>& env) {
  std::vector<std::string> argv = opt_.wrap;
  argv.push_back(opt_.server);
  std::vector<std::string> server_env{"DOS_DRIVE_C=" + top_ + "/c"};
  server_env.insert(server_env.end(), env.begin(), env.end());
  server_ = spawn(argv, top_, server_env, top_ + "/server.log");
  if (server_ < 0) {
    std::fprintf(stderr, "cannot start %s\n", opt_.server.c_str());
    return false;
  }
  // Under a wrapper such as valgrind start-up takes much longer.
  int wait_ms = opt_.wrap.empty() ? 10000 : 120000;
  if (!e2e::wait_udp_port_bound(kNfsPort, wait_ms) || !child_running(server_)) {
    std::fprintf(stderr, "the server did not bind UDP port %u; its output:\n", kNfsPort);
    print_log();
    return false;
  }
  std::vector<pid_t> below = descendants(server_);
  serving_ = below.empty() ? server_ : below.back();
  return true;
}

int Session::stop_server(int timeout_ms) {
  // A wrapper that runs the server as its child (strace, perf) must see the
  // server end by itself to write its results: the server gets the signal
  // first, the wrapper only if it is still there after a while.
  int status = kStillRunning;
  if (serving_ != server_) {
    kill(serving_, SIGTERM);
    status = wait_child(server_, timeout_ms);
  }
  if (status == kStillRunning) status = stop_child(server_, SIGTERM, timeout_ms);
  server_ = serving_ = -1;
  return status;
}

bool Session::mount(const std::string& path, Handle* out) {
  uint8_t call[kMaxDatagram], reply[kMaxDatagram];
  size_t n = mount_call(call, ++xid_, path);
  size_t r = call_once(loopback(1, kMountPort), call, n, reply, 2000, 10);
  if (r == 0) {
    std::fprintf(stderr, "MNT %s: no reply\n", path.c_str());
    return false;
  }
  if (!reply_handle(reply, r, out)) {
    std::fprintf(stderr, "MNT %s: refused (status %lld)\n", path.c_str(),
                 static_cast<long long>(reply_status(reply, r)));
    return false;
  }
  return true;
}

bool Session::lookup(const Handle& dir, const std::string& name, Handle* out) {
  uint8_t call[kMaxDatagram], reply[kMaxDatagram];
  size_t n = lookup_call(call, ++xid_, dir, name);
  size_t r = call_once(loopback(1, kNfsPort), call, n, reply, 2000, 10);
  if (r == 0 || !reply_handle(reply, r, out)) {
    std::fprintf(stderr, "LOOKUP %s: %s (status %lld)\n", name.c_str(), r == 0 ? "no reply" : "failed",
                 static_cast<long long>(r == 0 ? -1 : reply_status(reply, r)));
    return false;
  }
  return true;
}

void Session::print_log() const {
  std::ifstream f(top_ + "/server.log");
  std::cerr << f.rdbuf();
}

}  // namespace bench

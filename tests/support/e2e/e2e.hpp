// Support for end-to-end tests: a private network namespace and the real
// server binary as a child process.
//
// An e2e test program links hx_e2e, whose main() first moves the whole
// process into a new network namespace (a user namespace too when not root)
// with its loopback up, then runs the GoogleTest cases. The server binary's
// path is the program's first argument (server_binary()). Inside the
// namespace the server may bind 111, 1058 and 2049, and 127.0.0.2 and up are
// other client machines; nothing leaves the namespace.
#pragma once

#include <string>
#include <vector>

namespace e2e {

// Path of the program under test, from the command line (main() sets it).
const std::string& server_binary();
void set_server_binary(const std::string& path);

// A fresh temporary directory, removed with everything in it at the end of
// the test program (remove_temp_dirs, which main() calls).
std::string make_temp_dir(const std::string& tag);
void remove_temp_dirs();
// Writes text to path (creating or replacing it); false on failure.
bool write_file(const std::string& path, const std::string& text);
// The bytes of the file at path; empty when it cannot be read.
std::string read_file(const std::string& path);
// What a shell command writes, on stdout and stderr.
std::string run_command(const std::string& command);

class ServerProcess {
 public:
  // binary: program to run; dir: its working directory; env: extra
  // "NAME=value" entries added to (or replacing in) this process's
  // environment; args: its arguments.
  ServerProcess(std::string binary, std::string dir, std::vector<std::string> env = {},
                std::vector<std::string> args = {});
  ~ServerProcess();  // kills the child if it still runs
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Starts the child with stdin and stdout (stderr too) on pipes, so the
  // server runs its stream screen. False when it cannot be started.
  bool start();
  // Waits until a stored line contains text (searching from line `from`);
  // the index of that line, or -1 after timeout_ms.
  int wait_for(const std::string& text, int timeout_ms = 5000, size_t from = 0);
  // Reads what the child has written so far (waiting up to wait_ms for more).
  void pump(int wait_ms = 0);
  // Every line read so far.
  const std::vector<std::string>& lines() const { return lines_; }
  // Writes one line (a line feed is added) to the child's stdin.
  bool send_line(const std::string& line);
  // Sends sig and waits for the exit; the exit status, 128+signal when it was
  // killed by one, or -1 after timeout_ms (the child is then killed).
  int stop(int sig, int timeout_ms = 5000);
  // Waits for the child to end by itself; as stop.
  int wait_exit(int timeout_ms = 5000);
  bool running() const { return pid_ > 0; }
  int pid() const { return pid_; }
  // The first child of the process (the server a wrapper such as strace
  // runs), or -1.
  int child_pid() const;

 private:
  void take_output(const char* data, size_t n);

  std::string binary_;
  std::string dir_;
  std::vector<std::string> env_;
  std::vector<std::string> args_;
  int pid_ = -1;
  int in_fd_ = -1;
  int out_fd_ = -1;
  std::string partial_;
  std::vector<std::string> lines_;
};

// Waits until a UDP port on 127.0.0.1 is bound (a bind to it fails), up to
// timeout_ms; true when it is.
bool wait_udp_port_bound(int port, int timeout_ms = 5000);
// The same for a TCP port held by a listening socket (connections of the
// past, in TIME_WAIT, do not count).
bool wait_tcp_port_bound(int port, int timeout_ms = 5000);

// The transport the clients of this run speak: HALVEX_E2E_PROTO=tcp runs
// the same tests over RPC over TCP; unset (or "udp"), over UDP.
bool over_tcp();

}  // namespace e2e

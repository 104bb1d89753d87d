// The port mapper of the real server, in a private network namespace on port
// 111: raw messages (datagrams, or records on a connection when the run is
// over TCP) and rpcinfo as clients, every packet captured with tshark and
// checked for malformed packets, the bind failure and the trace switch.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e.hpp"
#include "support/stream_client.hpp"
#include "rpc/wire.hpp"

namespace {

using wire::bytes;
using wire::operator+;
using wire::padded;
using wire::units;

// The length word holds the unpadded size while the body is filled up to whole units: a body of
// 401 bytes is announced as 401 and takes 404 on the wire.
bytes opaque_auth(uint32_t flavor, const bytes& body) {
  return units({flavor, static_cast<uint32_t>(body.size())}) + padded(body);
}

// Six header units, the credential and an empty verifier, so the default call is 24 + 8 + 8 = 40
// bytes. Callers append the procedure's arguments with +. Other values of mtype and rpcvers build
// messages that a server must not answer.
bytes call(uint32_t xid, uint32_t prog, uint32_t vers, uint32_t proc, const bytes& cred = units({0, 0}),
           uint32_t mtype = 0, uint32_t rpcvers = 2) {
  return units({xid, mtype, rpcvers, prog, vers, proc}) + cred + units({0, 0});
}

// The group ids count up from 100 and only their number matters to the tests: 16 must be accepted
// and 31 refused.
bytes auth_unix(const std::string& name, size_t groups) {
  std::vector<uint32_t> gids;
  for (size_t i = 0; i < groups; ++i) gids.push_back(static_cast<uint32_t>(100 + i));
  return wire::auth_unix_body(1, name, 0, 0, gids);
}

// A well-formed AUTH_DES credential (full name, key, window).
bytes auth_des() {
  return units({0, 17}) + padded("unix.0@localhost") + bytes(8, 1) + units({60});
}

// The units are the xid, 1 for a reply, 0 for accepted, an empty verifier and the accept status.
// Tests compare the whole message with it, so a missing or surplus result unit fails too.
bytes accepted(uint32_t xid, uint32_t stat, std::initializer_list<uint32_t> rest = {}) {
  return units({xid, 1, 0, 0, 0, stat}) + units(rest);
}

// After the xid come 1 for a reply, 1 for denied, 1 for an authentication error, then the reason.
bytes denied_auth(uint32_t xid, uint32_t why) { return units({xid, 1, 1, 1, why}); }

// A client on 127.0.0.1 talking to the port mapper: a UDP socket, or a
// connection when the run is over TCP.
class Client {
 public:
  // Over TCP no datagram socket is made and fd_ stays -1; the connection is opened by the first
  // send. Over UDP the port is left 0, so the kernel picks a free one.
  Client() {
    if (e2e::over_tcp()) return;
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  ~Client() {
    if (fd_ >= 0) ::close(fd_);
  }

  void send(const bytes& d) {
    if (e2e::over_tcp()) {
      // Also reconnects after receive or unanswered has closed the stream, so one refused record
      // doesn't spoil the calls that follow.
      if (!stream_.connected()) stream_.connect(111);
      stream_.write(test_support::stream_client::frame(d));
      return;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(111);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  // The next reply, or nothing after timeout_ms.
  bytes receive(int timeout_ms = 2000) {
    if (e2e::over_tcp()) {
      bytes record;
      if (stream_.read_record(&record, timeout_ms)) return record;
      // Closing also keeps a reply that comes too late from being read as the answer to the next
      // call.
      stream_.close();  // a new connection for the next call
      return {};
    }
    // Splits milliseconds into seconds and microseconds: 1500 becomes 1 and 500000. A timeout_ms
    // of 0 would make recv wait without limit.
    timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    uint8_t buf[2048];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    // A timeout, an error and an empty datagram all come back as empty bytes, which equal no
    // expected reply.
    return n > 0 ? bytes(buf, buf + n) : bytes{};
  }
  // The xid isn't matched here; callers see a wrong one because they compare the complete reply.
  bytes exchange(const bytes& d) {
    send(d);
    return receive();
  }
  // Sends d, then a NULL call: the first reply must be the NULL call's, so d
  // got none (the server answers in order). A record the server refuses by
  // closing the connection (closes) got none either: the NULL call then goes
  // on a new connection.
  bool unanswered(const bytes& d, bool closes = false) {
    send(d);
    if (closes && e2e::over_tcp()) {
      // The server must really have closed the connection; if it is still open, the record wasn't
      // refused and the check fails.
      if (!stream_.closed_by_peer()) return false;
      stream_.close();
    }
    // Probe xids start at 0x7000001, far from those the tests use, so a reply to d can't be
    // mistaken for the probe's.
    uint32_t probe = ++probe_xid_;
    send(call(probe, 100000, 2, 0));
    return receive() == accepted(probe, 0);
  }

 private:
  int fd_ = -1;
  test_support::stream_client stream_;
  uint32_t probe_xid_ = 0x7000000;
};

// Returns standard output only, so commands whose error text matters add 2>&1. The exit status is
// dropped, and a failed popen gives an empty string.
std::string run(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(command.c_str(), "r"), ::pclose);
  if (!p) return out;
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p.get())) > 0) out.append(buf, n);
  return out;
}

// A server in a fresh working directory with drive C: and an exports file.
std::unique_ptr<e2e::ServerProcess> start_server(const std::string& tag) {
  std::string dir = e2e::make_temp_dir(tag);
  std::string drive = dir + "/c";
  run("mkdir -p '" + drive + "/PUB'");
  e2e::write_file(dir + "/exports", "C:\\PUB\n");
  auto server = std::make_unique<e2e::ServerProcess>(e2e::server_binary(), dir,
                                                     std::vector<std::string>{"DOS_DRIVE_C=" + drive});
  // Null means the process didn't start. A server returned here may still be initializing, so
  // callers wait for the output line they need.
  if (!server->start()) return nullptr;
  return server;
}

// Defined first: runs before the suite below holds port 111.
TEST(PortmapperStart, PortTakenIsReportedAndStopsBringUp) {
  // The zero address in the bind below is INADDR_ANY, so the UDP port is taken on every local
  // address. This is a datagram socket even when the run is over TCP.
  int blocker = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(111);
  ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  auto server = start_server("pmap-taken");
  ASSERT_NE(server, nullptr);
  int bind_line = server->wait_for("pmap>>>  cannot bind, reason: 10048");
  ASSERT_GE(bind_line, 0) << testing::PrintToString(server->lines());
  int fail_line = server->wait_for("MAIN : failed to init Portmapper");
  EXPECT_GT(fail_line, bind_line);
  // Collects output for another 300 ms, so that a version line printed after the failure would
  // still be caught by the loop below.
  server->pump(300);
  for (const auto& line : server->lines()) EXPECT_EQ(line.find("Version 2.0b"), std::string::npos);
  server->stop(SIGTERM);
  ::close(blocker);
}

// One server and one capture serve the whole suite, while each test gets its own client_. Mappings
// a test sets therefore outlive it unless it removes them.
class Portmapper : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    capture_dir_ = e2e::make_temp_dir("pmap-capture");
    capture_ = new e2e::ServerProcess("/bin/sh", capture_dir_);
    if (capture_->start()) {
      // With exec, tshark takes the place of the shell, so the later SIGINT reaches tshark itself.
      // Waiting for its first message before the server starts puts the suite's whole traffic in
      // the capture.
      capture_->send_line("exec tshark -i lo -f 'port 111' -w " + capture_dir_ + "/run.pcapng 2>&1");
      capture_->wait_for("Capturing on", 10000);
    }
    server_ = start_server("pmap").release();
    if (server_ != nullptr) server_->wait_for("Version 2.0b", 10000);
  }
  static void TearDownTestSuite() {
    if (server_ != nullptr) server_->stop(SIGTERM);
    delete server_;
    server_ = nullptr;
    // Ends the capture when the last test, which stops it too, was filtered out.
    if (capture_ != nullptr) capture_->stop(SIGINT);
    delete capture_;
    capture_ = nullptr;
  }
  // A fatal failure here skips the test body, so no test uses a null server_ or waits on a server
  // that has ended.
  void SetUp() override {
    ASSERT_NE(server_, nullptr);
    ASSERT_TRUE(server_->running());
  }

  static e2e::ServerProcess* server_;
  static e2e::ServerProcess* capture_;
  static std::string capture_dir_;
  Client client_;
};

e2e::ServerProcess* Portmapper::server_ = nullptr;
e2e::ServerProcess* Portmapper::capture_ = nullptr;
std::string Portmapper::capture_dir_;

TEST_F(Portmapper, BringUpEndsWithTheVersionLines) {
  int at = server_->wait_for("Version 2.0b");
  // At least 1, not 0, because the line before the match is read next.
  ASSERT_GE(at, 1);
  EXPECT_EQ(server_->lines()[at - 1], "Velmor NFS-Server ");
  for (const auto& line : server_->lines()) EXPECT_EQ(line.find("MAIN :"), std::string::npos) << line;
}

TEST_F(Portmapper, RpcinfoFindsItReadyAndWaiting) {
  // With -n, rpcinfo calls the given port directly instead of first asking the port mapper for it.
  std::string out = run(std::string("rpcinfo -n 111 ") + (e2e::over_tcp() ? "-t" : "-u") +
                        " 127.0.0.1 100000 2 2>&1");
  EXPECT_NE(out.find("program 100000 version 2 ready and waiting"), std::string::npos) << out;
}

// rpcinfo -p reads DUMP: every service the server registered, over both
// transports.
TEST_F(Portmapper, RpcinfoListsEveryMapping) {
  std::string out = run("rpcinfo -p 127.0.0.1 2>&1");
  const char* rows[] = {"100000    2   udp    111",  "100000    2   tcp    111",  "100005    1   udp   1058",
                        "100005    3   tcp   1058",  "100003    2   udp   2049",  "100003    2   tcp   2049"};
  for (const char* row : rows) EXPECT_NE(out.find(row), std::string::npos) << row << "\n" << out;
}

// The steps build on each other and must keep their order. Procedures 1, 2 and 3 are SET, UNSET
// and GETPORT; the arguments are program, version, protocol (17 UDP, 6 TCP) and port. The second
// SET, with port 4001, answers 0 and leaves 4000 in place. The unset leaves the shared server
// without program 300001.
TEST_F(Portmapper, GetportSetUnset) {
  struct {
    const char* name;
    uint32_t proc;
    bytes args;
    uint32_t answer;
  } steps[] = {
      {"own mapping", 3, units({100000, 2, 17, 0}), 111},
      {"own mapping over tcp", 3, units({100000, 2, 6, 0}), 111},
      {"no mapping", 3, units({100099, 1, 17, 0}), 0},
      {"set new", 1, units({300001, 1, 17, 4000}), 1},
      {"set again", 1, units({300001, 1, 17, 4001}), 0},
      {"first port stays", 3, units({300001, 1, 17, 0}), 4000},
      {"unset", 2, units({300001, 1, 17, 0}), 1},
      {"gone", 3, units({300001, 1, 17, 0}), 0},
      {"unset again", 2, units({300001, 1, 17, 0}), 0},
  };
  uint32_t xid = 100;
  for (const auto& s : steps) {
    ++xid;
    EXPECT_EQ(client_.exchange(call(xid, 100000, 2, s.proc) + s.args),
              accepted(xid, 0, {s.answer}))
        << s.name;
  }
}

// Status 3 is an unknown procedure, 1 an unknown program and 2 a version mismatch, which also
// carries the lowest and highest supported versions, here both 2.
TEST_F(Portmapper, StandardErrors) {
  EXPECT_EQ(client_.exchange(call(201, 100000, 2, 6)), accepted(201, 3));
  EXPECT_EQ(client_.exchange(call(202, 100004, 1, 0)), accepted(202, 1));
  EXPECT_EQ(client_.exchange(call(203, 100000, 3, 0)), accepted(203, 2, {2, 2}));
}

// Reason 2 is a rejected credential, given for flavors the server doesn't take; reason 1 is a bad
// one, given for an AUTH_UNIX body past its limits. The last call shows that 16 groups still pass.
TEST_F(Portmapper, AuthenticationFailures) {
  struct {
    const char* name;
    bytes cred;
    uint32_t why;
  } cases[] = {
      {"AUTH_DES", opaque_auth(3, auth_des()), 2},
      {"AUTH_SHORT", opaque_auth(2, bytes(8, 0)), 2},
      {"31 groups", opaque_auth(1, auth_unix("client", 31)), 1},
      {"256-byte name", opaque_auth(1, auth_unix(std::string(256, 'n'), 0)), 1},
  };
  uint32_t xid = 300;
  for (const auto& c : cases) {
    ++xid;
    EXPECT_EQ(client_.exchange(call(xid, 100000, 2, 0, c.cred)), denied_auth(xid, c.why)) << c.name;
  }
  EXPECT_EQ(client_.exchange(call(399, 100000, 2, 0, opaque_auth(1, auth_unix("client", 16)))),
            accepted(399, 0));
}

// The 401-byte datagram is a 40-byte call plus 361 zeros, one byte past the limit. The 401-byte
// credential makes a call of 40 + 404 = 444 bytes, so over TCP it too ends the connection.
TEST_F(Portmapper, DroppedDatagramsAndSilentProcedures) {
  struct {
    const char* name;
    bytes datagram;
    bool closes;  // over TCP: longer than a call may be, so the server closes the connection
  } cases[] = {
      {"15 bytes", bytes(15, 0), false},
      {"a reply", call(401, 100000, 2, 0, units({0, 0}), 1), false},
      {"rpc version 1", call(402, 100000, 2, 0, units({0, 0}), 0, 1), false},
      {"401-byte credential", call(403, 100000, 2, 0, opaque_auth(0, bytes(401, 0))), true},
      {"401-byte datagram", call(404, 100000, 2, 0) + bytes(401 - 40, 0), true},
      {"CALLIT", call(406, 100000, 2, 5) + units({100003, 2, 0, 4}) + units({0}), false},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(client_.unanswered(c.datagram, c.closes)) << c.name;
  }
}

// Both copies carry the same xid and are sent before any reply is read, so a server that dropped
// repeated calls would fail the second receive.
TEST_F(Portmapper, SameCallTwiceIsAnsweredTwice) {
  bytes getport = call(0x51D, 100000, 2, 3) + units({100000, 2, 17, 0});
  client_.send(getport);
  client_.send(getport);
  EXPECT_EQ(client_.receive(), accepted(0x51D, 0, {111}));
  EXPECT_EQ(client_.receive(), accepted(0x51D, 0, {111}));
}

TEST_F(Portmapper, TraceSwitchShowsGetport) {
  const std::string line = "pmap>>>  get port: prog=100003, version=2, proto=17";
  bytes getport = call(0x600, 100000, 2, 3) + units({100003, 2, 17, 0});
  // Searching from here on keeps trace lines of earlier output from matching.
  size_t from = server_->lines().size();
  ASSERT_TRUE(server_->send_line("Trace Port Mapper"));
  // The menu line and the datagram come in on different channels: ask until
  // the switch has been seen.
  int at = -1;
  for (int i = 0; i < 50 && at < 0; ++i) {
    client_.exchange(getport);
    at = server_->wait_for(line, 100, from);
  }
  ASSERT_GE(at, 0);
  ASSERT_TRUE(server_->send_line("Trace Port Mapper"));
  // The same menu line switches the trace off again. No output is awaited for that, so the test
  // gives it time, then drains late trace lines before it takes the new starting point.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  server_->pump(100);
  from = server_->lines().size();
  // The right answer proves that the call was handled, so the silence checked below comes from the
  // switch and not from a lost call.
  EXPECT_EQ(client_.exchange(getport), accepted(0x600, 0, {2049}));
  server_->pump(500);
  for (size_t i = from; i < server_->lines().size(); ++i) {
    EXPECT_EQ(server_->lines()[i].find("pmap>>>"), std::string::npos) << server_->lines()[i];
  }
}

// Last of the suite: stops the capture and reads it back.
TEST_F(Portmapper, ZzCaptureHasNoMalformedPacket) {
  ASSERT_NE(capture_, nullptr);
  // Gives tshark time to take in the last packets before SIGINT makes it finish the file.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  capture_->stop(SIGINT);
  std::string file = capture_dir_ + "/run.pcapng";
  std::string bad = run("tshark -r " + file +
                        " -Y '_ws.malformed || _ws.expert.severity == error' 2>/dev/null");
  EXPECT_EQ(bad, "");
  // Also shows that the capture could be read, since a tshark that failed would leave the output
  // above empty as well. The replies come from the tests before, so a filtered run may fall short
  // of 20.
  std::string replies = run("tshark -r " + file + " -Y 'portmap && rpc.msgtyp == 1' 2>/dev/null | wc -l");
  EXPECT_GE(std::stoi(replies), 20) << "replies decoded as port mapper";
}

}  // namespace

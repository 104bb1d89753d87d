// The server beside a real rpcbind (HALVEX_PORTMAPPER=system) in the test's
// network namespace: without a port mapper it stops with its reason; with
// one it replaces older mappings of its programs, rpcinfo lists them,
// showmount and libnfs find the services through rpcbind, and after SIGTERM
// the mappings are gone.
//
// Debian's rpcbind exits at once in a user namespace, so this needs a
// network namespace of the real root. rpcbind keeps its lock and socket in
// /run: the test program gets a mount namespace of its own with an empty
// /run, so that it never meets the machine's rpcbind or another test's.
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "clients.hpp"
#include "nfs2.hpp"
#include "server.hpp"

namespace e2e {
namespace {

// The (program, version, protocol, port) rows of `rpcinfo -p`.
std::vector<std::string> rpcinfo_rows() {
  std::vector<std::string> rows;
  std::istringstream in(run_command("rpcinfo -p 127.0.0.1"));
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string program, version, protocol, port;
    if (words >> program >> version >> protocol >> port && program != "program") {
      rows.push_back(program + " " + version + " " + protocol + " " + port);
    }
  }
  return rows;
}

bool has(const std::vector<std::string>& rows, const std::string& row) {
  for (const auto& r : rows) {
    if (r == row) return true;
  }
  return false;
}

// True in the network namespace of the real root (not in a user namespace).
bool real_root() {
  std::ifstream map("/proc/self/uid_map");
  uint64_t inside = 1, outside = 1, count = 0;
  map >> inside >> outside >> count;
  return geteuid() == 0 && inside == 0 && outside == 0 && count == 4294967295u;
}

// A mount namespace of this process with an empty /run for rpcbind.
bool private_run(std::string* why) {
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0) {
    *why = std::string("a private /run: ") + std::strerror(errno);
    return false;
  }
  mkdir("/run/rpcbind", 0755);
  if (passwd* user = getpwnam("_rpc")) chown("/run/rpcbind", user->pw_uid, 0);
  return true;
}

// The run's transport as rpcinfo names it.
std::string run_protocol_name() { return over_tcp() ? "tcp" : "udp"; }

// A PMAPPROC_SET of (program, version, the run's transport, port), as a
// server that ended without unregistering left behind; true when the port
// mapper took it.
bool stale_mapping(uint32_t program, uint32_t version, uint32_t port) {
  RawClient raw;
  std::vector<uint8_t> args;
  for (uint32_t v : {program, version, run_protocol(), port}) put_unit(&args, v);
  RawReply r = raw.call(kPmapPort, 100000, 2, 1, args);
  return r.received && r.accept_stat == 0 && get_unit(r.body, 0) == 1;
}

class SystemPortMapper : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!real_root()) {
      skip_ = "needs the real root: Debian's rpcbind exits at once in a user namespace";
      return;
    }
    std::string why;
    if (!private_run(&why)) {
      skip_ = why;
      return;
    }
  }
  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
  }
  static std::unique_ptr<ServerProcess> start_rpcbind() {
    auto rpcbind = std::make_unique<ServerProcess>("/usr/sbin/rpcbind", make_temp_dir("rpcbind"),
                                                   std::vector<std::string>{}, std::vector<std::string>{"-f", "-w"});
    if (!rpcbind->start() || !wait_udp_port_bound(111, 10000)) return nullptr;
    return rpcbind;
  }
  static std::string skip_;
};
std::string SystemPortMapper::skip_;

const char kRegistered[] = "pmap>>>  registered with the system port mapper: prog=";

TEST_F(SystemPortMapper, NoPortMapperStopsTheStartWithItsReason) {
  Server server;
  server.extra_env = {"HALVEX_PORTMAPPER=system"};
  ASSERT_TRUE(server.start(false)) << server.why();
  EXPECT_TRUE(server.saw("pmap>>>  no port mapper answers on 127.0.0.1:111 (HALVEX_PORTMAPPER=system)", 0, 10000));
  EXPECT_TRUE(server.saw("MAIN : failed to init Portmapper", 0, 1000));
  EXPECT_FALSE(server.saw("Version 2.0b", 0, 300));
  for (int port : {111, 1058}) {  // it opened no port 111 of its own, nor the mount port
    EXPECT_FALSE(wait_udp_port_bound(port, 100)) << port;
    EXPECT_FALSE(wait_tcp_port_bound(port, 0)) << port;
  }
  // Without a terminal a failed start ends the server, for its service
  // manager to see.
  EXPECT_EQ(server.failed_start_status(), 1);
}

TEST_F(SystemPortMapper, ServicesAreFoundThroughRpcbindUntilTheServerEnds) {
  std::unique_ptr<ServerProcess> rpcbind = start_rpcbind();
  ASSERT_NE(rpcbind, nullptr) << "rpcbind did not start";
  ASSERT_TRUE(stale_mapping(100005, 1, 4000));
  ASSERT_TRUE(stale_mapping(100003, 2, 4001));

  Server server;
  server.extra_env = {"HALVEX_PORTMAPPER=system"};
  ASSERT_TRUE(server.start()) << server.why();
  const std::string proto = std::to_string(run_protocol());
  for (std::string row : {"100005, vers=1, proto=P, port=1058", "100005, vers=2, proto=P, port=1058",
                          "100005, vers=3, proto=P, port=1058", "100003, vers=2, proto=P, port=2049"}) {
    row.replace(row.find('P'), 1, proto);
    EXPECT_TRUE(server.saw(kRegistered + row, 0, 100)) << row;
  }

  std::vector<std::string> rows = rpcinfo_rows();
  const std::string name = run_protocol_name();
  for (std::string row : {"100005 1 P 1058", "100005 2 P 1058", "100005 3 P 1058", "100003 2 P 2049",
                          "100000 2 P 111"}) {
    row.replace(row.find('P'), 1, name);
    EXPECT_TRUE(has(rows, row)) << row << "\n" << testing::PrintToString(rows);
  }
  EXPECT_FALSE(has(rows, "100005 1 " + name + " 4000"));  // the stale mappings were replaced
  EXPECT_FALSE(has(rows, "100003 2 " + name + " 4001"));

  // Clients that ask the port mapper where the services are.
  LibnfsClient client("127.0.0.50");
  uint32_t port = 0;
  ASSERT_TRUE(client.getport(100005, 2, &port)) << client.error();
  EXPECT_EQ(port, 1058u);
  int status = -1;
  std::string root;
  ASSERT_TRUE(client.mnt("/c", &status, &root)) << client.error();
  ASSERT_EQ(status, 0);
  Nfs2 nfs(client);
  EXPECT_EQ(nfs.getattr(root).status, NFS_OK);
  std::string e = run_command("showmount -e 127.0.0.1");
  EXPECT_NE(e.find("Export list for 127.0.0.1:"), std::string::npos) << e;
  EXPECT_NE(e.find("\n/c "), std::string::npos) << e;
  std::string a = run_command("showmount -a 127.0.0.1");
  EXPECT_NE(a.find("127.0.0.50:\\c"), std::string::npos) << a;
  client.umnt("/c");

  size_t before_stop = server.line_count();
  EXPECT_TRUE(server.stop()) << server.why();
  for (const char* row : {"100003, vers=2", "100005, vers=3", "100005, vers=2", "100005, vers=1"}) {
    EXPECT_TRUE(server.saw("pmap>>>  unregistered from the system port mapper: prog=" + std::string(row),
                           before_stop, 100))
        << row;
  }
  rows = rpcinfo_rows();
  EXPECT_TRUE(has(rows, "100000 2 " + name + " 111")) << "rpcbind itself stays";
  for (const auto& r : rows) {
    EXPECT_NE(r.rfind("100005 ", 0), 0u) << r;
    EXPECT_NE(r.rfind("100003 ", 0), 0u) << r;
  }
  rpcbind->stop(SIGTERM);
}

}  // namespace
}  // namespace e2e

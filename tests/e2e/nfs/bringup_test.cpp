// Bring-up in full: port mapper, mount, NFS in that order, the first failure
// stopping the rest and leaving what came up before it serving.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "clients.hpp"
#include "server.hpp"

namespace e2e {
namespace {

// A socket holding a port on every address, without the reuse option: a
// UDP socket, or a TCP one.
class PortHolder {
 public:
  explicit PortHolder(int port, int type = SOCK_DGRAM) {
    fd_ = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~PortHolder() {
    if (fd_ >= 0) close(fd_);
  }
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Whether the port of the run's transport is bound.
bool port_bound(int port, int timeout_ms) {
  return over_tcp() ? wait_tcp_port_bound(port, timeout_ms) : wait_udp_port_bound(port, timeout_ms);
}

TEST(BringUp, AllThreeServicesComeUp) {
  Server server;
  ASSERT_TRUE(server.start()) << server.why();
  LibnfsClient client;
  uint32_t port = 0;
  ASSERT_TRUE(client.getport(100005, 1, &port)) << client.error();
  EXPECT_EQ(port, 1058u);
  EXPECT_TRUE(client.call(
      kNfsPort, [](rpc_context* rpc, rpc_cb cb, void* p) { return rpc_nfs2_null_async(rpc, cb, p); },
      [](void*) {}))
      << client.error();
  EXPECT_TRUE(server.stop()) << server.why();
}

// A port another program holds stops the start at its service, with the
// socket library's number and, on the next line, what it means; without a
// terminal the server then ends with status 1, so that a service manager
// sees the failure, having started no service after the one that failed.
TEST(BringUp, APortTakenStopsTheStartAndEndsTheServer) {
  struct {
    uint16_t port;
    const char* failure;
    int later_port;  // a port of a service after it, never bound
  } const cases[] = {
      {111, "MAIN : failed to init Portmapper", 1058},
      {1058, "MAIN : failed to init Mount Demon", 2049},
      {2049, "MAIN : failed to init NFS Demon", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    PortHolder holder(c.port);
    ASSERT_TRUE(holder.held());
    Server server;
    ASSERT_TRUE(server.start(false)) << server.why();
    ASSERT_TRUE(server.saw(c.failure, 0, 10000));
    EXPECT_TRUE(server.saw("reason: 10048", 0, 100));
    EXPECT_TRUE(server.saw("  (10048: another program holds the port: rpcbind, or another NFS server;", 0, 100));
    EXPECT_FALSE(server.saw("Version 2.0b", 0, 300));
    if (c.later_port > 0) {
      EXPECT_FALSE(port_bound(c.later_port, 100));
    }
    EXPECT_EQ(server.failed_start_status(), 1);
  }
}

// A service whose TCP port another program holds comes up over UDP alone,
// says so, and the port mapper maps it over UDP only; the others serve both.
TEST(BringUp, NfsTcpPortTakenLeavesNfsOnUdpOnly) {
  PortHolder holder(2049, SOCK_STREAM);
  ASSERT_TRUE(holder.held());
  Server server;
  ASSERT_TRUE(server.start()) << server.why();
  EXPECT_TRUE(server.saw("svctcp: no TCP on port 2049 (10048), UDP only", 0, 100));
  // The clients close first: a connection the server closes leaves the mount
  // port in TIME_WAIT, which the next server's mount listener does not pass
  // (see ClientWork.ARestartLeavesAFileBeingWrittenReadOnly).
  {
    RawClient udp("127.0.0.1", false), tcp("127.0.0.1", true);
    struct {
      uint32_t program, version, protocol, port;
    } const mappings[] = {
        {100003, 2, 17, 2049}, {100003, 2, 6, 0}, {100005, 1, 17, 1058}, {100005, 1, 6, 1058}};
    for (const auto& m : mappings) {
      std::vector<uint8_t> args;
      for (uint32_t v : {m.program, m.version, m.protocol, 0u}) put_unit(&args, v);
      RawReply r = udp.call(kPmapPort, 100000, 2, 3, args);
      ASSERT_TRUE(r.received);
      EXPECT_EQ(get_unit(r.body, 0), m.port) << m.program << " over " << m.protocol;
    }
    EXPECT_EQ(udp.call(kNfsPort, 100003, 2, 0, {}).accept_stat, 0u);
    RawReply mount_null = tcp.call(kMountPort, 100005, 1, 0, {});
    EXPECT_TRUE(mount_null.received && mount_null.accept_stat == 0);
  }
  EXPECT_TRUE(server.stop()) << server.why();
}

}  // namespace
}  // namespace e2e

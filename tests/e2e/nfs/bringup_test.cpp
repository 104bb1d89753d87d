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

// A socket of the run's transport holding a port on every address, without
// the reuse option.
class PortHolder {
 public:
  explicit PortHolder(int port) {
    fd_ = socket(AF_INET, (over_tcp() ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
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

TEST(BringUp, MountPortTakenStopsBeforeNfs) {
  PortHolder holder(1058);
  ASSERT_TRUE(holder.held());
  Server server;
  ASSERT_TRUE(server.start(false)) << server.why();
  ASSERT_TRUE(server.saw("MAIN : failed to init Mount Demon", 0, 10000));
  EXPECT_TRUE(server.saw("mount >>> cannot bind socket, reason: 10048", 0, 100));
  EXPECT_FALSE(server.saw("Version 2.0b", 0, 300));
  // The port mapper still serves, and knows nothing of mount or NFS.
  LibnfsClient client;
  uint32_t port = 1;
  ASSERT_TRUE(client.getport(100005, 1, &port)) << client.error();
  EXPECT_EQ(port, 0u);
  ASSERT_TRUE(client.getport(100003, 2, &port)) << client.error();
  EXPECT_EQ(port, 0u);
  EXPECT_TRUE(port_bound(111, 100));
  EXPECT_FALSE(port_bound(2049, 100));
  EXPECT_TRUE(server.stop()) << server.why();
}

TEST(BringUp, NfsPortTakenLeavesMountServing) {
  PortHolder holder(2049);
  ASSERT_TRUE(holder.held());
  Server server;
  ASSERT_TRUE(server.start(false)) << server.why();
  ASSERT_TRUE(server.saw("MAIN : failed to init NFS Demon", 0, 10000));
  EXPECT_FALSE(server.saw("Version 2.0b", 0, 300));
  LibnfsClient client;
  uint32_t port = 0;
  ASSERT_TRUE(client.getport(100005, 1, &port)) << client.error();
  EXPECT_EQ(port, 1058u);
  int status = -1;
  ASSERT_TRUE(client.mnt("/c", &status, nullptr)) << client.error();
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(server.stop()) << server.why();
}

}  // namespace
}  // namespace e2e

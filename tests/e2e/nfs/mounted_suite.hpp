// A server suite whose every test starts with /c mounted by a libnfs client
// (on 127.0.0.1 unless the suite names another client machine), and lets go
// of the mount at its end; and the wait for the mount trace switch.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "clients.hpp"
#include "nfs2.hpp"
#include "server.hpp"

namespace e2e {

// The menu line and the datagrams come in on different channels: after
// "Trace Mount", mount from a probe address until the switch shows, then
// unmount it.
inline void wait_for_mount_trace(Server* server, size_t from) {
  LibnfsClient probe("127.0.0.16");
  int status = -1;
  for (int i = 0; i < 20; ++i) {
    probe.mnt("/c", &status, nullptr);
    if (server->saw("client: 127.0.0.16", from, 100)) break;
  }
  probe.umnt("/c");
}

class MountedSuite : public ServerSuite {
 protected:
  explicit MountedSuite(const std::string& client_address = "127.0.0.1") : client_(client_address) {}
  void SetUp() override {
    ServerSuite::SetUp();
    if (IsSkipped()) return;
    mount_root();
  }
  void TearDown() override {
    client_.umnt("/c");
    ServerSuite::TearDown();
  }
  // Mounts /c again (after a restart, say) into root_.
  void mount_root() { mount_c(client_, &root_); }
  // /c mounted by client, its root handle into root.
  static void mount_c(LibnfsClient& client, std::string* root) {
    int status = -1;
    ASSERT_TRUE(client.mnt("/c", &status, root)) << client.error();
    ASSERT_EQ(status, 0);
  }
  // The handle of name in dir (the root when not given), which must be there.
  std::string handle_of(const std::string& dir, const std::string& name) {
    Result r = nfs_.lookup(dir, name);
    EXPECT_EQ(r.status, NFS_OK) << name << " " << client_.error();
    return r.handle;
  }
  std::string handle_of(const std::string& name) { return handle_of(root_, name); }
  LibnfsClient client_;
  Nfs2 nfs_{client_};
  std::string root_;
};

}  // namespace e2e

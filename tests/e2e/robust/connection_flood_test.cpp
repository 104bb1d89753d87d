// A thousand TCP connections opened at once against the real server, then
// half of them reset and half closed. The server holds at most 64 of them at
// a time (its open descriptors show it), answers UDP and TCP clients beside
// them, and once they are gone holds no more descriptors than before.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e.hpp"
#include "wire_client.hpp"

namespace {

using calls::handle;
using robust::kMountPort;
using robust::kNfsPort;

constexpr int kConnections = 1000;
constexpr int kMostConnections = 64;

int open_descriptors(int pid) {
  std::error_code ec;
  int n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++n;
  }
  return n;
}

// Waits until the server's open descriptors are at most `most`; the count.
int descriptors_once_at_most(int pid, int most, int timeout_ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int n = open_descriptors(pid);
  while (n > most && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    n = open_descriptors(pid);
  }
  return n;
}

class ConnectionFlood : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string dir = e2e::make_temp_dir("connection-flood");
    ASSERT_EQ(system(("mkdir -p " + dir + "/c").c_str()), 0);
    ASSERT_TRUE(e2e::write_file(dir + "/c/README.TXT", "read me\n"));
    ASSERT_TRUE(e2e::write_file(dir + "/exports", "C:\\\n"));
    server_ = std::make_unique<e2e::ServerProcess>(e2e::server_binary(), dir,
                                                   std::vector<std::string>{"DOS_DRIVE_C=" + dir + "/c", "TZ=UTC0"});
    ASSERT_TRUE(server_->start());
    ASSERT_GE(server_->wait_for("Version 2.0b", 10000), 0);
    ASSERT_TRUE(sockets_.open());
    robust::wire_client udp(sockets_, 0);
    handle root = udp.mount("/c");
    readme_ = udp.lookup(root, "README.TXT");
  }
  void TearDown() override {
    if (server_ != nullptr) {
      EXPECT_EQ(server_->stop(SIGTERM, 10000), 0);
    }
  }

  // A UDP client and a TCP client of a new connection are answered.
  void expect_served(const std::string& when) {
    SCOPED_TRACE(when);
    robust::wire_client udp(sockets_, 1);
    std::string data;
    EXPECT_TRUE(udp.read(readme_, 0, 100, &data)) << "over UDP";
    EXPECT_EQ(data, "read me\n");
    inproc::loopback_stream tcp;
    ASSERT_TRUE(tcp.open(2, kMountPort));
    bool answered = false;
    calls::reply r = robust::tcp_call(tcp, calls::mount_call(1, "/c"), &answered);
    EXPECT_TRUE(answered) << "MNT over TCP";
    EXPECT_EQ(r.unit(0), 0u);
    tcp.close();
    ASSERT_TRUE(tcp.open(2, kNfsPort));
    r = robust::tcp_call(tcp, calls::getattr(readme_), &answered);
    EXPECT_TRUE(answered) << "GETATTR over TCP";
    EXPECT_EQ(r.unit(0), 0u);
  }

  std::unique_ptr<e2e::ServerProcess> server_;
  inproc::loopback_clients sockets_;
  handle readme_;
};

TEST_F(ConnectionFlood, AThousandConnectionsAtOnceLeaveTheServerServingAndGoWithoutATrace) {
  int before = open_descriptors(server_->pid());
  expect_served("before the flood");
  ASSERT_EQ(descriptors_once_at_most(server_->pid(), before, 5000), before);
  std::vector<std::unique_ptr<inproc::loopback_stream>> flood;
  for (int i = 0; i < kConnections; ++i) {
    flood.push_back(std::make_unique<inproc::loopback_stream>());
    ASSERT_TRUE(flood.back()->open(i % inproc::kClientMachines, kNfsPort)) << i;
  }
  // Every connection is made by the host (those that found the queue full
  // try again), or closed by the server.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  int most = 0;
  for (size_t waiting = flood.size(); waiting > 0 && std::chrono::steady_clock::now() < until;) {
    waiting = 0;
    for (auto& c : flood) waiting += c->connected() || c->hung_up() ? 0 : 1;
    most = std::max(most, open_descriptors(server_->pid()));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (size_t i = 0; i < flood.size(); ++i) ASSERT_TRUE(flood[i]->connected() || flood[i]->hung_up()) << i;
  // (One more for the moment between taking a new connection and closing
  // the one it replaces.)
  EXPECT_LE(most - before, kMostConnections + 1) << "the server held more connections than its limit";
  expect_served("beside the flood");
  for (size_t i = 0; i < flood.size(); ++i) flood[i]->close(i % 2 == 0);
  EXPECT_EQ(descriptors_once_at_most(server_->pid(), before, 10000), before)
      << "descriptors left open once every connection was gone";
  expect_served("after the flood");
}

}  // namespace

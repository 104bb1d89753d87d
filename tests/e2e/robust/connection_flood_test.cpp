// A thousand TCP connections opened at once against the real server, then
// half of them reset and half closed. The server holds at most 64 of them at
// a time (its open descriptors show it), answers UDP and TCP clients beside
// them, and once they are gone holds no more descriptors than before.
//
// And connections held with a byte of a record mark in hand: one machine
// holding all it may, or many machines holding the whole table. Another
// machine's TCP calls to all three services are answered meanwhile, and its
// mounted client's idle connection keeps its place while stalled ones are
// there to give way.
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
constexpr int kPerMachine = 4;  // the connections the server keeps of one client address

// Client machines, as offsets from 127.0.0.1.
constexpr int kVictim = 1;            // 127.0.0.2
constexpr int kHog = 6;               // 127.0.0.7
constexpr int kHogMachines = 256;     // 127.0.1.1 and on
constexpr uint8_t kFirstMarkByte = 0x80;  // of a last fragment: a record begun

const uint16_t kServicePorts[] = {robust::kPmapPort, kMountPort, kNfsPort};

int open_descriptors(int pid) {
  std::error_code ec;
  int n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++n;
  }
  return n;
}

// The server's open descriptors once the count holds still for 200 ms (5 s
// at most): the connections a client has just closed are gone by then.
int settled_descriptors(int pid) {
  using clock = std::chrono::steady_clock;
  auto until = clock::now() + std::chrono::seconds(5);
  int n = open_descriptors(pid);
  auto still_since = clock::now();
  while (clock::now() - still_since < std::chrono::milliseconds(200) && clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    int now = open_descriptors(pid);
    if (now != n) {
      n = now;
      still_since = clock::now();
    }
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

  // New connections of machine m to each service in turn, a call on each
  // (port mapper NULL, MNT of /c, GETATTR): how many of the calls were
  // answered with success.
  int calls_answered(int m, int rounds) {
    int answered = 0;
    for (int i = 0; i < rounds; ++i) {
      for (uint16_t port : kServicePorts) {
        inproc::loopback_stream tcp;
        if (!tcp.open(m, port)) continue;
        calls::bytes call = port == robust::kPmapPort ? calls::pmap_call(0)
                            : port == kMountPort      ? calls::mount_call(1, "/c")
                                                      : calls::getattr(readme_);
        bool ok = false;
        calls::reply r = robust::tcp_call(tcp, call, &ok);
        answered += ok && (port == robust::kPmapPort || r.unit(0) == 0) ? 1 : 0;
      }
    }
    return answered;
  }
  // A connection of machine m to port with the first byte of a record sent.
  static std::unique_ptr<inproc::loopback_stream> stalled(int m, uint16_t port) {
    auto c = std::make_unique<inproc::loopback_stream>();
    if (!c->open(m, port) || !c->connected(1000) || c->write_some(&kFirstMarkByte, 1) != 1) return nullptr;
    return c;
  }
  // How many of the connections the server still holds, once it has closed
  // those it will (at most timeout_ms).
  static int held_once_settled(const std::vector<std::unique_ptr<inproc::loopback_stream>>& cs, int most,
                               int timeout_ms = 5000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    int held = 0;
    do {
      held = 0;
      for (const auto& c : cs) held += c->hung_up() ? 0 : 1;
      if (held <= most) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < until);
    return held;
  }
  // The victim's mounted client: its NFS connection, after one GETATTR, idle.
  void mount_victim(inproc::loopback_stream* nfs) {
    ASSERT_TRUE(nfs->open(kVictim, kNfsPort));
    bool answered = false;
    EXPECT_EQ(robust::tcp_call(*nfs, calls::getattr(readme_), &answered).unit(0), 0u);
    ASSERT_TRUE(answered);
  }
  void expect_still_served(inproc::loopback_stream* nfs) {
    bool answered = false;
    EXPECT_FALSE(nfs->hung_up()) << "the mounted client's idle connection was closed";
    calls::reply r = robust::tcp_call(*nfs, calls::getattr(readme_), &answered);
    EXPECT_TRUE(answered) << "no GETATTR answer on the mounted client's connection";
    EXPECT_EQ(r.unit(0), 0u);
  }

  std::unique_ptr<e2e::ServerProcess> server_;
  inproc::loopback_clients sockets_;
  handle readme_;
};

TEST_F(ConnectionFlood, OneMachineHoldingEveryConnectionItMayLeavesOtherMachinesServed) {
  inproc::loopback_stream mounted;
  mount_victim(&mounted);
  ASSERT_FALSE(HasFatalFailure());
  // The hog opens a hundred connections over the three services, a byte of
  // a record mark sent on each as it is made.
  std::vector<std::unique_ptr<inproc::loopback_stream>> hog;
  for (int i = 0; i < 100; ++i) {
    hog.push_back(stalled(kHog, kServicePorts[i % 3]));
    ASSERT_NE(hog.back(), nullptr) << i;
  }
  EXPECT_LE(held_once_settled(hog, kPerMachine), kPerMachine);
  constexpr int kRounds = 5;
  EXPECT_EQ(calls_answered(kVictim, kRounds), 3 * kRounds) << "TCP calls of another machine answered";
  expect_still_served(&mounted);
  // The hog, still holding what it holds, is served too, on a new connection.
  EXPECT_EQ(calls_answered(kHog, 1), 3);
}

TEST_F(ConnectionFlood, AFullTableOfStalledConnectionsGivesWayBeforeAnIdleOne) {
  // Counted once the file read below is open, kept, as it stays.
  std::string first;
  EXPECT_TRUE(robust::wire_client(sockets_, 0).read(readme_, 0, 4, &first));
  int before = open_descriptors(server_->pid());
  inproc::loopback_stream mounted;
  mount_victim(&mounted);
  ASSERT_FALSE(HasFatalFailure());
  // Sixteen machines fill the rest of the table with stalled connections;
  // the loop takes each one's byte before the next comes.
  std::vector<std::unique_ptr<inproc::loopback_stream>> hogs;
  for (int i = 0; i + 1 < kMostConnections; ++i) {
    hogs.push_back(stalled(kHogMachines + i / kPerMachine, kNfsPort));
    ASSERT_NE(hogs.back(), nullptr) << i;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(held_once_settled(hogs, kMostConnections - 1), kMostConnections - 1);
  // The server has taken them all (a descriptor each), and its loop has
  // come round since (a UDP call answered), so their bytes are read.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (open_descriptors(server_->pid()) - before < kMostConnections && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(open_descriptors(server_->pid()) - before, kMostConnections);
  robust::wire_client udp(sockets_, 0);
  std::string data;
  for (uint32_t i = 0; i < 2; ++i) EXPECT_TRUE(udp.read(readme_, i, 4, &data));
  // Newcomers of other machines, stalled too: each takes a stalled place.
  for (int i = 0; i < 40; ++i) {
    hogs.push_back(stalled(kHogMachines + 100 + i, kNfsPort));
    ASSERT_NE(hogs.back(), nullptr) << i;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(held_once_settled(hogs, kMostConnections - 1), kMostConnections - 1);
  EXPECT_LE(open_descriptors(server_->pid()) - before, kMostConnections + 1);
  expect_still_served(&mounted);
  constexpr int kRounds = 3;
  EXPECT_EQ(calls_answered(kVictim, kRounds), 3 * kRounds) << "TCP calls of another machine answered";
}

TEST_F(ConnectionFlood, AThousandConnectionsAtOnceLeaveTheServerServingAndGoWithoutATrace) {
  // Counted once the server has served and closed the connections it was
  // served over: the file it read stays open, kept.
  expect_served("before the flood");
  int before = settled_descriptors(server_->pid());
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

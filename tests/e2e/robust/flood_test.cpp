// A flood: tens of thousands of datagrams sent at once from every client
// machine, calls and rubbish mixed, the largest UDP datagram among them, more
// than the server's socket can hold. Whatever is dropped on the way, the
// server then answers every client as before.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <string>
#include <vector>

#include "e2e/e2e.hpp"
#include "wire_client.hpp"

namespace {

using calls::bytes;
using calls::handle;
using robust::kMountPort;
using robust::kNfsPort;
using robust::kPmapPort;

// Handles are taken before the flood and used again after it, so the checks at the end show that
// the server kept both its service and its state.
TEST(Flood, TheServerAnswersAsBeforeAfterMoreDatagramsThanItCanTake) {
  std::string dir = e2e::make_temp_dir("flood");
  ASSERT_EQ(system(("mkdir -p " + dir + "/c").c_str()), 0);
  ASSERT_TRUE(e2e::write_file(dir + "/c/README.TXT", "read me\n"));
  ASSERT_TRUE(e2e::write_file(dir + "/exports", "C:\\\n"));
  e2e::ServerProcess server(e2e::server_binary(), dir, {"DOS_DRIVE_C=" + dir + "/c", "TZ=UTC0"});
  ASSERT_TRUE(server.start());
  // Nothing is sent until the server has printed its version line; a MOUNT sent sooner could find
  // no one listening.
  ASSERT_GE(server.wait_for("Version 2.0b", 10000), 0);

  inproc::loopback_clients sockets;
  ASSERT_TRUE(sockets.open());
  robust::wire_client first(sockets, 0);
  handle root = first.mount("/c");
  handle readme = first.lookup(root, "README.TXT");

  const bytes getattr = calls::getattr(readme);
  // 65507 is the largest UDP payload over IPv4: 65535 less 20 bytes of IP header and 8 of UDP
  // header.
  const bytes huge(65507, 0x41);
  // 8600 bytes exceed the 8192 that an NFS version 2 WRITE may carry. Were it carried out, the
  // READ below would no longer give "read me\n".
  const bytes too_long_for_nfs = calls::write(readme, 0, std::string(8600, 'w'));
  const uint16_t ports[3] = {kPmapPort, kMountPort, kNfsPort};
  for (int round = 0; round < 5000; ++round) {
    for (int m = 0; m < inproc::kClientMachines; ++m) {
      sockets.send(m, kNfsPort, getattr.data(), getattr.size());
      // Lengths run from 16 to 315 bytes: round 43 on machine 0 gives 16 + 301 % 300 = 17.
      bytes rubbish(16 + static_cast<size_t>((round * 7 + m) % 300), static_cast<uint8_t>(round));
      sockets.send(m, ports[round % 3], rubbish.data(), rubbish.size());
    }
    // True in ten rounds: 0, 500 and so on to 4500.
    if (round % 500 == 0) {
      sockets.send(0, kNfsPort, huge.data(), huge.size());
      sockets.send(1, kNfsPort, too_long_for_nfs.data(), too_long_for_nfs.size());
      sockets.send(2, kMountPort, huge.data(), 2000);
    }
  }
  // Pumping comes before draining, so that late replies to the flood are cleared too.
  server.pump(500);
  sockets.drain();

  for (int m = 0; m < inproc::kClientMachines; ++m) {
    SCOPED_TRACE("machine " + std::to_string(m));
    robust::wire_client client(sockets, m);
    bool answered = false;
    calls::reply r = client.call(kNfsPort, calls::getattr(readme), &answered);
    ASSERT_TRUE(answered);
    EXPECT_EQ(r.unit(0), 0u);
    std::string data;
    ASSERT_TRUE(client.read(readme, 0, 100, &data));
    EXPECT_EQ(data, "read me\n");
    // Portmapper procedure 3 is GETPORT, here for the mount program (100005), version 1, over UDP
    // (17).
    r = client.call(kPmapPort, calls::pmap_call(3, calls::pmap_mapping(100005, 1, 17, 0)), &answered);
    ASSERT_TRUE(answered);
    EXPECT_EQ(r.unit(0), 1058u);
    handle again = client.mount("/c");
    // Each machine must get the very handle bytes machine 0 got before the flood.
    EXPECT_EQ(std::memcmp(again.data, root.data, sizeof root.data), 0);
  }
  EXPECT_EQ(server.stop(SIGTERM, 10000), 0);
}

}  // namespace

// nfs_start on its real port 2049, in a child process inside a private
// network namespace: the service comes up, is entered with the port mapper
// and answers a call; a second start and a start without the socket
// library fail with their messages, and a failed start leaves no transport.
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "e2e/netns.hpp"
#include "nfs_fixture.hpp"
#include "rpc/pmap_table.hpp"

namespace nfs_test {
namespace {

using namespace winsock;

constexpr uint16_t kSocketMessage = 0x5015;

enum : int {
  kStarted = 0,
  kNoNamespace = 77,
  kNoSocketMessage = 10,
  kStartFailed,
  kNotMapped,
  kNoAnswer,
  kSecondStart,
  kSecondLeftBehind,
};

// Datagram transports on port: the TCP listener beside them is not one.
uint16_t transports_on(uint16_t port) {
  uint16_t n = 0;
  for (svc_transport* t : transport_table.slots) {
    n += (t != nullptr && t->kind == svc_kind::datagram && t->port == port) ? 1 : 0;
  }
  return n;
}

// A NULL call over loopback, served by the runtime; true when answered.
bool null_call_answered() {
  SOCKET client = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(NFS_PORT);
  to.sin_addr.s_addr = htonl(0x7F000001);
  bytes call = wire::call_header(77, NFS_PROGRAM, NFS_VERSION, 0);
  if (sendto(client, reinterpret_cast<const char*>(call.data()), static_cast<int16_t>(call.size()),
             0, reinterpret_cast<const sockaddr*>(&to), sizeof to) <= 0) {
    return false;
  }
  svc_transport* t = svc_datagram_on(NFS_PORT);
  if (t == nullptr) return false;
  for (int tries = 0; tries < 100; ++tries) {
    serve_socket(t->socket);
    char buf[64];
    sockaddr_in from{};
    int16_t length = sizeof from;
    int16_t n = recvfrom(client, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (n == 24) {
      bytes reply(buf, buf + n);
      return reply == wire::units({77, 1, 0, 0, 0, 0});
    }
    usleep(10000);
  }
  return false;
}

int start_in_private_network() {
  std::string error;
  if (!e2e::enter_private_network(&error)) return kNoNamespace;
  TraceCapture trace;
  // Before the socket library is attached no socket can be made.
  if (nfs_start(nullptr, kSocketMessage) != 1 ||
      !trace.contains("nfs   >>>   cannot create socket")) {
    return kNoSocketMessage;
  }
  WSADATA data;
  if (WSAStartup(0x0101, &data) != 0) return kStartFailed;
  if (nfs_start(nullptr, kSocketMessage) != 0) return kStartFailed;
  if (pmap_getport(NFS_PROGRAM, NFS_VERSION, IPPROTO_UDP) != NFS_PORT) return kNotMapped;
  if (!null_call_answered()) return kNoAnswer;
  // The program is registered already: the port mapper refuses the mapping.
  if (nfs_start(nullptr, kSocketMessage) != 1 ||
      !trace.contains("unable to register (NFS_PROGRAM, NFS_VERSION, udp).")) {
    return kSecondStart;
  }
  // The failed start leaves no transport of its own behind; the first one
  // still serves.
  if (transports_on(NFS_PORT) != 1 || !null_call_answered()) return kSecondLeftBehind;
  WSACleanup();
  return kStarted;
}

class NfsStart : public NfsTest {};

TEST_F(NfsStart, ComesUpOnItsPortAndAnswers) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(start_in_private_network());
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kNoNamespace) GTEST_SKIP() << "no private network namespace here";
  EXPECT_EQ(WEXITSTATUS(status), kStarted);
}

}  // namespace
}  // namespace nfs_test

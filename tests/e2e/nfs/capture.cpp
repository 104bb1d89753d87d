// The whole run on the loopback interface is captured, and afterwards tshark
// must decode every datagram, and every TCP segment that carries data, as
// RPC (mount and NFS version 2 among them) without a malformed packet or an
// error, and find no NFS reply whose status is outside RFC 1094's list. The
// deliberately broken messages of the bad-input tests come from
// kBadInputAddress and are left out.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "capture.hpp"
#include "e2e/e2e.hpp"

namespace e2e {

namespace {

std::string run_output(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return "<popen failed>";
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

int count_lines(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

class CaptureEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // HALVEX_E2E_CAPTURE names a file to keep the capture in.
    const char* keep = std::getenv("HALVEX_E2E_CAPTURE");
    file_ = keep != nullptr && *keep != '\0' ? keep : make_temp_dir("capture") + "/run.pcapng";
    std::string filter = std::string("(udp or tcp) and not host ") + kBadInputAddress;
    const char* argv[] = {"dumpcap", "-q", "-i", "lo", "-f", filter.c_str(), "-w", file_.c_str(), nullptr};
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive the run
      execvp("dumpcap", const_cast<char**>(argv));
      _exit(127);
    }
    if (pid_ < 0) {
      ADD_FAILURE() << "cannot start dumpcap";
      return;
    }
    // Wait until the capture file exists: dumpcap is then capturing.
    for (int i = 0; i < 50; ++i) {
      struct stat st;
      if (stat(file_.c_str(), &st) == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }

  void TearDown() override {
    if (pid_ <= 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid_, SIGINT);
    int status = 0;
    waitpid(pid_, &status, 0);
    // libnfs connects from reserved ports (512 to 1023), some of which
    // tshark gives to other protocols, and it tries the lower port first.
    const std::string decode = "tshark -n -r " + file_ +
                               " -d udp.port==1058,rpc -d tcp.port==1058,rpc -d tcp.port==512-1023,rpc";
    const std::string messages = "(udp || tcp.len > 0)";
    int datagrams = count_lines(run_output(decode + " -Y udp 2>/dev/null"));
    int segments = count_lines(run_output(decode + " -Y 'tcp.len > 0' 2>/dev/null"));
    // A record longer than one segment (a long DUMP list) is RPC in the
    // segment that completes it; those before it hold only its first part,
    // which a second pass (-2) tells.
    std::string not_rpc =
        run_output(decode + " -2 -Y '" + messages + " && !rpc && !tcp.reassembled_in' 2>/dev/null");
    std::string broken = run_output(decode + " -Y '_ws.malformed || _ws.expert.severity == error' 2>/dev/null");
    int mount = count_lines(run_output(decode + " -Y mount.procedure_v1 2>/dev/null"));
    int nfs = count_lines(run_output(decode + " -Y 'nfs && rpc.programversion == 2' 2>/dev/null"));
    int pmap = count_lines(run_output(decode + " -Y portmap 2>/dev/null"));
    // Every NFS reply carries one of RFC 1094's statuses.
    std::string odd_status = run_output(
        decode + " -Y 'nfs.status2 && !(nfs.status2 in {0,1,2,5,6,13,17,19,20,21,27,28,30,63,66,69,70,99})'"
        " 2>/dev/null");
    std::printf("capture: %d datagrams, %d TCP segments with data, %d portmap, %d mount, %d NFS version 2\n",
                datagrams, segments, pmap, mount, nfs);
    EXPECT_GT(over_tcp() ? segments : datagrams, 0);
    if (GTEST_FLAG_GET(filter) == "*") {  // a whole run speaks all three programs
      EXPECT_GT(mount, 0);
      EXPECT_GT(nfs, 0);
      EXPECT_GT(pmap, 0);
    }
    EXPECT_EQ(not_rpc, "") << "messages not decoded as RPC";
    EXPECT_EQ(broken, "") << "malformed or erroneous packets";
    EXPECT_EQ(odd_status, "") << "NFS replies with a status outside RFC 1094's list";
  }

 private:
  std::string file_;
  pid_t pid_ = -1;
};

// Registered before main() runs the tests.
const ::testing::Environment* const kCapture =
    ::testing::AddGlobalTestEnvironment(new CaptureEnvironment);

}  // namespace

}  // namespace e2e

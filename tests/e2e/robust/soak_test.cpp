// The soak: one million mixed requests from four client machines against the
// real server, with its resident memory sampled as it runs; among them
// datagrams that are no calls or too long, which get no answer. Every reply
// must be well formed (the call's xid, accepted, the status the call should get)
// and, after the warm-up, resident memory may grow by no more than 1 MB.
// Run by make soak (about a minute); SOAK_CALLS sets another number of calls.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e.hpp"
#include "wire_client.hpp"

namespace {

using calls::bytes;
using calls::handle;
using robust::kMountPort;
using robust::kNfsPort;
using robust::kPmapPort;

// Machines are numbered 0 to 3 and machine m calls from 127.0.0.(m + 1), so the exports line
// written in the test must agree with the number that iteration() singles out.
constexpr int kMachines = 4;
constexpr uint32_t kAny = 0xFFFFFFFE;  // any status is right (a listing's stored result)

// Picks the VmRSS line out of the process's status in /proc. The result is -1 when the file cannot
// be opened or has no such line, as once the process has ended.
int64_t resident_kb(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // The 6 steps over "VmRSS:"; atoll then skips the blanks and stops at the " kB" after the
    // number.
    if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6);
  }
  return -1;
}

// Shared by every client thread and the sampling loop. The counters are atomic and need no lock; m
// guards first_faults alone, which the test reads without it only after joining the threads.
struct tally {
  std::atomic<uint64_t> calls{0};
  std::atomic<uint64_t> lost{0};
  std::atomic<uint64_t> wrong{0};
  std::mutex m;
  std::vector<std::string> first_faults;
  void fault(const std::string& what) {
    ++wrong;
    std::lock_guard<std::mutex> lock(m);
    // Each fault is counted but only ten texts are kept, so a run that goes wrong throughout
    // neither fills memory nor floods the output.
    if (first_faults.size() < 10) first_faults.push_back(what);
  }
};

// One client machine's loop of mixed calls until the budget is spent.
class soak_client {
 public:
  // Keeps references to sockets and t, so both must outlive the client.
  soak_client(inproc::loopback_clients& sockets, int machine, tally& t, uint64_t budget)
      : client_(sockets, machine), machine_(machine), t_(t), budget_(budget) {}

  void run() {
    // The budget is common to all clients and looked at only between iterations, so the total ends
    // slightly above it: an iteration is 31 calls (34 for machine 1), at most 127 over for the
    // four.
    for (uint64_t n = 0; t_.calls.load() < budget_; ++n) iteration(n);
  }

 private:
  // accept: the accept status wanted (0 SUCCESS); status: the result's first
  // unit wanted when accepted (kAny for none). The reply, for further checks.
  calls::reply expect(const char* what, uint16_t port, const bytes& d, uint32_t accept = 0,
                      uint32_t status = 0) {
    // Counted before the reply is known, so lost calls use up the budget too and the run ends even
    // if the server stops answering.
    ++t_.calls;
    bool answered = false;
    calls::reply r = client_.call(port, d, &answered, 20);
    if (!answered) {
      ++t_.lost;
      return r;
    }
    // The result is looked at only for an accepted call: with accept 3 or 4 wanted there is no
    // status to compare.
    bool right = r.reply_stat == 0 && r.accept_stat == accept &&
                 (accept != 0 || status == kAny || r.unit(0) == status);
    if (!right) {
      t_.fault(std::string(what) + " from machine " + std::to_string(machine_) + ": reply " +
               std::to_string(r.reply_stat) + " accept " + std::to_string(r.accept_stat) +
               " status " + std::to_string(r.unit(0)));
    }
    return r;
  }
  // Unit 0 is the status and the handle starts at unit 1. After a failure the handle stays as
  // constructed, so one failed LOOKUP can bring further wrong calls after it.
  handle handle_from(const calls::reply& r) {
    handle h;
    if (r.success && r.unit(0) == 0) r.handle_at(1, &h);
    return h;
  }

  void iteration(uint64_t n) {
    // Unique to machine and round, as "2_15", so clients working in the same root directory never
    // touch each other's files.
    std::string tag = std::to_string(machine_) + "_" + std::to_string(n);
    // GETPORT's result is the port itself, so 2049 is passed where other calls pass a status.
    expect("GETPORT", kPmapPort, calls::pmap_call(3, calls::pmap_mapping(100003, 2, 17, 0)), 0, 2049);
    handle root = handle_from(expect("MNT", kMountPort, calls::mount_call(1, "/c")));
    expect("NULL", kNfsPort, calls::nfs_call(0, {}), 0, kAny);
    expect("GETATTR", kNfsPort, calls::getattr(root));
    handle readme = handle_from(expect("LOOKUP", kNfsPort, calls::lookup(root, "README.TXT")));
    expect("READ", kNfsPort, calls::read(readme, 0, 100));
    handle data = handle_from(expect("LOOKUP", kNfsPort, calls::lookup(root, "DATA.BIN")));
    // DATA.BIN is 65536 bytes, eight blocks of 8192. The offset runs from 0 to 7 * 8192 = 57344,
    // so each READ is a full one that ends within the file.
    expect("READ", kNfsPort, calls::read(data, static_cast<uint32_t>(n % 8) * 8192, 8192));
    handle sub = handle_from(expect("LOOKUP", kNfsPort, calls::lookup(root, "SUB")));
    expect("READDIR", kNfsPort, calls::readdir(sub, 0, 1024), 0, kAny);
    expect("READDIR", kNfsPort, calls::readdir(sub, 10, 1024), 0, kAny);

    std::string name = "T" + tag + ".TXT";
    handle f = handle_from(expect("CREATE", kNfsPort, calls::create(root, name)));
    std::string content = "soak " + tag;
    expect("WRITE", kNfsPort, calls::write(f, 0, content));
    calls::reply back = expect("READ", kNfsPort, calls::read(f, 0, 100));
    if (back.success && back.unit(0) == 0) {
      // The data starts at byte 76: status (4), attributes (68), length (4). What follows may
      // include padding to a multiple of four, so only content.size() bytes are compared and the
      // length in unit 18 is checked apart.
      std::string got(back.result.begin() + 76, back.result.end());
      if (got.compare(0, content.size(), content) != 0 || back.unit(18) != content.size()) {
        t_.fault("READ of a new file returned other data: " + tag);
      }
    }
    // All ones leaves an attribute as it is in NFS version 2, so owner and group stay and the file
    // is cut to 4 bytes.
    expect("SETATTR", kNfsPort, calls::setattr(f, calls::sattr(0100644, 0xFFFFFFFF, 0xFFFFFFFF, 4)));
    std::string moved = "U" + tag + ".TXT";
    // The file and the directory made in a round are removed in it, so the exported tree does not
    // grow and cannot account for growing memory.
    expect("RENAME", kNfsPort, calls::rename(root, name, root, moved));
    expect("LOOKUP", kNfsPort, calls::lookup(root, moved));
    expect("REMOVE", kNfsPort, calls::remove(root, moved));
    std::string dir = "D" + tag;
    expect("MKDIR", kNfsPort, calls::mkdir(root, dir));
    expect("RMDIR", kNfsPort, calls::rmdir(root, dir));
    expect("STATFS", kNfsPort, calls::statfs(root));
    // Status 2 is NFSERR_NOENT.
    expect("LOOKUP missing", kNfsPort, calls::lookup(root, "MISSING.TXT"), 0, 2);
    // Version 2 of NFS ends at procedure 17, so 18 must be refused with PROC_UNAVAIL (3).
    expect("procedure 18", kNfsPort, calls::nfs_call(18, {}), 3);
    bytes cut = calls::lookup(root, "README.TXT");
    // The name takes 12 bytes with its padding; 4 remain while its length still says 10, so the
    // arguments cannot be decoded and GARBAGE_ARGS (4) is due.
    cut.resize(cut.size() - 8);
    expect("cut-short LOOKUP", kNfsPort, cut, 4);
    expect("READDIR root", kNfsPort, calls::readdir(root, 0, 4096), 0, kAny);
    // Datagrams that get no answer: bytes that are no call, a call of RPC
    // version 3, and one longer than the mount service's buffer.
    bytes noise(13 + n % 64);
    // Neighbouring bytes differ by 7, so bytes 4 to 7 are never all zero as the message type of a
    // call must be.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(n * 31 + i * 7);
    const uint16_t ports[3] = {kPmapPort, kMountPort, kNfsPort};
    client_.send_only(ports[n % 3], noise);
    client_.send_only(kNfsPort, wire::call_header(static_cast<uint32_t>(n), 100003, 2, 0, 0, {}, 0, {}, 0, 3));
    client_.send_only(kMountPort, calls::mount_call(1, std::string(600, 'p')));
    // send_only goes round expect(), so these three are added to the count here.
    t_.calls += 3;
    expect("DUMP", kMountPort, calls::mount_call(2), 0, kAny);
    expect("EXPORT", kMountPort, calls::mount_call(5), 0, kAny);
    expect("UMNT", kMountPort, calls::mount_call(3, "/c"), 0, kAny);
    // The status wanted from CREATE, 30, is NFSERR_ROFS.
    if (machine_ == 1) {  // a read-only export for 127.0.0.2
      handle d = handle_from(expect("MNT /d", kMountPort, calls::mount_call(1, "/d")));
      expect("CREATE read-only", kNfsPort, calls::create(d, "NO.TXT"), 0, 30);
      expect("UMNT /d", kMountPort, calls::mount_call(3, "/d"), 0, kAny);
    }
  }

  robust::wire_client client_;
  int machine_;
  tally& t_;
  uint64_t budget_;
};

std::string data_bytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 131 + 7);
  return s;
}

TEST(Soak, AMillionMixedRequestsKeepMemoryAndRepliesRight) {
  uint64_t budget = 1000000;
  if (const char* c = std::getenv("SOAK_CALLS")) budget = std::strtoull(c, nullptr, 10);
  // The first tenth, 100000 calls by default, lets the server's memory settle before the baseline
  // is taken.
  const uint64_t warmup = budget / 10;

  std::string dir = e2e::make_temp_dir("soak");
  std::string c = dir + "/c", d = dir + "/d";
  ASSERT_EQ(system(("mkdir -p " + c + "/SUB " + d).c_str()), 0);
  ASSERT_TRUE(e2e::write_file(c + "/README.TXT", "read me\n"));
  ASSERT_TRUE(e2e::write_file(c + "/DATA.BIN", data_bytes(65536)));
  // An entry takes 24 bytes here, so 60 need 1440 and a listing of 1024 bytes cannot hold them
  // all.
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(e2e::write_file(c + "/SUB/S" + std::to_string(i) + ".TXT", "s"));
  ASSERT_TRUE(e2e::write_file(dir + "/exports", "C:\\\nD:\\ 127.0.0.2 (RO) 127.0.0.3\n"));
  e2e::ServerProcess server(e2e::server_binary(), dir,
                            {"DOS_DRIVE_C=" + c, "DOS_DRIVE_D=" + d, "TZ=UTC0"});
  ASSERT_TRUE(server.start());
  ASSERT_GE(server.wait_for("Version 2.0b", 10000), 0);

  inproc::loopback_clients sockets;
  ASSERT_TRUE(sockets.open());
  tally t;
  std::vector<std::thread> threads;
  std::vector<std::unique_ptr<soak_client>> clients;
  for (int m = 0; m < kMachines; ++m) {
    clients.push_back(std::make_unique<soak_client>(sockets, m, t, budget));
  }
  auto started = std::chrono::steady_clock::now();
  // Each thread holds a reference into clients, which must not change until the join. No ASSERT
  // may stand before the join either: returning with joinable threads ends the process.
  for (auto& cl : clients) threads.emplace_back([&cl] { cl->run(); });

  // Samples of (calls so far, resident kB); the server's output is read as
  // it runs so that its pipe never fills.
  std::vector<std::pair<uint64_t, int64_t>> samples;
  int64_t at_warmup = -1;
  while (t.calls.load() < budget) {
    server.pump(200);
    int64_t kb = resident_kb(server.pid());
    uint64_t n = t.calls.load();
    samples.emplace_back(n, kb);
    // The baseline is the first sample at or past the warm-up; a failed reading (-1) leaves it
    // unset for the next sample to fill.
    if (at_warmup < 0 && n >= warmup) at_warmup = kb;
  }
  for (auto& th : threads) th.join();
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // Read before the server is stopped, since its /proc entry goes with it.
  int64_t final_kb = resident_kb(server.pid());
  samples.emplace_back(t.calls.load(), final_kb);
  int64_t highest_after = 0;
  for (const auto& s : samples) {
    // The same bound as for the baseline, which is thus among these samples, so the growth is
    // never negative once a baseline exists.
    if (s.first >= warmup) highest_after = std::max(highest_after, s.second);
  }
  std::printf("soak: %llu calls from %d clients in %.1f s (%.0f calls/s); %llu lost, %llu wrong\n",
              static_cast<unsigned long long>(t.calls.load()), kMachines, seconds,
              static_cast<double>(t.calls.load()) / seconds, static_cast<unsigned long long>(t.lost.load()),
              static_cast<unsigned long long>(t.wrong.load()));
  std::printf("soak: resident memory %lld kB at start, %lld kB after the warm-up (%llu calls), "
              "%lld kB at most after it, %lld kB at the end\n",
              static_cast<long long>(samples.front().second), static_cast<long long>(at_warmup),
              static_cast<unsigned long long>(warmup), static_cast<long long>(highest_after),
              static_cast<long long>(final_kb));
  for (const std::string& f : t.first_faults) std::printf("soak: %s\n", f.c_str());

  EXPECT_EQ(t.wrong.load(), 0u);
  EXPECT_EQ(t.lost.load(), 0u);
  // Without a baseline the difference below would mean nothing.
  ASSERT_GT(at_warmup, 0);
  EXPECT_LE(highest_after - at_warmup, 1024) << "resident memory grew after the warm-up";
  EXPECT_EQ(server.stop(SIGTERM, 10000), 0);
}

}  // namespace

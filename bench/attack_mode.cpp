// The attack mode: how much of the server one client machine can take from
// another. A victim (127.0.0.2, --window calls outstanding) sends GETATTRs
// of a file, alone and then while an attacker machine (127.0.0.20) sends its
// calls; each row gives the victim's rate in both, and the ratio. The two
// take turns (--rounds), so that a change in the machine's load shows in
// both.
//
// The listing attacker sends 40 READDIRs a second from cookie 0 of a
// directory of 100 000 entries (its count alternating, so that the repeat
// window never answers), each on its schedule whatever the replies do: of a
// directory unchanged since it was last listed, and of one whose changes the
// server cannot follow (it holds more host links than the watch keeps), which
// must be read from the disk at every listing.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "drive.hpp"
#include "load.hpp"
#include "modes.hpp"
#include "processes.hpp"
#include "workloads.hpp"

namespace bench {

namespace {

constexpr int kEntries = 100000;
constexpr int kLinks = 100;
constexpr double kReaddirsPerSecond = 40;
constexpr uint8_t kAttackerOctet = 20;
constexpr const char* kVictimFile = "VICTIM.DAT";

struct ListingAttack {
  const char* row;
  const char* dir;
  int links;  // host links in the directory, beside its files
};
const ListingAttack kListingAttacks[] = {
    {"READDIR 100 000 unchanged, 40/s", "UNCHANGED", 0},
    {"READDIR 100 000 with links, 40/s", "LINKED", kLinks},
};

bool make_listed(const std::string& path, int links) {
  if (mkdir(path.c_str(), 0755) != 0) return false;
  char name[32];
  for (int i = 0; i < kEntries; ++i) {
    std::snprintf(name, sizeof name, "/F%07d.DAT", i);
    int fd = open((path + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    close(fd);
  }
  for (int i = 0; i < links; ++i) {
    char target[32];
    std::snprintf(target, sizeof target, "F%07d.DAT", i);
    std::snprintf(name, sizeof name, "/L%07d.LNK", i);
    if (symlink(target, (path + name).c_str()) != 0) return false;
  }
  return true;
}

// What the attacker got: READDIRs sent and answered, and the time the
// answered ones took.
struct AttackCount {
  uint64_t sent = 0;
  uint64_t answered = 0;
  int64_t waited_ns = 0;
};

// Sends READDIRs from cookie 0 of dir on a fixed schedule until stop.
void attack(const Handle& dir, const std::atomic<bool>& stop, AttackCount* count) {
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in me = loopback(kAttackerOctet, 0);
  sockaddr_in server = loopback(1, kNfsPort);
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&me), sizeof me) != 0) {
    if (s >= 0) close(s);
    return;
  }
  const int64_t period = static_cast<int64_t>(1e9 / kReaddirsPerSecond);
  std::vector<int64_t> sent_at;  // by xid offset
  uint8_t call[kMaxDatagram], reply[kMaxDatagram];
  const uint32_t first_xid = 0x41000000;
  int64_t next = now_ns();
  while (!stop) {
    if (now_ns() >= next) {
      uint32_t xid = first_xid + static_cast<uint32_t>(sent_at.size());
      size_t n = readdir_call(call, xid, dir, 0, 8192 - 4 * (sent_at.size() % 2));
      sent_at.push_back(now_ns());
      sendto(s, call, n, 0, reinterpret_cast<const sockaddr*>(&server), sizeof server);
      next += period;
    }
    int wait_ms = static_cast<int>((next - now_ns()) / 1000000);
    pollfd p{s, POLLIN, 0};
    if (poll(&p, 1, wait_ms > 0 ? wait_ms : 0) <= 0) continue;
    ssize_t r = recv(s, reply, sizeof reply, 0);
    if (r < 4) continue;
    uint32_t offset = reply_xid(reply, static_cast<size_t>(r)) - first_xid;
    if (offset < sent_at.size() && reply_status(reply, static_cast<size_t>(r)) == 0) {
      count->answered++;
      count->waited_ns += now_ns() - sent_at[offset];
    }
  }
  count->sent = sent_at.size();
  close(s);
}

// GETATTRs of the victim's file from one machine for one turn; calls
// answered per second.
double victim_rate(const Fixture& fx, const Options& opt) {
  LoadOptions lo;
  lo.clients = 1;
  lo.window = opt.window;
  lo.warmup_ns = static_cast<int64_t>(opt.warmup * 1e9);
  lo.duration_ns = static_cast<int64_t>(opt.seconds * 1e9 / opt.rounds);
  lo.rto_ns = int64_t{opt.rto_ms} * 1000000;
  OpWorkload work(fx, Op::kGetattr, true);
  LoadResult r = run_load(loopback(1, kNfsPort), work, lo, nullptr);
  return r.elapsed_ns > 0 ? static_cast<double>(r.replies) * 1e9 / static_cast<double>(r.elapsed_ns) : 0;
}

// A client pages through dir once, as a listing before the attack would.
bool list_once(const Handle& dir) {
  uint8_t call[kMaxDatagram], reply[kMaxDatagram];
  std::vector<std::string> names;
  uint32_t cookie = 0;
  uint32_t xid = 0x42000000;
  for (bool eof = false; !eof;) {
    size_t n = readdir_call(call, ++xid, dir, cookie, 8192);
    size_t r = call_once(loopback(1, kNfsPort), call, n, reply, 5000, 5);
    uint32_t last = cookie;
    if (r == 0 || readdir_page(reply, r, &names, &last, &eof) < 0 || (!eof && last == cookie)) return false;
    cookie = last;
  }
  return names.size() >= static_cast<size_t>(kEntries);
}

}  // namespace

int run_attacks(const Options& opt) {
  Session ses(opt);
  if (!ses.make_top("bench-attack")) return 1;
  std::printf("attacks: building the directories on the host ...\n");
  std::fflush(stdout);
  std::string c = ses.top() + "/c";
  if (mkdir(c.c_str(), 0755) != 0 || !write_exports(ses.top())) return 1;
  int fd = open((c + "/" + kVictimFile).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return 1;
  close(fd);
  for (const ListingAttack& a : kListingAttacks) {
    if (!make_listed(c + "/" + a.dir, a.links)) {
      std::fprintf(stderr, "cannot build %s\n", a.dir);
      return 1;
    }
  }
  Fixture fx;
  if (!ses.start_server() || !ses.mount("/c", &fx.root) || !ses.lookup(fx.root, kVictimFile, &fx.big)) return 1;
  std::printf("\nanother client's GETATTR rate under an attacker, as a ratio to its rate alone "
              "(%d calls outstanding; %.1f s each way in %d turns)\n",
              opt.window, opt.seconds, opt.rounds);
  std::printf("%-34s %10s %10s %7s | %10s %10s\n", "attacker", "alone/s", "attacked/s", "ratio", "READDIR/s",
              "ms each");
  int rc = 0;
  for (const ListingAttack& a : kListingAttacks) {
    Handle dir;
    if (!ses.lookup(fx.root, a.dir, &dir) || !list_once(dir)) {
      std::fprintf(stderr, "%s: not listed whole\n", a.dir);
      rc = 1;
      continue;
    }
    double alone = 0, attacked = 0;
    AttackCount count;
    int64_t attack_ns = 0;
    for (int turn = 0; turn < opt.rounds; ++turn) {
      alone += victim_rate(fx, opt) / opt.rounds;
      std::atomic<bool> stop{false};
      AttackCount part;
      int64_t t0 = now_ns();
      std::thread attacker([&] { attack(dir, stop, &part); });
      attacked += victim_rate(fx, opt) / opt.rounds;
      stop = true;
      attacker.join();
      attack_ns += now_ns() - t0;
      count.sent += part.sent;
      count.answered += part.answered;
      count.waited_ns += part.waited_ns;
    }
    double per_second = attack_ns > 0 ? static_cast<double>(count.answered) * 1e9 / static_cast<double>(attack_ns) : 0;
    double ms_each = count.answered > 0 ? static_cast<double>(count.waited_ns) / 1e6 / static_cast<double>(count.answered) : 0;
    std::printf("%-34s %10.0f %10.0f %7.2f | %10.1f %10.2f\n", a.row, alone, attacked,
                alone > 0 ? attacked / alone : 0, per_second, ms_each);
    std::fflush(stdout);
  }
  std::printf("server peak resident memory (VmHWM): %lld kB\n",
              static_cast<long long>(status_kb(ses.server_pid(), "VmHWM")));
  ses.stop_server(5000);
  if (opt.show_log) ses.print_log();
  return rc;
}

}  // namespace bench

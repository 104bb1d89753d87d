// The table and profile modes: the operation runs on the table drive.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "baseline.hpp"
#include "drive.hpp"
#include "hog.hpp"
#include "modes.hpp"
#include "processes.hpp"
#include "report.hpp"
#include "workloads.hpp"

namespace bench {

namespace {
// Runs the chosen operations against the server and the baseline and turns the results into a
// table, or runs one operation a fixed number of times for a profiler. set_up comes first in both:
// it builds the drive and, unless only the baseline runs, starts the server, finds the handles and
// measures the reply sizes, which the baselines need before they start. run_load then does the
// calls, and a CpuProbe adds the serving process's CPU time. Session ends the server by itself,
// but the baseline processes must be stopped on every way out of run_table.
constexpr uint16_t kBaselinePort = 2050;

// Reads a process's CPU time twice and keeps the difference. If either reading fails, both figures
// become -1, which figures_of takes as not measured.
class CpuProbe : public Probe {
 public:
  explicit CpuProbe(pid_t pid) : pid_(pid) {}
  void at_start() override { ok_ = cpu_times_ns(pid_, &user0_, &sys0_); }
  void at_end() override { ok_ = ok_ && cpu_times_ns(pid_, &user1_, &sys1_); }
  void fill(LoadResult* r) const {
    r->cpu_user_ns = ok_ ? user1_ - user0_ : -1;
    r->cpu_system_ns = ok_ ? sys1_ - sys0_ : -1;
  }

 private:
  pid_t pid_;
  bool ok_ = false;
  int64_t user0_ = 0, sys0_ = 0, user1_ = 0, sys1_ = 0;
};

std::vector<OpInfo> chosen_ops(const Options& opt) {
  if (opt.ops.empty()) return all_ops();
  std::vector<OpInfo> ops;
  for (const auto& name : opt.ops) {
    OpInfo info;
    if (op_by_name(name, &info)) ops.push_back(info);
  }
  return ops;
}

LoadOptions load_options(const Options& opt, const Options::Load& load) {
  LoadOptions lo;
  lo.clients = load.clients;
  lo.window = load.window;
  lo.warmup_ns = static_cast<int64_t>(opt.warmup * 1e9);
  lo.duration_ns = static_cast<int64_t>(opt.seconds * 1e9 / opt.rounds);
  lo.rto_ns = int64_t{opt.rto_ms} * 1000000;
  return lo;
}

// One turn of a row on the server at port; for a hog row, with the hog
// holding what it can first, and the most it held kept in *held.
LoadResult measure(uint16_t port, Workload& work, pid_t pid, LoadOptions lo, const OpInfo& info, int* held) {
  std::unique_ptr<ConnectionHog> hog;
  if (info.hog) hog = std::make_unique<ConnectionHog>(loopback(1, port));
  CpuProbe cpu(pid);
  lo.tcp = info.tcp;
  LoadResult r = run_load(loopback(1, port), work, lo, &cpu);
  cpu.fill(&r);
  if (hog != nullptr) *held = std::max(*held, hog->held());
  return r;
}

// The reply sizes of an RPC server answering these calls, from the wire
// formats: header 24 bytes, attributes 68, a handle 32; a READDIR reply of
// 300 entries with 8-character names below an export's root. Used when no
// server runs.
ReplySizes computed_sizes() {
  ReplySizes s;
  s.by_proc[kProcNull] = 24;
  s.by_proc[kProcGetattr] = 24 + 4 + 68;
  s.by_proc[kProcLookup] = 24 + 4 + 32 + 68;
  s.by_proc[kProcRead] = 24 + 4 + 68 + 4 + kBlock;
  s.by_proc[kProcWrite] = 24 + 4 + 68;
  // Two entries of 20 bytes, for "." and "..", then the listed ones of 24, then 8 bytes for the
  // end of the list and the eof flag: 7276 bytes in all with 300 entries.
  s.by_proc[kProcReaddir] = 24 + 4 + 2 * 20 + kListedEntries * 24 + 8;
  return s;
}

const std::vector<std::string>& server_env(bool async_writes) {
  static const std::vector<std::string> none, async{"HALVEX_WRITES=async"};
  return async_writes ? async : none;
}

// Starts the server (leaving writes to the page cache when async_writes)
// and finds the objects the operations work on: the mount and the LOOKUPs.
bool start_and_find(Session& ses, Fixture* fx, bool async_writes) {
  return ses.start_server(server_env(async_writes)) && ses.mount("/c", &fx->root) &&
         ses.lookup(fx->root, kBigFile, &fx->big) && ses.lookup(fx->root, kWrittenFile, &fx->written) &&
         ses.lookup(fx->root, kListedDir, &fx->dir);
}

// The server again, with the other write mode: a new process, so the handles
// are found afresh.
bool restart(Session& ses, const Options& opt, Fixture* fx, bool async_writes) {
  ses.stop_server(opt.wrap.empty() ? 5000 : 120000);
  return start_and_find(ses, fx, async_writes);
}

// Sets the session up on the table drive: server, mount, handles, and the
// size of each operation's reply (one call each, which must succeed).
bool set_up(Session& ses, const Options& opt, Fixture* fx, ReplySizes* sizes, bool async_writes = false) {
  if (!ses.make_top("bench")) return false;
  if (!make_table_drive(ses.top(), opt.file_mb, &fx->dir_names)) {
    std::fprintf(stderr, "cannot build the drive in %s\n", ses.top().c_str());
    return false;
  }
  fx->big_blocks = fx->written_blocks = opt.file_mb * (1u << 20) / kBlock;
  if (opt.baseline_only) {
    *sizes = computed_sizes();
    return true;
  }
  if (!start_and_find(ses, fx, async_writes)) return false;
  OpWorkload probe(*fx, Op::kNull, true);
  bool ok = true;
  for (const auto& info : all_ops()) {
    if (info.op == Op::kMix || info.op == Op::kWriteAsync || info.tcp) continue;  // sizes are UDP's
    uint8_t call[kMaxDatagram], reply[kMaxDatagram];
    size_t n = probe.build_one(info.op, 0x7e000000u + static_cast<uint32_t>(info.op), call);
    size_t r = call_once(loopback(1, kNfsPort), call, n, reply, 2000, 5);
    uint64_t tag = static_cast<uint64_t>(info.op);
    if (r == 0 || !probe.check(tag, reply, r)) {
      std::fprintf(stderr, "%s: %s (status %lld)\n", info.name, r == 0 ? "no reply" : "refused",
                   static_cast<long long>(r == 0 ? -1 : reply_status(reply, r)));
      ok = false;
      continue;
    }
    sizes->by_proc[proc_of(info.op)] = r;
    if (info.op == Op::kReaddir) {
      bool eof = false;
      int entries = readdir_entries(reply, r, &eof);
      if (entries != kListedEntries + 2 || !eof)
        std::fprintf(stderr, "note: READDIR of %s gave %d entries (eof %d), not %d and eof\n", kListedDir, entries,
                     eof, kListedEntries + 2);
    }
  }
  return ok;
}
}  // namespace

namespace {

// The rows of one load, each operation on the server and on the limit,
// taking turns; the server is started again when an operation wants the
// other write mode (*async_writes says which runs), its peak memory kept in
// *peak_kb first. False when it cannot be started again.
bool measure_rows(Session& ses, const Options& opt, const Options::Load& load, Fixture* fx, pid_t base,
                  pid_t tcp_base, bool* async_writes, int64_t* peak_kb) {
  std::printf("halvex-bench: %d clients x %d calls outstanding; per operation %.1f s on each server, in %d turns "
              "(each after %.1f s unmeasured); %ld CPUs\n\n",
              load.clients, load.window, opt.seconds, opt.rounds, opt.warmup, sysconf(_SC_NPROCESSORS_ONLN));
  std::fflush(stdout);
  LoadOptions lo = load_options(opt, load);
  std::vector<Row> rows;
  std::string hog_notes;
  for (const OpInfo& info : chosen_ops(opt)) {
    Op op = info.op;
    if (!opt.baseline_only && needs_async_writes(op) != *async_writes) {
      *peak_kb = std::max<int64_t>(*peak_kb, status_kb(ses.server_pid(), "VmHWM"));
      *async_writes = needs_async_writes(op);
      if (!restart(ses, opt, fx, *async_writes)) return false;
    }
    // The two servers take turns, so a change in the machine's load
    // between them shows in both.
    LoadResult server, limit;
    server.cpu_user_ns = server.cpu_system_ns = limit.cpu_user_ns = limit.cpu_system_ns = 0;
    OpWorkload server_work(*fx, op, true), limit_work(*fx, op, false);
    int held = 0, limit_held = 0;
    for (int turn = 0; turn < opt.rounds; ++turn) {
      if (!opt.baseline_only) merge(&server, measure(kNfsPort, server_work, ses.server_pid(), lo, info, &held));
      merge(&limit, measure(kBaselinePort, limit_work, info.tcp ? tcp_base : base, lo, info, &limit_held));
    }
    if (info.hog) {
      hog_notes += std::string(info.name) + ": 127.0.0.7 held at most " + std::to_string(held) + " of its " +
                   std::to_string(kHogConnections) + " connections to the server, " + std::to_string(limit_held) +
                   " to the limit\n";
    }
    Row row;
    row.operation = info.name;
    row.server = figures_of(server);
    row.limit = figures_of(limit);
    rows.push_back(row);
  }
  std::printf("%s\n%s%s\n", format_table(rows).c_str(), format_ratios(rows).c_str(), hog_notes.c_str());
  std::fflush(stdout);
  return true;
}

}  // namespace

int run_table(const Options& opt) {
  Session ses(opt);
  Fixture fx;
  ReplySizes sizes;
  if (!set_up(ses, opt, &fx, &sizes)) return 1;
  pid_t base = start_baseline(kBaselinePort, sizes, false);
  if (base < 0) return 1;
  pid_t tcp_base = start_baseline(kBaselinePort, sizes, true);
  if (tcp_base < 0) {
    stop_child(base, SIGKILL, 2000);
    return 1;
  }

  std::printf("reply bytes:");
  for (const auto& info : all_ops())
    if (info.op != Op::kMix && info.op != Op::kWriteAsync && !info.tcp)
      std::printf(" %s %zu", info.name, sizes.by_proc[proc_of(info.op)]);
  std::printf("\n\n");

  bool async_writes = false;
  int64_t peak_kb = 0;
  bool ok = true;
  for (const Options::Load& load : opt.loads) {
    ok = measure_rows(ses, opt, load, &fx, base, tcp_base, &async_writes, &peak_kb);
    if (!ok) break;
  }
  if (ok && !opt.baseline_only) {
    peak_kb = std::max<int64_t>(peak_kb, status_kb(ses.server_pid(), "VmHWM"));
    std::printf("server peak resident memory (VmHWM, the largest of its runs): %lld kB\n",
                static_cast<long long>(peak_kb));
  }
  stop_child(base, SIGKILL, 2000);
  stop_child(tcp_base, SIGKILL, 2000);
  if (!opt.baseline_only) ses.stop_server(opt.wrap.empty() ? 5000 : 120000);
  if (opt.show_log) ses.print_log();
  return ok ? 0 : 1;
}

int run_profile(const Options& opt) {
  std::vector<OpInfo> ops = chosen_ops(opt);
  if (ops.size() != 1) {
    std::fprintf(stderr, "--count needs exactly one operation (--ops NAME)\n");
    return 2;
  }
  Options o = opt;
  o.baseline_only = false;
  Session ses(o);
  Fixture fx;
  ReplySizes sizes;
  if (!set_up(ses, o, &fx, &sizes, needs_async_writes(ops[0].op))) return 1;
  LoadOptions lo = load_options(o, o.loads[0]);
  lo.warmup_ns = 0;
  lo.duration_ns = 0;
  lo.max_calls = o.count;
  lo.tcp = ops[0].tcp;
  OpWorkload work(fx, ops[0].op, true);
  CpuProbe cpu(ses.server_pid());
  LoadResult r = run_load(loopback(1, kNfsPort), work, lo, &cpu);
  cpu.fill(&r);
  Figures f = figures_of(r);
  int status = ses.stop_server(120000);
  std::printf("%s: %llu calls answered in %.2f s (%.0f/s), %llu retransmitted, %llu errors, %llu lost; "
              "server exit status %d\n",
              ops[0].name, static_cast<unsigned long long>(f.replies), static_cast<double>(r.elapsed_ns) / 1e9,
              f.ops_per_s, static_cast<unsigned long long>(f.retransmits),
              static_cast<unsigned long long>(f.errors), static_cast<unsigned long long>(f.lost), status);
  if (opt.show_log) ses.print_log();
  return f.replies == o.count && f.retransmits == 0 ? 0 : 1;
}

}  // namespace bench

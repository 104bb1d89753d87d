// The memory check: the tree filled to its 7999 directories, 100 000 files
// given numbers, and the server's peak resident memory.
#include <sys/stat.h>

#include <cstdio>
#include <set>

#include "drive.hpp"
#include "modes.hpp"
#include "processes.hpp"
#include "workloads.hpp"

namespace bench {

namespace {
// Fills the server's tree level by level and reads its peak memory. Each pass of LOOKUPs supplies
// the handles the next one needs: the root leads to the top directories, these to the
// subdirectories, and these to the files, so the passes cannot change places. The numbers inside
// the returned handles are then counted, one directory too many is tried, and the memory figures
// are read while the server still runs. The exit status is 1 only when the set-up fails; a figure
// over the mark is just printed.
constexpr uint32_t kTableSize = 8000;

// Runs every LOOKUP of the list; prints what it took and how many failed.
void look_up_all(LookupListWorkload& work, const Options& opt, const char* what) {
  LoadOptions lo;
  lo.clients = opt.clients;
  lo.window = opt.window;
  // Widened before the multiplication: 5000 ms is 5000000000 ns, more than 32 bits hold.
  lo.rto_ns = int64_t{opt.rto_ms} * 1000000;
  int64_t t0 = now_ns();
  LoadResult r = run_load(loopback(1, kNfsPort), work, lo, nullptr);
  size_t failed = 0;
  for (int64_t s : work.statuses()) failed += s != 0;
  std::printf("  %-22s %7zu LOOKUPs in %6.2f s, %zu failed, %llu retransmitted\n", what, work.jobs().size(),
              static_cast<double>(now_ns() - t0) / 1e9, failed, static_cast<unsigned long long>(r.retransmits));
}
}  // namespace

int run_memory(const Options& opt) {
  Session ses(opt);
  TreeShape shape;
  if (!ses.make_top("bench-mem")) return 1;
  std::printf("memory check: building %d directories and %d files on the host ...\n",
              shape.top_dirs + shape.top_dirs * shape.sub_dirs, shape.files);
  std::fflush(stdout);
  if (!make_tree_drive(ses.top(), shape)) {
    std::fprintf(stderr, "cannot build the tree in %s\n", ses.top().c_str());
    return 1;
  }
  Handle root;
  if (!ses.start_server() || !ses.mount("/c", &root)) return 1;
  pid_t pid = ses.server_pid();
  long long start_kb = status_kb(pid, "VmHWM");

  std::vector<LookupListWorkload::Job> jobs;
  for (int i = 0; i < shape.top_dirs; ++i) jobs.push_back({root, top_dir_name(i)});
  LookupListWorkload tops(jobs);
  look_up_all(tops, opt, "top directories");

  jobs.clear();
  for (int i = 0; i < shape.top_dirs; ++i)
    for (int j = 0; j < shape.sub_dirs; ++j) jobs.push_back({tops.handles()[static_cast<size_t>(i)], sub_dir_name(j)});
  LookupListWorkload subs(jobs);
  look_up_all(subs, opt, "subdirectories");

  jobs.clear();
  for (int i = 0; i < shape.top_dirs; ++i) {
    for (int j = 0; j < shape.sub_dirs; ++j) {
      int first = 0, count = 0;
      files_of(shape, i, j, &first, &count);
      // The subdirectory jobs were queued row by row, so with 10 subdirectories each, i = 2 and j
      // = 3 find handle 23.
      const Handle& dir = subs.handles()[static_cast<size_t>(i * shape.sub_dirs + j)];
      for (int k = first; k < first + count; ++k) jobs.push_back({dir, tree_file_name(k)});
    }
  }
  LookupListWorkload files(jobs);
  look_up_all(files, opt, "files");

  // What the tree now holds, from the numbers in the handles.
  std::set<uint32_t> dirs{handle_field(root, 4)}, numbered;
  // A failed LOOKUP brought no handle to count. The sets keep a number that came twice only once.
  for (const auto* w : {&tops, &subs})
    for (size_t i = 0; i < w->handles().size(); ++i)
      if (w->statuses()[i] == 0) dirs.insert(handle_field(w->handles()[i], 4));
  for (size_t i = 0; i < files.handles().size(); ++i)
    if (files.statuses()[i] == 0) numbered.insert(handle_field(files.handles()[i], 4));
  size_t dirs_in_table = 0;
  // Numbers 1 to 7999 count; 0 and anything from kTableSize up do not.
  for (uint32_t d : dirs) dirs_in_table += d > 0 && d < kTableSize;

  // The table is now full: one more directory can get no number.
  std::string extra = top_dir_name(shape.top_dirs);
  // The passes above used the indexes 0 to top_dirs - 1, so this one is new.
  mkdir((ses.top() + "/c/" + extra).c_str(), 0755);
  Handle ignored;
  uint8_t call[kMaxDatagram], reply[kMaxDatagram];
  size_t n = lookup_call(call, 0x6d000001, root, extra);
  size_t r = call_once(loopback(1, kNfsPort), call, n, reply, 2000, 5);
  (void)ignored;

  // Read after the extra LOOKUP, so its cost is included, and before stop_server, since /proc
  // loses the process when it ends.
  long long hwm = status_kb(pid, "VmHWM");
  long long rss = status_kb(pid, "VmRSS");
  std::printf("directories with numbers: %zu (drive C: and %zu below it); files with numbers: %zu\n", dirs_in_table,
              dirs_in_table - 1, numbered.size());
  std::printf("LOOKUP of one more directory with the table full: status %lld\n",
              static_cast<long long>(r == 0 ? -1 : reply_status(reply, r)));
  // An unreadable figure is -1 and is reported as over the mark.
  std::printf("server peak resident memory (VmHWM): %lld kB after start-up, %lld kB with the full tree "
              "(now resident %lld kB); the mark is 16384 kB: %s\n",
              start_kb, hwm, rss, hwm >= 0 && hwm < 16384 ? "under it" : "OVER IT");
  ses.stop_server(opt.wrap.empty() ? 5000 : 120000);
  if (opt.show_log) ses.print_log();
  return 0;
}

}  // namespace bench

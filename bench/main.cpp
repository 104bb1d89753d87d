// halvex-bench: the load tool. It moves itself into a private network
// namespace, builds a drive in a temporary directory, starts the server on
// it, and drives it over UDP from several loopback client addresses; the
// same clients then drive the tool's baseline server, the limit every
// figure is compared with; NULL, GETATTR, READ and WRITE again over TCP,
// against the baseline's TCP sibling, and GETATTR over TCP once more while
// one more machine holds every connection it may.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "e2e/e2e.hpp"
#include "e2e/netns.hpp"
#include "modes.hpp"
#include "workloads.hpp"

namespace {

const char kUsage[] =
    "usage: halvex-bench [options]\n"
    "  --server PATH     server binary (default: the one built with this tool)\n"
    "  --ops LIST        operations, comma-separated: null,getattr,lookup,read,write,\n"
    "                    write-async (WRITE to a server run with HALVEX_WRITES=async),readdir,mix,\n"
    "                    and over TCP null-tcp,getattr-tcp,read-tcp,write-tcp, and\n"
    "                    getattr-hog (over TCP while 127.0.0.7 holds every connection it may)\n"
    "  --seconds S       measured time per operation on each server (default 2)\n"
    "  --rounds R        turns the two servers take for it (default 4)\n"
    "  --warmup S        unmeasured time before each turn (default 0.2)\n"
    "  --clients N       client machines 127.0.0.2 ... (default: the table twice,\n"
    "                    4 clients x 2 calls outstanding, then 2 x 8)\n"
    "  --window W        calls each client keeps outstanding (with --clients: 2)\n"
    "  --rto-ms MS       retransmission timeout (default 200; 5000 with --count)\n"
    "  --file-mb MB      size of the files READ and WRITE walk (default 32)\n"
    "  --count N         profile mode: N calls of one operation, server only\n"
    "                    (default 1 client, window 1)\n"
    "  --wrap 'CMD ...'  run the server under a command, e.g.\n"
    "                    --wrap 'valgrind --tool=callgrind --callgrind-out-file=/tmp/cg.out'\n"
    "  --memory          memory check: 7999 directories and 100000 files in the tree\n"
    "  --listing         directories of 1000 to 100000 entries listed whole (and of\n"
    "                    10000 names beyond ASCII, aliased and in Latin-1): time,\n"
    "                    system calls and CPU time per entry, peak memory\n"
    "  --attacks         another client's GETATTR rate under an attacker (READDIRs\n"
    "                    from cookie 0 of 100000 entries, 40/s), as a ratio to it alone\n"
    "  --baseline-only   no server: the baseline alone, with computed reply sizes\n"
    "  --keep            keep the temporary directory\n"
    "  --log             print the server's output at the end\n";

// Empty words are dropped: "null,,read" gives two words, and an empty string gives none, which for
// --ops means all operations. There is no quoting, so a --wrap argument cannot hold a blank.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string word;
  while (std::getline(in, word, sep))
    if (!word.empty()) out.push_back(word);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  bench::Options opt;
#ifdef HALVEX_SERVER_PATH
  opt.server = HALVEX_SERVER_PATH;
#endif
  bool clients_given = false, window_given = false, rto_given = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n%s", a.c_str(), kUsage);
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--server") opt.server = value();
    else if (a == "--ops") opt.ops = split(value(), ',');
    else if (a == "--seconds") opt.seconds = std::atof(value().c_str());
    else if (a == "--rounds") opt.rounds = std::atoi(value().c_str());
    else if (a == "--warmup") opt.warmup = std::atof(value().c_str());
    else if (a == "--clients") opt.clients = std::atoi(value().c_str()), clients_given = true;
    else if (a == "--window") opt.window = std::atoi(value().c_str()), window_given = true;
    else if (a == "--rto-ms") opt.rto_ms = std::atoi(value().c_str()), rto_given = true;
    else if (a == "--file-mb") opt.file_mb = static_cast<uint32_t>(std::atoi(value().c_str()));
    else if (a == "--count") opt.count = std::strtoull(value().c_str(), nullptr, 10);
    else if (a == "--wrap") opt.wrap = split(value(), ' ');
    else if (a == "--memory") opt.memory = true;
    else if (a == "--listing") opt.listing = true;
    else if (a == "--attacks") opt.attacks = true;
    else if (a == "--baseline-only") opt.baseline_only = true;
    else if (a == "--keep") opt.keep = true;
    else if (a == "--log") opt.show_log = true;
    else {
      std::fprintf(stderr, "%s", kUsage);
      return a == "--help" || a == "-h" ? 0 : 2;
    }
  }
  if (opt.count > 0) {
    if (!clients_given) opt.clients = 1;
    if (!window_given) opt.window = 1;
    if (!rto_given) opt.rto_ms = 5000;
  }
  if (clients_given || window_given || opt.count > 0) {
    opt.loads = {{opt.clients, opt.window}};
  } else {
    opt.loads = {{4, 2}, {2, 8}};
  }
  if (opt.rounds < 1 || opt.seconds <= 0 || opt.warmup < 0 || opt.clients < 1 || opt.clients > 200 ||
      opt.window < 1 || opt.window > 256 || opt.file_mb < 1 || opt.file_mb > 2000 || opt.rto_ms < 1) {
    std::fprintf(stderr, "bad --seconds, --rounds, --warmup, --clients, --window, --file-mb or --rto-ms\n");
    return 2;
  }
  for (const auto& name : opt.ops) {
    bench::OpInfo op;
    if (!bench::op_by_name(name, &op)) {
      std::fprintf(stderr, "unknown operation %s\n%s", name.c_str(), kUsage);
      return 2;
    }
  }
  if (opt.server.empty() && !opt.baseline_only) {
    std::fprintf(stderr, "no server binary: give --server PATH\n");
    return 2;
  }

  std::string error;
  if (!e2e::enter_private_network(&error)) {
    std::fprintf(stderr, "cannot enter a private network namespace: %s\n", error.c_str());
    return 1;
  }
  int rc = opt.listing     ? bench::run_listing(opt)
           : opt.attacks   ? bench::run_attacks(opt)
           : opt.memory    ? bench::run_memory(opt)
           : opt.count > 0 ? bench::run_profile(opt)
                           : bench::run_table(opt);
  if (!opt.keep) e2e::remove_temp_dirs();
  return rc;
}

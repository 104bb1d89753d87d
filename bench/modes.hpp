// The load tool's modes. Each returns the program's exit status.
#pragma once

#include "session.hpp"

namespace bench {

// The table: every chosen operation against the server and then against
// the baseline, for the same time with the same clients.
int run_table(const Options& opt);

// One operation for exactly opt.count calls against the server only, for a
// profiler wrapped around the server (opt.wrap).
int run_profile(const Options& opt);

// The memory check: the server's tree filled with 7999 directories and
// 100 000 numbered files by LOOKUPs, and its peak resident memory.
int run_memory(const Options& opt);

// The listing mode: directories of 1 000 to 100 000 entries listed whole
// through their cookies, with time, system calls and CPU time per entry and
// the server's peak resident memory.
int run_listing(const Options& opt);

// The attack mode: a client machine's GETATTR rate alone and while an
// attacker machine sends its calls (READDIRs from cookie 0 of a directory
// of 100 000 entries, 40 a second), and the ratio of the two.
int run_attacks(const Options& opt);

}  // namespace bench

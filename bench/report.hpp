// The figures of one measured run and the table that shows the server's
// figures next to the baseline's, with their ratios.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "load.hpp"

namespace bench {

struct Figures {
  double ops_per_s = 0;
  double mb_per_s = 0;     // call plus reply datagram bytes, 10^6 bytes per second
  double p50_us = 0;
  double p99_us = 0;
  double cpu_us_per_op = -1;  // the serving process's user + system time per answered call
  double system_share = -1;   // the part of it spent in the kernel, 0 to 1
  uint64_t replies = 0;
  uint64_t errors = 0;
  uint64_t retransmits = 0;
  uint64_t lost = 0;
};

// Figures of a run; latency_ns is reordered.
Figures figures_of(LoadResult& r);

struct Row {
  std::string operation;
  Figures server;
  Figures limit;
};

// The table: three lines per operation (the server, the baseline, and the
// ratios as fractions of the baseline: ops/s and MB/s server/baseline,
// latency and CPU time baseline/server, so 1.0 is the limit everywhere).
std::string format_table(const std::vector<Row>& rows);

// One line per operation: the throughput ratio.
std::string format_ratios(const std::vector<Row>& rows);

}  // namespace bench

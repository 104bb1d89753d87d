// Figures and the table of the load tool.
#include "report.hpp"

#include <algorithm>
#include <cstdio>

namespace bench {

namespace {
// Reduces the raw counts of a run to rates, percentiles and CPU cost, then prints the server
// beside the limit. figures_of comes first, and its Figures go into the rows both formatters read.
// A CPU figure of -1 means not measured and is printed as a dash. Percentiles take the sample at
// index p * (n - 1), rounded down, with no interpolation: the median of 10 samples is the fifth
// smallest. No samples give 0.
double percentile_us(std::vector<uint32_t>& v, double p) {
  if (v.empty()) return 0;
  size_t k = static_cast<size_t>(p * static_cast<double>(v.size() - 1));
  std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
  return v[k] / 1000.0;
}

// Gives 0 where no ratio exists: a zero divisor, or a figure still at -1.
double ratio(double num, double den) { return den > 0 && num >= 0 ? num / den : 0; }

std::string line(const char* op, const char* who, const Figures& f) {
  char buf[256];
  char cpu[32];
  if (f.cpu_us_per_op >= 0)
    std::snprintf(cpu, sizeof cpu, "%9.2f %5.0f", f.cpu_us_per_op, f.system_share >= 0 ? 100 * f.system_share : 0.0);
  else
    std::snprintf(cpu, sizeof cpu, "%9s %5s", "-", "-");
  std::snprintf(buf, sizeof buf, "%-12s %-7s %10.0f %9.1f %8.1f %8.1f %s %9llu %7llu %6llu\n", op, who,
                f.ops_per_s, f.mb_per_s, f.p50_us, f.p99_us, cpu,
                static_cast<unsigned long long>(f.retransmits), static_cast<unsigned long long>(f.errors),
                static_cast<unsigned long long>(f.lost));
  return buf;
}
}  // namespace

Figures figures_of(LoadResult& r) {
  Figures f;
  double seconds = static_cast<double>(r.elapsed_ns) / 1e9;
  f.replies = r.replies;
  f.errors = r.errors;
  f.retransmits = r.retransmits;
  f.lost = r.lost;
  // A run without elapsed time keeps its rates at 0.
  if (seconds > 0) {
    f.ops_per_s = static_cast<double>(r.replies) / seconds;
    f.mb_per_s = static_cast<double>(r.bytes) / seconds / 1e6;
  }
  f.p50_us = percentile_us(r.latency_ns, 0.50);
  f.p99_us = percentile_us(r.latency_ns, 0.99);
  int64_t cpu = r.cpu_user_ns + r.cpu_system_ns;
  if (r.cpu_user_ns >= 0 && r.cpu_system_ns >= 0 && r.replies > 0) {
    // 2 s of CPU time over 100000 replies is 20 us each.
    f.cpu_us_per_op = static_cast<double>(cpu) / static_cast<double>(r.replies) / 1000.0;
    // When the clock ticks show no CPU time, the share stays -1, and line prints it as 0.
    if (cpu > 0) f.system_share = static_cast<double>(r.cpu_system_ns) / static_cast<double>(cpu);
  }
  return f;
}

std::string format_table(const std::vector<Row>& rows) {
  std::string out;
  char head[256];
  std::snprintf(head, sizeof head, "%-12s %-7s %10s %9s %8s %8s %9s %5s %9s %7s %6s\n", "operation", "server",
                "ops/s", "MB/s", "p50 us", "p99 us", "cpu us/op", "sys%", "retrans", "errors", "lost");
  out += head;
  for (const auto& row : rows) {
    out += line(row.operation.c_str(), "halvex", row.server);
    out += line("", "limit", row.limit);
    char buf[256];
    // Latency and CPU ratios are turned over, since less is better: a limit of 10 us against a
    // server's 20 us gives 0.50.
    double cpu = row.server.cpu_us_per_op > 0 ? ratio(row.limit.cpu_us_per_op, row.server.cpu_us_per_op) : 0;
    std::snprintf(buf, sizeof buf, "%-12s %-7s %10.2f %9.2f %8.2f %8.2f %9.2f\n", "", "ratio",
                  ratio(row.server.ops_per_s, row.limit.ops_per_s), ratio(row.server.mb_per_s, row.limit.mb_per_s),
                  row.server.p50_us > 0 ? ratio(row.limit.p50_us, row.server.p50_us) : 0,
                  row.server.p99_us > 0 ? ratio(row.limit.p99_us, row.server.p99_us) : 0, cpu);
    out += buf;
  }
  return out;
}

std::string format_ratios(const std::vector<Row>& rows) {
  std::string out = "throughput as a fraction of the limit:";
  for (const auto& row : rows) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "  %s %.2f", row.operation.c_str(), ratio(row.server.ops_per_s, row.limit.ops_per_s));
    out += buf;
  }
  return out + "\n";
}

}  // namespace bench

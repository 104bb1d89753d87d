// The record of toolkit calls (see call_log.hpp).
#include "platform/setupkit/call_log.hpp"

#include <cstdio>

#include "platform/setupkit/setupkit.hpp"

namespace setupkit {
namespace {
// Builds one text line per toolkit call, keeps it in memory and copies it to the trace file while
// one is open.
std::vector<std::string> g_log;
FILE* g_trace = nullptr;
}  // namespace

bool OpenTraceFile(const char* path) {
  // The old file is closed before the path is tried, so a failed open leaves tracing off.
  if (g_trace) {
    std::fclose(g_trace);
    g_trace = nullptr;
  }
  if (!path) return true;
  g_trace = std::fopen(path, "a");
  return g_trace != nullptr;
}

void RecordCall(const char* name, std::initializer_list<std::string> args, const std::string& result) {
  std::string line = name;
  for (const std::string& a : args) line += "|" + a;
  if (!result.empty()) line += " -> " + result;
  g_log.push_back(line);
  if (g_trace) {
    std::fprintf(g_trace, "%s\n", line.c_str());
    // Flushed per line, so the trace still shows the last call if the program crashes.
    std::fflush(g_trace);
  }
}

std::string Num(long value) { return std::to_string(value); }
std::string Str(const char* text) { return text ? text : "(null)"; }

const std::vector<std::string>& CallLog() { return g_log; }
void ClearCallLog() { g_log.clear(); }

}  // namespace setupkit

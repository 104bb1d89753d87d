// The log file: FOPENLOGFILE, FWRITETOLOGFILE, FCLOSELOGFILE. Each line is
// written through at once, so the log tells what happened even if the run
// ends early.
#include <cstdio>

#include "platform/setupkit/call_log.hpp"
#include "platform/setupkit/drive_map.hpp"
#include "platform/setupkit/kit_state.hpp"
#include "platform/setupkit/setupkit.hpp"

namespace setupkit {
namespace {
FILE* g_log = nullptr;
}  // namespace

int16_t FOPENLOGFILE(const char* path, int16_t append) {
  CloseLogFileQuietly();
  std::string host;
  if (path && HostPath(path, &host)) g_log = std::fopen(host.c_str(), append ? "a" : "w");
  int16_t ok = g_log ? 1 : 0;
  RecordCall("FOPENLOGFILE", {Str(path), Num(append)}, Num(ok));
  return ok;
}

int16_t FWRITETOLOGFILE(const char* line, int16_t end_line) {
  int16_t ok = 0;
  if (g_log && line) {
    ok = std::fputs(line, g_log) >= 0 && (!end_line || std::fputc('\n', g_log) != EOF) &&
         std::fflush(g_log) == 0;
  }
  RecordCall("FWRITETOLOGFILE", {Str(line), Num(end_line)}, Num(ok));
  return ok;
}

int16_t FCLOSELOGFILE() {
  int16_t ok = g_log ? 1 : 0;
  CloseLogFileQuietly();
  RecordCall("FCLOSELOGFILE", {}, Num(ok));
  return ok;
}

void LogLine(const std::string& line) {
  if (!g_log) return;
  std::fprintf(g_log, "%s\n", line.c_str());
  std::fflush(g_log);
}

void CloseLogFileQuietly() {
  if (g_log) std::fclose(g_log);
  g_log = nullptr;
}

}  // namespace setupkit

// The line store of a trace log.
#include "common/trace_lines.hpp"

#include <cstring>
#include <new>

namespace {

// Counts down by one per copy_line call; at 0 copies are really attempted.
uint16_t failing_copies = 0;

char* copy_line(const char* text) {
  if (failing_copies > 0) {
    --failing_copies;
    return nullptr;
  }
  size_t n = std::strlen(text);
  char* copy = new (std::nothrow) char[n + 1];
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, n + 1);
  return copy;
}

}  // namespace

const char* trace_lines_add(trace_lines* lines, const char* text) {
  // The copy is made before the store is touched, so a failure drops no old line. The store owns
  // the copy, and the returned pointer dies when that line is dropped or cleared.
  char* copy = copy_line(text != nullptr ? text : "");
  if (copy == nullptr) return nullptr;
  if (lines->count < TRACE_MAX_LINES) {
    lines->line[lines->count++] = copy;
  } else {
    delete[] lines->line[0];
    // Slots 1 to 99 move to 0 to 98, freeing slot 99 for the newest; count stays 100.
    std::memmove(&lines->line[0], &lines->line[1], (TRACE_MAX_LINES - 1) * sizeof lines->line[0]);
    lines->line[TRACE_MAX_LINES - 1] = copy;
  }
  return copy;
}

void trace_lines_clear(trace_lines* lines) {
  for (uint16_t i = 0; i < lines->count; ++i) delete[] lines->line[i];
  lines->count = 0;
}

void trace_fail_line_copies(uint16_t n) { failing_copies = n; }

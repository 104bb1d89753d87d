// The stored lines of a trace log: the newest TRACE_MAX_LINES texts, oldest
// first.
//
// Line copies come from the host heap rather than the server's block
// allocators, so that the allocation-failure hook used by subsystem tests
// never swallows the very out-of-memory reports those tests look for; the
// store has a failure hook of its own for its "copy cannot be made" path.
#pragma once

#include <cstdint>

constexpr uint16_t TRACE_MAX_LINES = 100;

struct trace_lines {
  char* line[TRACE_MAX_LINES];
  uint16_t count;
};

// Stores a copy of text (null: an empty line) as the newest line, dropping
// the oldest when the store is full. The copy, or null (nothing stored) when
// it cannot be made.
const char* trace_lines_add(trace_lines* lines, const char* text);
// Releases every stored line; the store is empty after.
void trace_lines_clear(trace_lines* lines);

// Test hook: the next n line copies fail as if memory ran out.
void trace_fail_line_copies(uint16_t n);

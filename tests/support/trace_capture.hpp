// TraceCapture (#include "support/trace_capture.hpp"): lets a test read what
// the code under test wrote to the trace log. While one exists, trace_printf
// and trace_string write to a fresh headless log window (no screen), the
// installed sink; lines() gives its stored lines, oldest first (the log keeps
// the newest 100). The destructor installs the previous sink again.
//
//   TraceCapture trace;
//   local_free(nullptr);
//   EXPECT_EQ(trace.lines(), (std::vector<std::string>{"", "free: null pointer"}));
#pragma once

#include <string>
#include <vector>

class TTTyWin;
class TraceSink;

class TraceCapture {
 public:
  TraceCapture();
  ~TraceCapture();
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  std::vector<std::string> lines() const;
  // True when some stored line contains text.
  bool contains(const std::string& text) const;
  TTTyWin& window() { return *window_; }

 private:
  TTTyWin* window_;
  TraceSink* previous_;
};

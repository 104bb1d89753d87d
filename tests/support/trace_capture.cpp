// A headless trace window for tests, installed as the trace log's sink.
#include "support/trace_capture.hpp"

#include "common/trace.hpp"
#include "shell/string_table.hpp"
#include "shell/tty_win.hpp"

// Swaps a window of its own in as the trace sink and remembers the one before, so nested captures
// must end in reverse order.
TraceCapture::TraceCapture() : window_(new TTTyWin(nullptr, "trace")), previous_(trace_installed_sink()) {
  trace_install(window_, &halvex_strings);
}

TraceCapture::~TraceCapture() {
  // The old sink goes back before the window is deleted, so the log never points at a freed
  // window.
  trace_install(previous_, &halvex_strings);
  delete window_;
}

std::vector<std::string> TraceCapture::lines() const {
  std::vector<std::string> out;
  for (uint16_t i = 0; i < window_->LineCount(); ++i) out.emplace_back(window_->Line(i));
  return out;
}

bool TraceCapture::contains(const std::string& text) const {
  for (uint16_t i = 0; i < window_->LineCount(); ++i)
    if (std::string(window_->Line(i)).find(text) != std::string::npos) return true;
  return false;
}

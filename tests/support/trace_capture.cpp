// A headless trace window for tests, installed as main_trace_window.
#include "support/trace_capture.hpp"

#include "shell/trace.hpp"
#include "shell/tty_win.hpp"

TraceCapture::TraceCapture() : window_(new TTTyWin(nullptr, "trace")), previous_(main_trace_window) {
  main_trace_window = window_;
}

TraceCapture::~TraceCapture() {
  main_trace_window = previous_;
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

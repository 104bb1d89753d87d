// The trace log window: the line store's view, follow-scrolling and painting.
#include "shell/tty_win.hpp"

#include "shell/string_table.hpp"

TTTyWin::TTTyWin(TWindow* parent, const char* title) : TWindow(parent, title) {
  Attr.Style |= WS_VSCROLL;
  TEXTMETRIC tm = SystemFontMetrics();
  line_height_ = static_cast<uint16_t>(tm.tmHeight + tm.tmExternalLeading);
  Scroller = new TScroller(this, 8, static_cast<int16_t>(line_height_), 80, TRACE_MAX_LINES);
  Scroller->ScrollTo(0, 0);
}

TTTyWin::~TTTyWin() {
  // Trace output after this window is gone must not reach it.
  if (trace_installed_sink() == this) trace_install(nullptr, nullptr);
  // Cleared only after the sink check above, so a trace call can no longer add a line to this
  // store.
  trace_lines_clear(&lines_);
}

void TTTyWin::Print(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  PrintV(format, ap);
  va_end(ap);
}

void TTTyWin::PrintString(unsigned id, ...) {
  va_list ap;
  va_start(ap, id);
  PrintStringV(static_cast<uint16_t>(id), ap);
  va_end(ap);
}

void TTTyWin::PrintStringV(uint16_t id, va_list ap) { trace_vstring(*this, halvex_strings, id, ap); }

void TTTyWin::PrintV(const char* format, va_list ap) { trace_vprint(*this, format, ap); }

void TTTyWin::AddLine(const char* text) {
  const char* copy = trace_lines_add(&lines_, text);
  // Listeners get the stored copy, not the caller's buffer. A null copy skips only this notice;
  // the scrolling below still runs.
  if (copy != nullptr) NotifyTextAdded(copy);
  // Follow the newest line; then pull the view back when its top stands
  // below the last line.
  int32_t top = Scroller->YPos;
  if (visible_lines_ + top < lines_.count)
    Scroller->ScrollTo(0, static_cast<int32_t>(lines_.count) - visible_lines_);
  // Read again, because the scroll above may have moved the top.
  top = Scroller->YPos;
  if (lines_.count < top) Scroller->ScrollTo(0, static_cast<int32_t>(lines_.count) - 2);
}

void TTTyWin::Printed() {
  Invalidate(true);
  UpdateWindow();
}

void TTTyWin::ScrollToTop() { Scroller->ScrollTo(0, 0); }

void TTTyWin::Paint(TDC& dc, bool, const TRect&) {
  dc.SetBkMode(TRANSPARENT);
  TEXTMETRIC tm;
  dc.GetTextMetrics(tm);
  line_height_ = static_cast<uint16_t>(tm.tmHeight + tm.tmExternalLeading);
  // A zero height would divide by zero below.
  if (line_height_ == 0) line_height_ = 1;
  Scroller->SetUnits(8, static_cast<int16_t>(line_height_));
  int16_t height = GetClientRect().Height();
  // Rounds down: a height of 290 with 16-unit lines gives 18, leaving out the partly shown line.
  // AddLine follows by this count, which stays 0 until the first paint.
  visible_lines_ = height > 0 ? static_cast<uint16_t>(height / line_height_) : 0;
  for (uint16_t i = 0; i < lines_.count; ++i)
    dc.TextOut(10, static_cast<int16_t>(i * line_height_), lines_.line[i]);
}


// The trace log window: the line store, follow-scrolling and painting.
//
// Line copies come from the host heap rather than the server's block
// allocators, so that the allocation-failure hook used by subsystem tests
// never swallows the very out-of-memory reports those tests look for; the
// window has a failure hook of its own for its "copy cannot be made" path.
#include "shell/tty_win.hpp"

#include <cstring>
#include <new>

#include "platform/windows/string_resource.hpp"
#include "shell/string_table.hpp"
#include "shell/trace.hpp"
#include "shell/trace_format.hpp"

namespace {

constexpr size_t kBufferSize = 1000;
uint16_t failing_copies = 0;

char* copy_line(const char* text, size_t n) {
  if (failing_copies > 0) {
    --failing_copies;
    return nullptr;
  }
  char* copy = new (std::nothrow) char[n + 1];
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, n);
  copy[n] = '\0';
  return copy;
}

}  // namespace

void TTTyWin::FailLineCopies(uint16_t n) { failing_copies = n; }

TTTyWin::TTTyWin(TWindow* parent, const char* title) : TWindow(parent, title) {
  Attr.Style |= WS_VSCROLL;
  TEXTMETRIC tm = SystemFontMetrics();
  line_height_ = static_cast<uint16_t>(tm.tmHeight + tm.tmExternalLeading);
  Scroller = new TScroller(this, 8, static_cast<int16_t>(line_height_), 80, TTY_MAX_LINES);
  Scroller->ScrollTo(0, 0);
}

TTTyWin::~TTTyWin() {
  // Trace output after this window is gone must not reach it.
  if (main_trace_window == this) main_trace_window = nullptr;
  for (uint16_t i = 0; i < line_count_; ++i) delete[] lines_[i];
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

void TTTyWin::PrintStringV(uint16_t id, va_list ap) {
  char format[kBufferSize];
  LoadString(halvex_strings, id, format, static_cast<int16_t>(sizeof format));
  PrintV(format, ap);
}

void TTTyWin::PrintV(const char* format, va_list ap) {
  char text[kBufferSize];
  va_list copy;
  va_copy(copy, ap);
  int32_t n = format_16(text, sizeof text, format, copy);
  va_end(copy);
  if (n >= 0) {
    // Every line feed ends a line; the text after the last one is a line too,
    // even when empty.
    char* start = text;
    for (;;) {
      char* lf = std::strchr(start, '\n');
      if (lf == nullptr) {
        AddLine(start);
        break;
      }
      *lf = '\0';
      AddLine(start);
      start = lf + 1;
    }
  }
  Invalidate(true);
  UpdateWindow();
}

void TTTyWin::AddLine(const char* text) {
  if (text == nullptr) text = "";
  char* copy = copy_line(text, std::strlen(text));
  if (copy != nullptr) {
    if (line_count_ < TTY_MAX_LINES) {
      lines_[line_count_++] = copy;
    } else {
      delete[] lines_[0];
      std::memmove(&lines_[0], &lines_[1], (TTY_MAX_LINES - 1) * sizeof lines_[0]);
      lines_[TTY_MAX_LINES - 1] = copy;
    }
    Emit(copy);
  }
  // Follow the newest line; then pull the view back when its top stands
  // below the last line.
  int32_t top = Scroller->YPos;
  if (visible_lines_ + top < line_count_)
    Scroller->ScrollTo(0, static_cast<int32_t>(line_count_) - visible_lines_);
  top = Scroller->YPos;
  if (line_count_ < top) Scroller->ScrollTo(0, static_cast<int32_t>(line_count_) - 2);
}

void TTTyWin::ScrollToTop() { Scroller->ScrollTo(0, 0); }

void TTTyWin::Paint(TDC& dc, bool, const TRect&) {
  dc.SetBkMode(TRANSPARENT);
  TEXTMETRIC tm;
  dc.GetTextMetrics(tm);
  line_height_ = static_cast<uint16_t>(tm.tmHeight + tm.tmExternalLeading);
  if (line_height_ == 0) line_height_ = 1;
  Scroller->SetUnits(8, static_cast<int16_t>(line_height_));
  int16_t height = GetClientRect().Height();
  visible_lines_ = height > 0 ? static_cast<uint16_t>(height / line_height_) : 0;
  for (uint16_t i = 0; i < line_count_; ++i)
    dc.TextOut(10, static_cast<int16_t>(i * line_height_), lines_[i]);
}

void TTTyWin::Emit(const char* text) { NotifyTextAdded(text); }

// TTTyWin: the trace log window, a sink of the trace log (common/trace.hpp).
// It stores the newest 100 lines of text (common/trace_lines.hpp), keeps the
// view on the newest line as lines arrive, and draws the stored lines. It
// works without a screen too (tests, and before the main window is shown):
// lines are stored and shown at the first paint.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "common/trace.hpp"
#include "common/trace_lines.hpp"
#include "platform/windows/window.hpp"

class TTTyWin : public TWindow, public TraceSink {
 public:
  TTTyWin(TWindow* parent, const char* title);
  ~TTTyWin() override;

  // Formats with the trace dialect (common/trace_format.hpp) and adds the
  // text's lines; the string variants take the format from the program's
  // string table.
  void Print(const char* format, ...);
  void PrintString(unsigned id, ...);  // a 16-bit id; see trace_string
  void PrintV(const char* format, va_list ap);
  void PrintStringV(uint16_t id, va_list ap);

  // Stores one line (without line feed) and scrolls to follow.
  void AddLine(const char* text) override;
  // Redraws once a printed text's lines are in.
  void Printed() override;
  // The oldest stored line to the top of the view.
  void ScrollToTop();
  void Paint(TDC& dc, bool erase, const TRect& rect) override;

  uint16_t VisibleLines() const { return visible_lines_; }
  uint16_t LineCount() const { return lines_.count; }
  uint16_t LineHeight() const { return line_height_; }
  // Stored line i (0 the oldest); null outside 0 ... LineCount() - 1.
  const char* Line(uint16_t i) const { return i < lines_.count ? lines_.line[i] : nullptr; }

 private:
  uint16_t visible_lines_ = 0;
  uint16_t line_height_ = 0;
  trace_lines lines_ = {};
};

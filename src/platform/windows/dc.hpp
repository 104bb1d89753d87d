// Drawing contexts: where a window's Paint draws text. A screen hands the
// window a context whose origin is already shifted by the window's scroller,
// so the window draws in its own document coordinates (pixels).
#pragma once

#include <cstdint>

struct TEXTMETRIC {
  int16_t tmHeight;
  int16_t tmExternalLeading;
  int16_t tmAveCharWidth;
};

constexpr int16_t TRANSPARENT = 1;
constexpr int16_t OPAQUE = 2;

class TDC {
 public:
  virtual ~TDC() = default;
  // Returns the previous mode.
  virtual int16_t SetBkMode(int16_t mode) = 0;
  virtual void GetTextMetrics(TEXTMETRIC& tm) = 0;
  // Draws text with its top-left corner at (x, y) in the window's document
  // coordinates. Control characters are shown in a visible form.
  virtual void TextOut(int16_t x, int16_t y, const char* text) = 0;
};

// The metrics of the system font: a character cell of 8 by 16 pixels. Both
// screens lay text out in such cells (a text row is 16 pixels high).
TEXTMETRIC SystemFontMetrics();

// The scroller of a window: a position in scroll units within a range, and
// the size of a unit in pixels. Every request is clamped to 0 ... range, so a
// position outside the range can never be reached.
#pragma once

#include <cstdint>

class TWindow;

class TScroller {
 public:
  TScroller(TWindow* window, int16_t x_unit, int16_t y_unit, int32_t x_range, int32_t y_range);

  void SetUnits(int16_t x_unit, int16_t y_unit);
  // Moves to (x, y), clamped; the window is repainted when the view moves.
  void ScrollTo(int32_t x, int32_t y);
  void ScrollBy(int32_t dx, int32_t dy);

  TWindow* Window;
  int16_t XUnit;
  int16_t YUnit;
  int32_t XRange;
  int32_t YRange;
  int32_t XPos = 0;
  int32_t YPos = 0;
};

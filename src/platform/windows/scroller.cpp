// Scroller position keeping and clamping.
#include "platform/windows/scroller.hpp"

#include "platform/windows/window.hpp"

namespace {
int32_t clamp(int32_t v, int32_t hi) {
  // A negative v gives 0 even before hi is looked at; SetRange keeps hi at 0 or more.
  if (v < 0) return 0;
  return v > hi ? hi : v;
}
}  // namespace

TScroller::TScroller(TWindow* window, int16_t x_unit, int16_t y_unit, int32_t x_range, int32_t y_range)
    : Window(window), XUnit(x_unit), YUnit(y_unit), XRange(x_range), YRange(y_range) {}

void TScroller::SetUnits(int16_t x_unit, int16_t y_unit) {
  XUnit = x_unit;
  YUnit = y_unit;
}

void TScroller::ScrollTo(int32_t x, int32_t y) {
  int32_t nx = clamp(x, XRange);
  int32_t ny = clamp(y, YRange);
  // Compares after clamping, so scrolling on at either end causes no repaint.
  if (nx == XPos && ny == YPos) return;
  XPos = nx;
  YPos = ny;
  if (Window != nullptr) Window->Invalidate(true);
}

void TScroller::ScrollBy(int32_t dx, int32_t dy) { ScrollTo(XPos + dx, YPos + dy); }

// The terminal screen's drawing on the ncurses screen: text clipped to the
// screen, labels with their access letter, boxes, and the device context a
// window paints its text through. Internal to the terminal screen.
//
// Coordinates: the window layer works in pixels of 8 by 16 per character
// cell, so a log line (one system-font line) is one text row.
#pragma once

#include <ncurses.h>

#include <cstdint>
#include <string>

#include "platform/windows/dc.hpp"

namespace terminal {

constexpr int kCellW = 8;
constexpr int kCellH = 16;

// Writes s at (row, col), clipped to the screen and to max_cols.
void put(int row, int col, const std::string& s, attr_t attr = A_NORMAL, int max_cols = -1);
// A label with its access letter underlined.
void put_label(int row, int col, const char* label, attr_t attr);
void frame_box(int top, int left, int h, int w);
void clear_area(int top, int left, int h, int w);

// Draws a window's text into a rectangle of the screen, shifted by the
// window's scroller.
class CursesDC : public TDC {
 public:
  CursesDC(int top, int left, int rows, int cols, int32_t x_off, int32_t y_off)
      : top_(top), left_(left), rows_(rows), cols_(cols), x_off_(x_off), y_off_(y_off) {}
  int16_t SetBkMode(int16_t mode) override;
  void GetTextMetrics(TEXTMETRIC& tm) override;
  void TextOut(int16_t x, int16_t y, const char* text) override;

 private:
  int top_, left_, rows_, cols_;
  int32_t x_off_, y_off_;
  int16_t mode_ = OPAQUE;
};

}  // namespace terminal

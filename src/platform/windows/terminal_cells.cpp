// The terminal screen's drawing primitives and its device context.
#include "platform/windows/terminal_cells.hpp"

#include <algorithm>

#include "platform/windows/menu.hpp"
#include "platform/windows/visible_text.hpp"

namespace terminal {

// Writes s at (row, col), clipped to the screen and to max_cols.
void put(int row, int col, const std::string& s, attr_t attr, int max_cols) {
  if (row < 0 || row >= LINES || col >= COLS) return;
  std::string t = s;
  if (col < 0) {
    if (static_cast<int>(t.size()) <= -col) return;
    t = t.substr(static_cast<size_t>(-col));
    col = 0;
  }
  int room = COLS - col;
  if (max_cols >= 0) room = std::min(room, max_cols);
  if (room <= 0) return;
  if (static_cast<int>(t.size()) > room) t.resize(static_cast<size_t>(room));
  attron(attr);
  mvaddnstr(row, col, t.c_str(), static_cast<int>(t.size()));
  attroff(attr);
}

// A label with its access letter underlined.
void put_label(int row, int col, const char* label, attr_t attr) {
  std::string text = MenuLabelText(label);
  int access = MenuAccessIndex(label);
  put(row, col, text, attr);
  if (access >= 0) put(row, col + access, text.substr(static_cast<size_t>(access), 1), attr | A_UNDERLINE);
}

void frame_box(int top, int left, int h, int w) {
  if (h < 2 || w < 2) return;
  for (int c = left + 1; c < left + w - 1; ++c) {
    if (top >= 0 && top < LINES && c >= 0 && c < COLS) mvaddch(top, c, ACS_HLINE);
    if (top + h - 1 < LINES && c >= 0 && c < COLS) mvaddch(top + h - 1, c, ACS_HLINE);
  }
  for (int r = top + 1; r < top + h - 1; ++r) {
    if (r < 0 || r >= LINES) continue;
    if (left >= 0 && left < COLS) mvaddch(r, left, ACS_VLINE);
    if (left + w - 1 < COLS) mvaddch(r, left + w - 1, ACS_VLINE);
  }
  auto corner = [](int r, int c, chtype ch) {
    if (r >= 0 && r < LINES && c >= 0 && c < COLS) mvaddch(r, c, ch);
  };
  corner(top, left, ACS_ULCORNER);
  corner(top, left + w - 1, ACS_URCORNER);
  corner(top + h - 1, left, ACS_LLCORNER);
  corner(top + h - 1, left + w - 1, ACS_LRCORNER);
}

void clear_area(int top, int left, int h, int w) {
  std::string blank(static_cast<size_t>(std::max(w, 0)), ' ');
  for (int r = top; r < top + h; ++r) put(r, left, blank);
}

int16_t CursesDC::SetBkMode(int16_t mode) {
  int16_t old = mode_;
  mode_ = mode;
  return old;
}

void CursesDC::GetTextMetrics(TEXTMETRIC& tm) { tm = TEXTMETRIC{kCellH, 0, kCellW}; }

void CursesDC::TextOut(int16_t x, int16_t y, const char* text) {
  int32_t dy = y - y_off_;
  if (dy < 0) return;
  int row = static_cast<int>(dy / kCellH);
  if (row >= rows_) return;
  int32_t dx = x - x_off_;
  int col = dx >= 0 ? static_cast<int>(dx / kCellW) : -static_cast<int>((-dx + kCellW - 1) / kCellW);
  std::string s = VisibleText(text);
  if (col < 0) {
    if (static_cast<int>(s.size()) <= -col) return;
    s = s.substr(static_cast<size_t>(-col));
    col = 0;
  }
  if (col >= cols_) return;
  put(top_ + row, left_ + col, s, A_NORMAL, cols_ - col);
}

}  // namespace terminal

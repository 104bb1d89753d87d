// The terminal screen's menu bar: keys and drawing.
#include "platform/windows/terminal_menu_bar.hpp"

#include <ncurses.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "platform/windows/terminal_cells.hpp"

namespace terminal {

// Two indexes, popup_ and item_, are the state here: the key handlers change them and the drawing
// reads them. KeyInPopup uses popup_ as an index without checking it, so callers must test IsOpen
// first and use KeyOnBar otherwise. Choosing an item only hands back its command id and closes the
// popup; the caller runs the command.
bool TerminalMenuBar::KeyInPopup(const TMenuDef& m, int ch, bool alt, uint16_t* chosen) {
  const TPopupDef& pop = m.popups[popup_];
  int n = static_cast<int>(m.count);
  int items = static_cast<int>(pop.count);
  if ((ch == kEsc && !alt) || ch == KEY_F(10)) {
    popup_ = -1;
  } else if (ch == KEY_LEFT) {
    // Adding n before the modulo keeps the index from going negative: with 4 popups, Left from 0
    // gives (0 + 3) % 4 = 3.
    open((popup_ + n - 1) % n);
  } else if (ch == KEY_RIGHT) {
    open((popup_ + 1) % n);
  } else if (ch == KEY_UP && items > 0) {
    item_ = (item_ + items - 1) % items;
  } else if (ch == KEY_DOWN && items > 0) {
    item_ = (item_ + 1) % items;
  } else if (ch == '\n' || ch == '\r' || ch == KEY_ENTER) {
    // In an empty popup item_ and items are both 0, so Enter chooses nothing and the popup stays
    // open.
    if (item_ < items) {
      *chosen = pop.items[item_].command;
      popup_ = -1;
      return true;
    }
  } else if (alt) {
    int p = popup_by_letter(m, ch);
    if (p >= 0) open(p);
  } else if (ch > 0 && ch < 256) {
    for (size_t i = 0; i < pop.count; ++i) {
      if (MenuAccessLetter(pop.items[i].label) == std::tolower(ch)) {
        *chosen = pop.items[i].command;
        popup_ = -1;
        return true;
      }
    }
  }
  return false;
}

bool TerminalMenuBar::KeyOnBar(const TMenuDef* m, int ch, bool alt) {
  if (ch == KEY_F(10)) {
    if (m != nullptr && m->count > 0) open(0);
    return true;
  }
  if (!alt) return false;
  int p = m != nullptr ? popup_by_letter(*m, ch) : -1;
  if (p >= 0) open(p);
  // An Alt key that matches no popup still counts as used, so Alt+Up does not scroll the log.
  return true;
}

int TerminalMenuBar::popup_by_letter(const TMenuDef& m, int c) const {
  // std::tolower is defined only for unsigned char values and EOF, so ncurses key codes above 255
  // must stop here.
  if (c <= 0 || c > 255) return -1;
  for (size_t i = 0; i < m.count; ++i)
    if (MenuAccessLetter(m.popups[i].label) == std::tolower(c)) return static_cast<int>(i);
  return -1;
}

int TerminalMenuBar::popup_column(const TMenuDef& m, size_t i) const {
  int x = 1;
  for (size_t k = 0; k < m.count; ++k) {
    int w = static_cast<int>(MenuLabelText(m.popups[k].label).size());
    int at = m.popups[k].right_aligned ? COLS - w - 2 : x;
    if (k == i) return at;
    // Right-aligned labels take no room from the left run: left labels 4 and 6 wide start at
    // columns 1 and 7.
    if (!m.popups[k].right_aligned) x += w + 2;
  }
  return x;
}

void TerminalMenuBar::DrawBar(const TMenuDef& m) const {
  for (size_t i = 0; i < m.count; ++i) {
    int col = popup_column(m, i);
    attr_t a = static_cast<int>(i) == popup_ ? A_REVERSE : A_NORMAL;
    put(1, col - 1, " " + MenuLabelText(m.popups[i].label) + " ", a);
    put_label(1, col, m.popups[i].label, a);
  }
}

void TerminalMenuBar::DrawPopup(const TMenuDef& m, TWindow* window, bool utf8) const {
  if (popup_ < 0) return;
  const TPopupDef& pop = m.popups[popup_];
  int w = 0;
  for (size_t i = 0; i < pop.count; ++i)
    w = std::max(w, static_cast<int>(MenuLabelText(pop.items[i].label).size()));
  w += 6;  // border, check column, blanks
  int left = popup_column(m, static_cast<size_t>(popup_)) - 1;
  // With 80 columns, a popup 20 wide starting at 73 moves back to 60.
  if (left + w > COLS) left = std::max(0, COLS - w);
  int top = 2;
  int h = static_cast<int>(pop.count) + 2;
  clear_area(top, left, h, w);
  frame_box(top, left, h, w);
  for (size_t i = 0; i < pop.count; ++i) {
    // The enabler starts enabled and unchecked, so an item whose command has no state query is
    // drawn plain.
    TCommandEnabler ce(pop.items[i].command);
    window->CommandEnable(ce);
    int row = top + 1 + static_cast<int>(i);
    attr_t a = static_cast<int>(i) == item_ ? A_REVERSE : A_NORMAL;
    if (!ce.Enabled) a |= A_DIM;
    // Blanks go first so the highlight spans the row; the mark and label are then written over
    // them.
    put(row, left + 1, std::string(static_cast<size_t>(w - 2), ' '), a);
    if (ce.Check == MF_CHECKED) put(row, left + 1, utf8 ? "\u2713" : "*", a);
    put_label(row, left + 3, pop.items[i].label, a);
  }
}

}  // namespace terminal

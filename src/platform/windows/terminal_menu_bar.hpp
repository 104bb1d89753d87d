// The terminal screen's menu bar and its open popup: which popup is open and
// which item is lit, the keys that move through the menus, and their
// drawing, with check marks from the command-state queries each time a
// popup is drawn. Internal to the terminal screen.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/windows/menu.hpp"
#include "platform/windows/window.hpp"

namespace terminal {

constexpr int kEsc = 27;

class TerminalMenuBar {
 public:
  bool IsOpen() const { return popup_ >= 0; }
  // A key while a popup is open: Esc or F10 closes it, the arrows move,
  // Enter or an item's access letter chooses (true, with its command in
  // *chosen, and the popup closes), Alt+letter opens another popup.
  bool KeyInPopup(const TMenuDef& m, int ch, bool alt, uint16_t* chosen);
  // A key while no popup is open: F10 opens the first, Alt+letter the
  // popup of that letter. False for any other key.
  bool KeyOnBar(const TMenuDef* m, int ch, bool alt);
  // The bar on row 1 (the open popup's label lit).
  void DrawBar(const TMenuDef& m) const;
  // The open popup below its label; window answers the state queries.
  void DrawPopup(const TMenuDef& m, TWindow* window, bool utf8) const;

 private:
  // Column of each popup's label on the menu bar.
  int popup_column(const TMenuDef& m, size_t i) const;
  // The popup whose access letter is c, or -1.
  int popup_by_letter(const TMenuDef& m, int c) const;
  void open(int popup) {
    popup_ = popup;
    item_ = 0;
  }

  int popup_ = -1;
  int item_ = 0;
};

}  // namespace terminal

// Menu resources: a menu bar of popups, each a list of labelled commands. A
// label's ampersand marks its access letter ("E&xit": x). Menus are constant
// tables; the check marks come from the command-state queries each time a
// menu is shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct TMenuItemDef {
  const char* label;
  uint16_t command;
};

struct TPopupDef {
  const char* label;
  const TMenuItemDef* items;
  size_t count;
  bool right_aligned;  // placed at the right end of the menu bar
};

struct TMenuDef {
  const char* name;
  const TPopupDef* popups;
  size_t count;
};

// A program's menu resources.
struct TMenuTable {
  const TMenuDef* const* menus;
  size_t count;
};

const TMenuDef* LoadMenu(const TMenuTable& table, const char* name);

// The label as shown, without its ampersand ("E&xit" -> "Exit").
std::string MenuLabelText(const char* label);
// The access letter in lower case, or 0 when the label has none.
char MenuAccessLetter(const char* label);
// Index of the access letter within MenuLabelText, or -1.
int MenuAccessIndex(const char* label);

// The command named by text: a command id in decimal that the menu holds, or
// a menu path "Popup Item" (labels without ampersands, letter case and runs
// of blanks ignored). -1 when the text names none.
int32_t FindMenuCommand(const TMenuDef& menu, const std::string& text);

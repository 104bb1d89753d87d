// Menu labels, access letters and finding a command by id or menu path;
// control characters shown in visible form.
#include <gtest/gtest.h>

#include <string>

#include "platform/windows/menu.hpp"
#include "platform/windows/visible_text.hpp"

namespace {

// Checks label parsing, command lookup and the visible form of control characters by comparing
// results with tables of expected values. The item arrays feed the popups and the popups feed one
// constant menu, which the lookup tests pass directly or through a one-entry table. The label and
// visible-text tests need no menu, and nothing here changes shared state, so the tests can run in
// any order.
const TMenuItemDef file_items[] = {{"E&xit", 9}};
const TMenuItemDef show_items[] = {{"&Exported File Systems", 55}, {"&Tree", 60}};
const TMenuItemDef trace_items[] = {{"&NFS", 57}, {"&Port Mapper", 58}};
const TPopupDef popups[] = {
    {"&File", file_items, 1, false},
    {"&Show", show_items, 2, false},
    {"&Trace", trace_items, 2, false},
};
// The counts here and in the popups are written by hand and must follow the array lengths, since a
// bare pointer carries no size.
const TMenuDef menu{"TEST", popups, 3};

TEST(Menu, LabelsAndAccessLetters) {
  struct Case {
    const char* label;
    const char* text;
    char letter;
    // Counts in the displayed text, not in the label: "Fish && &Chips" shows as "Fish & Chips",
    // where the C stands at 7, though it is at 9 in the label. Without a letter the index is -1
    // and the letter 0.
    int index;
  } cases[] = {
      {"E&xit", "Exit", 'x', 1},
      {"&System Files visible", "System Files visible", 's', 0},
      {"&Port Mapper", "Port Mapper", 'p', 0},
      {"No letter", "No letter", 0, -1},
      {"Fish && &Chips", "Fish & Chips", 'c', 7},
      {"Trailing&", "Trailing", 0, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MenuLabelText(c.label), c.text) << c.label;
    EXPECT_EQ(MenuAccessLetter(c.label), c.letter) << c.label;
    EXPECT_EQ(MenuAccessIndex(c.label), c.index) << c.label;
  }
}

TEST(Menu, CommandsByIdOrPath) {
  struct Case {
    const char* text;
    int32_t command;
  } cases[] = {
      {"Trace NFS", 57},
      {"trace nfs", 57},
      {"  TRACE   Port   mapper ", 58},
      {"Show Exported File Systems", 55},
      {"show tree", 60},
      {"File Exit", 9},
      {"57", 57},
      {" 9 ", 9},
      {"56", -1},           // an id the menu does not hold
      {"123456789", -1},
      {"Trace", -1},        // a popup alone is no command
      {"NFS", -1},          // nor is an item without its popup
      {"Trace &NFS", -1},   // labels are written without ampersands
      {"", -1},
      {"Show Tree extra", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(FindMenuCommand(menu, c.text), c.command) << c.text;
}

TEST(Menu, LoadMenuByName) {
  // The comparison is by address, so the lookup must return the table's own entry and not a copy.
  const TMenuDef* const list[] = {&menu};
  TMenuTable table{list, 1};
  EXPECT_EQ(LoadMenu(table, "TEST"), &menu);
  EXPECT_EQ(LoadMenu(table, "OTHER"), nullptr);
}

// Codes below 0x20 and 0x7f appear as a caret and the code with bit 0x40 flipped: 0x1b gives '['
// (0x5b), 0x7f gives '?' (0x3f).
TEST(VisibleText, ControlCharactersNeverStandRaw) {
  struct Case {
    std::string in;
    const char* out;
  } cases[] = {
      {"plain text 123", "plain text 123"},
      {"\x1b[2J", "^[[2J"},
      {"a\tb", "a^Ib"},
      {"bell\a", "bell^G"},
      {"cr\rlf", "cr^Mlf"},
      {"\x7f", "^?"},
      {"\x9b" "31m", "\\x9b31m"},
      {"\xff", "\\xff"},
      {"back\\slash", "back\\slash"},
  };
  for (const auto& c : cases) EXPECT_EQ(VisibleText(c.in.c_str()), c.out);
  EXPECT_EQ(VisibleText(nullptr), "");
}

}  // namespace

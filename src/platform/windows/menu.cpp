// Menu labels, access letters and lookup of a command by id or menu path.
#include "platform/windows/menu.hpp"

#include <cctype>
#include <cstring>

const TMenuDef* LoadMenu(const TMenuTable& table, const char* name) {
  for (size_t i = 0; i < table.count; ++i)
    if (std::strcmp(table.menus[i]->name, name) == 0) return table.menus[i];
  return nullptr;
}

std::string MenuLabelText(const char* label) {
  std::string out;
  for (const char* p = label; *p != '\0'; ++p) {
    if (*p == '&') {
      if (p[1] == '&') out += *++p;  // "&&" is a plain ampersand
      continue;
    }
    out += *p;
  }
  return out;
}

// Counts positions in the label as MenuLabelText shows it, so "&&" advances by one and the mark
// itself by none. "E&xit" gives 1. "A&&B&c" gives 3, which is the c of "A&Bc". A lone ampersand at
// the very end marks nothing and gives -1.
int MenuAccessIndex(const char* label) {
  int shown = 0;
  for (const char* p = label; *p != '\0'; ++p) {
    if (*p == '&') {
      if (p[1] == '&') {
        ++p;
        ++shown;
        continue;
      }
      return p[1] != '\0' ? shown : -1;
    }
    ++shown;
  }
  return -1;
}

char MenuAccessLetter(const char* label) {
  int i = MenuAccessIndex(label);
  if (i < 0) return 0;
  return static_cast<char>(std::tolower(static_cast<unsigned char>(MenuLabelText(label)[i])));
}

namespace {

// Lower case, blanks squeezed to single ones, none at either end.
std::string normal_form(const std::string& s) {
  std::string out;
  bool blank = false;
  for (char c : s) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      // A blank is only remembered here and written before the next visible character, which is
      // what drops leading and trailing ones: "  Trace   NFS " becomes "trace nfs".
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

}  // namespace

int32_t FindMenuCommand(const TMenuDef& menu, const std::string& text) {
  std::string want = normal_form(text);
  if (want.empty()) return -1;
  bool digits = true;
  for (char c : want) digits &= std::isdigit(static_cast<unsigned char>(c)) != 0;
  if (digits) {
    // Command ids are 16-bit, at most five digits; longer text is turned away before std::stol,
    // which throws on a value out of range.
    if (want.size() > 5) return -1;
    long id = std::stol(want);
    for (size_t p = 0; p < menu.count; ++p)
      for (size_t i = 0; i < menu.popups[p].count; ++i)
        if (menu.popups[p].items[i].command == id) return static_cast<int32_t>(id);
    return -1;
  }
  for (size_t p = 0; p < menu.count; ++p) {
    const TPopupDef& pop = menu.popups[p];
    for (size_t i = 0; i < pop.count; ++i) {
      // Popup and item are joined before normalizing, so blanks inside either label compare equal
      // too. The first match in menu order wins.
      std::string path = MenuLabelText(pop.label) + " " + MenuLabelText(pop.items[i].label);
      if (normal_form(path) == want) return pop.items[i].command;
    }
  }
  return -1;
}

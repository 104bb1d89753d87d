// DOS file names: the clients' character set, the characters DOS can hold
// in it and its letter case, the reserved device names and wildcard
// matching.
#include "platform/dos/names.hpp"

#include <cstring>

#include "platform/dos/code_pages.hpp"
#include "platform/dos/host.hpp"

namespace dos {

namespace {

constexpr const char* kDevices[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2",
                                    "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};

struct charset_row {
  charset set;
  const char* word;
};
constexpr charset_row kCharsets[] = {
    {charset::ascii, "ascii"},
    {charset::latin1, "latin1"},
    {charset::cp437, "cp437"},
    {charset::cp850, "cp850"},
};

charset the_charset = charset::ascii;
bool name_chars[256];

// The upper-case letter of a lower-case one, for the letters the sets hold
// (ASCII, Latin-1's accented letters, the Greek of code page 437); any other
// character as it is. Letters whose upper case is a letter of another
// alphabet (the dotless i) or no single letter (the sharp s) stay.
uint32_t upper_case(uint32_t c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;
  return c;
}

// The tables of the set: which bytes a name may hold, and each byte folded.
void fill_tables(charset set) {
  for (int b = 0; b < 256; ++b) {
    auto byte = static_cast<uint8_t>(b);
    uint32_t c = unicode_of(set, byte);
    name_chars[b] = b >= 0x20 && b != 0x7F && c != 0 && std::strchr("\"*+,/:;<=>?[\\]|", b) == nullptr;
    uint8_t upper = byte;
    if (c != 0 && !byte_of(set, upper_case(c), &upper)) upper = byte;
    name_fold[b] = upper;
  }
}

// The tables hold the start value's set before anything reads them.
struct start_tables {
  start_tables() { fill_tables(charset::ascii); }
} const start;

}  // namespace

uint8_t name_fold[256];

bool charset_named(const char* word, charset* set) {
  for (const charset_row& row : kCharsets) {
    if (std::strcmp(word, row.word) == 0) {
      *set = row.set;
      return true;
    }
  }
  return false;
}

const char* charset_word(charset set) {
  for (const charset_row& row : kCharsets) {
    if (row.set == set) return row.word;
  }
  return "";
}

void set_charset(charset set) {
  the_charset = set;
  fill_tables(set);
  forget_aliases(-1);
}

charset current_charset() { return the_charset; }

bool is_name_char(uint8_t c) { return name_chars[c]; }

bool is_device_name(const char* name) {
  size_t base = std::strcspn(name, ".");
  for (const char* device : kDevices) {
    size_t n = std::strlen(device);
    if (n != base) continue;
    size_t i = 0;
    while (i < n && ascii_upper(name[i]) == device[i]) ++i;
    if (i == n) return true;
  }
  return false;
}

bool dos_can_hold(const char* name) {
  for (const char* p = name; *p != 0; ++p) {
    if (!is_name_char(static_cast<uint8_t>(*p))) return false;
  }
  return !is_device_name(name);
}

bool wildcard_match(const char* pattern, const char* name) {
  if (std::strcmp(pattern, "*.*") == 0) return true;
  // Iterative match with one backtrack point for the last "*".
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name != 0) {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || (*pattern != 0 && fold_char(*pattern) == fold_char(*name))) {
      ++pattern;
      ++name;
    } else if (star != nullptr) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == 0;
}

}  // namespace dos

// DOS's rules for file names, shared by every layer that compares or checks
// one: the letters a-z and A-Z are the same letter and every other byte is
// only itself; the characters a name may hold; the reserved device names.
#pragma once

#include <cstdint>

namespace dos {

// The letter in upper case; any other byte as it is.
inline char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// True when the two names are the same DOS name.
inline bool ascii_equal(const char* a, const char* b) {
  for (; *a != '\0' && ascii_upper(*a) == ascii_upper(*b); ++a, ++b) {
  }
  return *a == '\0' && *b == '\0';
}

// True when DOS can hold the character in a file name: not a control
// character, 0x7F or above, nor one of " * + , / : ; < = > ? [ \ ] |.
bool is_name_char(uint8_t c);

// True for CON, PRN, AUX, NUL, COM1-COM4, LPT1-LPT3 and CLOCK$, any case,
// with any extension.
bool is_device_name(const char* name);

}  // namespace dos

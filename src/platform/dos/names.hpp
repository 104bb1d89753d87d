// DOS's rules for file names, shared by every layer that compares or checks
// one: the clients' character set and the characters a name may hold in it;
// letter case, which is folded in that set (a-z and A-Z, and the accented
// letters of an 8-bit set, each the same letter in either case; every other
// byte only itself); the reserved device names. A client's name is a DOS
// name: bytes of the clients' set. How the host's names (UTF-8) are shown to
// clients, and an alias for one DOS cannot hold, is code_pages.hpp's and
// aliases.hpp's.
#pragma once

#include <cstdint>

namespace dos {

// The character sets clients' names are in: ascii (the start value: printable
// ASCII alone), ISO 8859-1, and the DOS code pages 437 and 850.
enum class charset : uint8_t { ascii, latin1, cp437, cp850 };

// The set a name such as "latin1" means (the word of HALVEX_CHARSET); false
// for any other word.
bool charset_named(const char* word, charset* set);
const char* charset_word(charset set);
// Names are checked, folded and converted in this set from now on; what the
// layer learnt of names under another set is forgotten.
void set_charset(charset set);
charset current_charset();

// The letter in upper case; any other byte as it is (drive letters, device
// names).
inline char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Each byte of the clients' set as lookups compare it: a letter as its
// upper-case letter where the set has one, any other byte as it is.
extern uint8_t name_fold[256];
inline char fold_char(char c) { return static_cast<char>(name_fold[static_cast<uint8_t>(c)]); }

// True when the two names are the same DOS name.
inline bool same_name(const char* a, const char* b) {
  for (; *a != '\0' && fold_char(*a) == fold_char(*b); ++a, ++b) {
  }
  return *a == '\0' && *b == '\0';
}

// True when DOS can hold the byte in a file name in the clients' set: not a
// control character or 0x7F, nor one of " * + , / : ; < = > ? [ \ ] |, and
// above 0x7F only a character of an 8-bit set (Latin-1's 0xA0 to 0xFF; every
// byte of code pages 437 and 850).
bool is_name_char(uint8_t c);

// True for CON, PRN, AUX, NUL, COM1-COM4, LPT1-LPT3 and CLOCK$, any case,
// with any extension.
bool is_device_name(const char* name);

// True when DOS can hold the whole name: every byte a name character, and no
// device name.
bool dos_can_hold(const char* name);

}  // namespace dos

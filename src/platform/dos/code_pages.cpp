// The clients' 8-bit sets as tables of the Unicode characters of their bytes
// 0x80 to 0xFF (the bytes below are ASCII in every set), and the conversion
// of names between them and UTF-8. Latin-1's bytes are their own code
// points; the two DOS code pages are the tables below, which C library
// iconv's IBM437 and IBM850 give byte for byte.
#include "platform/dos/code_pages.hpp"

#include <algorithm>
#include <cstring>

namespace dos {

namespace {

// Indexed by byte minus 0x80, so each row's trailing number is its first byte: 0x81 is entry 1,
// U+00FC. unicode_of reads the table directly, and back_table inverts it for byte_of. No entry may
// be 0, which unicode_of returns for "no character", and no character may appear twice, or its way
// back would be ambiguous.
const uint16_t kCp437[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Same layout as kCp437, but the same byte can mean another character: 0x9B is U+00F8 here and
// U+00A2 there, while U+00A2 sits at 0xBD here. A name's bytes therefore mean something only
// together with their set.
const uint16_t kCp850[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,  // B0
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,  // C8
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,  // D0
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,  // D8
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,  // E0
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,  // E8
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,  // F0
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// A code page's characters in rising order, each with its byte, for the way
// back.
struct back_row {
  uint16_t code_point;
  uint8_t byte;
};
struct back_table {
  back_row rows[128];
  explicit back_table(const uint16_t (&page)[128]) {
    for (int i = 0; i < 128; ++i) rows[i] = {page[i], static_cast<uint8_t>(0x80 + i)};
    // page_byte searches by halves and relies on this order; the pages themselves are not in code
    // point order.
    std::sort(rows, rows + 128, [](const back_row& a, const back_row& b) { return a.code_point < b.code_point; });
  }
};

// Made at their first use, so that no table of another file's start-up
// depends on the order files are started in.
const back_table& back_437() {
  static const back_table table(kCp437);
  return table;
}
const back_table& back_850() {
  static const back_table table(kCp850);
  return table;
}

// Leaves *byte untouched when the page lacks the character.
bool page_byte(const back_table& t, uint32_t code_point, uint8_t* byte) {
  const back_row* end = t.rows + 128;
  const back_row* r = std::lower_bound(t.rows, end, code_point,
                                       [](const back_row& row, uint32_t c) { return row.code_point < c; });
  // lower_bound gives the first row not below code_point, which may be a larger character, or the
  // end for anything above U+25A0, so equality has to be checked.
  if (r == end || r->code_point != code_point) return false;
  *byte = r->byte;
  return true;
}

// Writes one to three bytes without a NUL and returns their count. There is no four-byte form, so
// c must be at most 0xFFFF; the 16-bit tables behind unicode_of keep to that. U+00FC becomes C3
// BC, and U+2592 becomes E2 96 92.
size_t put_utf8(uint32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | (c >> 12));
  out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (c & 0x3F));
  return 3;
}

}  // namespace

uint32_t unicode_of(charset set, uint8_t byte) {
  if (byte < 0x80) return byte;
  switch (set) {
    case charset::ascii:
      return 0;
    case charset::latin1:
      return byte >= 0xA0 ? byte : 0;
    case charset::cp437:
      return kCp437[byte - 0x80];
    case charset::cp850:
      return kCp850[byte - 0x80];
  }
  return 0;
}

// *byte has a meaning only when the result is true: the latin1 case stores the truncated value
// before its range is checked.
bool byte_of(charset set, uint32_t code_point, uint8_t* byte) {
  if (code_point < 0x80) {
    *byte = static_cast<uint8_t>(code_point);
    return true;
  }
  switch (set) {
    case charset::ascii:
      return false;
    case charset::latin1:
      *byte = static_cast<uint8_t>(code_point);
      return code_point >= 0xA0 && code_point <= 0xFF;
    case charset::cp437:
      return page_byte(back_437(), code_point, byte);
    case charset::cp850:
      return page_byte(back_850(), code_point, byte);
  }
  return false;
}

// On failure *code_point is not set, and the length of 1 lets a caller step over the bad byte and
// try again at the next.
bool next_utf8(const char* p, uint32_t* code_point, size_t* length) {
  const auto* s = reinterpret_cast<const uint8_t*>(p);
  *length = 1;
  uint8_t lead = s[0];
  if (lead < 0x80) {
    *code_point = lead;
    return true;
  }
  size_t n;
  uint32_t c;
  uint32_t least;
  // C0 and C1 could only begin overlong forms, and F5 and above only values past U+10FFFF, so they
  // are refused as leads, as is a stray continuation byte.
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2, c = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3, c = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4, c = lead & 0x07, least = 0x10000;
  } else {
    return false;
  }
  for (size_t i = 1; i < n; ++i) {
    // Stopping at the first byte that is no continuation keeps a sequence cut short by the
    // string's end from being read past its NUL.
    if ((s[i] & 0xC0) != 0x80) return false;  // also the terminating NUL
    c = (c << 6) | (s[i] & 0x3F);
  }
  // Catches what the lead byte alone cannot: E0 80 80 decodes to 0, below its least of 0x800; ED
  // A0 80 is the surrogate U+D800; F4 90 80 80 is 0x110000.
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  *code_point = c;
  *length = n;
  return true;
}

// Converts character by character, then has dos_can_hold judge the converted bytes, not the UTF-8.
// With cp437 the 11 bytes of "Müller.txt" become 10, C3 BC turning into 0x81. After a false result
// out may hold an unfinished name without a NUL.
bool client_spelling(const char* host, char* out, size_t size) {
  charset set = current_charset();
  size_t used = 0;
  for (const char* p = host; *p != '\0';) {
    uint8_t byte = static_cast<uint8_t>(*p);
    if (byte < 0x80) {
      ++p;
    } else {
      uint32_t c;
      size_t n;
      if (set == charset::ascii || !next_utf8(p, &c, &n) || !byte_of(set, c, &byte)) return false;
      p += n;
    }
    // Keeps one byte back for the NUL: a size of 4 takes three characters and refuses the fourth.
    if (byte == 0 || used + 1 >= size) return false;
    out[used++] = static_cast<char>(byte);
  }
  if (used == 0) return false;
  out[used] = '\0';
  return dos_can_hold(out);
}

// Also false when a byte has no character in the set, such as 0x80 in ascii or latin1. A name can
// grow to three times its length, so out needs more room than the client's name. DOS's own rules
// for names are not checked here.
bool host_name_of(const char* client, char* out, size_t size) {
  charset set = current_charset();
  size_t used = 0;
  for (const char* p = client; *p != '\0'; ++p) {
    uint32_t c = unicode_of(set, static_cast<uint8_t>(*p));
    if (c == 0) return false;
    char bytes[3];
    size_t n = put_utf8(c, bytes);
    // Tested before the copy, so a character is written whole or not at all, and room for the NUL
    // remains.
    if (used + n >= size) return false;
    std::memcpy(out + used, bytes, n);
    used += n;
  }
  // Matters for an empty client name alone, since with size 0 the loop has already refused any
  // character.
  if (size == 0) return false;
  out[used] = '\0';
  return true;
}

}  // namespace dos

// Control characters to a visible form.
#include "platform/windows/visible_text.hpp"

// Copies the text byte by byte up to its terminator, escaping as it goes; a null pointer gives an
// empty string.
std::string VisibleText(const char* text) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  if (text == nullptr) return out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    unsigned char c = *p;
    if (c < 0x20) {
      out += '^';
      // Adding 0x40 gives the caret letter: 0x1B becomes 0x5B, '['.
      out += static_cast<char>(c + 0x40);
    } else if (c == 0x7F) {
      out += "^?";
    } else if (c >= 0x80) {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

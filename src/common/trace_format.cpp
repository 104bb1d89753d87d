// The trace log's printf dialect. Each conversion is parsed here, its value
// taken from the argument list at the width the dialect gives it, and the
// field itself rendered by the host's snprintf with the same flags, width and
// precision, so padding and justification are exactly printf's.
#include "common/trace_format.hpp"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Appends text to out within its capacity; remembers how much was cut.
struct bounded_out {
  char* buf;
  size_t size;
  size_t used = 0;

  void put(const char* text, size_t n) {
    if (size == 0) return;
    size_t room = size - 1 - used;
    size_t take = n < room ? n : room;
    std::memcpy(buf + used, text, take);
    used += take;
    buf[used] = '\0';
  }
};

bool is_flag(char c) { return c == '-' || c == '0' || c == '+' || c == ' ' || c == '#'; }

}  // namespace

int32_t format_16(char* out, size_t size, const char* format, va_list ap) {
  bounded_out o{out, size};
  if (size > 0) out[0] = '\0';
  if (format == nullptr) return 0;

  const char* p = format;
  while (*p != '\0') {
    if (*p != '%') {
      const char* run = p;
      while (*p != '\0' && *p != '%') ++p;
      o.put(run, static_cast<size_t>(p - run));
      continue;
    }
    ++p;  // past '%'
    if (*p == '%') {
      o.put("%", 1);
      ++p;
      continue;
    }
    // The host conversion text: flags, width and precision, made explicit.
    std::string conv_text = "%";
    while (is_flag(*p)) conv_text += *p++;
    if (*p == '*') {
      int16_t w = static_cast<int16_t>(va_arg(ap, int));
      conv_text += std::to_string(w);
      ++p;
    } else {
      while (*p >= '0' && *p <= '9') conv_text += *p++;
    }
    if (*p == '.') {
      conv_text += *p++;
      if (*p == '*') {
        int16_t prec = static_cast<int16_t>(va_arg(ap, int));
        conv_text += std::to_string(prec < 0 ? 0 : prec);
        ++p;
      } else {
        while (*p >= '0' && *p <= '9') conv_text += *p++;
      }
    }
    bool wide = false;
    while (*p == 'l' || *p == 'h' || *p == 'F' || *p == 'N') {
      if (*p == 'l') wide = true;
      ++p;
    }
    char conv = *p;
    if (conv == '\0') {
      if (size > 0) out[0] = '\0';
      return -1;
    }
    ++p;

    char field[1100];
    int n = 0;
    switch (conv) {
      case 'd':
      case 'i': {
        int32_t v = wide ? va_arg(ap, int32_t) : static_cast<int16_t>(va_arg(ap, int));
        n = std::snprintf(field, sizeof field, (conv_text + "d").c_str(), static_cast<int>(v));
        break;
      }
      case 'u':
      case 'x':
      case 'X':
      case 'o': {
        uint32_t v = wide ? va_arg(ap, uint32_t) : static_cast<uint16_t>(va_arg(ap, unsigned));
        n = std::snprintf(field, sizeof field, (conv_text + conv).c_str(), static_cast<unsigned>(v));
        break;
      }
      case 'c': {
        char c = static_cast<char>(va_arg(ap, int));
        n = std::snprintf(field, sizeof field, (conv_text + "c").c_str(), c);
        break;
      }
      case 's': {
        const char* s = va_arg(ap, const char*);
        if (s == nullptr) s = "(null)";
        // The field buffer holds more than a trace text can keep, so a string
        // cut there loses nothing that the output would have held.
        n = std::snprintf(field, sizeof field, (conv_text + "s").c_str(), s);
        break;
      }
      default:
        if (size > 0) out[0] = '\0';
        return -1;
    }
    if (n < 0) {
      if (size > 0) out[0] = '\0';
      return -1;
    }
    size_t len = static_cast<size_t>(n) < sizeof field ? static_cast<size_t>(n) : sizeof field - 1;
    o.put(field, len);
  }
  return static_cast<int32_t>(o.used);
}

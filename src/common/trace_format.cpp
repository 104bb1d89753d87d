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

// Digits, or a '*' whose value the argument list gives (a negative precision
// counts as none), appended to text.
void take_number(const char** p, va_list* ap, bool precision, std::string* text) {
  if (**p == '*') {
    int16_t n = static_cast<int16_t>(va_arg(*ap, int));
    *text += std::to_string(precision && n < 0 ? 0 : n);
    ++*p;
    return;
  }
  while (**p >= '0' && **p <= '9') *text += *(*p)++;
}

// One conversion as the dialect writes it: the host's conversion text
// without its letter (flags, width and precision made explicit), whether
// its value is 32 bits wide, and its letter (0 when the format ends first).
struct conversion {
  std::string text = "%";
  bool wide = false;
  char letter = 0;
};

// The conversion that starts after a '%' at *p; *p is left past it.
conversion parse_conversion(const char** p, va_list* ap) {
  conversion c;
  while (is_flag(**p)) c.text += *(*p)++;
  take_number(p, ap, false, &c.text);
  if (**p == '.') {
    c.text += *(*p)++;
    take_number(p, ap, true, &c.text);
  }
  while (**p == 'l' || **p == 'h' || **p == 'F' || **p == 'N') {
    if (**p == 'l') c.wide = true;
    ++*p;
  }
  c.letter = **p;
  if (c.letter != '\0') ++*p;
  return c;
}

// The field of one conversion, its value taken at the dialect's width and
// rendered by the host's snprintf: its length, or -1 for a conversion the
// dialect does not have.
int render_field(const conversion& c, va_list* ap, char* field, size_t size) {
  switch (c.letter) {
    case 'd':
    case 'i': {
      int32_t v = c.wide ? va_arg(*ap, int32_t) : static_cast<int16_t>(va_arg(*ap, int));
      return std::snprintf(field, size, (c.text + "d").c_str(), static_cast<int>(v));
    }
    case 'u':
    case 'x':
    case 'X':
    case 'o': {
      uint32_t v = c.wide ? va_arg(*ap, uint32_t) : static_cast<uint16_t>(va_arg(*ap, unsigned));
      return std::snprintf(field, size, (c.text + c.letter).c_str(), static_cast<unsigned>(v));
    }
    case 'c': {
      char v = static_cast<char>(va_arg(*ap, int));
      return std::snprintf(field, size, (c.text + "c").c_str(), v);
    }
    case 's': {
      const char* v = va_arg(*ap, const char*);
      if (v == nullptr) v = "(null)";
      // The field buffer holds more than a trace text can keep, so a string
      // cut there loses nothing that the output would have held.
      return std::snprintf(field, size, (c.text + "s").c_str(), v);
    }
    default:
      return -1;
  }
}

// The whole format into o: literal runs, "%%" and conversions. The length
// written, or -1 when the format is malformed.
int32_t format_into(bounded_out* o, const char* format, va_list* ap) {
  const char* p = format;
  while (*p != '\0') {
    if (*p != '%') {
      const char* run = p;
      while (*p != '\0' && *p != '%') ++p;
      o->put(run, static_cast<size_t>(p - run));
      continue;
    }
    ++p;  // past '%'
    if (*p == '%') {
      o->put("%", 1);
      ++p;
      continue;
    }
    conversion c = parse_conversion(&p, ap);
    char field[1100];
    int n = render_field(c, ap, field, sizeof field);
    if (n < 0) return -1;
    size_t len = static_cast<size_t>(n) < sizeof field ? static_cast<size_t>(n) : sizeof field - 1;
    o->put(field, len);
  }
  return static_cast<int32_t>(o->used);
}

}  // namespace

int32_t format_16(char* out, size_t size, const char* format, va_list ap) {
  bounded_out o{out, size};
  if (size > 0) out[0] = '\0';
  if (format == nullptr) return 0;
  va_list args;
  va_copy(args, ap);
  int32_t result = format_into(&o, format, &args);
  va_end(args);
  if (result < 0 && size > 0) out[0] = '\0';
  return result;
}

// DOS file names: the characters DOS can hold, the reserved device names and
// wildcard matching.
#include "platform/dos/names.hpp"

#include <cstring>

#include "platform/dos/host.hpp"

namespace dos {

namespace {

constexpr const char* kDevices[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2",
                                    "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};

}  // namespace

bool is_name_char(uint8_t c) {
  if (c < 0x20 || c >= 0x7F) return false;
  return std::strchr("\"*+,/:;<=>?[\\]|", c) == nullptr;
}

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

bool wildcard_match(const char* pattern, const char* name) {
  if (std::strcmp(pattern, "*.*") == 0) return true;
  // Iterative match with one backtrack point for the last "*".
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name != 0) {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || (*pattern != 0 && ascii_upper(*pattern) == ascii_upper(*name))) {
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

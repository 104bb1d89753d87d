// Lookup of string resources by id in a program's table.
#include "platform/windows/string_resource.hpp"

#include <cstring>

const char* FindString(const TStringTable& table, uint16_t id) {
  for (size_t i = 0; i < table.count; ++i)
    if (table.entries[i].id == id) return table.entries[i].text;
  return nullptr;
}

int16_t LoadString(const TStringTable& table, uint16_t id, char* buffer, int16_t size) {
  if (buffer == nullptr || size <= 0) return 0;
  // Emptied before the lookup, so an unknown id still leaves a valid empty string.
  buffer[0] = '\0';
  const char* text = FindString(table, id);
  if (text == nullptr) return 0;
  size_t n = std::strlen(text);
  // One byte is kept for the zero: with size 5, "Server" is cut to "Serv" and 4 is returned.
  size_t room = static_cast<size_t>(size) - 1;
  if (n > room) n = room;
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
  return static_cast<int16_t>(n);
}

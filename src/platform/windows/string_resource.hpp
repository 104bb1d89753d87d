// String resources: a program's table of texts by 16-bit id, read with
// LoadString as a windowed program reads its string resources.
#pragma once

#include <cstddef>
#include <cstdint>

struct TStringResource {
  uint16_t id;
  const char* text;
};

// A program's string table (the module whose resources are read).
struct TStringTable {
  const TStringResource* entries;
  size_t count;
};

// Copies the text of id into buffer (at most size - 1 characters, then a
// zero). Returns the number of characters copied; 0 with an empty buffer when
// the table has no such id.
int16_t LoadString(const TStringTable& table, uint16_t id, char* buffer, int16_t size);
// The text of id, or null when there is none.
const char* FindString(const TStringTable& table, uint16_t id);

// The bytes of the drives' C:\DATA.BIN, which the end-to-end server's drive
// and the in-process server's hold at sizes of their own: a pattern in which
// no two 8192-byte pieces are alike, so that a READ at a wrong offset shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline std::string data_file_bytes(size_t size) {
  std::string out(size, '\0');
  uint32_t x = 2463534242u;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = static_cast<char>(x);
  }
  return out;
}

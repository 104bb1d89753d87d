// The server's 32-byte handles as the tests read and forge them: three
// 32-bit numbers least significant byte first, the read-only byte, then the
// identity of the host object (bytes 13 to 31), which a forged handle
// keeps from the handle it was read from.
#pragma once

#include <cstdint>
#include <string>

namespace e2e {

struct HandleFields {
  uint32_t dir_inode = 0;
  uint32_t object_id = 0;
  uint32_t export_parent = 0;
  uint8_t read_only = 0;
  std::string identity = std::string(19, '\0');  // bytes 13 to 31
};

inline uint32_t le32(const std::string& h, size_t at) {
  return uint32_t{static_cast<uint8_t>(h[at])} | uint32_t{static_cast<uint8_t>(h[at + 1])} << 8 |
         uint32_t{static_cast<uint8_t>(h[at + 2])} << 16 | uint32_t{static_cast<uint8_t>(h[at + 3])} << 24;
}

inline HandleFields read_handle(const std::string& h) {
  HandleFields f;
  if (h.size() != 32) return f;
  f.dir_inode = le32(h, 0);
  f.object_id = le32(h, 4);
  f.export_parent = le32(h, 8);
  f.read_only = static_cast<uint8_t>(h[12]);
  f.identity = h.substr(13);
  return f;
}

inline std::string make_handle(const HandleFields& f) {
  std::string h(32, '\0');
  for (int i = 0; i < 4; ++i) {
    h[i] = static_cast<char>(f.dir_inode >> (8 * i));
    h[4 + i] = static_cast<char>(f.object_id >> (8 * i));
    h[8 + i] = static_cast<char>(f.export_parent >> (8 * i));
  }
  h[12] = static_cast<char>(f.read_only);
  h.replace(13, 19, f.identity.substr(0, 19));
  return h;
}

}  // namespace e2e

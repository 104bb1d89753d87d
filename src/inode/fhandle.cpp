// Packing and unpacking the 32-byte file handle: three 32-bit numbers least
// significant byte first (bytes 0-3, 4-7, 8-11), the read-only byte (12),
// the format byte (13), the drive (14), the host inode number (15-22), the
// birth time (23-30) and a zero byte (31).
#include "inode/fhandle.hpp"

#include <bit>
#include <cstring>

namespace {

template <int N, typename T>
void put(uint8_t* p, T v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, N);
  } else {
    for (int i = 0; i < N; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  }
}

template <int N, typename T>
T get(const uint8_t* p) {
  T v = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, p, N);
  } else {
    for (int i = 0; i < N; ++i) v |= static_cast<T>(p[i]) << (8 * i);
  }
  return v;
}

}  // namespace

fhandle fhandle_make(const fhandle_fields& fields) {
  fhandle handle{};
  put<4>(handle.data + 0, fields.dir_inode);
  put<4>(handle.data + 4, fields.object_id);
  put<4>(handle.data + 8, fields.export_parent);
  handle.data[12] = fields.read_only;
  handle.data[13] = FHANDLE_FORMAT;
  handle.data[14] = fields.identity.drive;
  put<8>(handle.data + 15, fields.identity.file_id);
  put<8>(handle.data + 23, fields.identity.birth);
  return handle;
}

fhandle_fields fhandle_read(const fhandle& handle) {
  fhandle_fields fields{};
  fields.dir_inode = get<4, uint32_t>(handle.data + 0);
  fields.object_id = get<4, uint32_t>(handle.data + 4);
  fields.export_parent = get<4, uint32_t>(handle.data + 8);
  fields.read_only = handle.data[12];
  fields.format = handle.data[13];
  fields.identity.drive = handle.data[14];
  fields.identity.file_id = get<8, uint64_t>(handle.data + 15);
  fields.identity.birth = get<8, uint64_t>(handle.data + 23);
  return fields;
}

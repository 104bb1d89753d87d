// Packing and unpacking the 32-byte file handle: three 32-bit numbers least
// significant byte first (bytes 0-3, 4-7, 8-11), the read-only byte (12) and
// zeros up to byte 31.
#include "inode/fhandle.hpp"

namespace {

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t get32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

fhandle fhandle_make(const fhandle_fields& fields) {
  fhandle handle{};
  put32(handle.data + 0, fields.dir_inode);
  put32(handle.data + 4, fields.object_id);
  put32(handle.data + 8, fields.export_parent);
  handle.data[12] = fields.read_only;
  return handle;
}

fhandle_fields fhandle_read(const fhandle& handle) {
  fhandle_fields fields{};
  fields.dir_inode = get32(handle.data + 0);
  fields.object_id = get32(handle.data + 4);
  fields.export_parent = get32(handle.data + 8);
  fields.read_only = handle.data[12];
  return fields;
}

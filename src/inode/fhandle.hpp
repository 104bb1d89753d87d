// The 32-byte NFS file handle. Clients never look inside; the server reads
// it as three 32-bit numbers, least significant byte first, a read-only
// byte and zeros.
#pragma once

#include <cstdint>

constexpr uint16_t FHSIZE = 32;

struct fhandle {
  uint8_t data[FHSIZE];
};

struct fhandle_fields {
  uint32_t dir_inode;      // directory whose entry list holds the object
  uint32_t object_id;      // inode of a directory, number of a file
  uint32_t export_parent;  // dir_inode of the export root's handle
  uint8_t read_only;
};

fhandle fhandle_make(const fhandle_fields& fields);
fhandle_fields fhandle_read(const fhandle& handle);

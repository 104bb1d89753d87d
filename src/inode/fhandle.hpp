// The 32-byte NFS file handle. Clients never look inside; the server reads
// it as three 32-bit numbers, least significant byte first, a read-only
// byte, then the identity of the host object it was made for: a format
// byte, the drive, the host's inode number and birth time (64 bits each,
// least significant byte first) and a zero byte.
#pragma once

#include <cstdint>

#include "inode/object_identity.hpp"

constexpr uint16_t FHSIZE = 32;
// Handles of servers that put no identity into them hold 0 here.
constexpr uint8_t FHANDLE_FORMAT = 1;

struct fhandle {
  uint8_t data[FHSIZE];
};

struct fhandle_fields {
  uint32_t dir_inode;      // directory whose entry list holds the object
  uint32_t object_id;      // inode of a directory, number of a file
  uint32_t export_parent;  // dir_inode of the export root's handle
  uint8_t read_only;
  object_identity identity;  // of the host object the handle was made for
  uint8_t format;  // FHANDLE_FORMAT in every handle made here (set by fhandle_make)
};

fhandle fhandle_make(const fhandle_fields& fields);
fhandle_fields fhandle_read(const fhandle& handle);

// What tells one host object from every other: its drive, the host's inode
// number and its birth time. Numbers name places in the tree; the identity
// says whether the object found there is still the one a handle was made
// for. A file removed and made again under the same name, or replaced by a
// rename on the host, has another inode number or another birth time.
#pragma once

#include <cstdint>

struct object_identity {
  uint8_t drive;     // 1 = A: ... 26 = Z:; 0 when not known
  uint64_t file_id;  // the host's inode number; 0 when not known
  uint64_t birth;    // nanoseconds since 1970; 0 where the host keeps none
};

inline bool identity_known(const object_identity& id) { return id.file_id != 0; }

// The same object: same drive and inode number, and the same birth time
// where both sides know one (a host without birth times, or a listing,
// which sees inode numbers only, compares by the number).
inline bool same_object(const object_identity& a, const object_identity& b) {
  return a.drive == b.drive && a.file_id == b.file_id &&
         (a.birth == 0 || b.birth == 0 || a.birth == b.birth);
}

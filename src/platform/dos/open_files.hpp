// Shared inside the DOS layer only: the table of open handles, and the
// opening of a path already resolved, for the calls that open files
// (file_io.cpp) and the files kept open between calls (kept_files.cpp).
#pragma once

#include <cstdint>

#include "platform/dos/host.hpp"

namespace dos {

struct open_file {
  bool used;
  bool device;
  bool read_only_at_open;
  uint16_t access;  // OPEN_READ, OPEN_WRITE or OPEN_READ_WRITE
  bool has_status;  // status_at_open holds what open checked
  int fd;
  int16_t drive;
  int64_t position;
  host_status status_at_open;
  // A kept file (kept_files.cpp): its users now (open_kept less close), when
  // it was last handed out, and the path it was opened by; detached once
  // the layer has forgotten it while in use, to be closed by its last user.
  bool kept;
  bool detached;
  uint16_t users;
  uint32_t last_use;
  uint64_t path_key;
  uint32_t checked_in;  // the round whose status of the path it holds (round_now)
};

// The access open's flags ask for (OPEN_READ, OPEN_WRITE or
// OPEN_READ_WRITE), and whether it writes.
constexpr uint16_t access_of(uint16_t flags) { return flags & 3; }
constexpr bool opens_for_writing(uint16_t flags) { return access_of(flags) != OPEN_READ; }

constexpr int16_t kFirstHandle = 5;  // 0 to 4 are DOS's standard handles
constexpr int kHandles = 64;
extern open_file handles[kHandles];

// The record of an open handle, or null.
open_file* handle_of(int16_t handle);
int16_t handle_number(const open_file* file);
// Closes the handle's host file and frees the handle.
void close_handle(open_file* file);

// open() on a path resolve() has reached (r is released by the caller).
// OPEN_CREATE and OPEN_TRUNCATE as open takes them; the handle, or -1 with
// the error recorded.
int16_t open_resolved(const resolved& r, uint16_t flags, uint16_t pmode);

// The kept file of a handle that was released by its last user (close of a
// kept handle); closes it when the layer has forgotten it meanwhile.
void release_kept(open_file* file);
// Forgets the files kept open for the host object (dev, ino): each is
// closed, or, while in use, detached and closed by its last user. keep is
// a handle to leave alone (the one making the change), or null.
void forget_kept(uint64_t dev, uint64_t ino, const open_file* keep = nullptr);
// Closes every kept file (close_drives).
void close_kept_files();

// The path's key, the same for every spelling that resolves alike (letter
// case, either separator).
uint64_t path_key(const char* path);

// The round (dos.hpp, begin_round): the number of what it knows now, 0 when
// no round is open; round_changed ends what it knew (a change the layer
// made). A status of a path the round took: round_status finds it,
// round_learn enters it.
uint32_t round_now();
void round_changed();
bool round_status(uint64_t key, host_status* status, int16_t* drive);
void round_learn(uint64_t key, const host_status& status, int16_t drive);
// A kept file's status as fstat found it: what its open knows, and what the
// round knows of its path.
void kept_status_now(open_file* file, const host_status& status);

}  // namespace dos

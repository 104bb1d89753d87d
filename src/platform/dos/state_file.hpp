// The one file the server keeps outside the drives: its state file, named
// by a host path. It is read whole at start-up, written anew in one step
// (a new file beside it, put on the disk and renamed over it, so that a
// crash leaves the old file or the new one, never a mix), and appended to
// while the server runs.
#pragma once

#include <cstdint>

namespace dos {

// 0 with the file's bytes in *data (released with state_release), 2 when
// there is no such file, 5 when it cannot be read; state_error() says why.
int16_t state_read(const char* path, uint8_t** data, uint32_t* size);
void state_release(uint8_t* data);
// Makes data the whole content of path; a descriptor open for appending to
// it, or -1 (state_error() says why).
int state_replace(const char* path, const uint8_t* data, uint32_t size);
// Appends all of data (written to the host, not waited for on the disk);
// false when it could not.
bool state_append(int fd, const uint8_t* data, uint32_t size);
void state_close(int fd);
// The host's reason for the last failure above.
const char* state_error();
// A number from the host's random source, for numbering afresh where the
// numbers an earlier run gave are not known.
uint32_t state_random();

}  // namespace dos

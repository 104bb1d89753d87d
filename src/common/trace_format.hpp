// The printf dialect of the trace log: printf rules with a 16-bit int.
//
// %d %i %u %x %X %o %c take a 16-bit value (an int vararg cut to 16 bits);
// with an l (%ld %lu %lx %lX ...) they take a 32-bit value (int32_t or
// uint32_t). %s takes a string; the far and near markers F and N (%Fs, %Ns)
// are accepted and mean nothing here. Flags - 0 + blank #, field width and
// precision (digits or *) as in printf; %% is a percent sign.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Formats into out (size bytes, always zero-terminated when size > 0). A text
// longer than size - 1 characters is cut there. Returns the length written,
// or -1 when the format is malformed (unknown or unfinished conversion, %n);
// out then holds an empty text.
int32_t format_16(char* out, size_t size, const char* format, va_list ap);

// The server's one output: lines appended to the trace log of the main window.
//
// Formats follow printf with 16-bit int: %d, %u, %x, %X and %c take a 16-bit
// value (pass any integer; it is cut to 16 bits); %ld, %lu, %lx and %lX take
// a 32-bit value (pass int32_t or uint32_t, never long); %s and %Fs take a
// string; field widths, precision and the minus flag as in printf. A text is
// cut into lines at its line feeds and holds at most 999 characters.
#pragma once

#include <cstdarg>
#include <cstdint>

class TTTyWin;

// The window the trace functions write to; set when the main window is
// constructed (tests may point it at a window of their own). While it is null,
// the trace functions print nothing.
extern TTTyWin* main_trace_window;

void trace_printf(const char* format, ...);
// The id is a 16-bit string id, passed as unsigned: the last named parameter
// of a variadic function must not be a type that is promoted.
void trace_string(unsigned id, ...);

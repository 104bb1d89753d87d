// The server's one output: the trace log. Every subsystem prints to it; the
// text goes, cut into lines, to the sink the shell installs (its main window,
// which stores the lines and shows them). While no sink is installed the
// trace functions print nothing.
//
// Formats follow printf with 16-bit int: %d, %u, %x, %X and %c take a 16-bit
// value (pass any integer; it is cut to 16 bits); %ld, %lu, %lx and %lX take
// a 32-bit value (pass int32_t or uint32_t, never long); %s and %Fs take a
// string; field widths, precision and the minus flag as in printf
// (common/trace_format.hpp). A text is cut into lines at its line feeds and
// holds at most 999 characters.
#pragma once

#include <cstdarg>
#include <cstdint>

struct TStringTable;

// What receives the lines of a printed text.
class TraceSink {
 public:
  // One line of the text, without its line feed. Every line feed ends a
  // line; the text after the last one is a line too, even when empty.
  virtual void AddLine(const char* text) = 0;
  // After the text's last line (and after a malformed format, which gives
  // no line at all).
  virtual void Printed() = 0;

 protected:
  ~TraceSink() = default;
};

// Installs the sink trace_printf and trace_string write to (null: none) and
// the string table trace_string takes its formats from.
void trace_install(TraceSink* sink, const TStringTable* strings);
TraceSink* trace_installed_sink();

void trace_printf(const char* format, ...);
// The id is a 16-bit string id, passed as unsigned: the last named parameter
// of a variadic function must not be a type that is promoted.
void trace_string(unsigned id, ...);

// Formats with the dialect and hands the text's lines to sink.
void trace_vprint(TraceSink& sink, const char* format, va_list ap);
// The same with the format of string id of strings.
void trace_vstring(TraceSink& sink, const TStringTable& strings, uint16_t id, va_list ap);

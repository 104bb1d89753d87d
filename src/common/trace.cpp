// The trace log's print operations: format, cut into lines, hand to the sink.
#include "common/trace.hpp"

#include <cstring>

#include "common/trace_format.hpp"
#include "platform/windows/string_resource.hpp"

namespace {

// Size in bytes with the terminating zero, for both the finished text and a format loaded from the
// string table.
constexpr size_t kBufferSize = 1000;

// Both pointers are borrowed: nothing here releases them, so they must outlive every print made
// before the next trace_install.
TraceSink* installed_sink = nullptr;
const TStringTable* installed_strings = nullptr;

}  // namespace

void trace_install(TraceSink* sink, const TStringTable* strings) {
  installed_sink = sink;
  installed_strings = strings;
}

TraceSink* trace_installed_sink() { return installed_sink; }

void trace_vprint(TraceSink& sink, const char* format, va_list ap) {
  char text[kBufferSize];
  va_list copy;
  // format_16 consumes the copy, which leaves the caller's own list at its start for the caller to
  // end.
  va_copy(copy, ap);
  int32_t n = format_16(text, sizeof text, format, copy);
  va_end(copy);
  if (n >= 0) {
    char* start = text;
    for (;;) {
      // "\nab" gives an empty line and then "ab"; "ab\n" gives "ab" and then an empty line. Each
      // pointer handed over lies in this stack buffer, so a sink must copy what it keeps.
      char* lf = std::strchr(start, '\n');
      if (lf == nullptr) {
        sink.AddLine(start);
        break;
      }
      *lf = '\0';
      sink.AddLine(start);
      start = lf + 1;
    }
  }
  sink.Printed();
}

void trace_vstring(TraceSink& sink, const TStringTable& strings, uint16_t id, va_list ap) {
  char format[kBufferSize];
  LoadString(strings, id, format, static_cast<int16_t>(sizeof format));
  trace_vprint(sink, format, ap);
}

void trace_printf(const char* format, ...) {
  if (installed_sink == nullptr) return;
  va_list ap;
  va_start(ap, format);
  trace_vprint(*installed_sink, format, ap);
  va_end(ap);
}

void trace_string(unsigned id, ...) {
  if (installed_sink == nullptr || installed_strings == nullptr) return;
  va_list ap;
  va_start(ap, id);
  trace_vstring(*installed_sink, *installed_strings, static_cast<uint16_t>(id), ap);
  va_end(ap);
}

// trace_printf and trace_string: the print operations of the main trace
// window, reachable from every subsystem.
#include "shell/trace.hpp"

#include "shell/tty_win.hpp"

TTTyWin* main_trace_window = nullptr;

void trace_printf(const char* format, ...) {
  if (main_trace_window == nullptr) return;
  va_list ap;
  va_start(ap, format);
  main_trace_window->PrintV(format, ap);
  va_end(ap);
}

void trace_string(unsigned id, ...) {
  if (main_trace_window == nullptr) return;
  va_list ap;
  va_start(ap, id);
  main_trace_window->PrintStringV(static_cast<uint16_t>(id), ap);
  va_end(ap);
}

// Placeholder until the trace window lands: prints nothing.
#include "shell/trace.hpp"

TTTyWin* main_trace_window = nullptr;

void trace_printf(const char*, ...) {}
void trace_string(uint16_t, ...) {}

// Placeholder until the RPC services land: nothing to start.
#include "shell/services.hpp"

void start_services(HWND) {}
void socket_event(uint16_t, uint32_t) {}

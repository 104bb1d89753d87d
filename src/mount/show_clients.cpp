// The client list printout. Until the mount service keeps a mount list, the
// list is always empty.
#include "mount/show_clients.hpp"

#include "shell/trace.hpp"

void show_clients() { trace_string(5); }

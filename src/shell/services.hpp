// Bringing the RPC services up and serving their socket events.
#pragma once

#include <cstdint>

#include "platform/windows/event_loop.hpp"

// MSG_START_SERVICES: starts the services in order; the first failure stops
// the rest. main_window receives the services' socket events.
void start_services(HWND main_window);
// MSG_PMAP_SOCKET, MSG_MOUNT_SOCKET, MSG_NFS_SOCKET: serves one datagram of
// the socket, or reports the error in the event word's high half.
void socket_event(uint16_t socket, uint32_t event_word);

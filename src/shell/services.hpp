// Bringing the RPC services up and serving their socket events.
#pragma once

#include <cstdint>

#include "platform/windows/event_loop.hpp"

class TTTyWin;

// The program's own event numbers for the services.
constexpr uint16_t MSG_PMAP_SOCKET = 0x5014;
constexpr uint16_t MSG_NFS_SOCKET = 0x5015;
constexpr uint16_t MSG_MOUNT_SOCKET = 0x5016;
constexpr uint16_t MSG_START_SERVICES = 0x5F0A;

// MSG_START_SERVICES: starts the services in order; the first failure stops
// the rest. main_window receives the services' socket events; log (the main
// window's trace log) ends with the program's name and version when all are
// up, and is scrolled to its top.
// 0 when every service is up, 1 when one failed (the others after it are not
// started).
int16_t start_services(TTTyWin& log, HWND main_window);
// MSG_PMAP_SOCKET, MSG_MOUNT_SOCKET, MSG_NFS_SOCKET: serves one event of the
// socket (a datagram; a connection waiting, data, room to send, the end of
// a connection), or reports the error in the event word's high half.
void socket_event(uint16_t socket, uint32_t event_word);
// WM_TIMER, every few seconds once the services are up: closes the TCP
// connections past their time limits.
void sweep_connections();

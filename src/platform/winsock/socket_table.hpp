// The table of open sockets behind the 16-bit handles, and whether the
// process is attached to the layer (internal to the layer).
//
// A handle is its slot number plus one, so a zero-filled record never names
// an open socket by accident.
#pragma once

#include <cstdint>

namespace winsock {

constexpr uint16_t kMaxSockets = 256;

// True between a WSAStartup and the matching last WSACleanup.
bool layer_attached();
void attach_layer();
// False when the layer was not attached. The last detach closes every socket.
bool detach_layer();

// Enters a host descriptor; the new handle, or 0 when the table is full.
uint16_t add_socket(int fd);
// The host descriptor of a handle, or -1 when it names no open socket.
int socket_fd(uint16_t handle);
// Takes the handle out of the table and returns its descriptor (-1 if none).
int remove_socket(uint16_t handle);
// Closes every socket of the process (WSACleanup).
void close_all_sockets();

}  // namespace winsock

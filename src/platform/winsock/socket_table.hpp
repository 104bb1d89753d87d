// The table of open sockets behind the 16-bit handles, and whether the
// process is attached to the layer (internal to the layer).
//
// A handle is its slot number plus one, so a zero-filled record never names
// an open socket by accident.
#pragma once

#include <cstdint>

#include "platform/windows/event_loop.hpp"

namespace winsock {

constexpr uint16_t kMaxSockets = 256;

enum class socket_kind : uint8_t { datagram, stream, listening, connected };

// A stream socket's asynchronous selection: what WSAAsyncSelect asked for
// and which of its announcements may be made now.
struct stream_selection {
  HWND hwnd = nullptr;
  uint16_t message = 0;
  uint32_t events = 0;  // 0: not selected
  bool input_armed = false;  // FD_ACCEPT, or FD_READ and FD_CLOSE
  bool write_armed = false;  // FD_WRITE
  bool close_told = false;   // FD_CLOSE is announced once
};

struct socket_entry {
  int fd;
  uint16_t handle;
  socket_kind kind;
  stream_selection selection;
  // A failure of a stream socket the host reported to the selection's look
  // at it (a reset); the next recv reports it, as the host would have.
  int16_t pending_error;
};

// True between a WSAStartup and the matching last WSACleanup.
bool layer_attached();
void attach_layer();
// False when the layer was not attached. The last detach closes every socket.
bool detach_layer();

// Enters a host descriptor; its record, or null when the table is full.
socket_entry* add_socket(int fd, socket_kind kind);
// The record of a handle, or null when it names no open socket.
socket_entry* find_socket(uint16_t handle);
// The host descriptor of a handle, or -1 when it names no open socket.
int socket_fd(uint16_t handle);
// Ends the socket's announcements, drops those still queued, closes its
// host descriptor and frees its handle.
void close_socket(socket_entry* entry);
// Closes every socket of the process (WSACleanup).
void close_all_sockets();

}  // namespace winsock

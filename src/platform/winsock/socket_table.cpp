// The table of open sockets: 16-bit handles to host descriptors and what the
// layer keeps of each.
#include "platform/winsock/socket_table.hpp"

#include "platform/windows/event_loop.hpp"
#include "platform/winsock/host_net.hpp"

namespace winsock {

namespace {
// Records stay at fixed addresses, so a socket_entry pointer, such as the context select_stream
// hands the event loop, holds until its slot is closed. Only used[] tells a live slot: closing
// leaves the old record in place.
socket_entry entries[kMaxSockets];
bool used[kMaxSockets];
uint16_t attach_count = 0;
}  // namespace

bool layer_attached() { return attach_count > 0; }
void attach_layer() { ++attach_count; }

bool detach_layer() {
  if (attach_count == 0) return false;
  // Attachments are counted: after two attach_layer calls the first detach leaves the sockets open
  // and the second closes them.
  if (--attach_count == 0) close_all_sockets();
  return true;
}

socket_entry* add_socket(int fd, socket_kind kind) {
  for (uint16_t i = 0; i < kMaxSockets; ++i) {
    if (!used[i]) {
      used[i] = true;
      // The whole record is rewritten, so a reused slot keeps no selection or pending error of its
      // former socket.
      entries[i] = socket_entry{fd, static_cast<uint16_t>(i + 1), kind, stream_selection{}, 0};
      return &entries[i];
    }
  }
  return nullptr;
}

socket_entry* find_socket(uint16_t handle) {
  if (handle == 0 || handle > kMaxSockets || !used[handle - 1]) return nullptr;
  return &entries[handle - 1];
}

int socket_fd(uint16_t handle) {
  const socket_entry* e = find_socket(handle);
  return e != nullptr ? e->fd : -1;
}

void close_socket(socket_entry* entry) {
  // Both calls go by descriptor and so come before the close, after which the host may give the
  // same number to a new socket.
  UnregisterSocketEvent(entry->fd);
  DropSocketMessages(entry->fd);
  if (entry->kind == socket_kind::datagram)
    host_close(entry->fd);
  else
    host_close_stream(entry->fd);
  used[entry->handle - 1] = false;
}

void close_all_sockets() {
  for (uint16_t i = 0; i < kMaxSockets; ++i)
    if (used[i]) close_socket(&entries[i]);
}

}  // namespace winsock

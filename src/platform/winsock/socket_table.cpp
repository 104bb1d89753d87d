// The table of open sockets: 16-bit handles to host descriptors.
#include "platform/winsock/socket_table.hpp"

#include "platform/windows/event_loop.hpp"
#include "platform/winsock/host_net.hpp"

namespace winsock {

namespace {
int fds[kMaxSockets];
bool used[kMaxSockets];
uint16_t attach_count = 0;
}  // namespace

bool layer_attached() { return attach_count > 0; }
void attach_layer() { ++attach_count; }

bool detach_layer() {
  if (attach_count == 0) return false;
  if (--attach_count == 0) close_all_sockets();
  return true;
}

uint16_t add_socket(int fd) {
  for (uint16_t i = 0; i < kMaxSockets; ++i) {
    if (!used[i]) {
      used[i] = true;
      fds[i] = fd;
      return static_cast<uint16_t>(i + 1);
    }
  }
  return 0;
}

int socket_fd(uint16_t handle) {
  if (handle == 0 || handle > kMaxSockets || !used[handle - 1]) return -1;
  return fds[handle - 1];
}

int remove_socket(uint16_t handle) {
  int fd = socket_fd(handle);
  if (fd >= 0) used[handle - 1] = false;
  return fd;
}

void close_all_sockets() {
  for (uint16_t i = 0; i < kMaxSockets; ++i) {
    if (used[i]) {
      UnregisterSocketEvent(fds[i]);
      host_close(fds[i]);
      used[i] = false;
    }
  }
}

}  // namespace winsock

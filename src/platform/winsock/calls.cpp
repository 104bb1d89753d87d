// The socket calls' shared results that reach the host.
#include "platform/winsock/calls.hpp"

#include "platform/winsock/host_net.hpp"

namespace winsock {

int16_t host_error() { return error(host_last_error()); }

int16_t give_address(int (*host_name)(int, uint32_t*, uint16_t*), int fd, sockaddr* name,
                     int16_t* namelen) {
  if (!address_room(name, namelen, false)) return SOCKET_ERROR;
  uint32_t address;
  uint16_t port;
  if (host_name(fd, &address, &port) < 0) return host_error();
  put_address(name, address, port);
  *namelen = kAddressLength;
  return 0;
}

}  // namespace winsock

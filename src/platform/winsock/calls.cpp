// The checks and results the socket calls share.
#include "platform/winsock/calls.hpp"

#include <cstring>

#include "platform/winsock/host_net.hpp"

namespace winsock {

static_assert(sizeof(sockaddr_in) == 16 && sizeof(sockaddr) == 16);

int16_t error(int16_t code) {
  WSASetLastError(code);
  return SOCKET_ERROR;
}

int16_t host_error() { return error(host_last_error()); }

socket_entry* checked(SOCKET s) {
  if (!layer_attached()) {
    WSASetLastError(WSANOTINITIALISED);
    return nullptr;
  }
  socket_entry* e = find_socket(s);
  if (e == nullptr) WSASetLastError(WSAENOTSOCK);
  return e;
}

void put_address(sockaddr* name, uint32_t address, uint16_t port) {
  sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = port;
  a.sin_addr.s_addr = address;
  std::memcpy(name, &a, sizeof a);
}

bool take_address(const sockaddr* name, int16_t namelen, uint32_t* address, uint16_t* port) {
  if (name == nullptr || namelen < kAddressLength) {
    WSASetLastError(WSAEFAULT);
    return false;
  }
  sockaddr_in a;
  std::memcpy(&a, name, sizeof a);
  if (a.sin_family != AF_INET) {
    WSASetLastError(WSAEAFNOSUPPORT);
    return false;
  }
  *address = a.sin_addr.s_addr;
  *port = a.sin_port;
  return true;
}

bool address_room(const sockaddr* name, const int16_t* namelen, bool optional) {
  if (name == nullptr && optional) return true;
  if (name == nullptr || namelen == nullptr || *namelen < kAddressLength) {
    WSASetLastError(WSAEFAULT);
    return false;
  }
  return true;
}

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

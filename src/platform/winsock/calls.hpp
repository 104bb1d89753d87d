// What every socket call of the layer shares: the check of its handle, its
// failure return and the address records it fills or reads (internal to the
// layer). Small and on every datagram's path, so inline.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/winsock/socket_table.hpp"
#include "platform/winsock/winsock.hpp"

namespace winsock {

constexpr int16_t kAddressLength = 16;
static_assert(sizeof(sockaddr_in) == 16 && sizeof(sockaddr) == 16);

// Sets the last error; SOCKET_ERROR.
inline int16_t error(int16_t code) {
  WSASetLastError(code);
  return SOCKET_ERROR;
}

// The last error from the reason of the host call that failed.
int16_t host_error();

// The record of s, or null with WSANOTINITIALISED or WSAENOTSOCK set.
inline socket_entry* checked(SOCKET s) {
  if (!layer_attached()) {
    WSASetLastError(WSANOTINITIALISED);
    return nullptr;
  }
  socket_entry* e = find_socket(s);
  if (e == nullptr) WSASetLastError(WSAENOTSOCK);
  return e;
}

// Fills an internet address record.
inline void put_address(sockaddr* name, uint32_t address, uint16_t port) {
  sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = port;
  a.sin_addr.s_addr = address;
  std::memcpy(name, &a, sizeof a);
}

// An internet address of the caller: false (WSAEFAULT, WSAEAFNOSUPPORT) when
// the record is too short or of another family.
inline bool take_address(const sockaddr* name, int16_t namelen, uint32_t* address, uint16_t* port) {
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

// The caller's room for an address: a null name is fine when optional;
// otherwise false (WSAEFAULT) when namelen is missing or below 16.
inline bool address_room(const sockaddr* name, const int16_t* namelen, bool optional) {
  if (name == nullptr && optional) return true;
  if (name == nullptr || namelen == nullptr || *namelen < kAddressLength) {
    WSASetLastError(WSAEFAULT);
    return false;
  }
  return true;
}

// getsockname and getpeername: the address host_name gives of fd, into the
// caller's record; 0 or SOCKET_ERROR.
int16_t give_address(int (*host_name)(int fd, uint32_t* address, uint16_t* port), int fd,
                     sockaddr* name, int16_t* namelen);

}  // namespace winsock

// What every socket call of the layer shares: the check of its handle, its
// failure return and the address records it fills or reads (internal to the
// layer).
#pragma once

#include <cstdint>

#include "platform/winsock/socket_table.hpp"
#include "platform/winsock/winsock.hpp"

namespace winsock {

constexpr int16_t kAddressLength = 16;

// Sets the last error; SOCKET_ERROR.
int16_t error(int16_t code);
// The last error from the reason of the host call that failed.
int16_t host_error();
// The record of s, or null with WSANOTINITIALISED or WSAENOTSOCK set.
socket_entry* checked(SOCKET s);
// Fills an internet address record.
void put_address(sockaddr* name, uint32_t address, uint16_t port);
// An internet address of the caller: false (WSAEFAULT, WSAEAFNOSUPPORT) when
// the record is too short or of another family.
bool take_address(const sockaddr* name, int16_t namelen, uint32_t* address, uint16_t* port);
// The caller's room for an address: null name is fine when optional;
// otherwise false (WSAEFAULT) when namelen is missing or below 16.
bool address_room(const sockaddr* name, const int16_t* namelen, bool optional);
// getsockname and getpeername: the address host_name gives of fd, into the
// caller's record; 0 or SOCKET_ERROR.
int16_t give_address(int (*host_name)(int fd, uint32_t* address, uint16_t* port), int fd,
                     sockaddr* name, int16_t* namelen);

}  // namespace winsock

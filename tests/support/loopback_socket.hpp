// Sockets of the socket layer on the loopback address, for tests that send
// datagrams to a service or transport of their own.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/winsock/winsock.hpp"

namespace test_support {

constexpr uint32_t kLoopback = 0x7F000001;  // 127.0.0.1, host byte order

// 127.0.0.1:port.
inline winsock::sockaddr_in loopback(uint16_t port) {
  winsock::sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = winsock::AF_INET;
  a.sin_port = winsock::htons(port);
  a.sin_addr.s_addr = winsock::htonl(kLoopback);
  return a;
}

// A UDP socket bound to 127.0.0.1 on a port the system picks.
inline winsock::SOCKET bound_socket() {
  winsock::SOCKET s = winsock::socket(winsock::AF_INET, winsock::SOCK_DGRAM, winsock::IPPROTO_UDP);
  winsock::sockaddr_in a = loopback(0);
  winsock::bind(s, reinterpret_cast<const winsock::sockaddr*>(&a), sizeof a);
  return s;
}

}  // namespace test_support

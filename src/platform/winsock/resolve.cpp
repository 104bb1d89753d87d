// Address texts and host-name lookup (IPv4 only) for the exports file.
#include <cstdio>
#include <cstring>

#include "platform/winsock/host_net.hpp"
#include "platform/winsock/winsock.hpp"

namespace winsock {

uint32_t inet_addr(const char* cp) {
  uint32_t address = 0;
  // inet_aton takes the forms WinSock's inet_addr takes (1 to 4 parts,
  // decimal, octal with a leading 0, hex with 0x).
  if (cp == nullptr || !host_inet_aton(cp, &address)) return INADDR_NONE;
  return address;
}

const char* inet_ntoa(in_addr in) {
  static char text[16];
  const auto* b = reinterpret_cast<const uint8_t*>(&in.s_addr);
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return text;
}

hostent* gethostbyname(const char* name) {
  static hostent host;
  static char host_name[256];
  static char address[4];
  static char* addr_list[2] = {address, nullptr};
  static char* aliases[1] = {nullptr};
  uint32_t a = 0;
  if (name == nullptr || *name == '\0' || !host_lookup_ipv4(name, &a)) {
    WSASetLastError(WSAHOST_NOT_FOUND);
    return nullptr;
  }
  std::memcpy(address, &a, 4);
  std::snprintf(host_name, sizeof host_name, "%s", name);
  host.h_name = host_name;
  host.h_aliases = aliases;
  host.h_addrtype = AF_INET;
  host.h_length = 4;
  host.h_addr_list = addr_list;
  return &host;
}

}  // namespace winsock

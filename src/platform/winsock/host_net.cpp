#include "platform/winsock/host_net.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>

bool host_inet_aton(const char* text, uint32_t* address) {
  struct in_addr a;
  if (inet_aton(text, &a) == 0) return false;
  *address = a.s_addr;
  return true;
}

bool host_lookup_ipv4(const char* name, uint32_t* address) {
  struct addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  struct addrinfo* res = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &res) != 0 || res == nullptr) return false;
  *address = reinterpret_cast<const struct sockaddr_in*>(res->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(res);
  return true;
}

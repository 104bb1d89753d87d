// bind and connect in front of the C library's, for SourceAddress.
#include "source_address.hpp"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <sys/socket.h>

#include <cstring>

namespace e2e {
namespace {

// The chosen address in network order; INADDR_ANY when none is chosen.
thread_local in_addr_t chosen = INADDR_ANY;

using bind_fn = int (*)(int, const sockaddr*, socklen_t);
using connect_fn = int (*)(int, const sockaddr*, socklen_t);

// RTLD_NEXT finds the definition after this program's own; calling bind by name would come back to
// the one below.
bind_fn real_bind() {
  static bind_fn f = reinterpret_cast<bind_fn>(dlsym(RTLD_NEXT, "bind"));
  return f;
}

connect_fn real_connect() {
  static connect_fn f = reinterpret_cast<connect_fn>(dlsym(RTLD_NEXT, "connect"));
  return f;
}

// True only for calls to redirect. The null check comes before sa_family is read, and a descriptor
// getsockopt refuses gives false, so the real call reports the error.
bool ipv4_stream(int fd, const sockaddr* addr, socklen_t len) {
  if (chosen == INADDR_ANY || addr == nullptr || addr->sa_family != AF_INET || len < sizeof(sockaddr_in)) {
    return false;
  }
  int type = 0;
  socklen_t n = sizeof type;
  return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &n) == 0 && type == SOCK_STREAM;
}

}  // namespace

// outer_ keeps the previous choice, so nested objects restore it in turn.
SourceAddress::SourceAddress(const std::string& address) : outer_(chosen) {
  in_addr a{};
  inet_pton(AF_INET, address.c_str(), &a);
  chosen = a.s_addr;
}

SourceAddress::~SourceAddress() { chosen = outer_; }

}  // namespace e2e

using e2e::chosen;

extern "C" int bind(int fd, const sockaddr* addr, socklen_t len) __THROW {
  if (e2e::ipv4_stream(fd, addr, len)) {
    sockaddr_in a;
    std::memcpy(&a, addr, sizeof a);
    if (a.sin_addr.s_addr == htonl(INADDR_ANY)) {
      a.sin_addr.s_addr = chosen;
      return e2e::real_bind()(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
  }
  return e2e::real_bind()(fd, addr, len);
}

extern "C" int connect(int fd, const sockaddr* addr, socklen_t len) {
  if (e2e::ipv4_stream(fd, addr, len)) {
    sockaddr_in local{};
    socklen_t n = sizeof local;
    // Port 0 means not bound yet. A socket already bound, through the bind above for instance, is
    // left alone; otherwise the kernel picks the port.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &n) == 0 && local.sin_port == 0) {
      local.sin_family = AF_INET;
      local.sin_addr.s_addr = chosen;
      e2e::real_bind()(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
  }
  return e2e::real_connect()(fd, addr, len);
}

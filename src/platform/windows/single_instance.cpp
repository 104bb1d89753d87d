// The abstract-socket claim of single_instance.hpp.
#include "platform/windows/single_instance.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace {
int claim_fd = -1;  // kept open while the claim is held
}

bool ClaimSingleInstance(const char* name) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // An abstract name: a leading zero byte, then the text (not terminated).
  size_t n = std::strlen(name);
  const size_t room = sizeof addr.sun_path - 1;
  if (n > room) n = room;
  std::memcpy(addr.sun_path + 1, name, n);
  socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    close(fd);
    return false;
  }
  claim_fd = fd;
  return true;
}

void ReleaseSingleInstance() {
  if (claim_fd >= 0) close(claim_fd);
  claim_fd = -1;
}

// One copy of the setup program at a time: the running copy holds an
// abstract Unix socket named after the program (one per network namespace);
// a second copy fails to bind the name. The name goes with the process, so a
// copy that crashed never blocks the next one.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include "platform/setupkit/setupkit.hpp"

namespace setupkit {
namespace {
int g_instance_fd = -1;
}  // namespace

bool AcquireInstance(const char* program) {
  if (g_instance_fd >= 0) return true;
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  size_t n = std::strlen(program);
  if (n > sizeof addr.sun_path - 2) n = sizeof addr.sun_path - 2;
  std::memcpy(addr.sun_path + 1, program, n);  // sun_path[0] == 0: abstract name
  socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + n);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    close(fd);
    return false;
  }
  g_instance_fd = fd;
  return true;
}

void ReleaseInstance() {
  if (g_instance_fd >= 0) close(g_instance_fd);
  g_instance_fd = -1;
}

}  // namespace setupkit

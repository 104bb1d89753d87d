// The toolkit's DOS drives (see drive_map.hpp).
#include "platform/setupkit/drive_map.hpp"

#include <unistd.h>

#include <cctype>
#include <cstdlib>

#include "platform/dos/dos.hpp"

namespace setupkit {

std::string ProgramFolder() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  buf[n] = 0;
  std::string path(buf);
  size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

void UseSetupDisk() {
  if (const char* a = std::getenv("DOS_DRIVE_A"); a && *a) return;
  // C: without a variable of its own is a drive only while no drive is
  // named; naming A: must not take it away.
  dos::file_status root;
  if (!std::getenv("DOS_DRIVE_C") && dos::stat("C:\\", &root) == 0) setenv("DOS_DRIVE_C", ".", 1);
  setenv("DOS_DRIVE_A", ProgramFolder().c_str(), 1);
}

bool IsDosPath(const std::string& path) {
  return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
         (path[2] == '\\' || path[2] == '/');
}

bool HostPath(const std::string& dos_path, std::string* host) {
  if (!IsDosPath(dos_path)) return false;
  UseSetupDisk();
  char buf[8192];
  if (dos::host_path(dos_path.c_str(), buf, sizeof buf) != 0) return false;
  *host = buf;
  return true;
}

}  // namespace setupkit

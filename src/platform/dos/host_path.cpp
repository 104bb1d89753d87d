// The host path of a DOS path, for programs that hand a file to other host
// programs: the path is resolved as every call resolves it, then written out
// beneath the drive's directory as its variable names it, made absolute.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "platform/dos/host.hpp"

namespace dos {

namespace {

// Appends text to the path in out (size bytes in all); false when it does
// not fit.
bool append_text(char* out, size_t size, const char* text) {
  size_t used = std::strlen(out);
  size_t n = std::strlen(text);
  if (used + n + 1 > size) return false;
  std::memcpy(out + used, text, n + 1);
  return true;
}

// The drive's directory, absolute and without a trailing "/", then the
// object's names below it.
int16_t write_host_path(const resolved& r, char* host, size_t size) {
  const char* dir = drive_directory(static_cast<char>('A' + r.drive));
  if (dir == nullptr) return ERROR_INVALID_DRIVE;
  host[0] = 0;
  bool ok = true;
  if (dir[0] != '/') {
    ok = ::getcwd(host, size) != nullptr;
    if (ok && std::strcmp(dir, ".") != 0) ok = append_text(host, size, "/") && append_text(host, size, dir);
  } else {
    ok = append_text(host, size, dir);
  }
  if (!ok) return ERROR_NO_FILE;
  for (size_t n = std::strlen(host); n > 1 && host[n - 1] == '/'; --n) host[n - 1] = 0;
  // Below the drive's directory: the boundary's directory when the path
  // passed one, then the object below that.
  for (const char* below : {r.root_relative, r.relative}) {
    if (below[0] == 0 || std::strcmp(below, ".") == 0) continue;
    if (std::strcmp(host, "/") != 0) ok = ok && append_text(host, size, "/");
    ok = ok && append_text(host, size, below);
  }
  return ok ? 0 : ERROR_NO_FILE;
}

}  // namespace

int16_t host_path(const char* path, char* host, uint16_t size) {
  resolved r;
  int16_t code = resolve(path, &r);
  if (code == 0 && r.is_device) code = ERROR_ACCESS;
  if (code == 0 && r.exists) {
    // The last name may itself be a host link; it must stay on the drive
    // (one that leads nowhere on the drive is kept: nothing is reached).
    int fd = open_beneath(r, O_PATH);
    if (fd >= 0) {
      ::close(fd);
    } else if (errno != ENOENT) {
      code = ERROR_NO_FILE;
    }
  }
  if (code == 0) code = write_host_path(r, host, size);
  release(&r);
  if (code != 0) {
    if (size > 0) host[0] = 0;
    set_errno(code);
  }
  return code;
}

int16_t host_spelling(const char* path, char* spelled, uint16_t size) {
  resolved r;
  int16_t code = resolve(path, &r);
  if (code == 0 && (r.is_device || r.is_dot || !r.exists)) code = ERROR_NO_FILE;
  // The host's names, then each as clients see it (in their set, in the
  // host's letter case, or its alias).
  char host[3 + kMaxRelative];
  if (code == 0) {
    size_t n = std::strlen(r.relative);
    host[0] = static_cast<char>('a' + r.drive);
    host[1] = ':';
    host[2] = '\\';
    for (size_t i = 0; i <= n; ++i) host[3 + i] = r.relative[i] == '/' ? '\\' : r.relative[i];
  }
  release(&r);
  if (code == 0 && client_path(host, spelled, size) != 0) code = ERROR_NO_FILE;
  if (code != 0 && size > 0) spelled[0] = 0;
  return code;
}

}  // namespace dos

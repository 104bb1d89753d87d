// The server's state file on the host.
#include "platform/dos/state_file.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace dos {

namespace {

// Set on the failure paths below and never cleared by a success, so state_error() means something
// only right after a call that failed.
int last_errno = 0;

bool write_all(int fd, const uint8_t* data, uint32_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes sets no errno, so it is recorded as ENOSPC; going round again could loop
    // forever.
    if (n <= 0) {
      last_errno = n < 0 ? errno : ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<uint32_t>(n);
  }
  return true;
}

// The directory that holds path, for putting the rename on the disk.
std::string directory_of(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return ".";
  // For "/state" the text before the slash is empty, so the root is named outright.
  if (slash == path) return "/";
  return std::string(path, static_cast<size_t>(slash - path));
}

}  // namespace

int16_t state_read(const char* path, uint8_t** data, uint32_t* size) {
  *data = nullptr;
  *size = 0;
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    last_errno = errno;
    return errno == ENOENT ? 2 : 5;
  }
  struct ::stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 0x7FFFFFFF) {
    last_errno = S_ISDIR(st.st_mode) ? EISDIR : (errno != 0 ? errno : EFBIG);
    ::close(fd);
    return 5;
  }
  auto length = static_cast<uint32_t>(st.st_size);
  // malloc(0) may return null, which would pass for lack of memory, so an empty file still gets
  // one byte.
  auto* buffer = static_cast<uint8_t*>(std::malloc(length > 0 ? length : 1));
  if (buffer == nullptr) {
    last_errno = ENOMEM;
    ::close(fd);
    return 5;
  }
  uint32_t got = 0;
  while (got < length) {
    ssize_t n = ::read(fd, buffer + got, length - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      last_errno = errno;
      std::free(buffer);
      ::close(fd);
      return 5;
    }
    // The file became shorter after fstat; *size then reports the bytes read, not the length
    // expected.
    if (n == 0) break;
    got += static_cast<uint32_t>(n);
  }
  ::close(fd);
  *data = buffer;
  *size = got;
  return 0;
}

void state_release(uint8_t* data) { std::free(data); }

int state_replace(const char* path, const uint8_t* data, uint32_t size) {
  // Beside path, so that the rename stays within one directory.
  std::string fresh = std::string(path) + ".new";
  int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    last_errno = errno;
    return -1;
  }
  bool ok = write_all(fd, data, size);
  // The bytes must reach the disk before the rename, or a crash could leave the new name on
  // incomplete content.
  if (ok && ::fsync(fd) != 0) {
    last_errno = errno;
    ok = false;
  }
  ::close(fd);
  if (ok && ::rename(fresh.c_str(), path) != 0) {
    last_errno = errno;
    ok = false;
  }
  if (!ok) {
    ::unlink(fresh.c_str());
    return -1;
  }
  int dir = ::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  // A failure here also returns -1, though path already holds the new data.
  fd = ::open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) last_errno = errno;
  return fd;
}

// After false, a leading part of data may already be in the file.
bool state_append(int fd, const uint8_t* data, uint32_t size) { return write_all(fd, data, size); }

void state_close(int fd) {
  if (fd >= 0) ::close(fd);
}

const char* state_error() { return std::strerror(last_errno); }

uint32_t state_random() {
  uint32_t value = 0;
  // The multiplier is odd, so different process ids give different numbers even after the product
  // wraps at 32 bits.
  if (::getrandom(&value, sizeof value, 0) != sizeof value) value = static_cast<uint32_t>(::getpid()) * 2654435761u;
  return value;
}

}  // namespace dos

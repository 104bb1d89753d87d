// Open files: DOS handles over host descriptors, with DOS's refusals
// enforced here whatever the host would allow (the server runs as root):
// a read-only file is not opened for writing (but by the stand-in of the
// handle that created it, OPEN_CREATOR), a directory is not opened as a
// file, and a host object that is neither file nor directory is not opened
// at all. A reserved device name opens a handle of our own that reads
// nothing and discards what is written. Each handle keeps its own file
// position; reads and writes give it to the host with each transfer.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/dos/open_files.hpp"

namespace dos {

open_file handles[kHandles];

open_file* handle_of(int16_t handle) {
  int i = handle - kFirstHandle;
  if (i < 0 || i >= kHandles || !handles[i].used) return nullptr;
  return &handles[i];
}

int16_t handle_number(const open_file* file) { return static_cast<int16_t>(file - handles + kFirstHandle); }

void close_handle(open_file* file) {
  if (file->fd >= 0) ::close(file->fd);
  file->used = false;
  file->kept = false;
  file->fd = -1;
}

namespace {

int16_t new_handle(const open_file& file) {
  for (int i = 0; i < kHandles; ++i) {
    if (!handles[i].used) {
      handles[i] = file;
      handles[i].used = true;
      return static_cast<int16_t>(i + kFirstHandle);
    }
  }
  return -1;
}

int host_access(uint16_t access) {
  if (access == OPEN_WRITE) return O_WRONLY;
  if (access == OPEN_READ_WRITE) return O_RDWR;
  return O_RDONLY;
}

// Why DOS refuses to open an object of that host status with flags; 0 when
// it does not.
int16_t refusal(const struct ::stat& host, uint16_t flags) {
  if (S_ISDIR(host.st_mode)) return ERROR_ACCESS;
  if (!S_ISREG(host.st_mode)) return ERROR_NO_FILE;
  bool writes = opens_for_writing(flags) || (flags & OPEN_TRUNCATE);
  if (host_read_only(host) && writes && !(flags & OPEN_CREATOR)) return ERROR_ACCESS;
  return 0;
}

// Opens the object behind proc for a read-only file's creator when the
// host's permission bits stop this process (it is not root): the owner's
// write bit is lifted for the open alone. The host fd, or -1 with errno.
int open_as_creator(const char* proc, int host_flags, const struct ::stat& host) {
  mode_t mode = host.st_mode & 07777;
  if (::chmod(proc, mode | S_IWUSR) != 0) return -1;
  int fd = ::open(proc, host_flags);
  int saved = errno;
  ::chmod(proc, mode);
  errno = saved;
  return fd;
}

// A file resolve saw as no link: checked by that status, opened from its
// directory with no link followed and checked again as opened (O_NONBLOCK so
// that an object put in its place meanwhile cannot hold the open). -1 when it
// cannot be opened that way; the caller takes the general way. The status
// checked is kept in file.
int open_seen_file(const resolved& r, uint16_t flags, open_file* file, int16_t* code) {
  *code = refusal(r.status, flags);
  if (*code != 0) return -1;
  int fd = open_seen(r, host_access(access_of(flags)) | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  host_status& host = file->status_at_open;
  *code = (host_fstat(fd, &host) != 0) ? host_error(errno) : refusal(host, flags);
  if (*code == 0 && (flags & OPEN_TRUNCATE) && ::ftruncate(fd, 0) != 0) *code = host_error(errno);
  if (*code != 0) {
    ::close(fd);
    return -1;
  }
  // A cut file is no longer as checked.
  file->has_status = (flags & OPEN_TRUNCATE) == 0;
  file->read_only_at_open = host_read_only(host);
  return fd;
}

// Opens r's existing object for access; host fd or a DOS error (negative).
int open_existing(const resolved& r, uint16_t flags, open_file* file) {
  uint16_t access = access_of(flags);
  if (r.seen) {
    int16_t code;
    int fd = open_seen_file(r, flags, file, &code);
    if (fd >= 0) return fd;
    if (code != 0) return -code;
  }
  int path_fd = open_beneath(r, O_PATH);
  if (path_fd < 0) return -ERROR_NO_FILE;
  host_status& host = file->status_at_open;
  int result;
  int16_t refused = 0;
  if (host_fstat(path_fd, &host) != 0) {
    result = -host_error(errno);
  } else if ((refused = refusal(host, flags)) != 0) {
    result = -refused;
  } else {
    // Reopen the very object checked, through its descriptor.
    char proc[32];
    proc_fd_path(path_fd, proc);
    int host_flags = host_access(access) | O_CLOEXEC | O_NOCTTY;
    result = ::open(proc, host_flags);
    if (result < 0 && errno == EACCES && (flags & OPEN_CREATOR) && host_read_only(host)) {
      result = open_as_creator(proc, host_flags, host);
    }
    if (result < 0) {
      result = -host_error(errno);
    } else if ((flags & OPEN_TRUNCATE) && ::ftruncate(result, 0) != 0) {
      int16_t code = host_error(errno);
      ::close(result);
      result = -code;
    }
    file->has_status = (flags & OPEN_TRUNCATE) == 0;
    file->read_only_at_open = host_read_only(host);
  }
  ::close(path_fd);
  return result;
}

}  // namespace

int16_t open_resolved(const resolved& r, uint16_t flags, uint16_t pmode) {
  int16_t code = 0;
  if (flags & (OPEN_CREATE | OPEN_TRUNCATE)) round_changed();
  open_file file{};
  file.access = access_of(flags);
  file.drive = r.drive;
  file.fd = -1;
  if (r.is_root || r.is_dot) {
    code = ERROR_ACCESS;
  } else if (r.is_device) {
    file.device = true;
  } else if (r.exists) {
    // An alias names a host file DOS cannot hold; a file of that name
    // cannot be made beside it.
    if ((flags & OPEN_CREATE) && ((flags & OPEN_EXCLUSIVE) || r.aliased)) {
      code = ERROR_EXISTS;
    } else {
      int fd = open_existing(r, flags, &file);
      if (fd < 0) code = static_cast<int16_t>(-fd);
      file.fd = fd;
    }
  } else if (!(flags & OPEN_CREATE)) {
    code = ERROR_NO_FILE;
  } else {
    mode_t mode = (pmode & MODE_WRITE) ? 0666 : 0444;
    int fd = open_beneath(r, O_CREAT | O_EXCL | host_access(file.access) | O_NOCTTY, mode);
    if (fd < 0) {
      // A link in the way that leads off the drive: creation is refused.
      code = (errno == EXDEV || errno == ELOOP) ? ERROR_ACCESS : host_error(errno);
    } else {
      // The mode is applied as given, whatever the process umask.
      ::fchmod(fd, mode & ~static_cast<mode_t>(0022));
      file.fd = fd;
      file.read_only_at_open = (pmode & MODE_WRITE) == 0;
    }
  }
  if (code != 0) return fail(code);
  int16_t handle = new_handle(file);
  if (handle < 0) {
    if (file.fd >= 0) ::close(file.fd);
    return fail(ERROR_TOO_MANY_OPEN);
  }
  // A cut file is no longer what a file kept open for it holds.
  if ((flags & OPEN_TRUNCATE) && file.fd >= 0) {
    forget_kept(file.status_at_open.st_dev, file.status_at_open.st_ino, handle_of(handle));
  }
  return handle;
}

int16_t open(const char* path, uint16_t flags, uint16_t pmode) {
  if (failing_now(failing_call::open)) return -1;
  resolved r;
  int16_t code = resolve(path, &r);
  int16_t handle = code == 0 ? open_resolved(r, flags, pmode) : fail(code);
  release(&r);
  return handle;
}

int16_t creat(const char* path, uint16_t pmode) {
  if (failing_now(failing_call::creat)) return -1;
  return open(path, OPEN_READ_WRITE | OPEN_CREATE | OPEN_TRUNCATE, pmode);
}

int16_t close(int16_t handle) {
  open_file* file = handle_of(handle);
  if (file == nullptr) return fail(ERROR_BAD_HANDLE);
  if (file->kept) {
    release_kept(file);
  } else {
    close_handle(file);
  }
  return 0;
}

int32_t lseek(int16_t handle, int32_t offset, int16_t origin) {
  open_file* file = handle_of(handle);
  if (file == nullptr) return fail(ERROR_BAD_HANDLE);
  if (file->device) return 0;
  int64_t base = 0;
  if (origin == ORIGIN_CURRENT) {
    base = file->position;
  } else if (origin == ORIGIN_END) {
    struct ::stat host;
    base = (::fstat(file->fd, &host) == 0) ? host.st_size : -1;
  } else if (origin != ORIGIN_START) {
    return fail(ERROR_ACCESS);
  }
  if (base < 0) return fail(host_error(errno));
  int64_t target = base + offset;
  if (target < 0) return fail(ERROR_ACCESS);
  if (target > std::numeric_limits<int32_t>::max()) return fail(ERROR_TOO_LARGE);
  file->position = target;
  return static_cast<int32_t>(target);
}

namespace {

// What a transfer of count bytes at position may take: a DOS file ends at
// the largest signed 32-bit position at the latest.
int32_t within_dos_file(int64_t position, uint16_t count) {
  int64_t room = std::numeric_limits<int32_t>::max() - position;
  if (room < 0) room = 0;
  return static_cast<int32_t>(room < count ? room : count);
}

}  // namespace

int32_t read(int16_t handle, void* buffer, uint16_t count) {
  if (failing_now(failing_call::read)) return -1;
  open_file* file = handle_of(handle);
  if (file == nullptr) return fail(ERROR_BAD_HANDLE);
  if (file->access == OPEN_WRITE) return fail(ERROR_ACCESS);
  if (file->device) return 0;
  auto* p = static_cast<uint8_t*>(buffer);
  int32_t total = 0;
  count = static_cast<uint16_t>(within_dos_file(file->position, count));
  while (total < count) {
    ssize_t n = ::pread(file->fd, p + total, count - total, file->position);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (total > 0) break;
      return fail(host_error(errno));
    }
    if (n == 0) break;
    total += static_cast<int32_t>(n);
    file->position += n;
  }
  return total;
}

int32_t write(int16_t handle, const void* buffer, uint16_t count) {
  if (failing_now(failing_call::write)) return -1;
  open_file* file = handle_of(handle);
  if (file == nullptr) return fail(ERROR_BAD_HANDLE);
  if (file->access == OPEN_READ) return fail(ERROR_ACCESS);
  if (file->device) return count;
  round_changed();
  const auto* p = static_cast<const uint8_t*>(buffer);
  int32_t total = 0;
  // What would pass the largest DOS file is not written: the file is too large.
  int32_t fits = within_dos_file(file->position, count);
  while (total < fits) {
    ssize_t n = ::pwrite(file->fd, p + total, fits - total, file->position);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int16_t code = (n == 0) ? ERROR_NO_SPACE : host_error(errno);
      set_errno(code);
      return total > 0 ? total : -1;
    }
    total += static_cast<int32_t>(n);
    file->position += n;
  }
  if (fits < count) {
    set_errno(ERROR_TOO_LARGE);
    return total > 0 ? total : -1;
  }
  return total;
}

int32_t filelength(int16_t handle) {
  open_file* file = handle_of(handle);
  if (file == nullptr) return fail(ERROR_BAD_HANDLE);
  if (file->device) return 0;
  struct ::stat host;
  if (::fstat(file->fd, &host) != 0) return fail(host_error(errno));
  constexpr int64_t kLargest = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(host.st_size > kLargest ? kLargest : host.st_size);
}

int16_t chsize(int16_t handle, int32_t size) {
  open_file* file = handle_of(handle);
  if (file == nullptr) return fail(ERROR_BAD_HANDLE);
  if (file->access == OPEN_READ || size < 0) return fail(ERROR_ACCESS);
  if (file->device) return 0;
  round_changed();
  if (::ftruncate(file->fd, size) != 0) return fail(host_error(errno));
  forget_kept(file->status_at_open.st_dev, file->status_at_open.st_ino, file);
  return 0;
}

int16_t commit(int16_t handle) {
  open_file* file = handle_of(handle);
  if (file == nullptr) return fail(ERROR_BAD_HANDLE);
  if (file->device) return 0;
  if (failing_now(failing_call::commit)) return -1;
  // The data and the length that reaches it; the time stamps may follow
  // later, as nothing read back depends on them being on the disk.
  if (::fdatasync(file->fd) != 0) return fail(host_error(errno));
  return 0;
}

namespace {

// The DOS status of an open file from its host status (null for a device).
int16_t status_of(const open_file& file, const host_status* host, file_status* status) {
  std::memset(status, 0, sizeof *status);
  status->nlink = 1;
  if (file.device) {
    status->device = -1;
    status->rdev = -1;
    status->mode = MODE_CHARACTER_DEVICE | MODE_READ | MODE_WRITE;
    return 0;
  }
  int16_t code = status_from_host(*host, file.drive, status);
  if (code != 0) return fail(code);
  status->mode = MODE_REGULAR | MODE_READ | (file.read_only_at_open ? 0 : MODE_WRITE);
  return 0;
}

}  // namespace

int16_t futime(int16_t handle, const utimbuf* times) {
  open_file* file = handle_of(handle);
  if (file == nullptr) return fail(ERROR_BAD_HANDLE);
  if (file->device) return 0;
  struct timespec stamp[2];
  host_stamp(times, stamp);
  round_changed();
  if (::futimens(file->fd, stamp) != 0) return fail(host_error(errno));
  file->has_status = false;  // the stamp is no longer as open checked it
  return 0;
}

int16_t fstat(int16_t handle, file_status* status) {
  open_file* file = handle_of(handle);
  if (file == nullptr) return fail(ERROR_BAD_HANDLE);
  host_status host;
  if (!file->device && host_fstat(file->fd, &host) != 0) return fail(host_error(errno));
  if (file->kept) kept_status_now(file, host);
  return status_of(*file, &host, status);
}

int16_t open_status(int16_t handle, file_status* status) {
  open_file* file = handle_of(handle);
  if (file == nullptr) return fail(ERROR_BAD_HANDLE);
  if (!file->device && !file->has_status) return fstat(handle, status);
  return status_of(*file, &file->status_at_open, status);
}

int16_t open_identity(int16_t handle, uint64_t* file_id, uint64_t* birth) {
  open_file* file = handle_of(handle);
  if (file == nullptr || file->device) return fail(ERROR_BAD_HANDLE);
  // A file the open made has no status from the open: the host is asked.
  if (file->status_at_open.st_ino == 0 && host_fstat(file->fd, &file->status_at_open) != 0) {
    return fail(host_error(errno));
  }
  *file_id = file->status_at_open.st_ino;
  *birth = file->status_at_open.birth;
  return 0;
}

}  // namespace dos

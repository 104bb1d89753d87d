// Changes to names and attributes: permission (read-only attribute), time
// stamp, delete, rename, make and remove directory. Each works on the host
// object that resolve() reached beneath the drive, and enforces DOS's
// refusals itself (a read-only file is neither deleted nor stamped; a
// directory is stamped as a file is).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/dos/open_files.hpp"

namespace dos {

namespace {

// Opens r's existing object O_PATH and takes its host status; a DOS error
// (absent, or a link that leads off the drive) or 0.
int16_t reach(const resolved& r, int* fd, struct ::stat* host) {
  *fd = -1;
  if (!r.exists) return ERROR_NO_FILE;
  *fd = open_beneath(r, O_PATH);
  if (*fd < 0) return ERROR_NO_FILE;
  if (::fstat(*fd, host) != 0) return host_error(errno);
  if (!S_ISREG(host->st_mode) && !S_ISDIR(host->st_mode)) return ERROR_NO_FILE;
  return 0;
}

// Runs op on path's resolved object; the usual frame of every call here.
template <typename Op>
int16_t with_path(const char* path, Op op) {
  resolved r;
  int16_t code = resolve(path, &r);
  if (code == 0) code = op(r);
  release(&r);
  return code == 0 ? 0 : fail(code);
}

}  // namespace

int16_t chmod(const char* path, uint16_t pmode) {
  return with_path(path, [pmode](resolved& r) -> int16_t {
    if (r.is_root || r.is_device) return ERROR_ACCESS;
    if (r.is_dot) return 0;
    int fd;
    struct ::stat host;
    int16_t code = reach(r, &fd, &host);
    if (code == 0 && S_ISREG(host.st_mode)) {
      mode_t mode = host.st_mode & 07777;
      mode = (pmode & MODE_WRITE) ? (mode | S_IWUSR) : (mode & ~static_cast<mode_t>(0222));
      char proc[32];
      proc_fd_path(fd, proc);
      if (::chmod(proc, mode) != 0) code = host_error(errno);
    }
    if (fd >= 0) ::close(fd);
    return code;
  });
}

int16_t utime(const char* path, const utimbuf* times) {
  return with_path(path, [times](resolved& r) -> int16_t {
    if (r.is_root || r.is_dot || r.is_device) return ERROR_ACCESS;
    int fd;
    struct ::stat host;
    int16_t code = reach(r, &fd, &host);
    if (code == 0 && S_ISREG(host.st_mode) && host_read_only(host)) code = ERROR_ACCESS;
    if (code == 0) {
      struct timespec stamp[2];
      host_stamp(times, stamp);
      char proc[32];
      proc_fd_path(fd, proc);
      if (::utimensat(AT_FDCWD, proc, stamp, 0) != 0) code = host_error(errno);
    }
    if (fd >= 0) ::close(fd);
    return code;
  });
}

int16_t unlink(const char* path) {
  return with_path(path, [](resolved& r) -> int16_t {
    if (r.is_root || r.is_dot || r.is_device) return ERROR_ACCESS;
    int fd;
    struct ::stat host;
    int16_t code = reach(r, &fd, &host);
    if (fd >= 0) ::close(fd);
    if (code == 0 && (S_ISDIR(host.st_mode) || host_read_only(host))) code = ERROR_ACCESS;
    if (code == 0 && ::unlinkat(r.parent_fd, r.name, 0) != 0) code = host_error(errno);
    if (code == 0) forget_kept(host.st_dev, host.st_ino);
    return code;
  });
}

int16_t mkdir(const char* path) {
  return with_path(path, [](resolved& r) -> int16_t {
    if (r.is_root || r.is_dot || r.exists) return ERROR_EXISTS;
    if (r.is_device) return ERROR_ACCESS;
    if (::mkdirat(r.parent_fd, r.name, 0777) != 0) return host_error(errno);
    return 0;
  });
}

int16_t rmdir(const char* path) {
  return with_path(path, [](resolved& r) -> int16_t {
    if (r.is_root) return ERROR_CURRENT_DIRECTORY;
    if (r.is_dot || r.is_device) return ERROR_ACCESS;
    int fd;
    struct ::stat host;
    int16_t code = reach(r, &fd, &host);
    if (fd >= 0) ::close(fd);
    if (code != 0) return code;
    if (!S_ISDIR(host.st_mode)) return ERROR_NOT_DIRECTORY;
    struct ::stat link;
    if (::fstatat(r.parent_fd, r.name, &link, AT_SYMLINK_NOFOLLOW) != 0) return host_error(errno);
    if (S_ISLNK(link.st_mode)) return ERROR_ACCESS;  // a link is not removed as a directory
    if (::unlinkat(r.parent_fd, r.name, AT_REMOVEDIR) != 0) {
      return (errno == EEXIST || errno == ENOTEMPTY) ? ERROR_DIR_NOT_EMPTY : host_error(errno);
    }
    return 0;
  });
}

int16_t rename(const char* old_path, const char* new_path) {
  resolved from;
  resolved to;
  int16_t code = resolve(old_path, &from);
  if (code == 0) code = resolve(new_path, &to);
  if (code == 0 && from.drive != to.drive) code = ERROR_NOT_SAME_DEVICE;
  if (code == 0 && (from.is_root || from.is_dot || from.is_device)) code = ERROR_ACCESS;
  if (code == 0 && (to.is_root || to.is_dot || to.is_device)) code = ERROR_ACCESS;
  int from_fd = -1;
  int to_fd = -1;
  struct ::stat source;
  uint64_t target_dev = 0;
  uint64_t target_ino = 0;
  if (code == 0) code = reach(from, &from_fd, &source);
  if (code == 0 && !to.exists) {
    if (::renameat2(from.parent_fd, from.name, to.parent_fd, to.name, RENAME_NOREPLACE) != 0) {
      code = host_error(errno);
    }
  } else if (code == 0) {
    struct ::stat target{};
    int16_t reached = reach(to, &to_fd, &target);
    target_dev = target.st_dev;
    target_ino = target.st_ino;
    if (reached != 0) {
      code = ERROR_ACCESS;  // a name in the way that DOS cannot see or replace
    } else if (target.st_dev == source.st_dev && target.st_ino == source.st_ino) {
      // The same file under a name that differs in letter case: rename it
      // to the spelling given; nothing is deleted.
      if (::renameat(from.parent_fd, from.name, to.parent_fd, to.given) != 0) {
        code = host_error(errno);
      }
    } else if (S_ISDIR(target.st_mode) && S_ISDIR(source.st_mode)) {
      // A directory onto a directory: the host replaces an empty one in one
      // step and refuses any other.
      if (::renameat(from.parent_fd, from.name, to.parent_fd, to.name) != 0) {
        code = (errno == EEXIST || errno == ENOTEMPTY) ? ERROR_DIR_NOT_EMPTY : host_error(errno);
      }
    } else if (S_ISDIR(target.st_mode) || S_ISDIR(source.st_mode) || host_read_only(target)) {
      code = ERROR_ACCESS;
    } else if (::renameat(from.parent_fd, from.name, to.parent_fd, to.name) != 0) {
      // The host replaces the target in one step.
      code = host_error(errno);
    }
  }
  // The object renamed, and the one it replaced, are not kept under the
  // names they had.
  if (code == 0) {
    forget_kept(source.st_dev, source.st_ino);
    if (to_fd >= 0) forget_kept(target_dev, target_ino);
  }
  if (from_fd >= 0) ::close(from_fd);
  if (to_fd >= 0) ::close(to_fd);
  release(&from);
  release(&to);
  return code == 0 ? 0 : fail(code);
}

}  // namespace dos

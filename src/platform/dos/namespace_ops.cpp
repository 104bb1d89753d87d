// Changes to names and attributes: permission (read-only attribute), time
// stamp, delete, rename, make and remove directory. Each works on the host
// object that resolve() reached beneath the drive, and enforces DOS's
// refusals itself (a read-only file is neither deleted nor stamped; a
// directory is stamped as a file is). A rename never replaces a name DOS
// says it must not: where the host refuses renameat2's RENAME_NOREPLACE (FUSE
// file systems such as GlusterFS's), the same rule is kept another way.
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

int host_renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  if (host_call_refused(REFUSE_RENAME_FLAGS) && flags != 0) {
    errno = EINVAL;
    return -1;
  }
  return ::renameat2(from_dir, from, to_dir, to, flags);
}

int host_linkat(int from_dir, const char* from, int to_dir, const char* to) {
  if (host_call_refused(REFUSE_LINKS)) {
    errno = EPERM;
    return -1;
  }
  return ::linkat(from_dir, from, to_dir, to, 0);
}

// Whether errno says the host cannot make hard links here (rather than that
// the name is taken or the object gone).
bool links_refused(int host_errno) {
  return host_errno == EPERM || host_errno == EOPNOTSUPP || host_errno == ENOSYS || host_errno == EMLINK ||
         host_errno == EXDEV || host_errno == EINVAL;
}

// Renames to a name that must stay free until the rename, never replacing
// what takes it meanwhile; 0, or -1 with the host errno (EEXIST when the
// name was taken). The host's RENAME_NOREPLACE does it in one step. Where
// the host refuses the flag (EINVAL; ENOSYS on kernels without renameat2),
// a file gets the new name as a hard link, which fails on a taken name, and
// then loses the old one; a directory, or a file where the host makes no
// hard links, is renamed after a look at the name: the server's one thread
// cannot race itself, so only another program on the host can take the
// name between the look and the rename (and then loses it).
int rename_no_replace(int from_dir, const char* from, int to_dir, const char* to, bool directory) {
  if (host_renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (!directory) {
    if (host_linkat(from_dir, from, to_dir, to) == 0) {
      if (::unlinkat(from_dir, from, 0) == 0) return 0;
      int why = errno;
      ::unlinkat(to_dir, to, 0);  // the new name goes again: nothing moved
      errno = why;
      return -1;
    }
    if (!links_refused(errno)) return -1;
  }
  struct ::stat taken;
  if (::fstatat(to_dir, to, &taken, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return -1;
  }
  if (errno != ENOENT) return -1;
  return ::renameat(from_dir, from, to_dir, to);
}

// Runs op on path's resolved object; the usual frame of every call here.
template <typename Op>
int16_t with_path(const char* path, Op op) {
  round_changed();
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
  if (failing_now(failing_call::rename)) return -1;
  round_changed();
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
    if (rename_no_replace(from.parent_fd, from.name, to.parent_fd, to.name, S_ISDIR(source.st_mode)) != 0) {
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
      // to the spelling given; nothing is deleted. An alias has no letter
      // case of its own: the file keeps its host name.
      if (!to.aliased && ::renameat(from.parent_fd, from.name, to.parent_fd, to.spelled) != 0) {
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

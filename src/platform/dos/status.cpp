// File status by path with the DOS mode bits, and the DOS attributes of a
// host object: read-only is the absence of the owner's write permission;
// hidden, system and archive come from the extended attribute
// user.DOSATTRIB in its hex-text form ("0x22"); a leading "." is hidden.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/dos/open_files.hpp"

namespace dos {

namespace {

void fill_common(file_status* status, int16_t device, uint32_t stamp) {
  std::memset(status, 0, sizeof *status);
  status->device = device;
  status->rdev = device;
  status->nlink = 1;
  status->atime = stamp;
  status->mtime = stamp;
  status->ctime = stamp;
}

}  // namespace

bool host_read_only(const struct ::stat& host) { return (host.st_mode & S_IWUSR) == 0; }

int host_stat_at(int dir_fd, const char* name, int flags, host_status* st) {
  struct ::statx x;
  if (::statx(dir_fd, name, flags, STATX_BASIC_STATS | STATX_BTIME, &x) != 0) return -1;
  struct ::stat& s = *st;  // every field a caller reads is set below
  s.st_dev = makedev(x.stx_dev_major, x.stx_dev_minor);
  s.st_ino = x.stx_ino;
  s.st_mode = x.stx_mode;
  s.st_nlink = x.stx_nlink;
  s.st_uid = x.stx_uid;
  s.st_gid = x.stx_gid;
  s.st_rdev = makedev(x.stx_rdev_major, x.stx_rdev_minor);
  s.st_size = static_cast<off_t>(x.stx_size);
  s.st_blksize = x.stx_blksize;
  s.st_blocks = static_cast<blkcnt_t>(x.stx_blocks);
  s.st_atim = {x.stx_atime.tv_sec, x.stx_atime.tv_nsec};
  s.st_mtim = {x.stx_mtime.tv_sec, x.stx_mtime.tv_nsec};
  s.st_ctim = {x.stx_ctime.tv_sec, x.stx_ctime.tv_nsec};
  st->birth = (x.stx_mask & STATX_BTIME)
                  ? static_cast<uint64_t>(x.stx_btime.tv_sec) * 1000000000u + x.stx_btime.tv_nsec
                  : 0;
  return 0;
}

int host_fstat(int fd, host_status* st) { return host_stat_at(fd, "", AT_EMPTY_PATH, st); }

int16_t status_from_host(const host_status& host, int16_t drive, file_status* status) {
  fill_common(status, drive, dos_stamp(host.st_mtim.tv_sec));
  status->file_id = host.st_ino;
  status->birth = host.birth;
  if (S_ISDIR(host.st_mode)) {
    status->mode = MODE_DIRECTORY | MODE_READ | MODE_EXECUTE;
    return 0;
  }
  if (!S_ISREG(host.st_mode)) return ERROR_NO_FILE;
  status->mode = MODE_REGULAR | MODE_READ;
  if (!host_read_only(host)) status->mode |= MODE_WRITE;
  constexpr int64_t kLargest = std::numeric_limits<int32_t>::max();
  status->size = static_cast<int32_t>(host.st_size > kLargest ? kLargest : host.st_size);
  return 0;
}

namespace {

constexpr const char* kAttributeName = "user.DOSATTRIB";

// The attribute bits from the extended attribute's text (n bytes read, or
// a failed read) and the object's status and name.
uint8_t attributes_from(ssize_t n, char* text, const struct ::stat& host, const char* name) {
  uint8_t attrib = 0;
  if (n > 2) {
    text[n] = 0;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
      unsigned long bits = std::strtoul(text + 2, nullptr, 16);
      attrib |= static_cast<uint8_t>(bits & (ATTR_HIDDEN | ATTR_SYSTEM | ATTR_ARCHIVE));
    }
  }
  if (name[0] == '.') attrib |= ATTR_HIDDEN;
  if (S_ISDIR(host.st_mode)) {
    attrib |= ATTR_DIRECTORY;
  } else if (host_read_only(host)) {
    attrib |= ATTR_READ_ONLY;
  }
  return attrib;
}

// getxattrat (Linux 6.13): an extended attribute of a name in a directory
// descriptor. Its number is the same on every architecture; a kernel
// without it answers ENOSYS and is not asked again.
constexpr long kGetxattrat = 464;
struct xattr_args {
  uint64_t value;
  uint32_t size;
  uint32_t flags;
};
bool getxattrat_missing = false;

}  // namespace

uint8_t dos_attributes(int fd, const struct ::stat& host, const char* name) {
  char proc[32];
  proc_fd_path(fd, proc);
  char text[64];
  ssize_t n = ::getxattr(proc, kAttributeName, text, sizeof text - 1);
  return attributes_from(n, text, host, name);
}

uint8_t dos_entry_attributes(int dir_fd, const char* name, const struct ::stat& host) {
  char text[64];
  ssize_t n = -1;
  if (!getxattrat_missing) {
    xattr_args args{reinterpret_cast<uintptr_t>(text), sizeof text - 1, 0};
    n = ::syscall(kGetxattrat, dir_fd, name, AT_SYMLINK_NOFOLLOW, kAttributeName, &args, sizeof args);
    getxattrat_missing = n < 0 && errno == ENOSYS;
  }
  if (getxattrat_missing) {
    char path[32 + kMaxName + 2];
    proc_fd_path(dir_fd, path);
    size_t used = std::strlen(path);
    path[used++] = '/';
    std::strncpy(path + used, name, kMaxName + 1);
    path[sizeof path - 1] = 0;
    n = ::lgetxattr(path, kAttributeName, text, sizeof text - 1);
  }
  return attributes_from(n, text, host, name);
}

int16_t stat(const char* path, file_status* status) {
  if (failing_now(failing_call::stat)) return -1;
  // A status the round took of the path already stands.
  uint64_t key = path_key(path);
  host_status known;
  int16_t known_drive;
  if (round_status(key, &known, &known_drive)) {
    int16_t code = status_from_host(known, known_drive, status);
    return code == 0 ? 0 : fail(code);
  }
  resolved r;
  int16_t code = resolve(path, &r);
  if (code == 0 && r.seen && !r.is_device) round_learn(key, r.status, r.drive);
  if (code == 0) {
    if (r.is_root) {
      fill_common(status, r.drive, earliest_stamp());
      status->mode = MODE_DIRECTORY | MODE_READ | MODE_EXECUTE;
      host_status root;
      if (host_fstat(r.root_fd, &root) == 0) {
        status->file_id = root.st_ino;
        status->birth = root.birth;
      }
    } else if (r.is_device) {
      fill_common(status, -1, 0);
      status->mode = MODE_CHARACTER_DEVICE | MODE_READ | MODE_WRITE;
    } else if (!r.exists && !r.is_dot) {
      code = ERROR_NO_FILE;
    } else if (r.seen) {
      code = status_from_host(r.status, r.drive, status);
    } else {
      int fd = open_beneath(r, O_PATH);
      host_status host;
      if (fd < 0 || host_fstat(fd, &host) != 0) {
        code = ERROR_NO_FILE;  // a link that leads off the drive, or nowhere
      } else {
        code = status_from_host(host, r.drive, status);
      }
      if (fd >= 0) ::close(fd);
    }
  }
  release(&r);
  return code == 0 ? 0 : fail(code);
}

}  // namespace dos

// Drives and path resolution: a DOS path becomes a host object beneath its
// drive's directory. Each name is looked up in the directory reached so far:
// in the host's spelling of it (UTF-8) exactly, else as the alias of a host
// name DOS cannot hold, else as the first host name whose client's spelling
// is the same DOS name (letter case folded in the clients' set). Every
// directory is opened with openat2 RESOLVE_BENEATH from the drive's root, so
// neither a host link nor ".." can lead off the drive. A name seen as no link is
// opened from the directory that holds it with every link refused, which
// stays beneath that directory; one that turned into a link since is taken
// the long way, from the root. While a boundary is set, a path must begin
// with the boundary's names, and once it has passed them the boundary's
// directory takes the place of the drive's as the root of what follows.
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dos/code_pages.hpp"
#include "platform/dos/open_files.hpp"

extern char** environ;

namespace dos {

namespace {

bool any_drive_variable() {
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (std::strncmp(*e, "DOS_DRIVE_", 10) == 0) return true;
  }
  return false;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// The drive letter a DOS path begins with, upper case ('C' when it names
// none); *p is left past it.
char take_drive_letter(const char** p) {
  const char* q = *p;
  if (((q[0] >= 'A' && q[0] <= 'Z') || (q[0] >= 'a' && q[0] <= 'z')) && q[1] == ':') {
    *p = q + 2;
    return ascii_upper(q[0]);
  }
  return 'C';
}

// Whether the client's spelling of the host name is the DOS name `name`. A
// name of ASCII alone is its own spelling, which is compared without a copy.
bool spells(const char* host, const char* name) {
  const char* p = host;
  while (*p != 0 && static_cast<uint8_t>(*p) < 0x80) ++p;
  if (*p == 0) return same_name(host, name) && dos_can_hold(host);
  char client[kMaxName + 1];
  return client_spelling(host, client, sizeof client) && same_name(client, name);
}

// The host name in dir_fd that DOS name `name` (spelt on the host as
// `spelled`) means, into host_name. When the name is found as spelled and is
// no link, *seen is set and *st holds its status; when it is found as an
// alias, *aliased is set.
bool match_name(int dir_fd, const char* name, const char* spelled, char* host_name, host_status* st,
                bool* seen, bool* aliased) {
  *seen = false;
  *aliased = false;
  // No alias is the name of a host entry (one spelt like it takes its
  // place), so the order of the two tries changes no answer; an alias is
  // tried first, as most names of its shape are aliases.
  if (alias_entry_at(dir_fd, name, host_name)) {
    *aliased = true;
    if (host_stat_at(dir_fd, host_name, AT_SYMLINK_NOFOLLOW, st) != 0) return false;
    *seen = !S_ISLNK(st->st_mode);
    return true;
  }
  if (host_stat_at(dir_fd, spelled, AT_SYMLINK_NOFOLLOW, st) == 0) {
    std::strcpy(host_name, spelled);
    *seen = !S_ISLNK(st->st_mode);
    return true;
  }
  int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return false;
  }
  bool found = false;
  while (struct dirent* e = ::readdir(dir)) {
    if (spells(e->d_name, name)) {
      std::strcpy(host_name, e->d_name);
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

bool append(char* relative, const char* name) {
  size_t used = std::strlen(relative);
  size_t n = std::strlen(name);
  if (used + 1 + n + 1 > static_cast<size_t>(kMaxRelative)) return false;
  if (used > 0) relative[used++] = '/';
  std::memcpy(relative + used, name, n + 1);
  return true;
}

void drop_last(char* relative) {
  char* slash = std::strrchr(relative, '/');
  if (slash != nullptr) {
    *slash = 0;
  } else {
    relative[0] = 0;
  }
}

}  // namespace

const char* drive_directory(char letter) {
  letter = ascii_upper(letter);
  if (letter < 'A' || letter > 'Z') return nullptr;
  char variable[] = "DOS_DRIVE_X";
  variable[10] = letter;
  const char* dir = std::getenv(variable);
  if (dir == nullptr) {
    if (letter != 'C' || any_drive_variable()) return nullptr;
    dir = ".";
  }
  return *dir == 0 ? nullptr : dir;
}

namespace {

// The drive directories held open, each with the text it was opened for.
struct kept_drive {
  std::string dir;
  int fd = -1;
};
kept_drive kept_drives[26];

}  // namespace

int open_drive(char letter, bool* kept) {
  *kept = false;
  const char* dir = drive_directory(letter);
  if (dir == nullptr) return -1;
  // A relative directory depends on the working directory, which may change.
  if (dir[0] != '/') return ::open(dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
  kept_drive& k = kept_drives[(letter & ~0x20) - 'A'];
  if (k.fd < 0 || k.dir != dir) {
    if (k.fd >= 0) ::close(k.fd);
    k.fd = ::open(dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
    k.dir = (k.fd >= 0) ? dir : "";
    if (k.fd < 0) return -1;
  }
  *kept = true;
  return k.fd;
}

namespace {

// The boundary of set_boundary: its drive letter (0 when there is none) and
// its names, each ended by a NUL, `count` of them. One too long to hold lets
// nothing through.
struct boundary_names {
  char letter = 0;
  bool unusable = false;
  uint16_t count = 0;
  char names[kMaxRelative];
};
boundary_names the_boundary;

}  // namespace

void set_boundary(const char* directory) {
  boundary_names& b = the_boundary;
  b.letter = 0;
  b.unusable = false;
  b.count = 0;
  if (directory == nullptr) return;
  const char* p = directory;
  b.letter = take_drive_letter(&p);
  size_t used = 0;
  while (*p != 0) {
    if (is_separator(*p)) {
      ++p;
      continue;
    }
    const char* end = p;
    while (*end != 0 && !is_separator(*end)) ++end;
    size_t n = static_cast<size_t>(end - p);
    if (used + n + 1 > sizeof b.names) {
      b.unusable = true;
      return;
    }
    std::memcpy(b.names + used, p, n);
    b.names[used + n] = 0;
    used += n + 1;
    ++b.count;
    p = end;
  }
}

void close_drives() {
  close_kept_files();
  for (kept_drive& k : kept_drives) {
    if (k.fd >= 0) ::close(k.fd);
    k.fd = -1;
    k.dir.clear();
  }
  close_watches();
}

namespace {

// openat2 from dir_fd, retried while the kernel asks for it.
int open_how_at(int dir_fd, const char* path, int flags, mode_t mode, uint64_t resolve) {
  struct open_how how;
  std::memset(&how, 0, sizeof how);
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
  how.mode = (flags & O_CREAT) ? mode : 0;
  how.resolve = resolve;
  if (host_call_refused(REFUSE_OPENAT2)) {
    errno = ENOSYS;
    return -1;
  }
  long fd;
  do {
    fd = ::syscall(SYS_openat2, dir_fd, path, &how, sizeof how);
  } while (fd < 0 && errno == EAGAIN);
  return static_cast<int>(fd);
}

// One name in dir_fd, no link of any kind followed.
int open_name_at(int dir_fd, const char* name, int flags) {
  return open_how_at(dir_fd, name, flags, 0, RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS);
}

}  // namespace

const char* drive_fault(char letter) {
  bool kept;
  int root = open_drive(letter, &kept);
  if (root < 0) return nullptr;  // no drive, or one the calls report as missing
  const char* fault = nullptr;
  int fd = open_how_at(root, ".", O_PATH | O_DIRECTORY, 0,
                       RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS);
  if (fd >= 0) {
    ::close(fd);
  } else if (errno == ENOSYS) {
    fault = "the host has no openat2 (Linux 5.6 or later), which keeps paths beneath the drive";
  } else if (errno != ENOENT && errno != EACCES) {
    fault = "the host refuses openat2's RESOLVE_BENEATH there, which keeps paths beneath the drive";
  }
  if (!kept) ::close(root);
  return fault;
}

int open_beneath_at(int root_fd, const char* relative, int flags, mode_t mode) {
  const char* path = (relative[0] == 0) ? "." : relative;
  return open_how_at(root_fd, path, flags, mode, RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS);
}

int open_seen(const resolved& r, int flags) {
  if (!r.seen || r.parent_fd < 0) {
    errno = ELOOP;
    return -1;
  }
  return open_name_at(r.parent_fd, r.name, flags);
}

int open_beneath(const resolved& r, int flags, mode_t mode) {
  return open_beneath_at(r.root_fd, r.relative, flags, mode);
}

void proc_fd_path(int fd, char* buffer) { std::snprintf(buffer, 32, "/proc/self/fd/%d", fd); }

void release(resolved* r) {
  if (r->parent_fd >= 0 && r->parent_fd != r->root_fd) ::close(r->parent_fd);
  if (r->root_fd >= 0 && !r->root_kept) ::close(r->root_fd);
  r->parent_fd = -1;
  r->root_fd = -1;
}

namespace {

// One walk of resolve over a path's names: the directory reached so far
// (`current`, below r->root_fd; dir_fd open on it, -1 while it is the root)
// and the boundary's names still to be passed.
struct path_walk {
  resolved* r;
  bool pattern;
  const char* fence;    // the boundary's next name
  uint16_t fence_left;  // boundary names still to pass
  bool fenced = false;  // root_fd is the boundary's directory
  char current[kMaxRelative] = {};
  int dir_fd = -1;

  int directory() const { return dir_fd >= 0 ? dir_fd : r->root_fd; }

  // The walk's end with code: a failure closes the directory reached.
  int16_t finish(int16_t code) {
    if (dir_fd >= 0 && code != 0) ::close(dir_fd);
    return code;
  }

  // The path names the directory reached as a directory: it ends in a
  // separator, "." or ".." (given, as spelt).
  int16_t end_at_directory(const char* given) {
    if (fence_left > 0) return finish(ERROR_ACCESS);
    if (dir_fd >= 0) ::close(dir_fd);
    dir_fd = -1;
    r->is_dot = true;
    r->is_root = (current[0] == 0 && !fenced);
    if (given != nullptr) {
      std::strcpy(r->given, given);
      std::strcpy(r->spelled, given);
    }
    std::strcpy(r->relative, r->is_root ? "." : current);
    return 0;
  }

  // "." stays, ".." goes up a directory. The root has no "." or ".."
  // entries, as on DOS; the boundary's directory has its "." but nothing
  // above it.
  int16_t step_dot(bool dotdot, int16_t missing) {
    if (fence_left > 0) return finish(ERROR_ACCESS);
    if (current[0] == 0 && (!fenced || dotdot)) return finish(missing);
    if (!dotdot) return 0;
    drop_last(current);
    if (dir_fd >= 0) ::close(dir_fd);
    dir_fd = -1;
    if (current[0] != 0) {
      dir_fd = open_beneath_at(r->root_fd, current, O_PATH | O_DIRECTORY);
      if (dir_fd < 0) return finish(missing);
    }
    return 0;
  }

  // Whether DOS can hold the name (the last name of a pattern may hold
  // wildcards).
  bool valid_name(const char* name, bool last) const {
    for (const char* c = name; *c != 0; ++c) {
      auto ch = static_cast<uint8_t>(*c);
      bool wildcard = pattern && last && (ch == '*' || ch == '?');
      if (!wildcard && !is_name_char(ch)) return false;
    }
    return true;
  }

  // On the way to the boundary's directory only its own names lead, and the
  // path may end at that directory, not above it. *passing: name is the
  // boundary's last, which the path goes beyond.
  int16_t pass_fence(const char* name, bool last, bool* passing) {
    *passing = false;
    if (fence_left == 0) return 0;
    if (!same_name(name, fence) || (last && fence_left > 1)) return ERROR_ACCESS;
    *passing = !last && fence_left == 1;
    fence += std::strlen(fence) + 1;
    --fence_left;
    return 0;
  }

  // The last name (spelt on the host as `spelled`), looked up in the
  // directory reached, which holds it (at the top the root itself, which
  // release leaves open). A pattern keeps the name as given.
  int16_t take_last(const char* name, const char* spelled) {
    std::strcpy(r->given, name);
    std::strcpy(r->name, pattern ? name : spelled);
    std::strcpy(r->spelled, r->name);
    r->parent_fd = directory();
    std::strcpy(r->relative, current);
    if (pattern) return 0;
    if (is_device_name(name)) {
      r->is_device = true;
      return 0;
    }
    r->exists = match_name(r->parent_fd, name, spelled, r->name, &r->status, &r->seen, &r->aliased);
    return append(r->relative, r->name) ? 0 : ERROR_NO_FILE;
  }

  // A directory on the way, entered: one seen as no link is opened from its
  // parent, anything else (a link, a name matched without case) from the
  // root. passing: past it, its directory is the root of the rest.
  int16_t enter(const char* name, const char* spelled, bool passing) {
    char host_name[kMaxName + 1];
    host_status st;
    bool seen, aliased;
    if (is_device_name(name) || !match_name(directory(), name, spelled, host_name, &st, &seen, &aliased) ||
        !append(current, host_name)) {
      return finish(ERROR_NO_PATH);
    }
    if (seen && !S_ISDIR(st.st_mode)) return finish(ERROR_NO_PATH);
    int next = seen ? open_name_at(directory(), host_name, O_PATH | O_DIRECTORY) : -1;
    if (next < 0) next = open_beneath_at(r->root_fd, current, O_PATH | O_DIRECTORY);
    if (next < 0) return finish(ERROR_NO_PATH);
    if (dir_fd >= 0) ::close(dir_fd);
    dir_fd = next;
    if (passing) {
      std::strcpy(r->root_relative, current);
      if (!r->root_kept) ::close(r->root_fd);
      r->root_fd = dir_fd;
      r->root_kept = false;
      dir_fd = -1;
      current[0] = 0;
      fenced = true;
    }
    return 0;
  }

  // Every name from p on, each in the directory the ones before it reached.
  int16_t run(const char* p) {
    for (;;) {
      const char* end = p;
      while (*end != 0 && !is_separator(*end)) ++end;
      bool last = (*end == 0);
      size_t n = static_cast<size_t>(end - p);
      int16_t missing = last ? ERROR_NO_FILE : ERROR_NO_PATH;
      // A trailing separator names the directory before it; a doubled
      // separator names nothing.
      if (n == 0 && last) return end_at_directory(nullptr);
      if (n == 0 || n > static_cast<size_t>(kMaxName)) return finish(missing);
      char name[kMaxName + 1];
      std::memcpy(name, p, n);
      name[n] = 0;
      bool dotdot = std::strcmp(name, "..") == 0;
      if (dotdot || std::strcmp(name, ".") == 0) {
        int16_t code = step_dot(dotdot, missing);
        if (code != 0) return code;
        if (last) return end_at_directory(name);
      } else {
        if (!valid_name(name, last)) return finish(missing);
        bool passing = false;
        int16_t code = pass_fence(name, last, &passing);
        if (code != 0) return finish(code);
        // A name longer than a host name can be in UTF-8 exists nowhere.
        char spelled[kMaxName + 1];
        if (!host_name_of(name, spelled, sizeof spelled)) return finish(missing);
        if (last) return take_last(name, spelled);
        code = enter(name, spelled, passing);
        if (code != 0) return code;
      }
      p = end + 1;
    }
  }
};

}  // namespace

int16_t resolve(const char* path, resolved* r, bool pattern) {
  const char* p = path;
  char letter = take_drive_letter(&p);
  r->drive = static_cast<int16_t>(letter - 'A');
  r->given[0] = 0;
  r->spelled[0] = 0;
  r->name[0] = 0;
  r->aliased = false;
  r->relative[0] = 0;
  r->root_relative[0] = 0;
  // While a boundary is set the path must spell its names first.
  const boundary_names& b = the_boundary;
  if (b.letter != 0 && (b.unusable || b.letter != letter)) return ERROR_ACCESS;
  r->root_fd = open_drive(letter, &r->root_kept);
  if (r->root_fd < 0) return ERROR_INVALID_DRIVE;
  path_walk walk{r, pattern, b.names, static_cast<uint16_t>(b.letter != 0 ? b.count : 0)};
  // Every path is taken from the root: the root is each drive's current
  // directory here.
  if (is_separator(*p)) ++p;
  if (*p == 0) {
    if (walk.fence_left > 0) return ERROR_ACCESS;
    r->is_root = true;
    std::strcpy(r->relative, ".");
    return 0;
  }
  return walk.run(p);
}

}  // namespace dos

// Directory search with an attribute mask. findfirst reads the whole host
// directory at once and closes it, so a search left unfinished holds no host
// descriptor; the matches wait in memory for findnext. An entry that is no
// host link is examined in the directory being read; a link is followed from
// the drive's root, so that it is seen only while it stays on the drive.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "platform/dos/host.hpp"

namespace dos {

namespace {

struct found {
  uint8_t attrib;
  uint16_t wr_time;
  uint16_t wr_date;
  int32_t size;
  char name[kMaxName + 1];
};

struct search {
  std::vector<found> matches;
  size_t next = 0;
};

bool dos_can_hold(const char* name) {
  for (const char* p = name; *p != 0; ++p) {
    if (!is_name_char(static_cast<uint8_t>(*p))) return false;
  }
  return !is_device_name(name);
}

// The DOS record of an entry from its host status; false for a kind DOS does
// not see.
bool take(const resolved& r, const char* name, const struct ::stat& host, uint8_t attrib,
          found* entry) {
  file_status status;
  if (status_from_host(host, r.drive, &status) != 0) return false;
  entry->attrib = attrib;
  entry->size = status.size;
  pack_stamp(status.mtime, &entry->wr_time, &entry->wr_date);
  std::memcpy(entry->name, name, std::strlen(name) + 1);
  return true;
}

// The entry `name` of the searched directory (dir_fd) as DOS sees it; false
// when DOS does not see it at all.
bool examine(const resolved& r, int dir_fd, const char* name, found* entry) {
  struct ::stat host;
  if (::fstatat(dir_fd, name, &host, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISLNK(host.st_mode)) {
    if (!S_ISREG(host.st_mode) && !S_ISDIR(host.st_mode)) return false;
    return take(r, name, host, dos_entry_attributes(dir_fd, name, host), entry);
  }
  char relative[kMaxRelative];
  size_t used = std::strlen(r.relative);
  size_t n = std::strlen(name);
  if (used + n + 2 > sizeof relative) return false;
  std::memcpy(relative, r.relative, used);
  if (used > 0) relative[used++] = '/';
  std::memcpy(relative + used, name, n + 1);
  int fd = open_beneath_at(r.root_fd, relative, O_PATH);
  if (fd < 0) return false;  // a link that leads off the drive, or nowhere
  bool seen = ::fstat(fd, &host) == 0 && take(r, name, host, dos_attributes(fd, host, name), entry);
  ::close(fd);
  return seen;
}

void deliver(search* s, find_record* record) {
  const found& f = s->matches[s->next++];
  record->attrib = f.attrib;
  record->wr_time = f.wr_time;
  record->wr_date = f.wr_date;
  record->size = f.size;
  std::memcpy(record->name, f.name, sizeof record->name);
}

int16_t scan(const resolved& r, uint16_t attributes, search* s) {
  int fd = ::openat(r.parent_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return ERROR_NO_PATH;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return ERROR_NO_PATH;
  }
  const uint8_t kMasked = ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY;
  while (struct dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (std::strlen(e->d_name) > kMaxName || !dos_can_hold(e->d_name)) continue;
    if (!wildcard_match(r.given, e->d_name)) continue;
    found entry;
    if (!examine(r, fd, e->d_name, &entry)) continue;
    if ((entry.attrib & kMasked & ~attributes) != 0) continue;
    s->matches.push_back(entry);
  }
  ::closedir(dir);
  return s->matches.empty() ? ERROR_NO_FILE : 0;
}

}  // namespace

int16_t findfirst(const char* pattern, uint16_t attributes, find_record* record) {
  record->search = nullptr;
  resolved r;
  int16_t code = resolve(pattern, &r, true);
  if (code == 0 && (r.is_root || r.is_dot)) code = ERROR_NO_FILE;
  search* s = nullptr;
  if (code == 0) {
    s = new (std::nothrow) search;
    code = (s == nullptr) ? ERROR_TOO_MANY_OPEN : scan(r, attributes, s);
  }
  release(&r);
  if (code != 0) {
    delete s;
    fail(code);
    return code;
  }
  deliver(s, record);
  record->search = s;
  return 0;
}

int16_t findnext(find_record* record) {
  auto* s = static_cast<search*>(record->search);
  if (s == nullptr || s->next >= s->matches.size()) {
    findclose(record);
    fail(ERROR_NO_FILE);
    return ERROR_NO_FILE;
  }
  deliver(s, record);
  return 0;
}

void findclose(find_record* record) {
  delete static_cast<search*>(record->search);
  record->search = nullptr;
}

}  // namespace dos

// Directory search with an attribute mask. A search reads the host directory
// as findnext asks for entries, so it holds one host descriptor from
// findfirst until the directory ends or findclose, and no more memory than
// one entry however large the directory. An entry that is no host link is
// examined in the directory being read; a link is followed from the drive's
// root, so that it is seen only while it stays on the drive.
//
// A search for names (findfirst_names) needs no sizes or times: it takes an
// entry's kind from the directory itself and its attributes from what an
// earlier listing learnt of it, while the host reports no change to it
// (listing_watch.cpp), and asks the host only about the other entries.
//
// Each entry is found under the name clients see: the host's name in the
// clients' set, or its alias (directory_names.cpp); the host's name serves
// every question asked of the host.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/dos/code_pages.hpp"
#include "platform/dos/host.hpp"

namespace dos {

namespace {

struct search {
  DIR* dir = nullptr;
  int dir_fd = -1;
  resolved where;      // the searched directory, released with the search
  uint16_t attributes; // the mask
  bool names_only;
  int watch = -1;      // the directory's watch, -1 when none
  bool watch_tried = false;
};

// Fills the record from a host status (the record's name is already
// there); false for a kind DOS does not see.
bool take(const resolved& r, const host_status& host, uint8_t attrib, find_record* record) {
  file_status status;
  if (status_from_host(host, r.drive, &status) != 0) return false;
  record->attrib = attrib;
  record->file_id = host.st_ino;
  record->size = status.size;
  pack_stamp(status.mtime, &record->wr_time, &record->wr_date);
  return true;
}

// A host link of the searched directory, followed from the drive's root.
bool examine_link(const resolved& r, const char* name, find_record* record) {
  char relative[kMaxRelative];
  size_t used = std::strlen(r.relative);
  size_t n = std::strlen(name);
  if (used + n + 2 > sizeof relative) return false;
  std::memcpy(relative, r.relative, used);
  if (used > 0) relative[used++] = '/';
  std::memcpy(relative + used, name, n + 1);
  int fd = open_beneath_at(r.root_fd, relative, O_PATH);
  if (fd < 0) return false;  // a link that leads off the drive, or nowhere
  host_status host;
  bool seen = host_fstat(fd, &host) == 0 && take(r, host, dos_attributes(fd, host, name), record);
  ::close(fd);
  return seen;
}

// The entry e of the searched directory as DOS sees it, its name already
// in the record; false when DOS does not see it at all.
bool examine(search* s, const struct dirent* e, find_record* record) {
  const char* name = e->d_name;
  if (e->d_type == DT_LNK) return examine_link(s->where, name, record);
  if (s->names_only && e->d_type != DT_UNKNOWN &&
      kept_attributes(s->watch, name, e->d_ino, &record->attrib)) {
    record->size = 0;
    record->wr_time = 0;
    record->wr_date = 0;
    record->file_id = e->d_ino;
    return true;
  }
  host_status host;
  if (host_stat_at(s->dir_fd, name, AT_SYMLINK_NOFOLLOW, &host) != 0) return false;
  if (S_ISLNK(host.st_mode)) return examine_link(s->where, name, record);
  if (!S_ISREG(host.st_mode) && !S_ISDIR(host.st_mode)) return false;
  if (!take(s->where, host, dos_entry_attributes(s->dir_fd, name, host), record)) return false;
  if (s->names_only) {
    record->size = 0;
    record->wr_time = 0;
    record->wr_date = 0;
    // Another name of the same file could change it unreported.
    if (S_ISDIR(host.st_mode) || host.st_nlink == 1) keep_attributes(s->watch, name, e->d_ino, record->attrib);
  }
  return true;
}

void end_search(search* s) {
  if (s->dir != nullptr) ::closedir(s->dir);
  release(&s->where);
  delete s;
}

// The name clients see for the host entry `name` into shown. A name that
// needs an alias gives the search a watch of its directory, if it has none
// yet, under which the directory's aliases are kept.
bool client_name(search* s, const char* name, char (&shown)[sizeof find_record::name]) {
  if (client_spelling(name, shown, sizeof shown)) return true;
  if (s->watch < 0 && !s->watch_tried) s->watch = watch_directory(s->dir_fd);
  s->watch_tried = true;
  return client_name_at(s->dir_fd, s->watch, name, shown, sizeof shown);
}

// The next entry of the search that DOS sees and the mask admits.
bool next_match(search* s, find_record* record) {
  const uint8_t kMasked = ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY;
  while (struct dirent* e = ::readdir(s->dir)) {
    const char* name = e->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    if (!client_name(s, name, record->name)) continue;
    if (!wildcard_match(s->where.given, record->name)) continue;
    if (!examine(s, e, record)) continue;
    if ((record->attrib & kMasked & ~s->attributes) != 0) continue;
    return true;
  }
  return false;
}

int16_t start(const char* pattern, uint16_t attributes, bool names_only, find_record* record) {
  record->search = nullptr;
  auto* s = new (std::nothrow) search;
  if (s == nullptr) return fail(ERROR_TOO_MANY_OPEN);
  s->attributes = attributes;
  s->names_only = names_only;
  int16_t code = resolve(pattern, &s->where, true);
  if (code == 0 && (s->where.is_root || s->where.is_dot)) code = ERROR_NO_FILE;
  if (code == 0) {
    int fd = ::openat(s->where.parent_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    s->dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (s->dir == nullptr) {
      if (fd >= 0) ::close(fd);
      code = ERROR_NO_PATH;
    } else {
      s->dir_fd = fd;
      // The watch is made before any entry is examined, so that every
      // change after the examination is reported.
      if (names_only) s->watch = watch_directory(fd);
      s->watch_tried = names_only;
      if (!next_match(s, record)) code = ERROR_NO_FILE;
    }
  }
  if (code != 0) {
    end_search(s);
    fail(code);
    return code;
  }
  record->search = s;
  return 0;
}

}  // namespace

int16_t findfirst(const char* pattern, uint16_t attributes, find_record* record) {
  return start(pattern, attributes, false, record);
}

int16_t findfirst_names(const char* pattern, uint16_t attributes, find_record* record) {
  return start(pattern, attributes, true, record);
}

int16_t findnext(find_record* record) {
  auto* s = static_cast<search*>(record->search);
  if (s == nullptr || !next_match(s, record)) {
    findclose(record);
    fail(ERROR_NO_FILE);
    return ERROR_NO_FILE;
  }
  return 0;
}

void findclose(find_record* record) {
  if (record->search != nullptr) end_search(static_cast<search*>(record->search));
  record->search = nullptr;
}

}  // namespace dos

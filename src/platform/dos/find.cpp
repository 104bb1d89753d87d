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
// (listing_watch.cpp), and asks the host only about the other entries. It
// begins its directory's journal of changes, and notes there the entries
// whose changes the watch cannot see; a search for changes (findchanges)
// then examines the journal's names alone, each as a names search would.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/dos/host.hpp"

namespace dos {

namespace {

uint64_t entries_read = 0;

struct search {
  DIR* dir = nullptr;
  int dir_fd = -1;
  resolved where;      // the searched directory, released with the search
  uint16_t attributes; // the mask
  bool names_only;
  int watch = -1;      // the directory's watch, -1 when none
  uint32_t serial = 0; // of the journal the search began (names searches)
  bool changes = false;             // a findchanges search: the names below, not the directory
  std::vector<std::string> queue;
  size_t next = 0;
};

bool dos_can_hold(const char* name) {
  for (const char* p = name; *p != 0; ++p) {
    if (!is_name_char(static_cast<uint8_t>(*p))) return false;
  }
  return !is_device_name(name);
}

// Fills the record from a host status; false for a kind DOS does not see.
bool take(const resolved& r, const char* name, const host_status& host, uint8_t attrib,
          find_record* record) {
  file_status status;
  if (status_from_host(host, r.drive, &status) != 0) return false;
  record->attrib = attrib;
  record->file_id = host.st_ino;
  record->size = status.size;
  pack_stamp(status.mtime, &record->wr_time, &record->wr_date);
  std::memcpy(record->name, name, std::strlen(name) + 1);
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
  bool seen = host_fstat(fd, &host) == 0 && take(r, name, host, dos_attributes(fd, host, name), record);
  ::close(fd);
  return seen;
}

// The entry e of the searched directory as DOS sees it; false when DOS does
// not see it at all.
bool examine(search* s, const struct dirent* e, find_record* record) {
  const char* name = e->d_name;
  if (e->d_type == DT_LNK) {
    if (s->names_only) journal_unseen(s->watch, s->serial, name);
    return examine_link(s->where, name, record);
  }
  if (s->names_only && e->d_type != DT_UNKNOWN &&
      kept_attributes(s->watch, name, e->d_ino, &record->attrib)) {
    record->size = 0;
    record->wr_time = 0;
    record->wr_date = 0;
    record->file_id = e->d_ino;
    std::memcpy(record->name, name, std::strlen(name) + 1);
    return true;
  }
  host_status host;
  if (host_stat_at(s->dir_fd, name, AT_SYMLINK_NOFOLLOW, &host) != 0) return false;
  if (S_ISLNK(host.st_mode)) {
    if (s->names_only) journal_unseen(s->watch, s->serial, name);
    return examine_link(s->where, name, record);
  }
  if (!S_ISREG(host.st_mode) && !S_ISDIR(host.st_mode)) return false;
  if (!take(s->where, name, host, dos_entry_attributes(s->dir_fd, name, host), record)) return false;
  if (s->names_only) {
    record->size = 0;
    record->wr_time = 0;
    record->wr_date = 0;
    // Another name of the same file could change it unreported.
    if (S_ISDIR(host.st_mode) || host.st_nlink == 1) {
      keep_attributes(s->watch, name, e->d_ino, record->attrib);
    } else {
      journal_unseen(s->watch, s->serial, name);
    }
  }
  return true;
}

void end_search(search* s) {
  if (s->dir != nullptr) ::closedir(s->dir);
  release(&s->where);
  delete s;
}

// Whether DOS sees the directory entry e and the mask admits it; record
// holds it when so.
bool admits(search* s, const struct dirent* e, find_record* record) {
  const uint8_t kMasked = ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY;
  const char* name = e->d_name;
  if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) return false;
  if (std::strlen(name) > kMaxName || !dos_can_hold(name)) return false;
  if (!wildcard_match(s->where.given, name)) return false;
  if (!examine(s, e, record)) return false;
  return (record->attrib & kMasked & ~s->attributes) == 0;
}

// The next entry of the search that DOS sees and the mask admits, reading at
// most *budget host entries (counted down): 0, SEARCH_PAUSED, or
// ERROR_NO_FILE at the directory's end.
int16_t next_match(search* s, find_record* record, uint32_t* budget) {
  for (;;) {
    if (*budget == 0) return SEARCH_PAUSED;
    struct dirent* e = ::readdir(s->dir);
    if (e == nullptr) return ERROR_NO_FILE;
    ++entries_read;
    if (*budget != SEARCH_WHOLE) --*budget;
    if (admits(s, e, record)) return 0;
  }
}

// The entry `name` of a changes search's directory, examined as a names
// search meets it.
void examine_name(search* s, const char* name, find_record* record) {
  record->gone = true;
  size_t length = ::strnlen(name, kMaxName + 1);
  host_status host;
  if (length <= kMaxName && host_stat_at(s->dir_fd, name, AT_SYMLINK_NOFOLLOW, &host) == 0) {
    struct dirent e {};
    e.d_ino = host.st_ino;
    e.d_type = S_ISLNK(host.st_mode) ? DT_LNK : S_ISDIR(host.st_mode) ? DT_DIR : S_ISREG(host.st_mode) ? DT_REG
                                                                                                     : DT_UNKNOWN;
    std::memcpy(e.d_name, name, length + 1);
    record->gone = !admits(s, &e, record);
  }
  if (record->gone) std::memcpy(record->name, name, std::min(length, size_t{kMaxName}) + 1);
}

// Opens the directory a pattern searches, with its watch and journal for a
// names search; 0 or the DOS error.
int16_t open_search(search* s, const char* pattern) {
  int16_t code = resolve(pattern, &s->where, true);
  if (code == 0 && (s->where.is_root || s->where.is_dot)) code = ERROR_NO_FILE;
  if (code != 0) return code;
  int fd = ::openat(s->where.parent_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  s->dir = fd < 0 ? nullptr : ::fdopendir(fd);
  if (s->dir == nullptr) {
    if (fd >= 0) ::close(fd);
    return ERROR_NO_PATH;
  }
  s->dir_fd = fd;
  // The watch and its journal are begun before any entry is examined, so
  // that every change after the examination is reported.
  if (s->names_only) s->watch = watch_directory(fd);
  return 0;
}

search* new_search(uint16_t attributes, bool names_only) {
  auto* s = new (std::nothrow) search;
  if (s == nullptr) return nullptr;
  s->attributes = attributes;
  s->names_only = names_only;
  return s;
}

int16_t start(const char* pattern, uint16_t attributes, bool names_only, bool read_first, find_record* record) {
  record->search = nullptr;
  record->mark = {-1, 0};
  record->gone = false;
  search* s = new_search(attributes, names_only);
  if (s == nullptr) return fail(ERROR_TOO_MANY_OPEN);
  int16_t code = open_search(s, pattern);
  if (code == 0 && names_only) s->serial = journal_begin(s->watch, s->dir_fd);
  uint32_t budget = SEARCH_WHOLE;
  if (code == 0 && read_first && next_match(s, record, &budget) != 0) {
    // Read to its end at once: an empty directory has its mark too.
    if (names_only && s->serial != 0) record->mark = {s->watch, s->serial};
    code = ERROR_NO_FILE;
  }
  if (code != 0) {
    end_search(s);
    fail(code);
    return code;
  }
  record->search = s;
  return 0;
}

// The end of a search read to the end of its directory.
int16_t search_ended(find_record* record) {
  auto* s = static_cast<search*>(record->search);
  if (s != nullptr && s->names_only && s->serial != 0) record->mark = {s->watch, s->serial};
  findclose(record);
  fail(ERROR_NO_FILE);
  return ERROR_NO_FILE;
}

}  // namespace

int16_t findfirst(const char* pattern, uint16_t attributes, find_record* record) {
  return start(pattern, attributes, false, true, record);
}

int16_t findfirst_names(const char* pattern, uint16_t attributes, find_record* record) {
  return start(pattern, attributes, true, true, record);
}

int16_t findopen_names(const char* pattern, uint16_t attributes, find_record* record) {
  return start(pattern, attributes, true, false, record);
}

int16_t findnext(find_record* record) {
  auto* s = static_cast<search*>(record->search);
  if (s != nullptr && s->changes) {
    if (s->next == s->queue.size()) {
      fail(ERROR_NO_FILE);
      return ERROR_NO_FILE;
    }
    examine_name(s, s->queue[s->next++].c_str(), record);
    return 0;
  }
  uint32_t budget = SEARCH_WHOLE;
  if (s == nullptr || next_match(s, record, &budget) != 0) return search_ended(record);
  return 0;
}

int16_t findnext_within(find_record* record, uint32_t* budget) {
  auto* s = static_cast<search*>(record->search);
  if (s == nullptr || s->changes) return search_ended(record);
  int16_t r = next_match(s, record, budget);
  return r == ERROR_NO_FILE ? search_ended(record) : r;
}

int16_t findchanges(const char* pattern, uint16_t attributes, change_mark* mark, find_record* record) {
  record->search = nullptr;
  record->gone = false;
  if (mark->watch < 0) return CHANGES_UNKNOWN;
  search* s = new_search(attributes, true);
  if (s == nullptr) return CHANGES_UNKNOWN;
  s->changes = true;
  uint32_t serial = 0;
  if (open_search(s, pattern) != 0 || s->watch != mark->watch ||
      (serial = journal_take(s->watch, mark->serial, s->dir_fd, &s->queue)) == 0) {
    end_search(s);
    return CHANGES_UNKNOWN;
  }
  s->serial = serial;
  mark->serial = serial;
  record->mark = *mark;
  record->search = s;
  return 0;
}

void findname(find_record* record, const char* name) {
  auto* s = static_cast<search*>(record->search);
  if (s == nullptr || !s->changes) {
    record->gone = true;
    return;
  }
  examine_name(s, name, record);
}

uint64_t directory_entries_read() { return entries_read; }

void findclose(find_record* record) {
  if (record->search != nullptr) end_search(static_cast<search*>(record->search));
  record->search = nullptr;
}

}  // namespace dos

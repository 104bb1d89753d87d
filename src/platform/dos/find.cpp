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
//
// Each entry is found under the name clients see: the host's name in the
// clients' set, or its alias (directory_names.cpp); the host's name serves
// every question asked of the host, and is what the watches report and the
// journal holds.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/dos/aliases.hpp"
#include "platform/dos/code_pages.hpp"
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
  bool watch_tried = false;
  // The directory's aliases, read once by a search of a directory that has
  // no watch to keep them under (FUSE and network file systems).
  std::unique_ptr<directory_aliases> aliases;
  uint32_t serial = 0; // of the journal the search began (names searches)
  bool changes = false;             // a findchanges search: the names below, not the directory
  std::vector<journal_name> queue;
  size_t retired = 0;  // the queue's names whose old names were handed up as gone
  size_t next = 0;     // and those examined since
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
    return true;
  }
  host_status host;
  if (host_stat_at(s->dir_fd, name, AT_SYMLINK_NOFOLLOW, &host) != 0) return false;
  if (S_ISLNK(host.st_mode)) {
    if (s->names_only) journal_unseen(s->watch, s->serial, name);
    return examine_link(s->where, name, record);
  }
  if (!S_ISREG(host.st_mode) && !S_ISDIR(host.st_mode)) return false;
  if (!take(s->where, host, dos_entry_attributes(s->dir_fd, name, host), record)) return false;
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

// The name clients see for the host entry `name` into shown; false when it
// has none. A name that needs an alias gives the search a watch of its
// directory, if it has none yet, under which the directory's aliases are
// kept; without one the search reads them itself, once.
bool client_name(search* s, const char* name, char (&shown)[sizeof find_record::name]) {
  if (client_spelling(name, shown, sizeof shown)) return true;
  if (s->watch < 0 && !s->watch_tried) s->watch = watch_directory(s->dir_fd);
  s->watch_tried = true;
  if (s->watch >= 0) return client_name_at(s->dir_fd, s->watch, name, shown, sizeof shown);
  if (s->aliases == nullptr) {
    s->aliases.reset(new (std::nothrow) directory_aliases);
    if (s->aliases == nullptr) return false;
    read_directory_aliases(s->dir_fd, s->aliases.get());
  }
  return shown_name(*s->aliases, name, shown, sizeof shown);
}

// Whether DOS sees the directory entry e and the mask admits it; record
// holds it when so. *named tells whether record->name holds the name
// clients see for it.
bool admits(search* s, const struct dirent* e, find_record* record, bool* named = nullptr) {
  const uint8_t kMasked = ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY;
  const char* name = e->d_name;
  if (named != nullptr) *named = false;
  if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) return false;
  if (!client_name(s, name, record->name)) return false;
  if (named != nullptr) *named = true;
  if (!wildcard_match(s->where.given, record->name)) return false;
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

// The host entry `name` of a changes search's directory as a directory
// entry; false when the directory no longer holds it.
bool entry_of(search* s, const char* name, struct dirent* e) {
  size_t length = ::strnlen(name, kMaxName + 1);
  host_status host;
  if (length > kMaxName || host_stat_at(s->dir_fd, name, AT_SYMLINK_NOFOLLOW, &host) != 0) return false;
  *e = {};
  e->d_ino = host.st_ino;
  e->d_type = S_ISLNK(host.st_mode) ? DT_LNK : S_ISDIR(host.st_mode) ? DT_DIR : S_ISREG(host.st_mode) ? DT_REG
                                                                                                     : DT_UNKNOWN;
  std::memcpy(e->d_name, name, length + 1);
  return true;
}

void set_name(find_record* record, const char* name) {
  size_t length = ::strnlen(name, kMaxName);
  std::memcpy(record->name, name, length);
  record->name[length] = 0;
}

// The name the last listing showed for the journal's name n, which the
// directory no longer shows so, into record as gone; false when there is
// none to hand up: the name is shown as it was, or showed none. A name
// whose shown name changed since (its alias, or one another name took) had
// the one the journal holds; any other the one it shows now, or would have
// shown (an entry gone from the host keeps its alias until the aliases are
// made again, which then journals it).
bool retire(search* s, const journal_name& n, find_record* record) {
  struct dirent e;
  bool present = entry_of(s, n.host.c_str(), &e);
  if (n.realiased) {
    if (n.was.empty()) return false;
    char now[sizeof record->name];
    if (present && client_name(s, n.host.c_str(), now) && n.was == now) return false;
    set_name(record, n.was.c_str());
  } else if (present || !client_name(s, n.host.c_str(), record->name)) {
    return false;
  }
  record->gone = true;
  return true;
}

// The journal's name n examined as a names search meets it: the entry under
// the name clients see now, or gone (the mask refuses it now); false when
// there is nothing to hand up (retire told of it).
bool examine_name(search* s, const char* host, find_record* record) {
  struct dirent e;
  if (!entry_of(s, host, &e)) return false;
  bool named;
  record->gone = !admits(s, &e, record, &named);
  return named;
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
  // that every change after the examination is reported; aliases that the
  // reports outdated are made again first, so that the journal the search
  // ends tells what they changed.
  if (s->names_only) {
    s->watch = watch_directory(fd);
    s->watch_tried = true;
    settle_aliases(fd, s->watch);
  }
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
    // The names no longer shown first, so that none is handed up as gone
    // after another entry came to show it.
    while (s->retired < s->queue.size()) {
      if (retire(s, s->queue[s->retired++], record)) return 0;
    }
    while (s->next < s->queue.size()) {
      if (examine_name(s, s->queue[s->next++].host.c_str(), record)) return 0;
    }
    fail(ERROR_NO_FILE);
    return ERROR_NO_FILE;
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
  record->gone = true;
  if (s == nullptr || !s->changes) return;
  // The name as a client gave it: an alias, else the host's spelling.
  char host[kMaxName + 1];
  if ((alias_entry_in(s->dir_fd, s->watch, name, host) || host_name_of(name, host, sizeof host)) &&
      examine_name(s, host, record)) {
    return;
  }
  record->gone = true;
  set_name(record, name);
}

uint64_t directory_entries_read() { return entries_read; }

void count_entries_read(uint64_t entries) { entries_read += entries; }

void findclose(find_record* record) {
  if (record->search != nullptr) end_search(static_cast<search*>(record->search));
  record->search = nullptr;
}

}  // namespace dos

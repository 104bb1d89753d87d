// What listings learnt of the entries of host directories, kept while the
// host reports no change to them. A directory searched for a listing gets an
// inotify watch (made before any of its entries is examined), and each later
// search first reads the reports that came in: an entry the host changed,
// created, removed or renamed since is forgotten, and so is everything when
// the host's report queue overflowed or the watch ended. So a listing that
// finds an entry kept, under the host inode number it had, knows its
// attributes without asking the host again; a change made while the listing
// runs is seen at the next one.
//
// Each watch also keeps a journal of the names its reports told of since the
// last names search of its directory began, so that the next listing
// examines those alone (findchanges). A journal that would hold too many, a
// lost report queue, or the end of the watch makes the changes unknown, and
// that listing reads the whole directory again.
//
// The host reports a change to the directory whose name was used for it, so
// an object reached by other names too (a file with hard links) is never
// kept; directories cannot have them. Entries are kept by a 64-bit hash of
// their name with (the low half of) their inode number: two names of one
// hash either share the inode, and with it the attributes, or disagree on
// the number and are examined again.
//
// The same reports tell the aliases of a directory's names
// (directory_names.cpp) when a name that could change one comes or goes;
// when they are made again, each host name whose alias changed goes to the
// journal with the alias it had, which the last listing showed.
//
// On a file system that other machines change too (FUSE, such as
// GlusterFS's client, and the network file systems) the host reports only
// the changes made through this machine, so nothing is kept there: each
// listing asks the host.
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/dos/host.hpp"

namespace dos {

namespace {

constexpr uint32_t kWatchMask = IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_DELETE_SELF | IN_ONLYDIR;
constexpr uint8_t kChanged = 0xFF;  // a slot whose entry the host reported changed
// Entries kept over every directory; past it everything is forgotten and
// kept afresh, so the memory they take stays bounded.
constexpr uint32_t kMostKept = 1u << 21;

struct kept_entry {
  uint64_t key;  // name hash, never 0 in a used slot
  uint32_t ino;  // the host inode number's low 32 bits
  uint8_t attrib;
};

// One directory's kept entries: open addressing, linear probing. Slots are
// never emptied one by one: a reported change marks the slot, and a table
// that would grow first drops its marked slots.
struct kept_table {
  kept_entry* slots = nullptr;
  uint32_t size = 0;  // a power of two
  uint32_t used = 0;
  ~kept_table() { delete[] slots; }
};

// A journal's bounds: names reported changed, names whose changes the watch
// cannot see, and names over every journal. Past them its changes are
// unknown.
constexpr size_t kMostChanged = 1024;
constexpr size_t kMostUnseen = 64;
constexpr size_t kMostJournaled = 16384;

struct journal {
  uint32_t serial = 0;
  bool lost = false;
  dev_t dev = 0;  // the watched directory
  ino_t ino = 0;
  std::unordered_set<std::string> changed;
  std::unordered_set<std::string> unseen;
  // Host names whose shown name changed, with the first they had.
  std::unordered_map<std::string, std::string> realiased;
};

int inotify_fd = -1;
// The watches, the one of the directory listed longest ago first.
std::vector<int> watch_order;
bool watches_failed = false;  // the host gave no inotify descriptor: never ask again
std::unordered_map<int, kept_table> tables;
uint32_t kept_total = 0;
std::unordered_map<int, journal> journals;
uint32_t last_serial = 0;
size_t journaled_total = 0;

uint64_t key_of(const char* name) {
  uint64_t h = 1469598103934665603ull;
  for (const char* c = name; *c != 0; ++c) h = (h ^ static_cast<uint8_t>(*c)) * 1099511628211ull;
  return h == 0 ? 1 : h;
}

// File systems whose changes made elsewhere the host does not report.
constexpr unsigned long kUnreportedKinds[] = {
    0x65735546,  // FUSE
    0x6969,      // NFS
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
    0x517B,      // SMB
    0x00C36400,  // Ceph
    0x01021997,  // 9P
    0x5346414F,  // AFS
    0x7461636F,  // OCFS2
    0x01161970,  // GFS2
};

bool changed_elsewhere(int dir_fd) {
  struct ::statfs fs;
  if (::fstatfs(dir_fd, &fs) != 0) return true;
  for (unsigned long kind : kUnreportedKinds) {
    if (static_cast<unsigned long>(fs.f_type) == kind) return true;
  }
  return false;
}

kept_entry* probe(const kept_table& t, uint64_t key) {
  uint32_t mask = t.size - 1;
  for (uint32_t i = static_cast<uint32_t>(key ^ (key >> 32)) & mask;; i = (i + 1) & mask) {
    kept_entry* e = &t.slots[i];
    if (e->key == key || e->key == 0) return e;
  }
}

// The journal's names leave it; it knows no changes any more.
void lose_journal(journal* j) {
  journaled_total -= j->changed.size() + j->unseen.size() + j->realiased.size();
  j->changed.clear();
  j->unseen.clear();
  j->realiased.clear();
  j->lost = true;
}

void add_name(journal* j, std::unordered_set<std::string>* names, size_t most, const char* name) {
  if (j->lost) return;
  if (names->size() >= most || journaled_total >= kMostJournaled) {
    lose_journal(j);
    return;
  }
  if (names->insert(name).second) ++journaled_total;
}

void forget_all() {
  tables.clear();
  kept_total = 0;
  for (auto& [wd, j] : journals) lose_journal(&j);
}

void forget_table(int wd) {
  forget_aliases(wd);
  auto it = tables.find(wd);
  if (it != tables.end()) {
    kept_total -= it->second.used;
    tables.erase(it);
  }
  auto j = journals.find(wd);
  if (j != journals.end()) {
    lose_journal(&j->second);
    journals.erase(j);
  }
}

void drop_from_order(int wd) {
  for (auto it = watch_order.begin(); it != watch_order.end(); ++it) {
    if (*it == wd) {
      watch_order.erase(it);
      return;
    }
  }
}

// The watch wd was used now: it goes to the end of the order; a new one
// past the bound takes the place of the watch used longest ago, whose
// directory is then read from the disk at its next listing.
void used_watch(int wd) {
  for (auto it = watch_order.begin(); it != watch_order.end(); ++it) {
    if (*it == wd) {
      watch_order.erase(it);
      watch_order.push_back(wd);
      return;
    }
  }
  watch_order.push_back(wd);
  if (watch_order.size() <= kMostWatches) return;
  int oldest = watch_order.front();
  watch_order.erase(watch_order.begin());
  ::inotify_rm_watch(inotify_fd, oldest);
  forget_table(oldest);
}

// t with its marked slots dropped, in a table at most half full that has
// room for one more entry.
bool rebuild(kept_table* t) {
  uint32_t live = 0;
  for (uint32_t i = 0; i < t->size; ++i) {
    if (t->slots[i].key != 0 && t->slots[i].attrib != kChanged) ++live;
  }
  uint32_t size = 64;
  while ((live + 1) * 2 > size) size *= 2;
  auto* slots = new (std::nothrow) kept_entry[size]();
  if (slots == nullptr) return false;
  kept_table fresh;
  fresh.slots = slots;
  fresh.size = size;
  for (uint32_t i = 0; i < t->size; ++i) {
    const kept_entry& e = t->slots[i];
    if (e.key == 0 || e.attrib == kChanged) continue;
    *probe(fresh, e.key) = e;
    ++fresh.used;
  }
  kept_total = kept_total - t->used + fresh.used;
  std::swap(t->slots, fresh.slots);
  t->size = fresh.size;
  t->used = fresh.used;
  return true;
}

void mark_changed(int wd, const char* name) {
  auto j = journals.find(wd);
  if (j != journals.end()) add_name(&j->second, &j->second.changed, kMostChanged, name);
  auto it = tables.find(wd);
  if (it == tables.end() || it->second.size == 0) return;
  kept_entry* e = probe(it->second, key_of(name));
  if (e->key != 0) e->attrib = kChanged;
}

void lose_changes(int wd) {
  auto j = journals.find(wd);
  if (j != journals.end()) lose_journal(&j->second);
}

// Applies every report waiting on the inotify descriptor.
void read_reports() {
  alignas(struct inotify_event) static char buffer[16384];
  for (;;) {
    ssize_t n = ::read(inotify_fd, buffer, sizeof buffer);
    if (n <= 0) return;  // EAGAIN: nothing more waits
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const struct inotify_event*>(buffer + at);
      if (e->mask & IN_Q_OVERFLOW) {
        forget_all();
        forget_aliases(-1);
      } else if (e->mask & IN_IGNORED) {
        forget_table(e->wd);
        drop_from_order(e->wd);
      } else if (e->mask & IN_DELETE_SELF) {
        lose_changes(e->wd);
      } else if (e->len > 0) {
        mark_changed(e->wd, e->name);
        if (e->mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) aliases_changed(e->wd, e->name);
      }
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
    }
  }
}

}  // namespace

int watch_directory(int dir_fd) {
  if (watches_failed || host_call_refused(REFUSE_WATCHES) || changed_elsewhere(dir_fd)) return -1;
  if (inotify_fd < 0) {
    inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_fd < 0) {
      watches_failed = true;
      return -1;
    }
  }
  char proc[32];
  proc_fd_path(dir_fd, proc);
  // The same directory gives the same watch; a new one starts empty.
  int wd = ::inotify_add_watch(inotify_fd, proc, kWatchMask);
  read_reports();
  if (wd >= 0) used_watch(wd);
  return wd;
}

size_t watch_count() { return watch_order.size(); }

bool kept_attributes(int wd, const char* name, uint64_t ino, uint8_t* attrib) {
  if (wd < 0) return false;
  auto it = tables.find(wd);
  if (it == tables.end() || it->second.size == 0) return false;
  const kept_entry* e = probe(it->second, key_of(name));
  if (e->key == 0 || e->attrib == kChanged || e->ino != static_cast<uint32_t>(ino)) return false;
  *attrib = e->attrib;
  return true;
}

void keep_attributes(int wd, const char* name, uint64_t ino, uint8_t attrib) {
  if (wd < 0 || attrib == kChanged) return;
  if (kept_total >= kMostKept) forget_all();
  kept_table& t = tables[wd];
  if ((t.used + 1) * 4 > t.size * 3 && !rebuild(&t)) return;
  uint64_t key = key_of(name);
  kept_entry* e = probe(t, key);
  if (e->key == 0) {
    ++t.used;
    ++kept_total;
  }
  *e = {key, static_cast<uint32_t>(ino), attrib};
}

namespace {

// A new journal of wd, of the directory whose status is st.
uint32_t begin_journal(int wd, const struct ::stat& st) {
  journal& j = journals[wd];
  lose_journal(&j);
  j.lost = false;
  j.dev = st.st_dev;
  j.ino = st.st_ino;
  if (++last_serial == 0) last_serial = 1;
  j.serial = last_serial;
  return j.serial;
}

}  // namespace

uint32_t journal_begin(int wd, int dir_fd) {
  struct ::stat st;
  if (wd < 0 || ::fstat(dir_fd, &st) != 0) return 0;
  return begin_journal(wd, st);
}

void journal_unseen(int wd, uint32_t serial, const char* name) {
  auto it = journals.find(wd);
  if (it == journals.end() || it->second.serial != serial || serial == 0) return;
  add_name(&it->second, &it->second.unseen, kMostUnseen, name);
}

void journal_realiased(int wd, const char* host, const char* was) {
  auto it = journals.find(wd);
  if (it == journals.end()) return;
  journal& j = it->second;
  // The first name the journal holds is what the last listing showed.
  if (j.lost || j.realiased.count(host) != 0) return;
  if (j.realiased.size() >= kMostChanged || journaled_total >= kMostJournaled) {
    lose_journal(&j);
    return;
  }
  j.realiased.emplace(host, was);
  ++journaled_total;
}

void journal_lose(int wd) {
  if (wd < 0) {
    for (auto& [w, j] : journals) lose_journal(&j);
    return;
  }
  lose_changes(wd);
}

uint32_t journal_take(int wd, uint32_t serial, int dir_fd, std::vector<journal_name>* names) {
  auto it = journals.find(wd);
  struct ::stat st;
  if (wd < 0 || serial == 0 || it == journals.end() || ::fstat(dir_fd, &st) != 0) return 0;
  journal& j = it->second;
  if (j.lost || j.serial != serial || j.dev != st.st_dev || j.ino != st.st_ino) return 0;
  names->clear();
  names->reserve(j.changed.size() + j.unseen.size() + j.realiased.size());
  for (const auto& [name, was] : j.realiased) names->push_back({name, true, was});
  for (const std::string& name : j.changed) {
    if (j.realiased.count(name) == 0) names->push_back({name, false, {}});
  }
  for (const std::string& name : j.unseen) {
    if (j.changed.count(name) == 0 && j.realiased.count(name) == 0) names->push_back({name, false, {}});
  }
  return begin_journal(wd, st);
}

void close_watches() {
  forget_all();
  forget_aliases(-1);
  journals.clear();
  journaled_total = 0;
  watch_order.clear();
  if (inotify_fd >= 0) ::close(inotify_fd);
  inotify_fd = -1;
}

}  // namespace dos

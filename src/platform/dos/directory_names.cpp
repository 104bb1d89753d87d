// The names host directories show clients. A directory's aliases are made
// from all its names at once (aliases.cpp), so they are kept: per watch of
// the directory (listing_watch.cpp), until the host reports that a name
// that could change one was created, removed or renamed (they are made again
// at their next use), or the watch ends. Aliases made again are compared
// with those they replace, and each host name whose alias changed goes to
// the watch's journal with the one it had, so that the next listing hands
// up that one as gone, as the listing before showed it. A directory without
// a watch (FUSE and network file systems) has them made at each call, or
// once by a search.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "platform/dos/aliases.hpp"
#include "platform/dos/code_pages.hpp"
#include "platform/dos/host.hpp"

namespace dos {

namespace {

struct kept_aliases {
  directory_aliases table;
  bool stale = false;  // reports outdated it: made again at its next use
};
std::unordered_map<int, kept_aliases> kept;
size_t kept_rows = 0;
constexpr size_t kMostRows = size_t{1} << 20;
directory_aliases unwatched;

}  // namespace

void read_directory_aliases(int dir_fd, directory_aliases* aliases) {
  aliases->clear();
  int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
  if (dir == nullptr) {
    if (fd >= 0) ::close(fd);
  } else {
    while (struct dirent* e = ::readdir(dir)) {
      count_entries_read(1);
      const char* name = e->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      aliases->add(name);
    }
    ::closedir(dir);
  }
  aliases->finish();
}

namespace {

// The host names of watch wd's directory whose alias differs between was
// and now go to its journal, each with the alias it had.
void journal_differences(int wd, const directory_aliases& was, const directory_aliases& now) {
  for (size_t r = 0; r < was.size(); ++r) {
    const char* alias = now.alias_of(was.host_at(r));
    if (alias == nullptr || std::strcmp(alias, was.alias_at(r)) != 0) {
      journal_realiased(wd, was.host_at(r), was.alias_at(r));
    }
  }
  for (size_t r = 0; r < now.size(); ++r) {
    if (was.alias_of(now.host_at(r)) == nullptr) journal_realiased(wd, now.host_at(r), "");
  }
}

// The aliases of watch wd's directory, open as dir_fd, made again into k.
void renew(int dir_fd, int wd, kept_aliases* k) {
  directory_aliases now;
  read_directory_aliases(dir_fd, &now);
  journal_differences(wd, k->table, now);
  kept_rows = kept_rows - k->table.size() + now.size();
  k->table = std::move(now);
  k->stale = false;
}

// The aliases of the directory, kept under its watch; made again when fresh
// or outdated.
const directory_aliases& aliases_at(int dir_fd, int wd, bool fresh) {
  if (wd < 0) {
    read_directory_aliases(dir_fd, &unwatched);
    return unwatched;
  }
  auto [it, made] = kept.try_emplace(wd);
  if (made) {
    read_directory_aliases(dir_fd, &it->second.table);
    kept_rows += it->second.table.size();
  } else if (fresh || it->second.stale) {
    renew(dir_fd, wd, &it->second);
  } else {
    return it->second.table;
  }
  // The memory kept stays bounded: past the bound only this directory's
  // aliases stay, and the other watches' listings read their directories
  // again.
  if (kept_rows > kMostRows) {
    kept_aliases mine = std::move(it->second);
    kept.erase(it);
    while (!kept.empty()) forget_aliases(kept.begin()->first);
    kept_rows = mine.table.size();
    it = kept.emplace(wd, std::move(mine)).first;
  }
  return it->second.table;
}

// Whether a change of this name could change an alias of its directory: it
// has one, or could take one's place.
bool name_matters(const char* host) {
  char client[kMaxName + 1];
  return !client_spelling(host, client, sizeof client) || alias_shaped(client);
}

}  // namespace

bool client_name_at(int dir_fd, int wd, const char* host, char* out, size_t size) {
  // Most names need no alias, and no directory is read for them.
  if (client_spelling(host, out, size)) return true;
  const char* alias = aliases_at(dir_fd, wd, false).alias_of(host);
  if (alias == nullptr && wd >= 0) alias = aliases_at(dir_fd, wd, true).alias_of(host);
  if (alias == nullptr || std::strlen(alias) >= size) return false;
  std::strcpy(out, alias);
  return true;
}

bool alias_entry_in(int dir_fd, int wd, const char* name, char* host) {
  if (!alias_shaped(name)) return false;
  const char* found = aliases_at(dir_fd, wd, false).host_of(name);
  if (found == nullptr || std::strlen(found) > static_cast<size_t>(kMaxName)) return false;
  std::strcpy(host, found);
  return true;
}

bool alias_entry_at(int dir_fd, const char* name, char* host) {
  return alias_shaped(name) && alias_entry_in(dir_fd, watch_directory(dir_fd), name, host);
}

void aliases_changed(int wd, const char* name) {
  auto it = kept.find(wd);
  if (it != kept.end() && name_matters(name)) it->second.stale = true;
}

void settle_aliases(int dir_fd, int wd) {
  auto it = kept.find(wd);
  if (wd >= 0 && it != kept.end() && it->second.stale) aliases_at(dir_fd, wd, false);
}

void forget_aliases(int wd) {
  if (wd < 0) {
    kept.clear();
    kept_rows = 0;
    // What listings showed under them can no longer be told.
    journal_lose(-1);
    return;
  }
  auto it = kept.find(wd);
  if (it == kept.end()) return;
  kept_rows -= it->second.table.size();
  kept.erase(it);
  journal_lose(wd);
}

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// The name clients see for the host name `host` in the directory the DOS
// path `dir` names, into out; the name's first alias when that directory
// cannot be read.
void client_name_in(const char* dir, const char* host, char* out, size_t size) {
  if (client_spelling(host, out, size)) return;
  resolved r;
  bool named = false;
  if (resolve(dir, &r) == 0 && (r.is_root || r.is_dot || r.exists)) {
    int fd = r.is_root ? r.root_fd : open_beneath(r, O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
      named = client_name_at(fd, -1, host, out, size);
      if (fd != r.root_fd) ::close(fd);
    }
  }
  release(&r);
  if (named) return;
  char alias[kAliasMax + 1];
  make_alias(host, 0, alias);
  std::snprintf(out, size, "%s", alias);
}

}  // namespace

int16_t client_path(const char* path, char* out, uint16_t size) {
  size_t used = 0;
  auto put = [&](const char* text, size_t n) {
    if (used + n >= size) return false;
    std::memcpy(out + used, text, n);
    used += n;
    out[used] = 0;
    return true;
  };
  if (size == 0) return fail(ERROR_NO_PATH);
  out[0] = 0;
  const char* p = path;
  if (p[0] != 0 && p[1] == ':' && !put(p, 2)) return fail(ERROR_NO_PATH);
  if (p[0] != 0 && p[1] == ':') p += 2;
  while (*p != 0) {
    if (is_separator(*p)) {
      if (!put(p++, 1)) return fail(ERROR_NO_PATH);
      continue;
    }
    size_t n = std::strcspn(p, "\\/");
    char host[kMaxRelative];
    if (n >= sizeof host) return fail(ERROR_NO_PATH);
    std::memcpy(host, p, n);
    host[n] = 0;
    p += n;
    // ".", ".." and a name longer than any host name stay as they are.
    char shown[kMaxName + 1];
    const char* name = host;
    if (std::strcmp(host, ".") != 0 && std::strcmp(host, "..") != 0 && n <= static_cast<size_t>(kMaxName)) {
      client_name_in(out, host, shown, sizeof shown);
      name = shown;
    }
    if (!put(name, std::strlen(name))) return fail(ERROR_NO_PATH);
  }
  return 0;
}

}  // namespace dos

// Files kept open between calls. A file open_kept opened stays open when
// its user closes it, kept for the host object it is, and open_kept hands
// the same handle out again while the path still names that object: a
// status of the path, the one resolve takes anyway, stands in for the open,
// its check and the close. What the host did to the file meanwhile shows in
// that status (a change of length, time or read-only attribute) or in the
// object the path names (removed, renamed, replaced: the kept file is
// closed and the path opened anew, as if none was kept).
#include <cstring>

#include "platform/dos/open_files.hpp"

namespace dos {

namespace {

uint32_t use_clock = 0;

// The round: open or not, the number of what it knows (a change the layer
// makes moves it on, so everything learnt before is stale), and the
// statuses of paths it learnt.
constexpr uint16_t kRoundPaths = 16;
struct round_path {
  uint64_t key;
  uint32_t round;
  int16_t drive;
  host_status status;
};
bool round_is_open = false;
uint32_t round_number = 1;
round_path round_paths[kRoundPaths];
uint16_t round_next_path = 0;

bool same_object(const host_status& a, const host_status& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.birth == b.birth;
}

// A file kept now: open, kept, and not yet forgotten.
bool kept_now(const open_file& f) { return f.used && f.kept && !f.detached; }

void forget(open_file* file) {
  if (file->users > 0) {
    file->detached = true;
    return;
  }
  close_handle(file);
}

int kept_count() {
  int n = 0;
  for (const open_file& f : handles) n += kept_now(f);
  return n;
}

// Room for one more kept file: the one used longest ago that nobody uses
// now is closed when KEPT_FILES are kept. False when every one is in use.
bool make_room() {
  if (kept_count() < KEPT_FILES) return true;
  open_file* oldest = nullptr;
  for (open_file& f : handles) {
    if (!kept_now(f) || f.users > 0) continue;
    if (oldest == nullptr || use_clock - f.last_use > use_clock - oldest->last_use) oldest = &f;
  }
  if (oldest == nullptr) return false;
  close_handle(oldest);
  return true;
}

// The file kept for r's object, ready for a use with flags, or null; a
// kept file the use cannot take (opened for reading, wanted for writing)
// is forgotten, as is one kept for what the path named before.
open_file* kept_for(const resolved& r, uint64_t key, uint16_t flags) {
  open_file* found = nullptr;
  for (open_file& f : handles) {
    if (!kept_now(f)) continue;
    if (same_object(f.status_at_open, r.status)) {
      found = &f;
    } else if (f.path_key == key) {
      forget(&f);
    }
  }
  bool writes = opens_for_writing(flags);
  if (found != nullptr && writes && found->access == OPEN_READ) {
    forget(found);
    found = nullptr;
  }
  return found;
}

// The file kept for key that the round checked, ready for a use with
// flags as its check found it; null when there is none.
open_file* checked_in_round(uint64_t key, uint16_t flags) {
  uint32_t now = round_now();
  if (now == 0) return nullptr;
  bool writes = opens_for_writing(flags);
  for (open_file& f : handles) {
    if (!kept_now(f) || f.path_key != key || f.checked_in != now) continue;
    if (writes && (f.access == OPEN_READ || (f.read_only_at_open && !(flags & OPEN_CREATOR)))) return nullptr;
    return &f;
  }
  return nullptr;
}

open_file* hand_out(open_file* file) {
  ++file->users;
  file->last_use = ++use_clock;
  file->position = 0;
  return file;
}

}  // namespace

uint64_t path_key(const char* path) {
  uint64_t h = 14695981039346656037ull;
  for (const char* p = path; *p != 0; ++p) {
    char c = ascii_upper(*p) == '/' ? '\\' : ascii_upper(*p);
    h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ull;
  }
  return h;
}

uint32_t round_now() { return round_is_open ? round_number : 0; }

void round_changed() { ++round_number; }

bool round_status(uint64_t key, host_status* status, int16_t* drive) {
  uint32_t now = round_now();
  if (now == 0) return false;
  for (const round_path& p : round_paths) {
    if (p.round == now && p.key == key) {
      *status = p.status;
      *drive = p.drive;
      return true;
    }
  }
  return false;
}

void round_learn(uint64_t key, const host_status& status, int16_t drive) {
  uint32_t now = round_now();
  if (now == 0) return;
  for (round_path& p : round_paths) {
    if (p.key == key) p.round = 0;
  }
  round_paths[round_next_path] = {key, now, drive, status};
  round_next_path = static_cast<uint16_t>((round_next_path + 1) % kRoundPaths);
}

void kept_status_now(open_file* file, const host_status& status) {
  file->status_at_open = status;
  file->has_status = true;
  file->read_only_at_open = host_read_only(status);
  file->checked_in = round_now();
  round_learn(file->path_key, status, file->drive);
}

void begin_round() {
  round_is_open = true;
  ++round_number;
}

void end_round() {
  round_is_open = false;
  ++round_number;
}

int16_t open_kept(const char* path, uint16_t flags) {
  if (failing_now(failing_call::open)) return -1;
  uint64_t key = path_key(path);
  if (open_file* checked = checked_in_round(key, flags)) return handle_number(hand_out(checked));
  resolved r;
  int16_t code = resolve(path, &r);
  if (code != 0) {
    release(&r);
    return fail(code);
  }
  if (!r.seen || !S_ISREG(r.status.st_mode)) {
    // Nothing to keep (no file there, a device, a link): what the path
    // named before is not kept either.
    for (open_file& f : handles) {
      if (kept_now(f) && f.path_key == key) forget(&f);
    }
    int16_t handle = open_resolved(r, flags & ~(OPEN_CREATE | OPEN_TRUNCATE), MODE_READ | MODE_WRITE);
    release(&r);
    return handle;
  }
  bool writes = opens_for_writing(flags);
  open_file* file = kept_for(r, key, flags);
  if (file != nullptr) {
    // DOS's refusal, as the open would make it now.
    if (writes && host_read_only(r.status) && !(flags & OPEN_CREATOR)) {
      release(&r);
      return fail(ERROR_ACCESS);
    }
    kept_status_now(file, r.status);
  } else {
    // A file kept for writing is opened for reading too, so that it serves
    // every use.
    uint16_t access = writes ? OPEN_READ_WRITE : OPEN_READ;
    int16_t handle = open_resolved(r, static_cast<uint16_t>((flags & OPEN_CREATOR) | access), MODE_READ);
    if (handle < 0 || !make_room()) {
      release(&r);
      return handle;
    }
    file = handle_of(handle);
    file->kept = true;
    file->detached = false;
    file->users = 0;
    file->path_key = key;
    kept_status_now(file, file->status_at_open);
  }
  release(&r);
  return handle_number(hand_out(file));
}

void release_kept(open_file* file) {
  if (file->users > 0) --file->users;
  if (file->users == 0 && file->detached) close_handle(file);
}

void forget_kept(uint64_t dev, uint64_t ino, const open_file* keep) {
  for (open_file& f : handles) {
    if (f.used && f.kept && &f != keep && f.status_at_open.st_dev == dev && f.status_at_open.st_ino == ino) {
      forget(&f);
    }
  }
}

void close_kept_files() {
  for (open_file& f : handles) {
    if (f.used && f.kept) close_handle(&f);
  }
}

uint16_t kept_files() { return static_cast<uint16_t>(kept_count()); }

}  // namespace dos

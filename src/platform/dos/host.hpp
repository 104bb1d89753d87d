// Shared inside the DOS layer only: how a DOS path becomes a host object
// beneath its drive's directory, and the conversions every call needs.
// Only the layer's own .cpp files include this (it pulls in host headers).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos/dos.hpp"

namespace dos {

constexpr int kMaxName = 255;

// A host status with the object's birth time in nanoseconds since 1970
// (statx), 0 where the host keeps none.
struct host_status : ::stat {
  uint64_t birth = 0;
};
// statx of name in dir_fd (flags as fstatat's: AT_SYMLINK_NOFOLLOW,
// AT_EMPTY_PATH), or of the descriptor itself; 0, or -1 with errno.
int host_stat_at(int dir_fd, const char* name, int flags, host_status* st);
int host_fstat(int fd, host_status* st);
constexpr int kMaxRelative = 4096;

// A DOS path resolved beneath its drive. Names in `name` and `relative` are
// the host's (the first case-insensitive match of each DOS name).
struct resolved {
  // The directory everything below is resolved beneath: the drive's, or the
  // boundary's (set_boundary) once the path has passed it.
  int root_fd = -1;
  bool root_kept = false;  // root_fd is held by the layer (see open_drive), not closed by release
  int parent_fd = -1;      // directory holding the last name; -1 for a root or "."/".."
  int16_t drive = 0;       // 0 = A:
  bool is_root = false;    // the path names the drive's root
  bool is_dot = false;     // the path ends in ".", ".." or a separator: a directory, not an entry
  bool is_device = false;  // the last name is a reserved device name
  bool exists = false;     // the last name was found in its directory
  // The last name was found as it is spelled (or as an alias), and is no
  // host link: `status` is its host status as the name was looked up (not to
  // be trusted across an open: the object may change in between).
  bool seen = false;
  // The last name was found as the alias of a host name DOS cannot hold.
  bool aliased = false;
  host_status status;
  // Set by resolve (only their first bytes are cleared before it fills them).
  char given[kMaxName + 1];     // the last name as the path spelled it
  char spelled[kMaxName + 1];   // the same in the host's spelling (UTF-8)
  char name[kMaxName + 1];      // its host name when found, else as spelled
  char relative[kMaxRelative];  // the object's host path below root_fd ("." for root_fd itself)
  char root_relative[kMaxRelative];  // root_fd's host path below the drive's ("" for the drive's)
};

// Resolves path, beneath the boundary when one is set; 0 or a DOS error (not
// recorded). With `pattern`, the last
// name may hold wildcards and is only copied to `given`; `relative` is then
// the directory searched. The caller releases r with release() on every way.
int16_t resolve(const char* path, resolved* r, bool pattern = false);
void release(resolved* r);

// The host directory of drive letter 'A'..'Z' (either case) as its variable
// names it ("." for C: without any variable); null when there is no drive.
const char* drive_directory(char letter);
// That directory opened O_PATH; -1 when the drive does not exist. A
// directory named by an absolute path is held open by the layer and opened
// again only when the variable names another directory (*kept is set: the
// caller does not close it); one named relative to the working directory is
// opened at every call and the caller closes it.
int open_drive(char letter, bool* kept);

// Opens r's object beneath the root, following host links only while they
// stay beneath it; host fd or -1 with the host errno.
int open_beneath(const resolved& r, int flags, mode_t mode = 0);
int open_beneath_at(int root_fd, const char* relative, int flags, mode_t mode = 0);
// Opens r's last name in its directory when resolve saw it as no link
// (r.seen), refusing any link met now (ELOOP: one took its place); host fd
// or -1 with the host errno.
int open_seen(const resolved& r, int flags);

// Whether the test hook refuse_host_calls refuses the call (a REFUSE_ bit).
bool host_call_refused(uint32_t call);

// "/proc/self/fd/N", through which calls that need a path reach an O_PATH fd.
void proc_fd_path(int fd, char* buffer /* at least 32 bytes */);

// The DOS error number for a host errno.
int16_t host_error(int host_errno);
// Records code for get_errno() and returns -1.
int16_t fail(int16_t code);
// Whether a failure of this call was asked for (fail_next_call): the code is
// then recorded for get_errno() and the hook taken back.
bool failing_now(failing_call which);

// DOS wildcard match without regard to case; "*.*" matches every name.
bool wildcard_match(const char* pattern, const char* name);

// A host regular file or directory as DOS status, with its host identity;
// ERROR_NO_FILE for other kinds of host object.
int16_t status_from_host(const host_status& host, int16_t drive, file_status* status);
bool host_read_only(const struct ::stat& host);
// DOS attribute bits of a host object reached through an O_PATH fd, with its
// host name (a leading "." is hidden).
uint8_t dos_attributes(int fd, const struct ::stat& host, const char* name);
// The same for the entry `name` of the directory dir_fd (no host link: a
// link there is not followed).
uint8_t dos_entry_attributes(int dir_fd, const char* name, const struct ::stat& host);

// Attributes that listings learnt of the entries of host directories, kept
// while an inotify watch of each directory reports no change to them (see
// listing_watch.cpp). watch_directory gives the watch of the directory open
// as dir_fd, made when missing, with every report that came in applied; -1
// when the host gives none, or its reports would miss changes made by other
// machines (FUSE and network file systems): then nothing is kept.
int watch_directory(int dir_fd);
// The attributes kept for the entry `name` of watch wd, when the entry still
// has host inode number ino.
bool kept_attributes(int wd, const char* name, uint64_t ino, uint8_t* attrib);
void keep_attributes(int wd, const char* name, uint64_t ino, uint8_t attrib);
// The journal of each watched directory's changes, which findchanges reads:
// begun anew (forgetting the old) by each names search of the directory,
// open as dir_fd; its serial (0 without a watch). While it lasts the watch's
// reports add the names they tell of, and the search adds the names whose
// changes the watch cannot see (unseen: host links, files with other names).
uint32_t journal_begin(int wd, int dir_fd);
void journal_unseen(int wd, uint32_t serial, const char* name);
// The aliases of a watched directory, made again (directory_names.cpp), add
// each host name whose shown name changed with the one it had ("" for
// none); what is forgotten of them without being made again makes the
// watch's changes unknown (wd -1: every watch's).
void journal_realiased(int wd, const char* host, const char* was);
void journal_lose(int wd);
// A name of a journal: the host's, and when its shown name changed since the
// journal began (realiased), the one it had then ("" for none).
struct journal_name {
  std::string host;
  bool realiased = false;
  std::string was;
};
// The names of the journal serial of wd, changed, unseen and realiased, when
// it still holds all of them and the watch is of dir_fd's directory; a new
// journal takes its place (the unseen names are met again as they are
// examined). Its serial, or 0 when the changes are not known. The reports
// that came in are those watch_directory read.
uint32_t journal_take(int wd, uint32_t serial, int dir_fd, std::vector<journal_name>* names);
// Ends every watch and forgets what they kept.
void close_watches();

// The aliases of the names of host directories (directory_names.cpp), kept
// per watch while the host reports no change of the directory's names.
// The name clients see for the entry `host` of the directory open as dir_fd
// (watch wd, -1 when none: then the directory is read at each call), into
// out (size bytes); false when it has none. A host name the aliases do not
// know yet (new since they were made) has them made again once.
bool client_name_at(int dir_fd, int wd, const char* host, char* out, size_t size);
// The host name (into host, kMaxName + 1 bytes) of the entry of the
// directory open as dir_fd whose alias name is, in any letter case; false
// when no entry has it. _in: under the directory's watch wd, already made.
bool alias_entry_at(int dir_fd, const char* name, char* host);
bool alias_entry_in(int dir_fd, int wd, const char* name, char* host);
// The aliases of every name of the directory open as dir_fd, read now, for a
// search of a directory without a watch.
class directory_aliases;
void read_directory_aliases(int dir_fd, directory_aliases* aliases);
// Counts host directory entries read outside a search's own reading.
void count_entries_read(uint64_t entries);
// The watches tell of a change: a name created, removed or renamed in the
// directory of watch wd (the aliases are made again, at their next use, when
// the name could change one), or the end of the watch wd (-1: of every
// watch, or a new character set), which loses its journal too.
void aliases_changed(int wd, const char* name);
void forget_aliases(int wd);
// The aliases of watch wd's directory, open as dir_fd, made again now when
// reports outdated them, so that the journal tells what changed.
void settle_aliases(int dir_fd, int wd);
// Watches held at most: past it the one of the directory listed longest ago
// ends (kernels before 5.11 give a user 8 192 watches in all), and the
// watches held now.
constexpr size_t kMostWatches = 1024;
size_t watch_count();

// A host time as DOS keeps it: local time, 2-second steps, clamped to
// 1980-01-01 00:00 .. 2107-12-31 23:59:58 local; back in UTC seconds.
uint32_t dos_stamp(int64_t host_seconds);
// The host times (access and modification) that stamp an object with
// times->modtime (null: now) as DOS keeps it.
void host_stamp(const utimbuf* times, struct timespec stamp[2]);
// The same stamp packed as DOS directory entries hold it.
void pack_stamp(uint32_t stamp, uint16_t* wr_time, uint16_t* wr_date);
// 1980-01-01 00:00 local, the stamp of a drive root.
uint32_t earliest_stamp();

}  // namespace dos

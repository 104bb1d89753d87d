// The DOS file services the server and the installer call, over the host
// file system.
//
// A DOS path is "X:\NAME\NAME" (a missing drive letter means C:). Drive X is
// the host directory named by the environment variable DOS_DRIVE_X; with no
// DOS_DRIVE_* variable at all, C: is the working directory and no other drive
// exists. Every path is resolved beneath its drive's directory: a host
// symbolic link is followed only while it stays beneath it, ".." never climbs
// above the drive's root, and each name is matched in its host spelling
// first, else as an alias, else without regard to letter case (names.hpp).
// Names are DOS names in the clients' character set; the host's are UTF-8
// (code_pages.hpp). "." and ".." do not exist in a drive's root. A path ending in ".", ".." or a separator ("C:\USERS\") names that
// directory for status and search, but nothing is created, deleted, renamed
// or stamped through it.
//
// Calls return -1 (or a nonzero error) on failure and leave a DOS run-time
// error number for get_errno(); the server sees only the numbers below.
// Everything lives in namespace dos because the run-time's names (open, stat,
// read, rename) are also the host's.
#pragma once

#include <cstdint>

#include "platform/dos/names.hpp"

namespace dos {

// DOS run-time error numbers.
constexpr int16_t ERROR_NO_FILE = 2;            // no such file or directory
constexpr int16_t ERROR_NO_PATH = 3;            // path not found
constexpr int16_t ERROR_TOO_MANY_OPEN = 4;      // too many open files
constexpr int16_t ERROR_ACCESS = 5;             // permission denied
constexpr int16_t ERROR_BAD_HANDLE = 6;         // not an open handle
constexpr int16_t ERROR_INVALID_DRIVE = 15;     // no such drive
constexpr int16_t ERROR_CURRENT_DIRECTORY = 16; // attempt to remove the current directory
constexpr int16_t ERROR_NOT_SAME_DEVICE = 17;   // rename across drives
constexpr int16_t ERROR_TOO_LARGE = 27;         // file too large
constexpr int16_t ERROR_NO_SPACE = 28;          // no space left on the drive
constexpr int16_t ERROR_READ_ONLY_MEDIUM = 30;  // read-only medium
constexpr int16_t ERROR_EXISTS = 35;            // file already exists
constexpr int16_t ERROR_NOT_DIRECTORY = 45;     // not a directory
constexpr int16_t ERROR_IS_DIRECTORY = 46;      // is a directory
constexpr int16_t ERROR_DIR_NOT_EMPTY = 145;    // directory not empty (the later DOS versions' number)

int16_t get_errno();
void set_errno(int16_t code);

// Test hook: the next call of `which` fails at once with the DOS error
// `code`, as a refusal of the host would make it fail, and does nothing
// else; later calls run as usual. fail_next_call(failing_call::none, 0)
// takes a hook back that no call met.
enum class failing_call : uint8_t { none, open, read, write, creat, rename, stat, commit };
void fail_next_call(failing_call which, int16_t code);

// Mode bits of a file status, and the permission argument of open, creat
// and chmod.
constexpr uint16_t MODE_DIRECTORY = 0x4000;
constexpr uint16_t MODE_REGULAR = 0x8000;
constexpr uint16_t MODE_CHARACTER_DEVICE = 0x2000;
constexpr uint16_t MODE_READ = 0x0100;
constexpr uint16_t MODE_WRITE = 0x0080;
constexpr uint16_t MODE_EXECUTE = 0x0040;

// DOS file attributes (directory search, find_record.attrib).
constexpr uint8_t ATTR_READ_ONLY = 0x01;
constexpr uint8_t ATTR_HIDDEN = 0x02;
constexpr uint8_t ATTR_SYSTEM = 0x04;
constexpr uint8_t ATTR_VOLUME_LABEL = 0x08;
constexpr uint8_t ATTR_DIRECTORY = 0x10;
constexpr uint8_t ATTR_ARCHIVE = 0x20;

// File status. Times are the file's DOS stamp (local time, 2-second steps,
// 1980 at the earliest) as seconds since 1970-01-01 00:00 UTC.
struct file_status {
  int16_t device;   // drive counted from 0 (A: = 0); -1 for a device name
  uint16_t serial;  // always 0
  uint16_t mode;    // MODE_* bits
  int16_t nlink;    // always 1
  int16_t uid;      // always 0
  int16_t gid;      // always 0
  int16_t rdev;     // same as device
  int32_t size;     // bytes; 0 for directories
  uint32_t atime;
  uint32_t mtime;
  uint32_t ctime;
  // What tells this host object from every other on its drive, and from one
  // made later under the same name: the host's inode number and birth time
  // (nanoseconds since 1970; 0 where the host keeps none). 0 for a device.
  uint64_t file_id;
  uint64_t birth;
};

// Status by path: a regular file (write bit unless read-only), a directory
// (read and execute bits), a drive root (stamped 1980-01-01 00:00 local), or a
// reserved device name (CON, PRN, AUX, NUL, COM1-COM4, LPT1-LPT3, CLOCK$,
// with any extension, in any existing directory). Host objects that are
// neither files nor directories, and links that lead off the drive, do not
// exist. 0 or -1.
int16_t stat(const char* path, file_status* status);
// Status of an open file: the write bit when it was not read-only when
// opened; size is the current length.
int16_t fstat(int16_t handle, file_status* status);
// The status an existing file had when open checked it, without asking the
// host again (a created or cut file is asked). It stays exact for a file that
// is only read: DOS keeps one time stamp, the time of the last change.
int16_t open_status(int16_t handle, file_status* status);
// The host identity of an open file (inode number, birth time) as its open
// found it; nothing of the DOS status is computed.
int16_t open_identity(int16_t handle, uint64_t* file_id, uint64_t* birth);

// open flags. Files are always read and written byte for byte.
constexpr uint16_t OPEN_READ = 0x0000;
constexpr uint16_t OPEN_WRITE = 0x0001;
constexpr uint16_t OPEN_READ_WRITE = 0x0002;
constexpr uint16_t OPEN_CREATE = 0x0100;
constexpr uint16_t OPEN_TRUNCATE = 0x0200;
constexpr uint16_t OPEN_EXCLUSIVE = 0x0400;
// Opens a read-only file for writing (or to change its length) as the handle
// that created it may, for the server's stand-in of that handle.
constexpr uint16_t OPEN_CREATOR = 0x0800;

// A handle, or -1. A file with the read-only attribute cannot be opened for
// writing (5) unless OPEN_CREATOR says so; a directory cannot be opened (5).
// OPEN_CREATE makes a missing file with the permission pmode (without
// MODE_WRITE the new file is read-only; the handle still writes). A device name opens a handle that
// reads nothing and discards what is written; no host device is opened.
int16_t open(const char* path, uint16_t flags, uint16_t pmode = MODE_READ | MODE_WRITE);
// Creates a file or cuts an existing one to length 0, open for writing.
int16_t creat(const char* path, uint16_t pmode);
// Closes a handle; a kept one (open_kept) stays open, kept.
int16_t close(int16_t handle);

// Files kept open between calls, for a server that reads and writes the same
// files call after call. open_kept opens an existing file as open does
// (OPEN_READ, OPEN_WRITE or OPEN_READ_WRITE, with OPEN_CREATOR), and its
// close leaves the host file open, kept for the host object it is (drive,
// inode number, birth time), at most KEPT_FILES of them (the one used
// longest ago and not in use gives way). While the path names that object
// still (its status, taken as the path is resolved, shows it: no open), the
// same handle is handed out again, with the status of its open and its
// read-only attribute as that status has them now, and with DOS's refusal of
// a write to a read-only file made as open makes it. One handle may be in
// use by several callers at once; each closes it once. A handle kept for
// writing also reads. A kept file is closed when the path names another
// object or none (removed, renamed or replaced behind the layer's back),
// when the layer itself removes, renames or cuts that object (unlink,
// rename, creat, OPEN_TRUNCATE, chsize through another handle; a kept file
// in use then closes with its last close), and by close_drives.
constexpr uint16_t KEPT_FILES = 16;
int16_t open_kept(const char* path, uint16_t flags);

// Rounds, for a server that serves calls in batches (a batch lasts well
// under a millisecond): between begin_round and end_round a path's status,
// once taken, stands for the rest of the round. stat of the same path, and
// open_kept of the file kept open for it, ask the host nothing again. Every
// change the layer makes (a write, a length, a name, an attribute, a stamp,
// a file made) ends what the round knew, but for a kept file's own status
// as fstat found it after a write. What changes behind the layer's back
// shows in the next round, as in the next call outside one; outside a round
// every call asks the host.
void begin_round();
void end_round();
// Files kept open now (tests).
uint16_t kept_files();

constexpr int16_t ORIGIN_START = 0;
constexpr int16_t ORIGIN_CURRENT = 1;
constexpr int16_t ORIGIN_END = 2;
// The new position, or -1. A position past the end is accepted; a negative
// one is refused (5).
int32_t lseek(int16_t handle, int32_t offset, int16_t origin);
// A DOS file ends at 2147483647 bytes at the latest: nothing is read or
// written past that position, whatever the host file holds.
// Bytes read (0 at the end), or -1.
int32_t read(int16_t handle, void* buffer, uint16_t count);
// Bytes written, or -1. A write that stores only part of its bytes (the drive
// is full, the file too large) returns the part and leaves the reason (28,
// 27) for get_errno(); one that stores none returns -1 with the reason.
int32_t write(int16_t handle, const void* buffer, uint16_t count);
int32_t filelength(int16_t handle);
// Sets the length, extending with zero bytes or cutting off the tail; the
// handle must be open for writing (5). 0 or -1.
int16_t chsize(int16_t handle, int32_t size);
// Puts what was written through the handle, and the file's length, on the
// disk before it returns (DOS's commit-file call): 0 or -1 (6 for a handle
// that is not open). A device handle has nothing to put there.
int16_t commit(int16_t handle);

// Sets (pmode without MODE_WRITE) or clears the read-only attribute of a file;
// its other attributes stay. A directory keeps no read-only attribute here:
// the call succeeds and changes nothing. 0 or -1.
int16_t chmod(const char* path, uint16_t pmode);

struct utimbuf {
  uint32_t actime;
  uint32_t modtime;
};
// Stamps a file or directory with modtime (null: now), kept as DOS keeps it:
// local time in 2-second steps. A read-only file cannot be stamped, nor a
// drive root, which has no entry to hold a stamp (5).
int16_t utime(const char* path, const utimbuf* times);
// Stamps the open file as utime does, whatever its read-only attribute (the
// handle that may write a file may stamp it). 0 or -1.
int16_t futime(int16_t handle, const utimbuf* times);

// Deletes a file; a read-only file or a directory is refused (5).
int16_t unlink(const char* path);
// Renames a file or directory, also into another directory of the same drive
// (17 across drives). An existing target file is replaced in one step; a
// read-only target file or an existing target directory is refused (5). When
// both names are the same file (a change of letter case) it is renamed and
// nothing is deleted. A directory renamed onto an empty directory replaces
// it; onto one that is not empty it is refused (145).
int16_t rename(const char* old_path, const char* new_path);
int16_t mkdir(const char* path);
// Removes an empty directory; one that is not empty is refused (145), a drive
// root is the current directory (16).
int16_t rmdir(const char* path);

// Directory search. The pattern's last name may hold "*" and "?" ("*.*"
// matches every name). Ordinary files are always found; hidden, system and
// directory entries only when their bit is in the attribute mask; never
// volume labels, "." or "..", or links that lead off the drive. Each entry
// is found under the name clients see: its host name in the clients' set,
// or, when DOS cannot hold that (code_pages.hpp), its alias (aliases.hpp),
// which every call takes for the host name. Hidden and system come from the
// host extended attribute user.DOSATTRIB ("0x22"); a name beginning with "."
// is hidden. Order: the host's. A search holds its host directory open from
// findfirst until findnext returns ERROR_NO_FILE at the end, which releases
// it, or findclose releases a search left before the end; it holds one entry
// in memory however large the directory.
// A listing's mark of its directory's changes (see findchanges); watch -1:
// none.
struct change_mark {
  int32_t watch;
  uint32_t serial;
};
struct find_record {
  uint8_t attrib;    // ATTR_* bits
  uint16_t wr_time;  // DOS packed time: hours << 11 | minutes << 5 | seconds / 2
  uint16_t wr_date;  // DOS packed date: (year - 1980) << 9 | month << 5 | day
  int32_t size;
  uint64_t file_id;  // the host's inode number of the entry
  char name[256];
  bool gone;         // findchanges: the directory no longer shows this name
  change_mark mark;  // a names search that ran to its end: its directory's mark
  void* search;  // the search in progress; null when none
};
// 0, or the DOS error (also left for get_errno): 2 when nothing matches,
// 3 when the directory does not exist.
int16_t findfirst(const char* pattern, uint16_t attributes, find_record* record);
// The same search for a listing, which needs no sizes or times: size,
// wr_time and wr_date are 0. The layer keeps the attributes it learnt of
// each entry of a directory searched so, while the host reports no change to
// the entry (an inotify watch of the directory), so searching it again reads
// the directory but asks the host about none of the entries it knows. On
// FUSE and network file systems, whose changes made on other machines the
// host does not report, it asks about every entry.
int16_t findfirst_names(const char* pattern, uint16_t attributes, find_record* record);
int16_t findnext(find_record* record);
void findclose(find_record* record);

// A listing of a large directory read a slice at a time. findopen_names
// begins the search as findfirst_names does but reads no entry yet (0, or the
// error); findnext_within then gives the next entry, reading at most *budget
// host entries (counted down): 0 with an entry, SEARCH_PAUSED when the budget
// ran out first (the search stays; call again), ERROR_NO_FILE at the end
// (the search released). A names search that reaches its end leaves in
// record->mark the mark of its directory's changes from its beginning on.
constexpr int16_t SEARCH_PAUSED = -2;
constexpr uint32_t SEARCH_WHOLE = 0xFFFFFFFFu;  // a budget without bound
int16_t findopen_names(const char* pattern, uint16_t attributes, find_record* record);
int16_t findnext_within(find_record* record, uint32_t* budget);

// The entries of a directory that may have changed since the names search
// that left mark, so that a listing reads those alone: the names the
// directory's watch reported changed (created, removed, renamed, attributes
// changed) and those whose changes it cannot see (host links, files with
// other names). Opens the directory as findfirst_names would; 0 when the
// changes are known, and mark is renewed for the next listing; findnext then
// gives each name examined as a names search would, under the name clients
// see (record->gone set when the directory no longer shows it under the
// mask, under the name the last listing showed: the alias it had), the
// names no longer shown first, so that an alias another file took since is
// given gone before that file is met under it; ERROR_NO_FILE after the
// last, and the search stays open for findname until findclose.
// CHANGES_UNKNOWN (nothing open) when they are not: the watch ended, lost
// reports or holds too many, the path leads to another directory now, or
// the mark is another listing's; then the whole directory must be read.
constexpr int16_t CHANGES_UNKNOWN = -3;
int16_t findchanges(const char* pattern, uint16_t attributes, change_mark* mark, find_record* record);
// Examines one more name of a findchanges search's directory into record,
// as findnext gives a change: a name as a client gives it (an alias, in
// any letter case, or a name in the clients' set).
void findname(find_record* record, const char* name);
// Host directory entries every search has read so far, its directory's
// aliases' readings included (for tests and measurements of what a listing
// costs).
uint64_t directory_entries_read();

// The host path of a DOS path, for handing a file to a host program: the
// drive's directory (made absolute, no trailing "/") and the names beneath
// it, each existing one as the host spells it and a last name that does not
// exist as given; the root is the drive's directory itself. 0, or the DOS
// error (also left for get_errno), with host empty: 15 for no drive, 3 when a
// directory on the way is missing or leads off the drive, 2 when the last
// name is a link off the drive or the result is longer than size, 5 for a
// device name, and the errors every call gives for a path DOS cannot name.
int16_t host_path(const char* path, char* host, uint16_t size);
// The DOS path of an existing object as the host spells its names ("c:\PUB"
// for "C:\pub" when the host holds "PUB"): each name matched as every call
// matches it, and written as clients see the host's name (client_path). 0,
// or a DOS error with spelled empty (2 when nothing is there or the result
// is longer than size).
int16_t host_spelling(const char* path, char* spelled, uint16_t size);

// The path clients name a directory by, of a DOS path whose names are spelt
// as the host spells them ("C:\\Müller\\a;b" in UTF-8, as an exports file
// holds it): each name as a listing of its directory shows it, in the
// clients' set where DOS can hold it there, else under its alias (the first
// alias it would have, when its directory cannot be read). Separators stay
// as given. 0, or 3 (also left for get_errno) when it does not fit size.
int16_t client_path(const char* path, char* out, uint16_t size);

// A boundary within a drive, for a server that offers clients parts of a
// drive: while one is set, every call above resolves its path beneath the
// boundary's directory as well as beneath the drive. A path that does not
// lie within it (another drive, or leading names other than the boundary's,
// compared without regard to letter case) is refused with 5 before anything
// is reached; beneath it a host link is followed only while it stays beneath
// the boundary's directory, and ".." never climbs above that directory. The
// boundary's directory itself, and the names on the way to it, are reached
// as any path is, beneath the drive. directory is a DOS path of a directory
// ("C:\PUB"; "C:\" is the whole drive), copied; null lifts the boundary.
void set_boundary(const char* directory);

// Free space, as DOS reports it for a large drive: 512-byte sectors, and the
// figures clamped to the largest FAT16 drive (65535 clusters of 64 sectors).
struct diskfree {
  uint16_t total_clusters;
  uint16_t avail_clusters;
  uint16_t sectors_per_cluster;
  uint16_t bytes_per_sector;
};
// drive: 0 the default drive (C:), 1 A:, 2 B: ... 0, or the error (15 for no
// drive), with sectors_per_cluster 0.
int16_t getdiskfree(uint16_t drive, diskfree* info);

// A drive named by an absolute host directory is kept open from its first
// use until its variable names another directory. close_drives closes every
// one kept, every file kept open (open_kept), and the watch of the
// directories findfirst_names searched (forgetting what it kept), at the end
// of the program or so that a count of open descriptors sees only what the
// calls left; the next call opens them again.
void close_drives();

// Why drive letter's directory cannot be served safely on this host, or
// null when it can (or is no drive): the host must resolve paths beneath a
// directory (openat2 with RESOLVE_BENEATH). The server checks every drive
// at start-up.
const char* drive_fault(char letter);

// Test hook: the host calls named by the bits refused as some hosts refuse
// them (0: none): renameat2's flags with EINVAL, as FUSE file systems
// answer; hard links with EPERM; openat2 with ENOSYS, as kernels before 5.6;
// inotify watches, as the layer makes none on FUSE and network file systems.
constexpr uint32_t REFUSE_RENAME_FLAGS = 1;
constexpr uint32_t REFUSE_LINKS = 2;
constexpr uint32_t REFUSE_OPENAT2 = 4;
constexpr uint32_t REFUSE_WATCHES = 8;
void refuse_host_calls(uint32_t calls);

// Local time under the DOS run-time's TZ rules: TZ is three letters, a signed
// number of hours west of UTC and an optional three-letter daylight zone
// ("EST5EDT", "PST8PDT", "GMT0"); without a valid TZ, EST5EDT. Daylight time,
// one hour ahead, runs from the first Sunday in April, 02:00, to the last
// Sunday in October, 02:00 daylight time. Host zone files play no part.
struct time_zone {
  int32_t timezone;  // seconds west of UTC
  int16_t daylight;  // 1 when a daylight zone is named
  char std_name[4];
  char dst_name[4];
};
// Reads TZ and makes its rules the ones every conversion below uses, as the
// DOS run-time's tzset does. The first conversion reads it when tzset has
// not run; a TZ changed later takes effect at the next tzset.
time_zone tzset();

struct local_time {
  int16_t year;     // e.g. 1995
  int16_t month;    // 1 to 12
  int16_t day;      // 1 to 31
  int16_t hour;
  int16_t minute;
  int16_t second;
  int16_t weekday;  // 0 Sunday
  int16_t is_dst;
};
local_time localtime(uint32_t seconds);
// Seconds since 1970-01-01 00:00 UTC of a local time (weekday and is_dst
// are not read).
uint32_t mktime(const local_time& time);

}  // namespace dos

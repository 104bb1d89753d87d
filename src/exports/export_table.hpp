// The export table: which DOS directories are offered to which client
// machines, read once at start-up from the file `exports` in the working
// directory. Every exported directory is entered into the inode tree while
// the file is read, which fixes its root inode for the run.
#pragma once

#include <cstdint>

constexpr int16_t MAX_EXPORT_CLIENTS = 30;

// One client machine named on an export line. A slot whose name is null is
// free; the list ends at the first free slot.
struct export_client {
  char* name;         // the token as written (host name or dotted address)
  uint32_t address;   // IPv4 in network byte order; 0 when unresolvable
  uint8_t read_only;  // 1: the client may only read
};

// One export line.
struct export_record {
  int16_t drive;       // 1 = A: ... 26 = Z:
  char* path;          // as clients name it, "/" turned into "\", begins with "\"
  uint32_t root_inode; // inode of the exported directory
  export_client clients[MAX_EXPORT_CLIENTS];
  export_record* next;
};

// The records, last line of the file first.
extern export_record* export_list;

// The answers of the export checks below, errno numbers as the mount
// protocol's statuses are: granted, no export holds the path, the export
// does not name the client.
enum : int16_t { EXPORT_GRANTED = 0, EXPORT_NOT_FOUND = 2, EXPORT_REFUSED = 13 };

// Reads `exports`: 0 on success, 1 on failure (the reason is traced).
int16_t read_exports();
// Releases every record read_exports made; the list is then empty. The
// server keeps its table for the whole run; tests read it again and again.
void free_exports();
// The record of the export that holds path ("\c", "\d\USERS\JOE"): the one
// whose mount path is the longest beginning of path by whole names, letters
// without regard to case (as DOS compares names; of two such paths that
// differ only in letter case, the one spelt as path), decided by the last
// line naming its directory, and which grants
// client_address (network byte order), with read_only set and *rest (when
// given) at what follows the export's path in path ("" or "\NAME..."); its
// root_inode is the root to mount. Or null with status EXPORT_NOT_FOUND or
// EXPORT_REFUSED.
const export_record* find_export(const char* path, uint32_t client_address, uint8_t* read_only,
                                 int16_t* status, const char** rest = nullptr);
// True when no record before record in the list stands for the same
// export: one with the same root (lines naming one host directory, in any
// letter case), or, for a record whose directory has no root, the same mount
// path. Record is then the one that decides who may reach the export (the
// last of those lines in the exports file).
bool decides_export(const export_record* record);
// Whether record lets client_address (network byte order) in: a record
// without clients lets every caller in read-write; otherwise the first client
// slot with that address gives read_only. EXPORT_GRANTED, or EXPORT_REFUSED
// when the client is not named.
int16_t export_grants(const export_record* record, uint32_t client_address, uint8_t* read_only);
// The longest path a mount request carries (the mount protocol's MNTPATHLEN).
// An export with a longer mount path can never be mounted, nor listed by
// EXPORT, whose directories have the same limit.
constexpr uint16_t MOUNT_PATH_MAX = 1024;
// The mount path of record with separator sep ('\\' as a mount request is
// matched, '/' as the export list shows it) into out: the drive letter in
// lower case, then the path as written with one final separator dropped
// ("\c" for C:\, "/d/USERS" for D:\USERS\). False when it does not fit (an
// export no request can name).
bool export_mount_path(const export_record* record, char sep, char (&out)[MOUNT_PATH_MAX + 1]);
// Writes the table to the trace log (Show, Exported File Systems).
void print_exports();

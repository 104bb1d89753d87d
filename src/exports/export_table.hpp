// The export table: which DOS directories are offered to which client
// machines, read once at start-up from the file `exports` in the working
// directory. Every exported directory is entered into the inode tree while
// the file is read, which fixes its root inode for the run.
#pragma once

#include <cstdint>

#include "mount/mount_types.hpp"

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
  char* path;          // as written, "/" turned into "\", begins with "\"
  uint32_t root_inode; // inode of the exported directory
  export_client clients[MAX_EXPORT_CLIENTS];
  export_record* next;
};

// The records, last line of the file first.
extern export_record* export_list;

// Reads `exports`: 0 on success, 1 on failure (the reason is traced).
int16_t read_exports();
// Root inode of the export whose mount path ("\c", "\d\USERS") is path and
// which grants client_address (network byte order), with read_only set; or 0
// with status 2 (no such export) or 13 (the client is not named).
uint32_t find_export(const char* path, uint32_t client_address, uint8_t* read_only, int16_t* status);
// True when no record before record in the list has the same mount path:
// record is then the one a mount of that path consults (the last line of the
// exports file for a path written twice).
bool decides_mount_path(const export_record* record);
// Whether record lets client_address (network byte order) in: a record
// without clients lets every caller in read-write; otherwise the first client
// slot with that address gives read_only. 0, or 13 when the client is not
// named.
int16_t export_grants(const export_record* record, uint32_t client_address, uint8_t* read_only);
// The export list of the mount protocol, one exportnode per record in list
// order, directories as a client mounts them ("/c", "/d/USERS"); null when
// the table is empty.
exportnode* build_export_list();
// Writes the table to the trace log (Show, Exported File Systems).
void print_exports();

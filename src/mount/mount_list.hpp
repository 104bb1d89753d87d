// The mount list: who has mounted what, as the clients' MNT and UMNT calls
// said. Newest record first, at most one record per (directory, address),
// at most MOUNT_LIST_MAX records: a new one then drops the oldest, so that
// clients cannot grow it without end. It starts empty at every start and is
// never saved.
#pragma once

#include <cstdint>

#include "mount/mount_types.hpp"

struct mount_record {
  uint32_t address;  // the client's IPv4 address, network byte order
  char* directory;   // the mount path with "\" separators ("\c\users")
  mount_record* next;
};

constexpr uint16_t MOUNT_LIST_MAX = 1024;

extern mount_record* mount_list;

// The mount service's trace switch (menu Trace, Mount): on, MNT and UMNT
// print the mounted and unmounted lines.
extern int16_t trace_mount;

// Adds (directory, address) unless it is there (dropping the oldest record
// when the list is full); with trace_mount on, writes
// the mounted line whenever a record exists afterwards (a repeat prints it
// again). When memory runs out nothing is added and nothing is printed.
void mount_list_add(const char* directory, uint32_t address);
// Removes the first record of (directory, address); with trace_mount on,
// writes the unmounted line when one was removed. 1 when one was.
int16_t mount_list_remove(const char* directory, uint32_t address);
// Removes every record of address, each as mount_list_remove does.
void mount_list_remove_all(uint32_t address);
// Releases every record (tests; the running server never empties the list).
void mount_list_clear();

// The DUMP list for the current mount list, one mountbody per record in list
// order, host names dotted; null for an empty list or when memory runs out
// (then nothing of it is left allocated). Release it with mountlist_free.
mountbody* mountlist_build();
void mountlist_free(mountbody* list);

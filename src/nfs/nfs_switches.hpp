// The NFS service's switches: its trace switch (menu Trace, NFS) and its
// transfer limits, which start-up lowers to what the socket library's
// datagrams can carry.
#pragma once

#include <cstdint>

// On: each procedure prints its trace line.
extern int16_t trace_nfs;

// The transfer size STATFS reports and READDIR fills (8192 at start), and the
// longest WRITE and READ data taken (8500).
extern uint16_t max_transfer_size;
extern uint16_t max_write_size;
extern uint16_t max_read_size;

// Restores the switch and the limits to their start values (tests).
void nfs_reset_switches();

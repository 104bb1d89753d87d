// The switches and transfer limits as the shell sees them. Each lives with
// the subsystem that reads it (trace_pmap in rpc/pmap_table.hpp, trace_mount
// in mount/mount_list.hpp, trace_nfs and the limits in nfs/nfs_switches.hpp,
// dir_search_attributes in dosfs/dosfs.hpp); the menu flips them and
// start-up lowers the limits.
#pragma once

#include "dosfs/dosfs.hpp"
#include "mount/mount_list.hpp"
#include "nfs/nfs_switches.hpp"
#include "rpc/pmap_table.hpp"

// Restores every switch and limit to its start value (program start, tests).
void reset_switches();

/*
 * Zeroes two trace switches, then restores the NFS and directory-search start values.
 */
#include "shell/switches.hpp"

void reset_switches() {
  trace_pmap = 0;
  trace_mount = 0;
  nfs_reset_switches();
  dir_search_attributes = DIR_SEARCH_START;
}

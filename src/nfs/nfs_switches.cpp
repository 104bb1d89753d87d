/*
 * Holds the NFS service's shared mutable settings and their start values.
 */
#include "nfs/nfs_switches.hpp"

int16_t trace_nfs = 0;

uint16_t max_transfer_size = 8192;
uint16_t max_write_size = 8500;
uint16_t max_read_size = 8500;

void nfs_reset_switches() {
  // These values must match the initialisers above.
  trace_nfs = 0;
  max_transfer_size = 8192;
  max_write_size = 8500;
  max_read_size = 8500;
}

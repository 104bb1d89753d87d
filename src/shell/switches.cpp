#include "shell/switches.hpp"

int16_t trace_nfs = 0;
int16_t trace_mount = 0;
int16_t trace_pmap = 0;
uint16_t dir_search_attributes = 0x0012;

uint16_t max_transfer_size = 8192;
uint16_t max_write_size = 8500;
uint16_t max_read_size = 8500;

void reset_switches() {
  trace_nfs = 0;
  trace_mount = 0;
  trace_pmap = 0;
  dir_search_attributes = 0x0012;
  max_transfer_size = 8192;
  max_write_size = 8500;
  max_read_size = 8500;
}

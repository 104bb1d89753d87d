// Switches and transfer limits shared by the services. The menu changes the
// switches; start-up lowers the limits to what the socket library can carry.
#pragma once

#include <cstdint>

extern int16_t trace_nfs;
extern int16_t trace_mount;
extern int16_t trace_pmap;
// DOS attribute mask for directory listings: hidden (0x02), system (0x04) and
// directory (0x10) entries are listed only when their bit is set.
extern uint16_t dir_search_attributes;

extern uint16_t max_transfer_size;
extern uint16_t max_write_size;
extern uint16_t max_read_size;

// Restores every switch and limit to its start value (program start, tests).
void reset_switches();

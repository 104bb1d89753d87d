// The port mapping table: (program, version, protocol) to port, kept in
// memory by the RPC runtime, as an RPC library keeps it. The registry enters
// the server's own services here; the port mapper's SET, UNSET and GETPORT
// procedures change and read it on clients' behalf.
#pragma once

#include <cstdint>

#include "rpc/xdr.hpp"

// The port mapper's trace switch (menu Trace, Port Mapper), kept with the
// table because its register line comes from here: on, a mapping added
// prints it, and the port mapper service prints its procedures' lines.
extern int16_t trace_pmap;

constexpr uint32_t PMAP_IPPROTO_TCP = 6;
constexpr uint32_t PMAP_IPPROTO_UDP = 17;

// The table holds at most this many mappings: the server's own take 10, the
// rest is for this machine's other programs, and every lookup walks no more.
constexpr uint16_t PMAP_TABLE_MAX = 128;

// 1 when the mapping was added; 0 when the protocol is neither UDP nor TCP,
// when (program, version, protocol) is already mapped (the first port
// stays), when the table is full or memory ran out. Protocols are kept as the 32-bit numbers they
// are, so that no other number stands for UDP or TCP.
bool_t pmap_set(uint32_t program, uint32_t version, uint32_t protocol, uint16_t port);
// 1 when a mapping was removed, 0 when none matched.
bool_t pmap_unset(uint32_t program, uint32_t version, uint32_t protocol);
// The mapped port, 0 when there is none.
uint32_t pmap_getport(uint32_t program, uint32_t version, uint32_t protocol);
// Encodes the whole table as PMAPPROC_DUMP answers it (RFC 1057's pmaplist:
// each mapping after a true, then a false), newest mapping first; the
// object is not read. In the free direction nothing is done.
bool_t xdr_pmap_table(XDR* xdrs, void* unused);
// Removes every mapping (tests that restore the table between runs).
void pmap_clear();

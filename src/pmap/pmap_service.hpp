// The port mapper program (100000, version 2) on UDP port 111, answered from
// the port mapping table. DUMP lists the table; CALLIT is accepted but never answered (it would
// reflect traffic to other services).
#pragma once

#include <cstdint>

#include "platform/windows/event_loop.hpp"
#include "pmap/pmap_prot.hpp"
#include "rpc/svc.hpp"

// On: the port mapper already on 127.0.0.1:111 (the system's, rpcbind) holds
// the mappings of the server's services, and the server opens no port 111
// (HALVEX_PORTMAPPER=system; start-up sets it). Off: the server is its own
// port mapper.
extern bool pmap_beside_system;

// Opens, binds and registers the service; window receives message for each
// datagram. Beside the system's port mapper it instead checks that one
// answers and sends the mappings registered from then on to it. 0 when the
// service is up, 1 when it failed (it has said why).
int16_t pmap_start(HWND window, uint16_t message);
// At exit: takes the mappings out of the system's port mapper again.
// Nothing for the server's own port mapper, whose table ends with it.
void pmap_stop();
void pmap_dispatch(svc_request* request, svc_transport* transport);

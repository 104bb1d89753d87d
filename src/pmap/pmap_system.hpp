// Beside the system's port mapper. On most Linux machines rpcbind holds UDP
// port 111, and the machine's own NFS mounts need it. With
// HALVEX_PORTMAPPER=system the server opens no port 111: the mappings of its
// services go, as PMAPPROC_SET calls, to the port mapper that answers on
// 127.0.0.1:111, and leave it again, as PMAPPROC_UNSET calls, at exit.
//
// The calls wait for their answers (a second at most each, three tries), so
// they hold the event loop; they are made only while the services start and
// when the server ends.
#pragma once

#include <cstdint>

#include "rpc/xdr.hpp"

// 0 when a port mapper answers PMAPPROC_NULL on 127.0.0.1:111; 1 when none
// does or no socket can be had (said in the trace log).
int16_t pmap_system_start();
// The mapping sink of the registry: first removes every mapping of program
// and version the port mapper holds (a server that ended without its exit
// leaves its mappings behind), then enters program, version, protocol and
// port, and says so in the trace log. 1 when the port mapper took it.
bool_t pmap_system_set(uint32_t program, uint32_t version, uint32_t protocol, uint16_t port);
// Removes every mapping pmap_system_set entered, saying so, and closes the
// socket. Nothing when pmap_system_start never succeeded.
void pmap_system_stop();

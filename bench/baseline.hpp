// The limit the server is measured against: the shortest single-threaded UDP
// request/response loop there is on this machine. It receives a datagram,
// takes the procedure number from the call header and sends back, from the
// same buffer, a datagram of the size the real server's reply to that
// procedure has. It decodes, checks and computes nothing else. Its TCP
// sibling does the same over connections: one poll over them, and for each
// whole record received a record of the reply's size, xid in place.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace bench {

// Reply sizes by NFS procedure number (0 to 17); 0 means "answer nothing".
struct ReplySizes {
  size_t by_proc[18] = {};
};

// Forks the baseline server bound to 127.0.0.1:port (tcp: its TCP sibling,
// listening there). The child's pid, or -1 when the socket cannot be made
// (the reason is printed).
pid_t start_baseline(uint16_t port, const ReplySizes& sizes, bool tcp);

}  // namespace bench

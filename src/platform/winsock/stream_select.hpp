// Asynchronous selection of stream sockets (internal to the layer): what the
// event loop polls each one for, and what each readiness announces, with
// WinSock's re-enabling rules. FD_ACCEPT, and FD_READ, are made once and
// again only after accept, or recv, re-arms the input; FD_WRITE only after a
// send that did not take everything re-arms it (and once when selected on a
// connected socket); FD_CLOSE once, when the peer has closed and nothing is
// left to read, or has reset.
#pragma once

#include <cstdint>

#include "platform/winsock/socket_table.hpp"

namespace winsock {

// Starts (events not 0) or ends the selection of a stream socket.
void select_stream(socket_entry& e, HWND hwnd, uint16_t message, uint32_t events);
// An accepted socket takes its listener's selection, FD_WRITE armed.
void inherit_selection(socket_entry& accepted, const socket_entry& listener);
// After accept, recv or listen: FD_ACCEPT, or FD_READ and FD_CLOSE, may be
// announced again.
void rearm_input(socket_entry& e);
// After a send that did not take everything: FD_WRITE once room comes.
void rearm_write(socket_entry& e);

}  // namespace winsock

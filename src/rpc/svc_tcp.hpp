// RPC over TCP: a service's listener and the transport of each connection
// it accepts, with their limits.
#pragma once

#include <cstdint>

#include "rpc/svc_transport.hpp"

// RPC over TCP (record marking, RFC 1057). svctcp_create makes the transport
// of a bound stream socket and has it listen; each connection it accepts
// becomes a transport of its own, whose calls (records of up to recv_size
// bytes, in any number of fragments) are taken, every whole record that one
// receive brings, and answered in batches, with replies of up to send_size
// bytes in the connection's buffer. A service
// whose lists may outgrow a datagram gives a longest_reply above send_size:
// a longer reply, up to that, goes in a block of its own while it goes. A
// record that claims more than recv_size closes the connection.
svc_transport* svctcp_create(winsock::SOCKET sock, uint16_t send_size, uint16_t recv_size,
                             uint32_t longest_reply = 0);
// The longest_reply of the list services (the mount service's DUMP).
constexpr uint32_t SVC_TCP_LONG_REPLY = 524288;
// Limits of the connections, over all services: at most
// SVC_TCP_CONNECTIONS at once, and SVC_TCP_PER_ADDRESS of them from one
// client address. A new connection past either limit takes the place of the
// connection (of its own address, or of all) that gives way first: the one
// stalled longest, else the one idle longest. Stalled is a call half
// received (timed from its first byte) or a reply the peer does not take
// (from its making); idle is nothing in hand (timed from the last call
// received whole, or from the connection's start). The sweep closes a
// stalled connection after SVC_TCP_STALL_MS, an idle one after
// SVC_TCP_IDLE_MS.
constexpr uint16_t SVC_TCP_CONNECTIONS = 64;
constexpr uint16_t SVC_TCP_PER_ADDRESS = 4;
constexpr uint32_t SVC_TCP_IDLE_MS = 300000;
constexpr uint32_t SVC_TCP_STALL_MS = 30000;
// How often the shell runs svctcp_sweep.
constexpr uint32_t SVC_TCP_SWEEP_MS = 5000;
// Closes the connections past their time limits (GetTickCount).
void svctcp_sweep();
// Connections open now: all, and those from one client address (network
// byte order).
uint16_t svctcp_connections();
uint16_t svctcp_connections_from(uint32_t address);
// Closes every connection (the server's end; tests).
void svctcp_close_connections();

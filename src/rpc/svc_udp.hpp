// RPC over UDP: a service socket's transport, with a batch of datagram
// buffers.
#pragma once

#include <cstdint>

#include "rpc/svc_transport.hpp"

// One call of a UDP transport's batch: its buffer, which receives the call
// and then builds its reply, the sender, and the lengths of each.
struct svcudp_call {
  char* buffer;
  winsock::sockaddr_in sender;
  uint16_t length;        // of the call received
  uint16_t reply_length;  // of the reply built; 0: none
  uint32_t xid;
};

// The private part of a UDP transport. Each call's buffer may hold a call
// of recv_size bytes and a reply of send_size.
struct svcudp_data {
  uint16_t buffer_size;  // the larger of the two, rounded up to a unit
  uint16_t send_size;
  uint16_t recv_size;
  XDR stream;  // over the buffer of the call in hand
  char verifier_body[MAX_AUTH_BYTES];
  // The batch: depth calls at most, taken of them received, next the one
  // to serve next.
  uint16_t depth;
  uint16_t taken;
  uint16_t next;
  svcudp_call calls[SVC_BATCH_CALLS];
};

// Transport creation. The socket must be bound; on failure it is closed.
svc_transport* svcudp_create(winsock::SOCKET sock, uint16_t send_size, uint16_t recv_size);

// The local address of a bound socket: 0, or -1.
int16_t socket_address(winsock::SOCKET sock, winsock::sockaddr_in* address);

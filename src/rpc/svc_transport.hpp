// Service transports, over UDP and TCP: the record every kind shares, the
// table of operations each kind fills in its own way, and the one registry
// of them all. Three kinds: a datagram socket (svc_udp.cpp), a TCP listener
// and a TCP connection (svc_tcp.cpp), each with a private record of its
// own. The calls a transport takes in one turn are a batch (svc_batch.hpp):
// served in the order they came, their replies leaving together.
#pragma once

#include <cstdint>

#include "platform/winsock/winsock.hpp"
#include "rpc/rpc_msg.hpp"
#include "rpc/xdr.hpp"

struct svc_transport;
struct svcudp_data;
struct svctcp_listener;
struct svctcp_connection;

// A batch's calls at most, and the bytes their buffers may take together:
// a transport whose buffers are larger keeps fewer calls a batch (at least
// one).
constexpr uint16_t SVC_BATCH_CALLS = 16;
constexpr uint32_t SVC_BATCH_BYTES = 136000;

// Sizes of the services' calls and replies, datagrams and records alike.
// Calls of the port mapper and the mount service are short; the mount
// service's DUMP and EXPORT replies list whole tables, so they may fill the
// largest datagram the socket library carries (iMaxUdpDg 65467, here a
// whole number of units).
constexpr uint16_t SVC_SHORT_DATAGRAM = 400;
// Shorter than a call header can be: a datagram or record this short is
// dropped unread.
constexpr uint16_t SVC_MIN_CALL = 16;
constexpr uint16_t SVC_NFS_DATAGRAM = 8500;
constexpr uint16_t SVC_LIST_REPLY = 65464;

enum class svc_kind : uint8_t { datagram, listener, connection };

struct transport_ops {
  // Receives and decodes the next call of the batch in hand; 1 when there
  // is one. A call that does not decode is dropped: 0, and the next one is
  // there for the next receive.
  bool_t (*receive)(svc_transport* xprt, rpc_msg* msg);
  // XPRT_MOREREQS while the batch holds a call not yet received, else
  // XPRT_IDLE; a connection: XPRT_DIED once it is to be closed.
  int16_t (*status)(svc_transport* xprt);
  bool_t (*get_args)(svc_transport* xprt, xdrproc proc, void* args);
  // Encodes the reply of the call in hand (batch_call); it leaves with the
  // batch's others at flush. 1 when it was built whole.
  bool_t (*reply)(svc_transport* xprt, rpc_msg* msg);
  // Frees what decoding put into args (not args itself); always 1.
  bool_t (*free_args)(svc_transport* xprt, xdrproc proc, void* args);
  void (*destroy)(svc_transport* xprt);
  // Takes the calls waiting into a new batch, without waiting: the number
  // taken.
  uint16_t (*take)(svc_transport* xprt);
  // Sends the batch's replies, together, and ends the batch.
  void (*flush)(svc_transport* xprt);
  // The buffer the reply of the call in hand is built in, and its room;
  // null when the reply is built elsewhere each time.
  char* (*reply_buffer)(svc_transport* xprt, uint32_t* size);
  // The longest reply the transport sends.
  uint32_t (*longest_reply)(const svc_transport* xprt);
  // Serves an event of the transport's socket (FD_READ, FD_ACCEPT,
  // FD_WRITE, FD_CLOSE): a datagram socket serves a batch of what waits, a
  // listener takes the connections waiting, a connection sends what waits
  // and serves the calls it has whole, or closes.
  void (*serve)(svc_transport* xprt, uint16_t event);
  // Takes the calls that came while the batch was served into the room it
  // still has, without waiting: the number taken. Null for a kind whose
  // batch is what one receive brought (a connection).
  uint16_t (*gather)(svc_transport* xprt);
};

struct svc_transport {
  winsock::SOCKET socket;
  uint16_t port;  // local port, host byte order
  svc_kind kind;
  const transport_ops* ops;
  int16_t remote_length;
  winsock::sockaddr_in remote_address;  // sender of the call in hand; a connection's peer
  opaque_auth verifier;                 // reply verifier: AUTH_NULL, empty
  char* buffer;                         // the call in hand
  uint16_t batch_call;                  // the call in hand: its place in the batch
  // The kind's own part; only that of the transport's kind is set.
  svcudp_data* udp_data;
  svctcp_listener* listener_data;
  svctcp_connection* tcp_data;
};

enum : int16_t { XPRT_DIED = 0, XPRT_MOREREQS = 1, XPRT_IDLE = 2 };

// The registry: every transport of the process, of each kind, in the slot
// it was entered in (a freed slot is taken again); count is the slots used
// so far.
constexpr uint16_t SVC_TRANSPORT_SLOTS = 128;
struct transport_table_t {
  svc_transport* slots[SVC_TRANSPORT_SLOTS];
  uint16_t count;
};
extern transport_table_t transport_table;
// Enters a transport; false when every slot is taken.
bool svc_enter_transport(svc_transport* xprt);
void svc_leave_transport(svc_transport* xprt);
// The transport of a socket, or null.
svc_transport* svc_transport_of(winsock::SOCKET sock);
// The datagram transport on a local port, or null.
svc_transport* svc_datagram_on(uint16_t port);

// The receive of a call the transport holds whole (a datagram, a record):
// decodes its header with xdrs over exactly its length bytes, so that
// decoding cannot reach what an earlier call left after them; a call
// shorter than SVC_MIN_CALL, or whose header does not decode, is dropped.
// 1 with its xid in *xid, or 0.
bool_t svc_decode_call(XDR* xdrs, char* call, uint16_t length, rpc_msg* msg, uint32_t* xid);

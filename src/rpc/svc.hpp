// The server side of ONC RPC over UDP: the transport record and its
// operations, the request handed to a service's dispatcher, and the
// operations dispatchers use to decode arguments and send replies.
//
// The contract for a dispatcher (request, transport), which svc_run
// (svc_program.hpp) carries out over a service's table for every service:
//  1. choose argument routine, result routine and procedure by the request's
//     procedure number; a number outside the service's table gets
//     reply_no_procedure and nothing else;
//  2. take a zero-filled argument block (the program's own, or one of
//     local_alloc); if none can be had, reply_system_error and stop;
//  3. get_args into the block; if that fails, reply_garbage_args, then
//     free_args (which releases what the partial decode allocated), release
//     the block and stop;
//  4. run the row's check, if it has one, with the call's grant area in the
//     request: a refusal is the result, and the procedure does not run;
//     otherwise call the procedure, which reads what the check granted and
//     returns its result, or null for no reply;
//  5. with a result, send_reply; if that returns 0, reply_system_error;
//  6. free_args, then release the block.
// The request, the transport and the credential area must not be kept after
// the dispatcher returns.
#pragma once

#include <cstdint>

#include "platform/winsock/winsock.hpp"
#include "rpc/rpc_msg.hpp"
#include "rpc/xdr.hpp"

struct svc_transport;

// A batch's calls at most, and the bytes their buffers may take together:
// a transport whose buffers are larger keeps fewer calls a batch (at least
// one).
constexpr uint16_t SVC_BATCH_CALLS = 16;
constexpr uint32_t SVC_BATCH_BYTES = 136000;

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

// The private part of a TCP transport, a listening socket's or a
// connection's (svc_tcp.cpp).
struct svctcp_data;

struct transport_ops {
  // Receives and decodes one call of the batch in hand; 1 when there is
  // one. A call that does not decode is dropped: 0, and the next one is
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
  // Takes the calls waiting on the socket into a new batch, without
  // waiting: the number taken.
  uint16_t (*take)(svc_transport* xprt);
  // Sends the batch's replies, together, and ends the batch.
  void (*flush)(svc_transport* xprt);
  // The buffer the reply of the call in hand is built in, and its size;
  // null when the reply is built elsewhere each time.
  char* (*reply_buffer)(svc_transport* xprt, uint16_t* size);
};

struct svc_transport {
  winsock::SOCKET socket;
  uint16_t port;  // local port, host byte order
  const transport_ops* ops;
  int16_t remote_length;
  winsock::sockaddr_in remote_address;  // sender of the call in hand
  opaque_auth verifier;                 // reply verifier: AUTH_NULL, empty
  char* buffer;                         // receives the call, builds the reply
  svcudp_data* udp_data;  // null for TCP
  svctcp_data* tcp_data;  // null for UDP
  uint16_t batch_call;    // the call in hand: its place in the batch
};

enum : int16_t { XPRT_DIED = 0, XPRT_MOREREQS = 1, XPRT_IDLE = 2 };

struct svc_request {
  uint32_t program;
  uint32_t version;
  uint32_t procedure;
  opaque_auth credential;
  // A 400-byte area holding the decoded auth_unix credential; meaningful only
  // when credential.flavor is AUTH_UNIX.
  char* client_credential;
  svc_transport* transport;
  // What the row's check found for the procedure, for it alone to read: the
  // service's own record, in an area the run of the row provides for the
  // call (svc_program.hpp); null outside that run.
  void* granted;
};

using dispatcher = void (*)(svc_request* request, svc_transport* transport);

constexpr uint16_t CLIENT_CREDENTIAL_SIZE = 400;
constexpr uint16_t SVC_TRANSPORT_SLOTS = 32;

// Datagram sizes of the service transports. Calls of the port mapper and the
// mount service are short; the mount service's DUMP and EXPORT replies list
// whole tables, so they may fill the largest datagram the socket library
// carries (iMaxUdpDg 65467, here a whole number of units).
constexpr uint16_t SVC_SHORT_DATAGRAM = 400;
// Shorter than a call header can be: a datagram or record this short is
// dropped unread.
constexpr uint16_t SVC_MIN_CALL = 16;
constexpr uint16_t SVC_NFS_DATAGRAM = 8500;
constexpr uint16_t SVC_LIST_REPLY = 65464;

// Transport creation. The socket must be bound; on failure it is closed.
svc_transport* svcudp_create(winsock::SOCKET sock, uint16_t send_size, uint16_t recv_size);

// RPC over TCP (record marking, RFC 1057). svctcp_create makes the transport
// of a bound stream socket and has it listen; each connection it accepts
// becomes a transport of its own, whose calls (records of up to recv_size
// bytes, in any number of fragments) are answered one at a time, with
// replies of up to send_size bytes in the connection's buffer. A service
// whose lists may outgrow a datagram gives a longest_reply above send_size:
// a longer reply, up to that, goes in a block of its own while it goes. A
// record that claims more than recv_size closes the connection.
svc_transport* svctcp_create(winsock::SOCKET sock, uint16_t send_size, uint16_t recv_size,
                             uint32_t longest_reply = 0);
// The longest reply of a connection (send_size, or the listener's
// longest_reply when that is more).
uint32_t svctcp_longest_reply(const svc_transport* xprt);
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

// Enters (program, version) with its dispatcher and, for a protocol other
// than 0, the mapping with the port mapper. 0 when the pair is taken by
// another dispatcher, memory runs out or the port mapper refuses.
bool_t register_service(svc_transport* xprt, uint32_t program, uint32_t version,
                        dispatcher dispatch, int16_t protocol);
// Where register_service enters a mapping: the server's own port mapping
// table (pmap_set) unless a sink is set, as the port mapper service does when
// the system's port mapper holds the mappings. Null restores pmap_set.
using mapping_sink = bool_t (*)(uint32_t program, uint32_t version, uint32_t protocol, uint16_t port);
void set_mapping_sink(mapping_sink sink);
// Serves one event of a service socket (FD_READ, FD_ACCEPT, FD_WRITE,
// FD_CLOSE): a datagram socket serves a batch of what waits (svc_batch.hpp);
// a listening stream socket takes waiting connections; a connection reads,
// answers the calls it has whole, sends what waits, or closes. An event of a socket no transport has is ignored.
void serve_socket(winsock::SOCKET sock, uint16_t event = winsock::FD_READ);

// Reply operations; 1 when the reply was built whole (it leaves with its
// batch).
bool_t send_reply(svc_transport* xprt, xdrproc result_proc, void* result);
bool_t reply_no_procedure(svc_transport* xprt);
bool_t reply_garbage_args(svc_transport* xprt);
bool_t reply_system_error(svc_transport* xprt);
bool_t reply_no_program(svc_transport* xprt);
bool_t reply_version_mismatch(svc_transport* xprt, uint32_t low, uint32_t high);
bool_t reply_auth_error(svc_transport* xprt, int16_t why);
// The bytes a procedure's result may take in an accepted reply on xprt: what
// a datagram of its send_size, or a connection's longest reply, leaves
// after the reply header (0 on a transport of neither kind). A result that
// must be cut to fit (the DUMP list) is cut to this.
uint32_t svc_reply_room(const svc_transport* xprt);
// Where bytes at .. at + length of the result will stand in the accepted
// reply of the call in hand, for a procedure that puts bulk data straight
// into place (READ's data) once its arguments are decoded (the call's own
// bytes there are overwritten); null when the transport builds its reply
// elsewhere or it would not fit.
char* svc_result_place(svc_transport* xprt, uint16_t at, uint16_t length);

// The free_args operation of both transports over the stream the arguments
// were decoded from: frees what decoding put into args; 1.
bool_t free_decoded_args(XDR* xdrs, xdrproc proc, void* args);

// Socket operations of the transport.
uint16_t receive_datagram(winsock::SOCKET sock, char* buffer, uint16_t size,
                          winsock::sockaddr_in* sender);
uint16_t send_datagram(winsock::SOCKET sock, const winsock::sockaddr_in* to, const char* buffer,
                       uint16_t length);
int16_t socket_address(winsock::SOCKET sock, winsock::sockaddr_in* address);

// Reads, authenticates and dispatches the next call the transport's receive
// operation gives, or answers it with the standard errors (registry.cpp).
void serve_call(svc_transport* xprt);
// The stream transport's part of serve_socket: the listener or connection
// of sock, or null; and the event served on it (svc_tcp.cpp).
svc_transport* svctcp_find(winsock::SOCKET sock);
void svctcp_serve(svc_transport* xprt, uint16_t event);

// The table of UDP transports (slots in registration order).
struct transport_table_t {
  svc_transport* slots[SVC_TRANSPORT_SLOTS];
  uint16_t count;
};
extern transport_table_t transport_table;

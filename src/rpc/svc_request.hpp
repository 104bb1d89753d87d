// The side of the RPC runtime the services see, over UDP and TCP alike: the
// request handed to a service's dispatcher, the registry of services, and
// the operations dispatchers use to decode arguments and send replies.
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

#include "rpc/svc_transport.hpp"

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
// FD_CLOSE) through its transport's serve operation; an event of a socket
// no transport has is ignored.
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

// The free_args operation of the transports over the stream the arguments
// were decoded from: frees what decoding put into args; 1.
bool_t free_decoded_args(XDR* xdrs, xdrproc proc, void* args);

// Reads, authenticates and dispatches the next call the transport's receive
// operation gives, or answers it with the standard errors (registry.cpp).
void serve_call(svc_transport* xprt);

// Batches: the calls a transport takes in one turn (a datagram socket's
// waiting datagrams, the whole records a connection's receive brought) are
// served one after another in the order they came,
// each to its end before the next starts, and their replies leave together
// once the last is served. Before they leave, the hooks the services set run:
// a service that gathers work over a batch's calls (WRITEs of one file that
// share one commit) finishes it there, and may still replace a reply it made
// (a commit that failed turns its WRITEs' replies into errors).
#pragma once

#include <cstdint>

#include "rpc/svc_request.hpp"
#include "rpc/xdr.hpp"

// Serves a batch of xprt: takes what waits, serves while the transport holds
// a whole call (and gathers when a service asks), runs the hooks, then sends
// the replies. The calls taken, 0 when nothing waited.
uint16_t svc_serve_batch(svc_transport* xprt);

// True while a batch is served, up to the end of its hooks: work a service
// puts off to the end of the batch is sure to be done there. A call served
// outside a batch (a handler called by itself) has to finish its work
// itself.
bool svc_in_batch();

// Asked by a service whose batch holds work that more calls would share
// (WRITEs of a file awaiting their one commit): before the batch ends, the
// calls that came while it was served join it, as long as it has room and
// more came.
void svc_gather_batch();

// Hooks run at the start of every batch, once its calls are taken, and at
// its end, before its replies leave; each kind in the order they were set.
// False when the table (SVC_BATCH_HOOKS of each) is full.
using svc_batch_hook = void (*)();
constexpr uint16_t SVC_BATCH_HOOKS = 4;
bool svc_at_batch_start(svc_batch_hook hook);
bool svc_at_batch_end(svc_batch_hook hook);

// The reply of the call in hand, for a hook of the same batch to replace.
struct svc_reply_mark {
  svc_transport* transport;
  uint16_t call;
};
svc_reply_mark svc_mark_reply(const svc_transport* xprt);
// Replaces the marked reply with the accepted reply of result (as
// send_reply builds it); valid only until its batch's replies have left. 1
// when it was built whole.
bool_t svc_replace_reply(const svc_reply_mark& mark, xdrproc result_proc, void* result);

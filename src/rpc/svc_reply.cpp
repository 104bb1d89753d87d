// The reply operations: each builds a reply record and hands it to the
// transport's reply operation, which fills in the call's xid.
#include <cstring>

#include "rpc/svc.hpp"

namespace {

// Fills only the fields common to accepted replies. The caller must have zeroed the message and
// set the union arm that belongs to stat beforehand.
bool_t send_accepted(svc_transport* xprt, int16_t stat, rpc_msg* msg) {
  msg->mtype = REPLY;
  msg->reply.stat = MSG_ACCEPTED;
  msg->reply.areply.verf = xprt->verifier;
  msg->reply.areply.stat = stat;
  return xprt->ops->reply(xprt, msg);
}

// For the statuses that carry nothing after the accept status.
bool_t send_accepted(svc_transport* xprt, int16_t stat) {
  rpc_msg msg;
  std::memset(&msg, 0, sizeof msg);
  return send_accepted(xprt, stat, &msg);
}

}  // namespace

// The message holds a pointer to result, not a copy, so the record must stay valid until the
// transport's reply operation has run.
bool_t send_reply(svc_transport* xprt, xdrproc result_proc, void* result) {
  rpc_msg msg;
  std::memset(&msg, 0, sizeof msg);
  msg.reply.areply.results.where = result;
  msg.reply.areply.results.proc = result_proc;
  return send_accepted(xprt, SUCCESS, &msg);
}

bool_t reply_no_procedure(svc_transport* xprt) { return send_accepted(xprt, PROC_UNAVAIL); }
bool_t reply_garbage_args(svc_transport* xprt) { return send_accepted(xprt, GARBAGE_ARGS); }
bool_t reply_system_error(svc_transport* xprt) { return send_accepted(xprt, SYSTEM_ERR); }
bool_t reply_no_program(svc_transport* xprt) { return send_accepted(xprt, PROG_UNAVAIL); }

// serve_call gives the lowest and highest registered versions of the program; versions between
// them need not be registered.
bool_t reply_version_mismatch(svc_transport* xprt, uint32_t low, uint32_t high) {
  rpc_msg msg;
  std::memset(&msg, 0, sizeof msg);
  msg.reply.areply.mismatch_info.low = low;
  msg.reply.areply.mismatch_info.high = high;
  return send_accepted(xprt, PROG_MISMATCH, &msg);
}

// Bypasses send_accepted because a denied reply uses the other union arm, which has no verifier.
bool_t reply_auth_error(svc_transport* xprt, int16_t why) {
  rpc_msg msg;
  std::memset(&msg, 0, sizeof msg);
  msg.mtype = REPLY;
  msg.reply.stat = MSG_DENIED;
  msg.reply.rreply.stat = AUTH_ERROR;
  msg.reply.rreply.why = why;
  return xprt->ops->reply(xprt, &msg);
}

namespace {

// xid, message type, reply status, verifier flavor and length, the
// verifier's body, accept status: what comes before an accepted result.
uint32_t accepted_header(const svc_transport* xprt) {
  // Six 4-byte units make 24 bytes, the whole header when the verifier is empty. A 5-byte verifier
  // body is padded to 8 and makes it 32.
  constexpr uint32_t kHeaderUnits = 6;
  return kHeaderUnits * 4 + xdr_padded(xprt->verifier.length);
}

}  // namespace

char* svc_result_place(svc_transport* xprt, uint16_t at, uint16_t length) {
  uint32_t size = 0;
  char* buffer = xprt->ops != nullptr && xprt->ops->reply_buffer != nullptr ? xprt->ops->reply_buffer(xprt, &size)
                                                                           : nullptr;
  uint32_t start = accepted_header(xprt) + at;
  // at and length are 16 bits wide and the sum 32, so adding them does not wrap. With an empty
  // verifier, at 100 and length 8192, start is 124 and the buffer must hold 8316 bytes.
  if (buffer == nullptr || start + length > size) return nullptr;
  return buffer + start;
}

uint32_t svc_reply_room(const svc_transport* xprt) {
  uint32_t header = accepted_header(xprt);
  uint32_t whole = xprt->ops != nullptr && xprt->ops->longest_reply != nullptr ? xprt->ops->longest_reply(xprt) : 0;
  // The comparison keeps the unsigned subtraction from wrapping: a whole of 0 gives 0 rather than
  // a huge room, while 8800 with a 24-byte header gives 8776.
  return whole > header ? whole - header : 0;
}

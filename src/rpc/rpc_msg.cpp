// Coding of RPC call and reply headers. Call headers and accepted reply
// headers move as one run of units when the stream hands them out in place;
// the field-by-field path reads and writes the same bytes.
#include "rpc/rpc_msg.hpp"

#include <cstring>

#include "common/memory.hpp"
#include "common/trace.hpp"

namespace {

// Moves the caller's pointer past the unit it reads, so successive calls take the fields in wire
// order.
uint32_t get_unit(const char*& p) {
  uint32_t v = xdr_unit_get(p);
  p += 4;
  return v;
}

void put_unit(char*& p, uint32_t v) {
  xdr_unit_put(p, v);
  p += 4;
}

// Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8. Callers first hold the length to
// MAX_AUTH_BYTES; 65533 would wrap to 0 in the cast.
uint16_t padded(uint16_t n) { return static_cast<uint16_t>((n + 3u) & ~3u); }

// The body of a credential or verifier whose flavour and length are already
// in the record: taken in place when the stream can, else by xdr_opaque.
bool_t decode_auth_body(XDR* xdrs, opaque_auth* ap) {
  if (ap->length == 0) return 1;
  // The length came off the wire, so it is checked before the allocation and the copy; a preset
  // body area holds just 400 bytes.
  if (ap->length > MAX_AUTH_BYTES) return 0;
  if (ap->body == nullptr) {
    ap->body = static_cast<char*>(local_alloc(ap->length));
    if (ap->body == nullptr) {
      trace_printf("xdr_bytes: out of memory");
      return 0;
    }
  }
  // The stream is asked for the padded size so that it moves on to the next unit, but the copy
  // takes the bare length: a 5-byte body consumes 8 bytes and stores 5.
  const char* p = xdr_inline(xdrs, static_cast<int16_t>(padded(ap->length)));
  if (p == nullptr) return xdr_opaque(xdrs, ap->body, ap->length);
  std::memcpy(ap->body, p, ap->length);
  return 1;
}

// p covers the eight units from xid to the credential's length. The verifier's header is fetched
// after the credential body, because its position depends on that body's length.
bool_t decode_call_in_place(XDR* xdrs, rpc_msg* msg, const char* p) {
  call_body& c = msg->call;
  msg->xid = get_unit(p);
  msg->mtype = static_cast<int16_t>(get_unit(p));
  c.rpcvers = get_unit(p);
  if (msg->mtype != CALL || c.rpcvers != RPC_VERSION) return 0;
  c.prog = get_unit(p);
  c.vers = get_unit(p);
  c.proc = get_unit(p);
  c.cred.flavor = static_cast<int16_t>(get_unit(p));
  c.cred.length = static_cast<uint16_t>(get_unit(p));
  if (!decode_auth_body(xdrs, &c.cred)) return 0;
  p = xdr_inline(xdrs, 8);
  if (p != nullptr) {
    c.verf.flavor = static_cast<int16_t>(get_unit(p));
    c.verf.length = static_cast<uint16_t>(get_unit(p));
  } else if (!xdr_enum(xdrs, &c.verf.flavor) || !xdr_u_int(xdrs, &c.verf.length)) {
    return 0;
  }
  return decode_auth_body(xdrs, &c.verf);
}

bool_t xdr_accepted_arm(XDR* xdrs, void* body, uint16_t) {
  return xdr_accepted_reply(xdrs, static_cast<accepted_reply*>(body));
}
bool_t xdr_rejected_arm(XDR* xdrs, void* body, uint16_t) {
  return xdr_rejected_reply(xdrs, static_cast<rejected_reply*>(body));
}

// The last row's 0 equals MSG_ACCEPTED, so its null routine, not its value, sets it apart as the
// end.
constexpr xdr_discrim kReplyArms[] = {
    {MSG_ACCEPTED, xdr_accepted_arm},
    {MSG_DENIED, xdr_rejected_arm},
    {0, nullptr},
};

// The data that follows the accept status.
bool_t code_accepted_data(XDR* xdrs, accepted_reply* ar) {
  // stat must be set before this runs, since it decides which union member is used. Statuses
  // without data succeed with nothing more coded.
  switch (ar->stat) {
    case SUCCESS:
      return ar->results.proc(xdrs, ar->results.where, XDR_NO_LIMIT);
    case PROG_MISMATCH:
      return xdr_u_long(xdrs, &ar->mismatch_info.low) && xdr_u_long(xdrs, &ar->mismatch_info.high);
    default:
      return 1;
  }
}

}  // namespace

bool_t xdr_opaque_auth(XDR* xdrs, opaque_auth* ap) {
  if (!xdr_enum(xdrs, &ap->flavor)) return 0;
  return xdr_bytes(xdrs, &ap->body, &ap->length, MAX_AUTH_BYTES);
}

bool_t xdr_call_msg(XDR* xdrs, rpc_msg* msg) {
  if (xdrs->op == XDR_DECODE) {
    // The fixed part is eight units, 32 bytes. Once they are taken the in-place result is final: a
    // failure there does not fall back to the fields below.
    const char* p = xdr_inline(xdrs, 32);
    if (p != nullptr) return decode_call_in_place(xdrs, msg, p);
  }
  call_body& c = msg->call;
  if (!xdr_u_long(xdrs, &msg->xid)) return 0;
  if (!xdr_enum(xdrs, &msg->mtype) || msg->mtype != CALL) return 0;
  if (!xdr_u_long(xdrs, &c.rpcvers) || c.rpcvers != RPC_VERSION) return 0;
  if (!xdr_u_long(xdrs, &c.prog) || !xdr_u_long(xdrs, &c.vers) || !xdr_u_long(xdrs, &c.proc)) {
    return 0;
  }
  return xdr_opaque_auth(xdrs, &c.cred) && xdr_opaque_auth(xdrs, &c.verf);
}

bool_t xdr_reply_msg(XDR* xdrs, rpc_msg* msg) {
  reply_body& r = msg->reply;
  if (xdrs->op == XDR_ENCODE && msg->mtype == REPLY && r.stat == MSG_ACCEPTED &&
      r.areply.verf.length <= MAX_AUTH_BYTES) {
    accepted_reply& ar = r.areply;
    uint16_t body = padded(ar.verf.length);
    // Six units make the 24: xid, message type, reply status, verifier flavour, verifier length
    // and accept status. A 5-byte verifier adds 8, so 32 bytes are requested.
    char* p = xdr_inline(xdrs, static_cast<int16_t>(24 + body));
    if (p != nullptr) {
      put_unit(p, msg->xid);
      put_unit(p, static_cast<uint32_t>(REPLY));
      put_unit(p, static_cast<uint32_t>(MSG_ACCEPTED));
      put_unit(p, static_cast<uint32_t>(static_cast<int32_t>(ar.verf.flavor)));
      put_unit(p, ar.verf.length);
      if (ar.verf.length > 0) {
        std::memcpy(p, ar.verf.body, ar.verf.length);
        std::memset(p + ar.verf.length, 0, body - ar.verf.length);
        p += body;
      }
      put_unit(p, static_cast<uint32_t>(static_cast<int32_t>(ar.stat)));
      return code_accepted_data(xdrs, &ar);
    }
  }
  if (!xdr_u_long(xdrs, &msg->xid)) return 0;
  if (!xdr_enum(xdrs, &msg->mtype) || msg->mtype != REPLY) return 0;
  // Both arms are given the address of areply; rreply shares it as a member of the same union, so
  // the rejected arm can cast it.
  return xdr_union(xdrs, &r.stat, &r.areply, kReplyArms, nullptr);
}

bool_t xdr_accepted_reply(XDR* xdrs, accepted_reply* ar) {
  if (!xdr_opaque_auth(xdrs, &ar->verf) || !xdr_enum(xdrs, &ar->stat)) return 0;
  return code_accepted_data(xdrs, ar);
}

bool_t xdr_rejected_reply(XDR* xdrs, rejected_reply* rr) {
  if (!xdr_enum(xdrs, &rr->stat)) return 0;
  switch (rr->stat) {
    case RPC_MISMATCH:
      return xdr_u_long(xdrs, &rr->mismatch_info.low) && xdr_u_long(xdrs, &rr->mismatch_info.high);
    case AUTH_ERROR:
      return xdr_enum(xdrs, &rr->why);
    default:
      return 0;
  }
}

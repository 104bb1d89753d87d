// ONC RPC message headers (RFC 1057): the call and reply records and their
// XDR routines. The server decodes calls and encodes replies; bodies of
// credentials and verifiers hold at most 400 bytes.
#pragma once

#include <cstdint>

#include "rpc/xdr.hpp"

constexpr uint32_t RPC_VERSION = 2;
constexpr uint16_t MAX_AUTH_BYTES = 400;

enum : int16_t { CALL = 0, REPLY = 1 };
enum : int16_t { MSG_ACCEPTED = 0, MSG_DENIED = 1 };
enum : int16_t {
  SUCCESS = 0,
  PROG_UNAVAIL = 1,
  PROG_MISMATCH = 2,
  PROC_UNAVAIL = 3,
  GARBAGE_ARGS = 4,
  SYSTEM_ERR = 5
};
enum : int16_t { RPC_MISMATCH = 0, AUTH_ERROR = 1 };
enum : int16_t { AUTH_OK = 0, AUTH_BADCRED = 1, AUTH_REJECTEDCRED = 2 };
enum : int16_t { AUTH_NULL = 0, AUTH_UNIX = 1, AUTH_SHORT = 2 };

// A credential or verifier.
struct opaque_auth {
  int16_t flavor;
  char* body;
  uint16_t length;
};

struct call_body {
  uint32_t rpcvers;
  uint32_t prog;
  uint32_t vers;
  uint32_t proc;
  opaque_auth cred;
  opaque_auth verf;
};

struct accepted_reply {
  opaque_auth verf;
  int16_t stat;
  union {
    struct {
      void* where;  // the result record
      xdrproc proc;  // its routine
    } results;
    struct {
      uint32_t low;
      uint32_t high;
    } mismatch_info;  // PROG_MISMATCH
  };
};

struct rejected_reply {
  int16_t stat;
  union {
    struct {
      uint32_t low;
      uint32_t high;
    } mismatch_info;  // RPC_MISMATCH
    int16_t why;      // AUTH_ERROR: the auth status
  };
};

struct reply_body {
  int16_t stat;  // MSG_ACCEPTED or MSG_DENIED
  union {
    accepted_reply areply;
    rejected_reply rreply;
  };
};

struct rpc_msg {
  uint32_t xid;
  int16_t mtype;  // CALL or REPLY
  union {
    call_body call;
    reply_body reply;
  };
};

bool_t xdr_opaque_auth(XDR* xdrs, opaque_auth* ap);
// Decodes a call. The caller presets cred.body and verf.body to 400-byte
// areas; a null body pointer makes decoding allocate it.
bool_t xdr_call_msg(XDR* xdrs, rpc_msg* msg);
// Encodes a reply.
bool_t xdr_reply_msg(XDR* xdrs, rpc_msg* msg);
// The two arms of the reply union, over the body after the reply status.
bool_t xdr_accepted_reply(XDR* xdrs, accepted_reply* ar);
bool_t xdr_rejected_reply(XDR* xdrs, rejected_reply* rr);

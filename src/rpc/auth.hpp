// Checking the credential of each incoming call: AUTH_NULL passes, AUTH_UNIX
// is decoded into the request's client_credential area and checked against
// its limits, everything else is rejected.
#pragma once

#include <cstdint>

#include "rpc/rpc_msg.hpp"
#include "rpc/svc.hpp"
#include "rpc/xdr.hpp"

constexpr uint16_t AUTH_UNIX_MAX_NAME = 255;
// RFC 1057 allows an AUTH_UNIX credential 16 groups; one with more is refused.
constexpr uint16_t AUTH_UNIX_MAX_GROUPS = 16;

struct auth_unix {
  uint32_t stamp;
  char* machinename;
  int16_t uid;
  int16_t gid;
  uint16_t gid_count;
  int16_t* gids;
};

// The layout of a client_credential area: the record, the name buffer, the
// group ids.
struct auth_unix_area {
  auth_unix record;
  char name[AUTH_UNIX_MAX_NAME + 1];
  int16_t gids[AUTH_UNIX_MAX_GROUPS];
};
static_assert(sizeof(auth_unix_area) <= CLIENT_CREDENTIAL_SIZE);

bool_t xdr_auth_unix(XDR* xdrs, auth_unix* cred);

// The auth status of the call: AUTH_OK, AUTH_BADCRED or AUTH_REJECTEDCRED.
// Sets the transport's reply verifier to an empty AUTH_NULL one.
int16_t authenticate(svc_request* request, rpc_msg* msg);

int16_t check_auth_null(svc_request* request, rpc_msg* msg);
int16_t check_auth_unix(svc_request* request, rpc_msg* msg);
int16_t check_auth_short(svc_request* request, rpc_msg* msg);

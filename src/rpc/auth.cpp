// Credential checking: the flavour handlers and the AUTH_UNIX decoding into
// the request's client_credential area.
#include "rpc/auth.hpp"

#include <cstring>

#include "common/trace.hpp"

namespace {

// Reads units of a credential body of length len. Bytes past the body read as
// zero: they can only lead to the length check's rejection, and nothing is
// ever read outside the body.
struct body_reader {
  const char* body;
  uint16_t len;

  uint8_t byte(uint32_t i) const { return i < len ? static_cast<uint8_t>(body[i]) : 0; }
  uint32_t unit(uint32_t at) const {
    return (uint32_t{byte(at)} << 24) | (uint32_t{byte(at + 1)} << 16) |
           (uint32_t{byte(at + 2)} << 8) | byte(at + 3);
  }
};

int16_t decode_in_place(auth_unix* cred, const char* body, uint16_t len) {
  body_reader in{body, len};
  cred->stamp = in.unit(0);
  uint16_t n = static_cast<uint16_t>(in.unit(4));
  if (n > AUTH_UNIX_MAX_NAME) return AUTH_BADCRED;
  for (uint16_t i = 0; i < n; ++i) cred->machinename[i] = static_cast<char>(in.byte(8u + i));
  cred->machinename[n] = '\0';
  uint32_t p = (n + 3u) & ~3u;
  uint32_t at = 8 + p;
  cred->uid = static_cast<int16_t>(in.unit(at));
  cred->gid = static_cast<int16_t>(in.unit(at + 4));
  uint16_t g = static_cast<uint16_t>(in.unit(at + 8));
  if (g > AUTH_UNIX_MAX_GROUPS) return AUTH_BADCRED;
  cred->gid_count = g;
  for (uint16_t i = 0; i < g; ++i) cred->gids[i] = static_cast<int16_t>(in.unit(at + 12 + 4u * i));
  if ((5u + g) * 4u + p > len) {
    trace_printf("bad auth_len gid %d str %d auth %d\n", g, static_cast<uint16_t>(p), len);
    return AUTH_BADCRED;
  }
  return AUTH_OK;
}

using auth_handler = int16_t (*)(svc_request*, rpc_msg*);
constexpr auth_handler auth_handlers[] = {check_auth_null, check_auth_unix, check_auth_short};

void set_null_verifier(svc_request* request) {
  request->transport->verifier.flavor = AUTH_NULL;
  request->transport->verifier.length = 0;
}

}  // namespace

bool_t xdr_auth_unix(XDR* xdrs, auth_unix* cred) {
  return xdr_u_long(xdrs, &cred->stamp) &&
         xdr_string(xdrs, &cred->machinename, AUTH_UNIX_MAX_NAME) && xdr_int(xdrs, &cred->uid) &&
         xdr_int(xdrs, &cred->gid) &&
         xdr_array(xdrs, &cred->gids, &cred->gid_count, AUTH_UNIX_MAX_GROUPS, sizeof(int16_t),
                   XDRPROC<xdr_int>);
}

int16_t authenticate(svc_request* request, rpc_msg* msg) {
  request->credential = msg->call.cred;
  set_null_verifier(request);
  int16_t flavor = request->credential.flavor;
  if (flavor < 0 || flavor > AUTH_SHORT) return AUTH_REJECTEDCRED;
  return auth_handlers[flavor](request, msg);
}

int16_t check_auth_null(svc_request*, rpc_msg*) { return AUTH_OK; }

int16_t check_auth_short(svc_request*, rpc_msg*) { return AUTH_REJECTEDCRED; }

int16_t check_auth_unix(svc_request* request, rpc_msg*) {
  auto* area = reinterpret_cast<auth_unix_area*>(request->client_credential);
  auth_unix* cred = &area->record;
  cred->machinename = area->name;
  cred->gids = area->gids;
  uint16_t len = request->credential.length;
  XDR stream;
  xdrmem_create(&stream, request->credential.body, len, XDR_DECODE);
  int16_t result = AUTH_OK;
  const char* body = xdr_inline(&stream, static_cast<int16_t>(len));
  if (body != nullptr) {
    result = decode_in_place(cred, body, len);
  } else if (!xdr_auth_unix(&stream, cred)) {
    // Decoding went into the area's own storage and allocated nothing, so
    // there is nothing to free; freeing would release the area's pointers.
    result = AUTH_BADCRED;
  }
  if (result == AUTH_OK) set_null_verifier(request);
  xdr_destroy(&stream);
  return result;
}

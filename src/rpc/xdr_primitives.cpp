// The XDR routines for integers, flags, opaque data, byte strings and
// strings.
#include <cstring>

#include "common/memory.hpp"
#include "common/trace.hpp"
#include "rpc/xdr.hpp"

namespace {

// Four zero bytes that encoding copies out as padding, and a scratch area
// into which decoding reads padding that is never looked at.
constexpr char kZeroPad[4] = {0, 0, 0, 0};
char pad_scratch[4];
// What a NUL inside a decoded string becomes (see xdr_string).
constexpr char kNulInText = 0x7F;

// One unit holding v widened to 32 bits (the caller chose how), or the low
// 16 bits of a decoded unit.
bool_t code_16(XDR* xdrs, uint16_t* v, uint32_t widened) {
  if (xdrs->op == XDR_ENCODE) return xdrs->ops->putlong(xdrs, &widened);
  if (xdrs->op == XDR_DECODE) {
    uint32_t unit;
    if (!xdrs->ops->getlong(xdrs, &unit)) return 0;
    *v = static_cast<uint16_t>(unit);
    return 1;
  }
  return xdrs->op == XDR_FREE;
}

bool_t code_signed_16(XDR* xdrs, int16_t* p) {
  uint16_t v = static_cast<uint16_t>(*p);
  bool_t r = code_16(xdrs, &v, static_cast<uint32_t>(static_cast<int32_t>(*p)));
  if (r && xdrs->op == XDR_DECODE) *p = static_cast<int16_t>(v);
  return r;
}

bool_t code_unsigned_16(XDR* xdrs, uint16_t* p) { return code_16(xdrs, p, *p); }

bool_t code_32(XDR* xdrs, uint32_t* p) {
  if (xdrs->op == XDR_ENCODE) return xdrs->ops->putlong(xdrs, p);
  if (xdrs->op == XDR_DECODE) return xdrs->ops->getlong(xdrs, p);
  return xdrs->op == XDR_FREE;
}

}  // namespace

bool_t xdr_void(XDR*, void*) { return 1; }

bool_t xdr_int(XDR* xdrs, int16_t* ip) { return code_signed_16(xdrs, ip); }
bool_t xdr_short(XDR* xdrs, int16_t* sp) { return code_signed_16(xdrs, sp); }
bool_t xdr_enum(XDR* xdrs, int16_t* ep) { return code_signed_16(xdrs, ep); }
bool_t xdr_u_int(XDR* xdrs, uint16_t* up) { return code_unsigned_16(xdrs, up); }
bool_t xdr_u_short(XDR* xdrs, uint16_t* up) { return code_unsigned_16(xdrs, up); }

bool_t xdr_long(XDR* xdrs, int32_t* lp) {
  uint32_t v = static_cast<uint32_t>(*lp);
  bool_t r = code_32(xdrs, &v);
  if (r && xdrs->op == XDR_DECODE) *lp = static_cast<int32_t>(v);
  return r;
}

bool_t xdr_u_long(XDR* xdrs, uint32_t* lp) { return code_32(xdrs, lp); }

bool_t xdr_bool(XDR* xdrs, int16_t* bp) {
  uint32_t unit = *bp != 0 ? 1 : 0;
  if (xdrs->op == XDR_ENCODE) return xdrs->ops->putlong(xdrs, &unit);
  if (xdrs->op == XDR_DECODE) {
    if (!xdrs->ops->getlong(xdrs, &unit)) return 0;
    *bp = unit != 0 ? 1 : 0;
    return 1;
  }
  return xdrs->op == XDR_FREE;
}

bool_t xdr_opaque(XDR* xdrs, char* cp, uint16_t count) {
  if (count == 0) return 1;
  uint16_t pad = static_cast<uint16_t>((4 - count % 4) % 4);
  if (xdrs->op == XDR_DECODE) {
    if (!xdrs->ops->getbytes(xdrs, cp, count)) return 0;
    return pad == 0 || xdrs->ops->getbytes(xdrs, pad_scratch, pad);
  }
  if (xdrs->op == XDR_ENCODE) {
    if (!xdrs->ops->putbytes(xdrs, cp, count)) return 0;
    return pad == 0 || xdrs->ops->putbytes(xdrs, kZeroPad, pad);
  }
  return xdrs->op == XDR_FREE;
}

bool_t xdr_bytes(XDR* xdrs, char** cpp, uint16_t* lenp, uint16_t limit) {
  if (!xdr_u_int(xdrs, lenp)) return 0;
  uint16_t len = *lenp;
  if (len > limit && xdrs->op != XDR_FREE) return 0;
  switch (xdrs->op) {
    case XDR_DECODE:
      if (len == 0) return 1;
      if (*cpp == nullptr) *cpp = static_cast<char*>(local_alloc(len));
      if (*cpp == nullptr) {
        trace_printf("xdr_bytes: out of memory");
        return 0;
      }
      return xdr_opaque(xdrs, *cpp, len);
    case XDR_ENCODE:
      return xdr_opaque(xdrs, *cpp, len);
    case XDR_FREE:
      if (*cpp != nullptr) {
        local_free(*cpp);
        *cpp = nullptr;
      }
      return 1;
  }
  return 0;
}

bool_t xdr_string(XDR* xdrs, char** cpp, uint16_t limit) {
  uint16_t size = 0;
  if (xdrs->op != XDR_DECODE && *cpp != nullptr) {
    size_t n = std::strlen(*cpp);
    if (n > 65535) return 0;  // no length unit can say so
    size = static_cast<uint16_t>(n);
  }
  if (!xdr_u_int(xdrs, &size)) return 0;
  if (size > limit) return 0;
  switch (xdrs->op) {
    case XDR_DECODE:
      if (*cpp == nullptr) {
        // size + 1 cannot pass 65535 here: no stream holds 65535 characters
        // behind a length unit, but a size of 65535 must not wrap to 0.
        if (size < 65535) *cpp = static_cast<char*>(local_alloc(static_cast<uint16_t>(size + 1)));
        if (*cpp == nullptr) {
          trace_printf("xdr_string: out of memory\n");
          return 0;
        }
      }
      (*cpp)[size] = '\0';
      if (!xdr_opaque(xdrs, *cpp, size)) return 0;
      for (uint16_t i = 0; i < size; ++i) {
        if ((*cpp)[i] == '\0') (*cpp)[i] = kNulInText;
      }
      return 1;
    case XDR_ENCODE:
      return size == 0 || xdr_opaque(xdrs, *cpp, size);
    case XDR_FREE:
      if (*cpp != nullptr) {
        local_free(*cpp);
        *cpp = nullptr;
      }
      return 1;
  }
  return 0;
}

bool_t xdr_wrapstring(XDR* xdrs, char** cpp) { return xdr_string(xdrs, cpp, 512) ? 1 : 0; }

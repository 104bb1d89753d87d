// XDR coding (RFC 1014) over memory streams: the stream record, its
// operations table and the primitive routines every other codec is built from.
//
// One routine per type encodes, decodes and frees that type, by the stream's
// direction. In memory integers are 16 bits (int, short, enum, flags, lengths,
// counts) or 32 bits (long); on the wire each is one 4-byte big-endian unit,
// and decoding keeps the low 16 bits of a unit without a range check.
// Decoding allocates (local_alloc) only where the record holds a null
// pointer, so the free direction always releases a partly decoded record.
#pragma once

#include <cstdint>

// 16-bit truth value of every XDR routine and stream operation: 1 or 0.
using bool_t = int16_t;

enum : int16_t { XDR_ENCODE = 0, XDR_DECODE = 1, XDR_FREE = 2 };

struct XDR;

// The stream's operations; routines reach the buffer only through them.
struct xdr_ops {
  bool_t (*getlong)(XDR* xdrs, uint32_t* lp);
  bool_t (*putlong)(XDR* xdrs, const uint32_t* lp);
  bool_t (*getbytes)(XDR* xdrs, char* addr, uint16_t len);
  bool_t (*putbytes)(XDR* xdrs, const char* addr, uint16_t len);
  uint16_t (*getpos)(XDR* xdrs);
  bool_t (*setpos)(XDR* xdrs, uint16_t pos);
  // `inline` in the stream's vocabulary: a run of len bytes in place.
  char* (*inline_)(XDR* xdrs, int16_t len);
  void (*destroy)(XDR* xdrs);
};

struct XDR {
  int16_t op;  // XDR_ENCODE, XDR_DECODE or XDR_FREE
  const xdr_ops* ops;
  char* position;
  char* base;
  int32_t remaining;  // bytes from position to the end of the buffer
};

// The shape of every routine reached through a pointer: (stream, object,
// limit). Callers through a pointer pass the no-limit value 65535.
using xdrproc = bool_t (*)(XDR* xdrs, void* objp, uint16_t limit);
constexpr uint16_t XDR_NO_LIMIT = 65535;

// One arm of a union; a table ends with an entry whose proc is null.
struct xdr_discrim {
  int16_t value;
  xdrproc proc;
};

// A memory stream over size bytes of buf (not owned); allocates nothing.
// getpos and setpos reach the first 65535 bytes; the length of a longer
// stream's contents is xdrmem_length's.
void xdrmem_create(XDR* xdrs, char* buf, uint32_t size, int16_t op);
// The bytes a memory stream has moved over from its start.
inline uint32_t xdrmem_length(const XDR* xdrs) { return static_cast<uint32_t>(xdrs->position - xdrs->base); }
// n bytes of opaque data as the wire holds them: padded to a whole unit.
constexpr uint32_t xdr_padded(uint32_t n) { return (n + 3u) & ~3u; }

inline uint16_t xdr_getpos(XDR* xdrs) { return xdrs->ops->getpos(xdrs); }
inline bool_t xdr_setpos(XDR* xdrs, uint16_t pos) { return xdrs->ops->setpos(xdrs, pos); }
inline char* xdr_inline(XDR* xdrs, int16_t len) { return xdrs->ops->inline_(xdrs, len); }
inline void xdr_destroy(XDR* xdrs) { xdrs->ops->destroy(xdrs); }

// One unit in place, as the wire holds it (most significant byte first): for
// the memory stream and for codecs working on a run handed out by xdr_inline.
inline uint32_t xdr_unit_get(const char* p) {
  const auto* b = reinterpret_cast<const uint8_t*>(p);
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}
inline void xdr_unit_put(char* p, uint32_t v) {
  auto* b = reinterpret_cast<uint8_t*>(p);
  b[0] = static_cast<uint8_t>(v >> 24);
  b[1] = static_cast<uint8_t>(v >> 16);
  b[2] = static_cast<uint8_t>(v >> 8);
  b[3] = static_cast<uint8_t>(v);
}

bool_t xdr_void(XDR* xdrs, void* objp);
bool_t xdr_int(XDR* xdrs, int16_t* ip);
bool_t xdr_short(XDR* xdrs, int16_t* sp);
bool_t xdr_enum(XDR* xdrs, int16_t* ep);
bool_t xdr_u_int(XDR* xdrs, uint16_t* up);
bool_t xdr_u_short(XDR* xdrs, uint16_t* up);
bool_t xdr_long(XDR* xdrs, int32_t* lp);
bool_t xdr_u_long(XDR* xdrs, uint32_t* lp);
bool_t xdr_bool(XDR* xdrs, int16_t* bp);

// count bytes, zero-padded to a unit on the wire.
bool_t xdr_opaque(XDR* xdrs, char* cp, uint16_t count);
// Length unit, bytes, pad. A non-null *cpp must have room for limit bytes.
bool_t xdr_bytes(XDR* xdrs, char** cpp, uint16_t* lenp, uint16_t limit);
// Length unit, characters without the terminator, pad. A non-null *cpp must
// have room for limit + 1 bytes. A NUL among the characters would end the
// decoded text early and hide the rest (a name "x\0/../etc" would read as
// "x"), so each one is decoded as 0x7F, a character no name, path or
// export holds: the text is refused as one with a control character is.
bool_t xdr_string(XDR* xdrs, char** cpp, uint16_t limit);
// xdr_string with the limit 512.
bool_t xdr_wrapstring(XDR* xdrs, char** cpp);

// Count unit, then each element by elproc. A non-null *addrp must have room
// for limit elements.
bool_t xdr_array(XDR* xdrs, void** addrp, uint16_t* sizep, uint16_t limit, uint16_t elsize,
                 xdrproc elproc);
// An object reached through a pointer; on the wire the object alone.
bool_t xdr_reference(XDR* xdrs, void** pp, uint16_t size, xdrproc proc);
// An object pointer that may be null: a presence flag, then the object.
bool_t xdr_pointer(XDR* xdrs, void** objpp, uint16_t size, xdrproc proc);
// Discriminant unit, then the arm chosen from choices (or dfault, may be null).
bool_t xdr_union(XDR* xdrs, int16_t* dscmp, void* unp, const xdr_discrim* choices,
                 xdrproc dfault);

// Typed forms of the pointer routines for records of any type.
template <typename T>
bool_t xdr_array(XDR* xdrs, T** addrp, uint16_t* sizep, uint16_t limit, uint16_t elsize,
                 xdrproc elproc) {
  void* p = *addrp;
  bool_t r = xdr_array(xdrs, &p, sizep, limit, elsize, elproc);
  *addrp = static_cast<T*>(p);
  return r;
}
template <typename T>
bool_t xdr_reference(XDR* xdrs, T** pp, uint16_t size, xdrproc proc) {
  void* p = *pp;
  bool_t r = xdr_reference(xdrs, &p, size, proc);
  *pp = static_cast<T*>(p);
  return r;
}
template <typename T>
bool_t xdr_pointer(XDR* xdrs, T** objpp, uint16_t size, xdrproc proc) {
  void* p = *objpp;
  bool_t r = xdr_pointer(xdrs, &p, size, proc);
  *objpp = static_cast<T*>(p);
  return r;
}

// XDRPROC<xdr_int> is xdr_int as an xdrproc: a typed routine (stream, T*) or
// (stream, T*, limit) called through the common shape.
template <auto F>
struct xdrproc_of;
template <typename T, bool_t (*F)(XDR*, T*)>
struct xdrproc_of<F> {
  static bool_t call(XDR* xdrs, void* objp, uint16_t) { return F(xdrs, static_cast<T*>(objp)); }
};
template <typename T, bool_t (*F)(XDR*, T*, uint16_t)>
struct xdrproc_of<F> {
  static bool_t call(XDR* xdrs, void* objp, uint16_t limit) {
    return F(xdrs, static_cast<T*>(objp), limit);
  }
};
template <auto F>
inline constexpr xdrproc XDRPROC = &xdrproc_of<F>::call;

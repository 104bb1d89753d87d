// The memory stream: XDR units and byte runs over a caller's buffer.
//
// Every operation checks the bytes left before it moves, and a failed one
// changes nothing, so setpos 0 always regains the whole buffer.
#include <cstring>

#include "rpc/xdr.hpp"

namespace {

void advance(XDR* xdrs, int32_t n) {
  xdrs->position += n;
  xdrs->remaining -= n;
}

bool_t mem_getlong(XDR* xdrs, uint32_t* lp) {
  if (xdrs->remaining < 4) return 0;
  *lp = xdr_unit_get(xdrs->position);
  advance(xdrs, 4);
  return 1;
}

bool_t mem_putlong(XDR* xdrs, const uint32_t* lp) {
  if (xdrs->remaining < 4) return 0;
  xdr_unit_put(xdrs->position, *lp);
  advance(xdrs, 4);
  return 1;
}

bool_t mem_getbytes(XDR* xdrs, char* addr, uint16_t len) {
  if (xdrs->remaining < len) return 0;
  if (len > 0) std::memcpy(addr, xdrs->position, len);
  advance(xdrs, len);
  return 1;
}

bool_t mem_putbytes(XDR* xdrs, const char* addr, uint16_t len) {
  if (xdrs->remaining < len) return 0;
  if (len > 0) std::memcpy(xdrs->position, addr, len);
  advance(xdrs, len);
  return 1;
}

uint16_t mem_getpos(XDR* xdrs) { return static_cast<uint16_t>(xdrs->position - xdrs->base); }

bool_t mem_setpos(XDR* xdrs, uint16_t pos) {
  // Offsets, not pointers: a position past the end is never formed.
  int32_t end = static_cast<int32_t>(xdrs->position - xdrs->base) + xdrs->remaining;
  if (pos > end) return 0;
  xdrs->position = xdrs->base + pos;
  xdrs->remaining = end - pos;
  return 1;
}

char* mem_inline(XDR* xdrs, int16_t len) {
  if (len < 0 || len > xdrs->remaining) return nullptr;
  char* start = xdrs->position;
  advance(xdrs, len);
  return start;
}

void mem_destroy(XDR*) {}

constexpr xdr_ops kMemOps = {mem_getlong, mem_putlong, mem_getbytes, mem_putbytes,
                             mem_getpos,  mem_setpos,  mem_inline,   mem_destroy};

}  // namespace

void xdrmem_create(XDR* xdrs, char* buf, uint32_t size, int16_t op) {
  xdrs->op = op;
  xdrs->ops = &kMemOps;
  xdrs->position = buf;
  xdrs->base = buf;
  xdrs->remaining = static_cast<int32_t>(size);
}

// The XDR routines for arrays, references, optional pointers and unions:
// they reach their elements through xdrproc pointers.
#include <cstring>

#include "common/memory.hpp"
#include "common/trace.hpp"
#include "rpc/xdr.hpp"

bool_t xdr_array(XDR* xdrs, void** addrp, uint16_t* sizep, uint16_t limit, uint16_t elsize,
                 xdrproc elproc) {
  if (!xdr_u_int(xdrs, sizep)) return 0;
  uint16_t count = *sizep;
  if (count > limit && xdrs->op != XDR_FREE) return 0;
  uint32_t block = uint32_t{count} * elsize;
  auto* target = static_cast<char*>(*addrp);
  if (target == nullptr) {
    if (xdrs->op == XDR_FREE) return 1;
    if (xdrs->op == XDR_DECODE) {
      if (count == 0) return 1;
      // Callers keep count times size within 16 bits; a block that would not
      // fit is refused rather than cut short.
      if (block > 65535) return 0;
      target = static_cast<char*>(local_alloc(static_cast<uint16_t>(block)));
      *addrp = target;
      if (target == nullptr) {
        trace_printf("xdr_array: out of memory\n");
        return 0;
      }
      std::memset(target, 0, block);
    }
  }
  // Freeing a count above the limit still releases the block, but only the
  // elements a decode can have filled are visited.
  if (count > limit) count = limit;
  bool_t result = 1;
  for (uint16_t i = 0; i < count && result; ++i) {
    result = elproc(xdrs, target + uint32_t{i} * elsize, XDR_NO_LIMIT);
  }
  if (xdrs->op == XDR_FREE) {
    local_free(*addrp);
    *addrp = nullptr;
  }
  return result;
}

bool_t xdr_reference(XDR* xdrs, void** pp, uint16_t size, xdrproc proc) {
  if (*pp == nullptr) {
    if (xdrs->op == XDR_FREE) return 1;
    if (xdrs->op == XDR_DECODE) {
      *pp = local_alloc(size);
      if (*pp == nullptr) {
        trace_printf("xdr_reference: out of memory\n");
        return 0;
      }
      std::memset(*pp, 0, size);
    }
  }
  bool_t result = proc(xdrs, *pp, XDR_NO_LIMIT);
  if (xdrs->op == XDR_FREE) {
    local_free(*pp);
    *pp = nullptr;
  }
  return result;
}

bool_t xdr_pointer(XDR* xdrs, void** objpp, uint16_t size, xdrproc proc) {
  int16_t more = *objpp != nullptr ? 1 : 0;
  if (!xdr_bool(xdrs, &more)) return 0;
  if (more == 0) {
    *objpp = nullptr;
    return 1;
  }
  return xdr_reference(xdrs, objpp, size, proc);
}

bool_t xdr_union(XDR* xdrs, int16_t* dscmp, void* unp, const xdr_discrim* choices,
                 xdrproc dfault) {
  if (!xdr_enum(xdrs, dscmp)) return 0;
  for (; choices->proc != nullptr; ++choices) {
    if (choices->value == *dscmp) return choices->proc(xdrs, unp, XDR_NO_LIMIT);
  }
  return dfault != nullptr ? dfault(xdrs, unp, XDR_NO_LIMIT) : 0;
}

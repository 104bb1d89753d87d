// The port mapper protocol's XDR routines.
#include "pmap/pmap_prot.hpp"

// Units are coded in wire order, and the first one that fails ends the record with 0.
bool_t xdr_pmap(XDR* xdrs, mapping* m) {
  return xdr_u_long(xdrs, &m->prog) && xdr_u_long(xdrs, &m->vers) && xdr_u_long(xdrs, &m->prot) &&
         xdr_u_long(xdrs, &m->port);
}

// The counted argument bytes come last.
bool_t xdr_call_args(XDR* xdrs, call_args* a) {
  return xdr_u_long(xdrs, &a->prog) && xdr_u_long(xdrs, &a->vers) && xdr_u_long(xdrs, &a->proc) &&
         xdr_bytes(xdrs, &a->args, &a->args_length, XDR_NO_LIMIT);
}

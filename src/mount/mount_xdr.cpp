// XDR routines of the mount protocol's wire types, built on the primitives of
// the RPC runtime. Lists are chains of optional elements, so each chain
// routine and its element routine call each other.
#include "mount/mount_xdr.hpp"

#include <cstring>

#include "nfs/nfs_xdr.hpp"

bool_t xdr_fhstatus(XDR* xdrs, fhstatus* fhsp) {
  if (!xdr_u_int(xdrs, &fhsp->status)) return 0;
  if (fhsp->status != 0) return 1;
  return xdr_fhandle(xdrs, &fhsp->directory);
}

bool_t xdr_dirpath(XDR* xdrs, char** pathp) { return xdr_string(xdrs, pathp, MNTPATHLEN); }

bool_t xdr_name(XDR* xdrs, char** namep) { return xdr_string(xdrs, namep, MNTNAMLEN); }

bool_t xdr_mountlist(XDR* xdrs, mountbody** mlp) {
  return xdr_pointer(xdrs, mlp, sizeof(mountbody), XDRPROC<xdr_mountbody>);
}

bool_t xdr_mountbody(XDR* xdrs, mountbody* mlp) {
  return xdr_name(xdrs, &mlp->ml_hostname) && xdr_dirpath(xdrs, &mlp->ml_directory) &&
         xdr_mountlist(xdrs, &mlp->ml_next);
}

bool_t xdr_mountlist_head(XDR* xdrs, mountlist_head* headp) {
  if (xdrs->op != XDR_ENCODE) {
    if (!xdr_mountlist(xdrs, &headp->list)) return 0;
    headp->count = 0;
    for (const mountbody* b = headp->list; b != nullptr; b = b->ml_next) ++headp->count;
    return 1;
  }
  // On the wire as xdr_mountlist has it: a presence flag before each record
  // and a cleared one for the end.
  int16_t more = 1;
  mountbody* b = headp->list;
  for (uint16_t i = 0; i < headp->count && b != nullptr; ++i, b = b->ml_next) {
    if (!xdr_bool(xdrs, &more) || !xdr_name(xdrs, &b->ml_hostname) || !xdr_dirpath(xdrs, &b->ml_directory)) {
      return 0;
    }
  }
  more = 0;
  return xdr_bool(xdrs, &more);
}

namespace {

constexpr uint32_t kUnit = 4;

uint32_t text_size(const char* text) { return kUnit + xdr_padded(static_cast<uint32_t>(std::strlen(text))); }

}  // namespace

uint16_t mountlist_fitting(const mountbody* list, uint32_t room) {
  uint32_t size = kUnit;  // the list's end
  uint16_t n = 0;
  for (const mountbody* b = list; b != nullptr; b = b->ml_next, ++n) {
    size += kUnit + text_size(b->ml_hostname) + text_size(b->ml_directory);
    if (size > room) break;
  }
  return n;
}

bool_t xdr_groups(XDR* xdrs, groupnode** grp) {
  return xdr_pointer(xdrs, grp, sizeof(groupnode), XDRPROC<xdr_groupnode>);
}

bool_t xdr_groupnode(XDR* xdrs, groupnode* grp) {
  return xdr_name(xdrs, &grp->gr_name) && xdr_groups(xdrs, &grp->gr_next);
}

bool_t xdr_exports(XDR* xdrs, exportnode** exp) {
  return xdr_pointer(xdrs, exp, sizeof(exportnode), XDRPROC<xdr_exportnode>);
}

bool_t xdr_exportnode(XDR* xdrs, exportnode* exp) {
  return xdr_dirpath(xdrs, &exp->ex_dir) && xdr_groups(xdrs, &exp->ex_groups) &&
         xdr_exports(xdrs, &exp->ex_next);
}

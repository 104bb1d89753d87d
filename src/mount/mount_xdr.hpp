// The wire types of the mount protocol (RFC 1094, appendix A) and their XDR
// routines. Each routine encodes, decodes and frees its type by the stream's
// direction; an optional element is a presence flag, then the element.
#pragma once

#include <cstdint>

#include "inode/fhandle.hpp"
#include "mount/mount_types.hpp"
#include "rpc/xdr.hpp"

constexpr uint16_t MNTPATHLEN = 1024;
constexpr uint16_t MNTNAMLEN = 255;

// The MNT result: a status (an errno number, 0 when granted) and, when it is
// 0, the handle of the export's root.
struct fhstatus {
  uint16_t status;
  fhandle directory;
};

bool_t xdr_fhstatus(XDR* xdrs, fhstatus* fhsp);
bool_t xdr_dirpath(XDR* xdrs, char** pathp);
bool_t xdr_name(XDR* xdrs, char** namep);
bool_t xdr_mountlist(XDR* xdrs, mountbody** mlp);
bool_t xdr_mountbody(XDR* xdrs, mountbody* mlp);
// Encodes the head of the list; decodes and frees a whole list, as
// xdr_mountlist does, with count its records.
bool_t xdr_mountlist_head(XDR* xdrs, mountlist_head* headp);
// How many records of list, from its start, fit room bytes together with
// the list's end.
uint16_t mountlist_fitting(const mountbody* list, uint32_t room);
bool_t xdr_groups(XDR* xdrs, groupnode** grp);
bool_t xdr_groupnode(XDR* xdrs, groupnode* grp);
bool_t xdr_exports(XDR* xdrs, exportnode** exp);
bool_t xdr_exportnode(XDR* xdrs, exportnode* exp);

// The argument and result records of the NFS procedures and the XDR routines
// of every NFS wire type. Each routine encodes, decodes and frees its type by
// the stream's direction and codes a record's fields in order, failing at
// the first field that fails. A result with a status arm codes its body only
// when the status is NFS_OK, so an error reply is the status unit alone.
// The READDIR entry chain (xdr_dirlist) is only ever encoded.
#pragma once

#include <cstdint>

#include "dosfs/nfs_types.hpp"
#include "inode/fhandle.hpp"
#include "rpc/xdr.hpp"

static_assert(NFS_FHSIZE == FHSIZE);

struct attrstat {
  nfsstat status;
  fattr attributes;
};

struct diropargs {
  fhandle dir;
  char* name;
};

struct diropokres {
  fhandle file;
  fattr attributes;
};

struct diropres {
  nfsstat status;
  diropokres ok;
};

struct sattrargs {
  fhandle file;
  sattr attributes;
};

struct readargs {
  fhandle file;
  uint32_t offset;
  uint32_t count;
  uint32_t totalcount;
};

// The bytes of a fattr on the wire, and where READ's data begins in its
// result: status, attributes, data length.
constexpr uint16_t FATTR_BYTES = 68;
constexpr uint16_t READ_DATA_AT = 4 + FATTR_BYTES + 4;

struct readokres {
  fattr attributes;
  uint16_t data_length;
  char* data;
};

struct readres {
  nfsstat status;
  readokres ok;
};

struct writeargs {
  fhandle file;
  uint32_t beginoffset;
  uint32_t offset;
  uint32_t totalcount;
  uint16_t data_length;
  char* data;
};

struct createargs {
  diropargs where;
  sattr attributes;
};

struct renameargs {
  diropargs from;
  diropargs to;
};

struct linkargs {
  fhandle from;
  diropargs to;
};

struct symlinkargs {
  diropargs from;
  char* to;
  sattr attributes;
};

struct readlinkres {
  nfsstat status;
  char* data;
};

struct readdirargs {
  fhandle dir;
  uint32_t cookie;
  uint32_t count;
};

// The body of a READDIR reply: the entry chain and the end flag.
struct dirlist {
  entry* entries;
  int16_t eof;
};

struct readdirres {
  nfsstat status;
  dirlist list;
};

bool_t xdr_fhandle(XDR* xdrs, fhandle* fhp);
bool_t xdr_filename(XDR* xdrs, char** namep);
bool_t xdr_path(XDR* xdrs, char** pathp);
bool_t xdr_nfsstat(XDR* xdrs, nfsstat* statp);
bool_t xdr_ftype(XDR* xdrs, ftype* typep);
bool_t xdr_timeval(XDR* xdrs, nfstime* timep);
bool_t xdr_fattr(XDR* xdrs, fattr* fap);
bool_t xdr_sattr(XDR* xdrs, sattr* sap);
bool_t xdr_attrstat(XDR* xdrs, attrstat* objp);
bool_t xdr_diropargs(XDR* xdrs, diropargs* objp);
bool_t xdr_diropokres(XDR* xdrs, diropokres* objp);
bool_t xdr_diropres(XDR* xdrs, diropres* objp);
bool_t xdr_sattrargs(XDR* xdrs, sattrargs* objp);
bool_t xdr_readargs(XDR* xdrs, readargs* objp);
bool_t xdr_readokres(XDR* xdrs, readokres* objp);
bool_t xdr_readres(XDR* xdrs, readres* objp);
bool_t xdr_writeargs(XDR* xdrs, writeargs* objp);
bool_t xdr_createargs(XDR* xdrs, createargs* objp);
bool_t xdr_renameargs(XDR* xdrs, renameargs* objp);
bool_t xdr_linkargs(XDR* xdrs, linkargs* objp);
bool_t xdr_symlinkargs(XDR* xdrs, symlinkargs* objp);
bool_t xdr_readlinkres(XDR* xdrs, readlinkres* objp);
bool_t xdr_readdirargs(XDR* xdrs, readdirargs* objp);
// Encode only: walks the chain without allocating.
bool_t xdr_dirlist(XDR* xdrs, dirlist* objp);
bool_t xdr_readdirres(XDR* xdrs, readdirres* objp);
bool_t xdr_statfsres(XDR* xdrs, statfsres* objp);

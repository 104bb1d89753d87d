// XDR routines of the NFS version 2 wire types, built from the primitives.
#include "nfs/nfs_xdr.hpp"

#include <cstring>

namespace {

// Statuses and file types are 16-bit enumerations in memory, coded as
// xdr_enum through a plain 16-bit value.
template <typename E>
bool_t xdr_enum16(XDR* xdrs, E* ep) {
  int16_t value = static_cast<int16_t>(*ep);
  if (!xdr_enum(xdrs, &value)) return 0;
  if (xdrs->op == XDR_DECODE) *ep = static_cast<E>(static_cast<uint16_t>(value));
  return 1;
}

}  // namespace

bool_t xdr_fhandle(XDR* xdrs, fhandle* fhp) {
  return xdr_opaque(xdrs, reinterpret_cast<char*>(fhp->data), NFS_FHSIZE);
}

namespace {

// The names a call decodes go into these, not into blocks of their own: a
// call names two at most (RENAME), and one call is decoded and released at a
// time. A name decoded while both are taken (a record decoded and never
// released) gets a block as before.
constexpr int kNamesInPlace = 2;
char names_in_place[kNamesInPlace][NFS_MAXNAMLEN + 1];
bool name_taken[kNamesInPlace];

// Which of names_in_place the name is, or -1.
int name_place(const char* name) {
  for (int i = 0; i < kNamesInPlace; ++i) {
    if (name == names_in_place[i]) return i;
  }
  return -1;
}

}  // namespace

bool_t xdr_filename(XDR* xdrs, char** namep) {
  if (xdrs->op == XDR_FREE && *namep != nullptr) {
    int at = name_place(*namep);
    if (at >= 0) {
      name_taken[at] = false;
      *namep = nullptr;
      return 1;
    }
  }
  if (xdrs->op == XDR_DECODE && *namep == nullptr) {
    for (int i = 0; i < kNamesInPlace; ++i) {
      if (name_taken[i]) continue;
      name_taken[i] = true;
      *namep = names_in_place[i];
      return xdr_string(xdrs, namep, NFS_MAXNAMLEN);
    }
  }
  return xdr_string(xdrs, namep, NFS_MAXNAMLEN);
}

bool_t xdr_path(XDR* xdrs, char** pathp) { return xdr_string(xdrs, pathp, NFS_MAXPATHLEN); }

bool_t xdr_nfsstat(XDR* xdrs, nfsstat* statp) { return xdr_enum16(xdrs, statp); }

bool_t xdr_ftype(XDR* xdrs, ftype* typep) { return xdr_enum16(xdrs, typep); }

bool_t xdr_timeval(XDR* xdrs, nfstime* timep) {
  return xdr_u_long(xdrs, &timep->seconds) && xdr_u_long(xdrs, &timep->useconds);
}

bool_t xdr_fattr(XDR* xdrs, fattr* fap) {
  return xdr_ftype(xdrs, &fap->type) && xdr_u_long(xdrs, &fap->mode) &&
         xdr_u_long(xdrs, &fap->nlink) && xdr_u_long(xdrs, &fap->uid) &&
         xdr_u_long(xdrs, &fap->gid) && xdr_u_long(xdrs, &fap->size) &&
         xdr_u_long(xdrs, &fap->blocksize) && xdr_u_long(xdrs, &fap->rdev) &&
         xdr_u_long(xdrs, &fap->blocks) && xdr_u_long(xdrs, &fap->fsid) &&
         xdr_u_long(xdrs, &fap->fileid) && xdr_timeval(xdrs, &fap->atime) &&
         xdr_timeval(xdrs, &fap->mtime) && xdr_timeval(xdrs, &fap->ctime);
}

bool_t xdr_sattr(XDR* xdrs, sattr* sap) {
  return xdr_u_long(xdrs, &sap->mode) && xdr_u_long(xdrs, &sap->uid) &&
         xdr_u_long(xdrs, &sap->gid) && xdr_u_long(xdrs, &sap->size) &&
         xdr_timeval(xdrs, &sap->atime) && xdr_timeval(xdrs, &sap->mtime);
}

bool_t xdr_attrstat(XDR* xdrs, attrstat* objp) {
  if (!xdr_nfsstat(xdrs, &objp->status)) return 0;
  return objp->status != NFS_OK || xdr_fattr(xdrs, &objp->attributes);
}

bool_t xdr_diropargs(XDR* xdrs, diropargs* objp) {
  return xdr_fhandle(xdrs, &objp->dir) && xdr_filename(xdrs, &objp->name);
}

bool_t xdr_diropokres(XDR* xdrs, diropokres* objp) {
  return xdr_fhandle(xdrs, &objp->file) && xdr_fattr(xdrs, &objp->attributes);
}

bool_t xdr_diropres(XDR* xdrs, diropres* objp) {
  if (!xdr_nfsstat(xdrs, &objp->status)) return 0;
  return objp->status != NFS_OK || xdr_diropokres(xdrs, &objp->ok);
}

bool_t xdr_sattrargs(XDR* xdrs, sattrargs* objp) {
  return xdr_fhandle(xdrs, &objp->file) && xdr_sattr(xdrs, &objp->attributes);
}

bool_t xdr_readargs(XDR* xdrs, readargs* objp) {
  return xdr_fhandle(xdrs, &objp->file) && xdr_u_long(xdrs, &objp->offset) &&
         xdr_u_long(xdrs, &objp->count) && xdr_u_long(xdrs, &objp->totalcount);
}

namespace {

// READ's data, read straight into the reply where it goes, is not copied
// there again; data elsewhere (a repeated READ's) is copied as any bytes.
bool_t xdr_read_data(XDR* xdrs, readokres* objp) {
  if (xdrs->op == XDR_ENCODE && objp->data_length > 0 && objp->data_length <= NFS_MAXDATA) {
    uint16_t start = xdr_getpos(xdrs);
    uint16_t length = objp->data_length;
    uint16_t padded = static_cast<uint16_t>(xdr_padded(length));
    char* run = xdr_u_int(xdrs, &length) ? xdr_inline(xdrs, static_cast<int16_t>(padded)) : nullptr;
    if (run != nullptr) {
      if (run != objp->data) std::memcpy(run, objp->data, length);
      std::memset(run + length, 0, padded - length);
      return 1;
    }
    if (!xdr_setpos(xdrs, start)) return 0;
  }
  return xdr_bytes(xdrs, &objp->data, &objp->data_length, NFS_MAXDATA);
}

}  // namespace

bool_t xdr_readokres(XDR* xdrs, readokres* objp) {
  return xdr_fattr(xdrs, &objp->attributes) && xdr_read_data(xdrs, objp);
}

bool_t xdr_readres(XDR* xdrs, readres* objp) {
  if (!xdr_nfsstat(xdrs, &objp->status)) return 0;
  return objp->status != NFS_OK || xdr_readokres(xdrs, &objp->ok);
}

namespace {

// WRITE data stays where it arrived: the stream hands it out in place from
// the transport's receive buffer, which holds the call unchanged until the
// handler has written the data and the reply is built (one call is decoded
// and released at a time). A WRITE costs no allocation and no copy. Data the stream cannot hand out in place (no
// datagram of the service's carries it) still gets a block of its own.
constexpr uint16_t kLongestInPlace = 32764;  // a padded run the stream can count
const char* data_in_place = nullptr;

bool_t xdr_write_data(XDR* xdrs, writeargs* objp) {
  if (xdrs->op == XDR_FREE && objp->data != nullptr && objp->data == data_in_place) {
    objp->data = nullptr;
    data_in_place = nullptr;
  }
  if (xdrs->op == XDR_DECODE && objp->data == nullptr) {
    uint16_t start = xdr_getpos(xdrs);
    uint16_t length = 0;
    if (xdr_u_int(xdrs, &length) && length > 0 && length <= kLongestInPlace) {
      char* run = xdr_inline(xdrs, static_cast<int16_t>((length + 3u) & ~3u));
      if (run != nullptr) {
        objp->data = run;
        objp->data_length = length;
        data_in_place = run;
        return 1;
      }
    }
    if (!xdr_setpos(xdrs, start)) return 0;
  }
  return xdr_bytes(xdrs, &objp->data, &objp->data_length, NFS_MAXDATA);
}

}  // namespace

bool_t xdr_writeargs(XDR* xdrs, writeargs* objp) {
  return xdr_fhandle(xdrs, &objp->file) && xdr_u_long(xdrs, &objp->beginoffset) &&
         xdr_u_long(xdrs, &objp->offset) && xdr_u_long(xdrs, &objp->totalcount) &&
         xdr_write_data(xdrs, objp);
}

bool_t xdr_createargs(XDR* xdrs, createargs* objp) {
  return xdr_diropargs(xdrs, &objp->where) && xdr_sattr(xdrs, &objp->attributes);
}

bool_t xdr_renameargs(XDR* xdrs, renameargs* objp) {
  return xdr_diropargs(xdrs, &objp->from) && xdr_diropargs(xdrs, &objp->to);
}

bool_t xdr_linkargs(XDR* xdrs, linkargs* objp) {
  return xdr_fhandle(xdrs, &objp->from) && xdr_diropargs(xdrs, &objp->to);
}

bool_t xdr_symlinkargs(XDR* xdrs, symlinkargs* objp) {
  return xdr_diropargs(xdrs, &objp->from) && xdr_path(xdrs, &objp->to) &&
         xdr_sattr(xdrs, &objp->attributes);
}

bool_t xdr_readlinkres(XDR* xdrs, readlinkres* objp) {
  if (!xdr_nfsstat(xdrs, &objp->status)) return 0;
  return objp->status != NFS_OK || xdr_path(xdrs, &objp->data);
}

bool_t xdr_readdirargs(XDR* xdrs, readdirargs* objp) {
  return xdr_fhandle(xdrs, &objp->dir) && xdr_u_long(xdrs, &objp->cookie) &&
         xdr_u_long(xdrs, &objp->count);
}

bool_t xdr_dirlist(XDR* xdrs, dirlist* objp) {
  // The chain lives in the READDIR reply area; nothing is ever decoded into
  // it or released from it.
  if (xdrs->op == XDR_FREE) return 1;
  if (xdrs->op != XDR_ENCODE) return 0;
  int16_t more = 1;
  for (entry* e = objp->entries; e != nullptr; e = e->nextentry) {
    if (!xdr_bool(xdrs, &more) || !xdr_u_long(xdrs, &e->fileid) ||
        !xdr_filename(xdrs, &e->name) || !xdr_u_long(xdrs, &e->cookie)) {
      return 0;
    }
  }
  more = 0;
  return xdr_bool(xdrs, &more) && xdr_bool(xdrs, &objp->eof);
}

bool_t xdr_readdirres(XDR* xdrs, readdirres* objp) {
  if (!xdr_nfsstat(xdrs, &objp->status)) return 0;
  return objp->status != NFS_OK || xdr_dirlist(xdrs, &objp->list);
}

bool_t xdr_statfsres(XDR* xdrs, statfsres* objp) {
  if (!xdr_nfsstat(xdrs, &objp->status)) return 0;
  if (objp->status != NFS_OK) return 1;
  statfsokres* s = &objp->info;
  return xdr_u_long(xdrs, &s->tsize) && xdr_u_long(xdrs, &s->bsize) &&
         xdr_u_long(xdrs, &s->blocks) && xdr_u_long(xdrs, &s->bfree) &&
         xdr_u_long(xdrs, &s->bavail);
}

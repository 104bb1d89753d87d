// NFS version 2 (RFC 1094) records and constants as the server holds them in
// memory: statuses, file types, times, attributes, settable attributes, the
// file-system status and directory entries. The DOS file layer answers in
// them and the NFS service codes them, so they stand here, below both, and
// include nothing of either. Statuses and file types are 16 bits wide in
// memory and one 4-byte unit on the wire; the XDR routines that code these
// records are in nfs/nfs_xdr.hpp, and the program number, version and port
// in nfs/nfs_service.hpp.
#pragma once

#include <cstdint>

constexpr uint16_t NFS_FHSIZE = 32;       // bytes in a file handle
constexpr uint16_t NFS_MAXNAMLEN = 255;   // longest file name
constexpr uint16_t NFS_MAXPATHLEN = 1024; // longest path text
constexpr uint32_t NFS_MAXDATA = 65535;   // limit given to xdr_bytes for READ and WRITE data

// A settable attribute with all 32 bits set is left unchanged.
constexpr uint32_t SATTR_UNCHANGED = 0xFFFFFFFFu;

// Status of a reply: one of RFC 1094's numbers below, also the result type
// of the DOS file layer (a DOS error number is mapped to one by
// errno_to_nfsstat, never passed as one). The type is 16 bits wide, as the
// server's statuses are.
enum nfsstat : uint16_t {
  NFS_OK = 0,
  NFSERR_PERM = 1,
  NFSERR_NOENT = 2,
  NFSERR_IO = 5,
  NFSERR_NXIO = 6,
  NFSERR_ACCES = 13,
  NFSERR_EXIST = 17,
  NFSERR_NODEV = 19,
  NFSERR_NOTDIR = 20,
  NFSERR_ISDIR = 21,
  NFSERR_FBIG = 27,
  NFSERR_NOSPC = 28,
  NFSERR_ROFS = 30,
  NFSERR_NAMETOOLONG = 63,
  NFSERR_NOTEMPTY = 66,
  NFSERR_DQUOT = 69,
  NFSERR_STALE = 70,
  NFSERR_WFLUSH = 99,
};

enum ftype : uint16_t {
  NFNON = 0,
  NFREG = 1,
  NFDIR = 2,
  NFBLK = 3,
  NFCHR = 4,
  NFLNK = 5,  // never produced
};

// RFC 1094's timeval; named nfstime here so that it does not meet the
// host's struct timeval.
struct nfstime {
  uint32_t seconds;
  uint32_t useconds;
};

struct fattr {
  ftype type;
  uint32_t mode;
  uint32_t nlink;
  uint32_t uid;
  uint32_t gid;
  uint32_t size;
  uint32_t blocksize;
  uint32_t rdev;
  uint32_t blocks;
  uint32_t fsid;
  uint32_t fileid;
  nfstime atime;
  nfstime mtime;
  nfstime ctime;
};

struct sattr {
  uint32_t mode;
  uint32_t uid;
  uint32_t gid;
  uint32_t size;
  nfstime atime;
  nfstime mtime;
};

// The body of a STATFS reply.
struct statfsokres {
  uint32_t tsize;
  uint32_t bsize;
  uint32_t blocks;
  uint32_t bfree;
  uint32_t bavail;
};

struct statfsres {
  nfsstat status;
  statfsokres info;  // meaningful when status is NFS_OK
};

// One entry of a READDIR reply's chain.
struct entry {
  uint32_t fileid;
  char* name;
  uint32_t cookie;
  entry* nextentry;
};

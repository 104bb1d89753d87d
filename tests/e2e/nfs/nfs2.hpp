// NFS version 2 calls through libnfs, made synchronous, with the parts of
// each result the tests look at copied out of libnfs's decoded records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "clients.hpp"

namespace e2e {

// RFC 1094 statuses the tests name.
enum : int {
  NFS_OK = 0,
  NFSERR_PERM = 1,
  NFSERR_NOENT = 2,
  NFSERR_IO = 5,
  NFSERR_ACCES = 13,
  NFSERR_EXIST = 17,
  NFSERR_NOTDIR = 20,
  NFSERR_ISDIR = 21,
  NFSERR_NOSPC = 28,
  NFSERR_ROFS = 30,
  NFSERR_NOTEMPTY = 66,
  NFSERR_STALE = 70,
};

struct Attr {
  uint32_t type = 0, mode = 0, nlink = 0, uid = 0, gid = 0, size = 0, blocksize = 0;
  uint32_t fileid = 0, mtime = 0, atime = 0;
};

// A status, -1 when no NFS reply came (error() of the client says why).
struct Result {
  int status = -1;
  std::string handle;  // LOOKUP, CREATE, MKDIR
  Attr attr;           // GETATTR, SETATTR, LOOKUP, CREATE, MKDIR, WRITE, READ
  std::string data;    // READ
};

struct DirEntry {
  uint32_t fileid;
  std::string name;
  uint32_t cookie;
};
struct DirPage {
  int status = -1;
  std::vector<DirEntry> entries;
  bool eof = false;
};

struct Statfs {
  int status = -1;
  uint32_t tsize = 0, bsize = 0, blocks = 0, bfree = 0, bavail = 0;
};

// sattr fields left alone carry all ones.
constexpr uint32_t kUnset = 0xFFFFFFFF;
struct SetAttr {
  uint32_t mode = kUnset, uid = kUnset, gid = kUnset, size = kUnset;
  uint32_t atime = kUnset, mtime = kUnset;  // seconds; microseconds follow the seconds
};

class Nfs2 {
 public:
  explicit Nfs2(LibnfsClient& client) : c_(client) {}

  bool null();
  Result getattr(const std::string& fh);
  Result setattr(const std::string& fh, const SetAttr& s);
  Result lookup(const std::string& dir, const std::string& name);
  Result readlink(const std::string& fh);
  Result read(const std::string& fh, uint32_t offset, uint32_t count);
  Result write(const std::string& fh, uint32_t offset, const std::string& data);
  Result create(const std::string& dir, const std::string& name, const SetAttr& s = {});
  int remove(const std::string& dir, const std::string& name);
  int rename(const std::string& from_dir, const std::string& from, const std::string& to_dir,
             const std::string& to);
  int link(const std::string& fh, const std::string& dir, const std::string& name);
  int symlink(const std::string& dir, const std::string& name, const std::string& target);
  Result mkdir(const std::string& dir, const std::string& name);
  int rmdir(const std::string& dir, const std::string& name);
  DirPage readdir(const std::string& dir, uint32_t cookie, uint32_t count);
  Statfs statfs(const std::string& fh);

  // Every name of a directory, page by page through the cookies; entries,
  // when given, gets every entry with its fileid.
  bool list_all(const std::string& dir, uint32_t count, std::vector<std::string>* names,
                int* pages = nullptr, std::vector<DirEntry>* entries = nullptr);

 private:
  LibnfsClient& c_;
};

}  // namespace e2e

// NFS version 2 through libnfs's raw calls.
#include "nfs2.hpp"

#include <cstring>

namespace e2e {

namespace {

// A version 2 handle has a fixed size on the wire. A shorter string is filled up with zeros and a
// longer one cut off, so a test may pass a handle of any length, even an empty one.
void set_fh(char* out, const std::string& fh) {
  std::memset(out, 0, FHSIZE2);
  std::memcpy(out, fh.data(), fh.size() < FHSIZE2 ? fh.size() : FHSIZE2);
}

// Copies the values out, because libnfs's decoded reply is valid only while the callback runs. Of
// the times just the seconds are kept.
Attr attr_of(const fattr2& a) {
  Attr r;
  r.type = a.type;
  r.mode = a.mode;
  r.nlink = a.nlink;
  r.uid = a.uid;
  r.gid = a.gid;
  r.size = a.size;
  r.blocksize = a.blocksize;
  r.fileid = a.fileid;
  r.mtime = a.mtime.seconds;
  r.atime = a.atime.seconds;
  return r;
}

// A time left at kUnset gets kUnset in both halves, so that the pair as a whole says "don't
// change". A time that is given goes out with a fraction of 0.
sattr2 sattr_of(const SetAttr& s) {
  sattr2 a;
  a.mode = s.mode;
  a.uid = s.uid;
  a.gid = s.gid;
  a.size = s.size;
  a.atime.seconds = s.atime;
  a.atime.nseconds = s.atime == kUnset ? kUnset : 0;
  a.mtime.seconds = s.mtime;
  a.mtime.nseconds = s.mtime == kUnset ? kUnset : 0;
  return a;
}

// Reads the four bytes with the highest first: 00 00 01 02 becomes 258. They are read as uint8_t,
// since a plain char of 0x80 or more could be negative and spoil the bits above it. readdir() does
// the reverse.
uint32_t cookie_of(const nfscookie2 c) {
  auto* b = reinterpret_cast<const uint8_t*>(c);
  return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
}

}  // namespace

bool Nfs2::null() {
  return c_.call(
      kNfsPort, [](rpc_context* rpc, rpc_cb cb, void* p) { return rpc_nfs2_null_async(rpc, cb, p); },
      [](void*) {});
}

// The pattern of the calls below: fill args, let the first lambda queue the request and the second
// copy the reply into r. Both hold references to locals, so c_.call must be done with them by the
// time it returns.
Result Nfs2::getattr(const std::string& fh) {
  Result r;
  GETATTR2args args;
  set_fh(args.fhandle, fh);
  c_.call(
      kNfsPort, [&](rpc_context* rpc, rpc_cb cb, void* p) { return rpc_nfs2_getattr_async(rpc, cb, &args, p); },
      [&](void* data) {
        auto* res = static_cast<GETATTR2res*>(data);
        r.status = res->status;
        // The attributes are in a union that holds them only when the status is NFS_OK; after an
        // error r.attr stays as it was constructed.
        if (r.status == NFS_OK) r.attr = attr_of(res->GETATTR2res_u.resok.attributes);
      });
  return r;
}

Result Nfs2::setattr(const std::string& fh, const SetAttr& s) {
  Result r;
  SETATTR2args args;
  set_fh(args.fhandle, fh);
  // Every field goes out, those not to be changed as kUnset; the server's reply brings the
  // attributes after the change.
  args.attributes = sattr_of(s);
  c_.call(
      kNfsPort, [&](rpc_context* rpc, rpc_cb cb, void* p) { return rpc_nfs2_setattr_async(rpc, cb, &args, p); },
      [&](void* data) {
        auto* res = static_cast<SETATTR2res*>(data);
        r.status = res->status;
        if (r.status == NFS_OK) r.attr = attr_of(res->SETATTR2res_u.resok.attributes);
      });
  return r;
}

Result Nfs2::lookup(const std::string& dir, const std::string& name) {
  Result r;
  LOOKUP2args args;
  // libnfs's argument wants a non-const char*, so the name is copied into a string that lives
  // until the call is over. It travels as a C string and would end at an embedded zero byte.
  std::string n = name;
  set_fh(args.what.dir, dir);
  args.what.name = n.data();
  c_.call(
      kNfsPort, [&](rpc_context* rpc, rpc_cb cb, void* p) { return rpc_nfs2_lookup_async(rpc, cb, &args, p); },
      [&](void* data) {
        auto* res = static_cast<LOOKUP2res*>(data);
        r.status = res->status;
        if (r.status == NFS_OK) {
          // The length is given because a handle is binary: without it the copy would stop at the
          // first zero byte.
          r.handle.assign(res->LOOKUP2res_u.resok.file, FHSIZE2);
          r.attr = attr_of(res->LOOKUP2res_u.resok.attributes);
        }
      });
  return r;
}

// Reports the status alone; the link's target in the reply isn't handed on.
Result Nfs2::readlink(const std::string& fh) {
  Result r;
  READLINK2args args;
  set_fh(args.file, fh);
  c_.call(
      kNfsPort, [&](rpc_context* rpc, rpc_cb cb, void* p) { return rpc_nfs2_readlink_async(rpc, cb, &args, p); },
      [&](void* data) { r.status = static_cast<READLINK2res*>(data)->status; });
  return r;
}

Result Nfs2::read(const std::string& fh, uint32_t offset, uint32_t count) {
  Result r;
  READ2args args;
  set_fh(args.file, fh);
  args.offset = offset;
  args.count = count;
  // Version 2 servers go by count; totalcount is a field the protocol carries without using it,
  // filled in with the same value.
  args.totalcount = count;
  c_.call(
      kNfsPort, [&](rpc_context* rpc, rpc_cb cb, void* p) { return rpc_nfs2_read_async(rpc, cb, &args, p); },
      [&](void* data) {
        auto* res = static_cast<READ2res*>(data);
        r.status = res->status;
        if (r.status == NFS_OK) {
          r.attr = attr_of(res->READ2res_u.resok.attributes);
          // Takes the length from the reply, which may be shorter than count at the end of the
          // file, and keeps zero bytes in the data.
          r.data.assign(res->READ2res_u.resok.data.nfsdata2_val, res->READ2res_u.resok.data.nfsdata2_len);
        }
      });
  return r;
}

Result Nfs2::write(const std::string& fh, uint32_t offset, const std::string& data) {
  Result r;
  WRITE2args args;
  // A copy, as the argument's data pointer isn't const. Its length is sent alongside, so the data
  // may hold zero bytes or be empty.
  std::string bytes = data;
  set_fh(args.file, fh);
  // Only offset says where the data goes; beginoffset and totalcount are protocol fields without
  // effect in version 2 and get matching values.
  args.beginoffset = offset;
  args.offset = offset;
  args.totalcount = static_cast<u_int>(bytes.size());
  args.data.nfsdata2_len = static_cast<u_int>(bytes.size());
  args.data.nfsdata2_val = bytes.data();
  c_.call(
      kNfsPort, [&](rpc_context* rpc, rpc_cb cb, void* p) { return rpc_nfs2_write_async(rpc, cb, &args, p); },
      [&](void* d) {
        auto* res = static_cast<WRITE2res*>(d);
        r.status = res->status;
        if (r.status == NFS_OK) r.attr = attr_of(res->WRITE2res_u.resok.attributes);
      });
  return r;
}

Result Nfs2::create(const std::string& dir, const std::string& name, const SetAttr& s) {
  Result r;
  CREATE2args args;
  std::string n = name;
  set_fh(args.where.dir, dir);
  args.where.name = n.data();
  args.attributes = sattr_of(s);
  c_.call(
      kNfsPort, [&](rpc_context* rpc, rpc_cb cb, void* p) { return rpc_nfs2_create_async(rpc, cb, &args, p); },
      [&](void* data) {
        auto* res = static_cast<CREATE2res*>(data);
        r.status = res->status;
        // A successful create brings back both the new file's handle and its attributes, so no
        // lookup is needed before using it.
        if (r.status == NFS_OK) {
          r.handle.assign(res->CREATE2res_u.resok.file, FHSIZE2);
          r.attr = attr_of(res->CREATE2res_u.resok.attributes);
        }
      });
  return r;
}

// The calls whose reply is a bare status return it as an int. It starts at -1, which is no NFS
// status, so -1 tells the caller that no reply came.
int Nfs2::remove(const std::string& dir, const std::string& name) {
  int status = -1;
  REMOVE2args args;
  std::string n = name;
  set_fh(args.what.dir, dir);
  args.what.name = n.data();
  c_.call(
      kNfsPort, [&](rpc_context* rpc, rpc_cb cb, void* p) { return rpc_nfs2_remove_async(rpc, cb, &args, p); },
      [&](void* data) { status = static_cast<REMOVE2res*>(data)->status; });
  return status;
}

int Nfs2::rename(const std::string& from_dir, const std::string& from, const std::string& to_dir,
                 const std::string& to) {
  int status = -1;
  RENAME2args args;
  // Two separate copies, because both names must stay in place until the call is over.
  std::string f = from, t = to;
  set_fh(args.from.dir, from_dir);
  args.from.name = f.data();
  set_fh(args.to.dir, to_dir);
  args.to.name = t.data();
  c_.call(
      kNfsPort, [&](rpc_context* rpc, rpc_cb cb, void* p) { return rpc_nfs2_rename_async(rpc, cb, &args, p); },
      [&](void* data) { status = static_cast<RENAME2res*>(data)->status; });
  return status;
}

int Nfs2::link(const std::string& fh, const std::string& dir, const std::string& name) {
  int status = -1;
  LINK2args args;
  std::string n = name;
  // from is the handle of the existing file itself, while to is a directory and the new name in
  // it.
  set_fh(args.from, fh);
  set_fh(args.to.dir, dir);
  args.to.name = n.data();
  c_.call(
      kNfsPort, [&](rpc_context* rpc, rpc_cb cb, void* p) { return rpc_nfs2_link_async(rpc, cb, &args, p); },
      [&](void* data) { status = static_cast<LINK2res*>(data)->status; });
  return status;
}

int Nfs2::symlink(const std::string& dir, const std::string& name, const std::string& target) {
  int status = -1;
  SYMLINK2args args;
  std::string n = name, t = target;
  // Despite their names, from is the place where the link is made and to is the text it will hold.
  // The target is sent as given and isn't looked up here.
  set_fh(args.from.dir, dir);
  args.from.name = n.data();
  args.to = t.data();
  args.attributes = sattr_of({});
  c_.call(
      kNfsPort, [&](rpc_context* rpc, rpc_cb cb, void* p) { return rpc_nfs2_symlink_async(rpc, cb, &args, p); },
      [&](void* data) { status = static_cast<SYMLINK2res*>(data)->status; });
  return status;
}

Result Nfs2::mkdir(const std::string& dir, const std::string& name) {
  Result r;
  MKDIR2args args;
  std::string n = name;
  set_fh(args.where.dir, dir);
  args.where.name = n.data();
  // Sends a default SetAttr: the caller has no say in the new directory's mode or owner.
  args.attributes = sattr_of({});
  c_.call(
      kNfsPort, [&](rpc_context* rpc, rpc_cb cb, void* p) { return rpc_nfs2_mkdir_async(rpc, cb, &args, p); },
      [&](void* data) {
        auto* res = static_cast<MKDIR2res*>(data);
        r.status = res->status;
        if (r.status == NFS_OK) {
          r.handle.assign(res->MKDIR2res_u.resok.file, FHSIZE2);
          r.attr = attr_of(res->MKDIR2res_u.resok.attributes);
        }
      });
  return r;
}

int Nfs2::rmdir(const std::string& dir, const std::string& name) {
  int status = -1;
  RMDIR2args args;
  std::string n = name;
  set_fh(args.what.dir, dir);
  args.what.name = n.data();
  c_.call(
      kNfsPort, [&](rpc_context* rpc, rpc_cb cb, void* p) { return rpc_nfs2_rmdir_async(rpc, cb, &args, p); },
      [&](void* data) { status = static_cast<RMDIR2res*>(data)->status; });
  return status;
}

DirPage Nfs2::readdir(const std::string& dir, uint32_t cookie, uint32_t count) {
  DirPage page;
  READDIR2args args;
  set_fh(args.dir, dir);
  // Writes the cookie with its highest byte first, by shifts of 24, 16, 8 and 0, so that
  // cookie_of() gives back the same number: 258 goes out as 00 00 01 02.
  for (int i = 0; i < 4; ++i) args.cookie[i] = static_cast<char>(cookie >> (24 - 8 * i));
  args.count = count;
  c_.call(
      kNfsPort, [&](rpc_context* rpc, rpc_cb cb, void* p) { return rpc_nfs2_readdir_async(rpc, cb, &args, p); },
      [&](void* data) {
        auto* res = static_cast<READDIR2res*>(data);
        page.status = res->status;
        // On an error there is no list to walk; the page goes back with its status and no entries.
        if (page.status != NFS_OK) return;
        for (entry2* e = res->READDIR2res_u.resok.entries; e != nullptr;
             e = field<entry2*>(e, offsetof(entry2, nextentry))) {
          // An array can't be assigned, so its bytes are copied. This cookie belongs to the entry
          // and hides the parameter of the same name, which was used up before the call.
          nfscookie2 cookie;
          std::memcpy(cookie, reinterpret_cast<const char*>(e) + offsetof(entry2, cookie), sizeof cookie);
          page.entries.push_back({field<u_int>(e, offsetof(entry2, fileid)),
                                  field<char*>(e, offsetof(entry2, name)), cookie_of(cookie)});
        }
        // False means more entries follow, to be fetched with the cookie of the last one on this
        // page.
        page.eof = res->READDIR2res_u.resok.eof != 0;
      });
  return page;
}

// The figures are copied only on NFS_OK; otherwise the status is all that is filled in.
Statfs Nfs2::statfs(const std::string& fh) {
  Statfs s;
  STATFS2args args;
  set_fh(args.dir, fh);
  c_.call(
      kNfsPort, [&](rpc_context* rpc, rpc_cb cb, void* p) { return rpc_nfs2_statfs_async(rpc, cb, &args, p); },
      [&](void* data) {
        auto* res = static_cast<STATFS2res*>(data);
        s.status = res->status;
        if (s.status == NFS_OK) {
          s.tsize = res->STATFS2res_u.resok.tsize;
          s.bsize = res->STATFS2res_u.resok.bsize;
          s.blocks = res->STATFS2res_u.resok.blocks;
          s.bfree = res->STATFS2res_u.resok.bfree;
          s.bavail = res->STATFS2res_u.resok.bavail;
        }
      });
  return s;
}

// Reads a directory page by page, starting at cookie 0, until the server reports the end. Returns
// false on an error or a lack of progress, with names holding what had been read so far. pages and
// entries may be null, names may not.
bool Nfs2::list_all(const std::string& dir, uint32_t count, std::vector<std::string>* names, int* pages,
                    std::vector<DirEntry>* entries) {
  names->clear();
  if (entries != nullptr) entries->clear();
  uint32_t cookie = 0;
  // The bound ends the loop even if a server kept sending entries without ever reporting the end.
  for (int page = 1; page < 1000000; ++page) {
    DirPage p = readdir(dir, cookie, count);
    if (p.status != NFS_OK) return false;
    for (const DirEntry& e : p.entries) names->push_back(e.name);
    if (entries != nullptr) entries->insert(entries->end(), p.entries.begin(), p.entries.end());
    // Updated after each good page, so it holds the number of pages read even when a later one
    // fails; if the first call fails it is left untouched.
    if (pages != nullptr) *pages = page;
    if (p.eof) return true;
    if (p.entries.empty()) return false;  // neither progress nor end
    // The next page starts after the last entry received. The empty page was dealt with above, so
    // back() has an entry to read.
    cookie = p.entries.back().cookie;
  }
  return false;
}

}  // namespace e2e

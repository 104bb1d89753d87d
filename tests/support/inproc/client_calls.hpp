// A client's coding of the calls it sends to the three services and of the
// reply fields it reads, written over plain bytes (independent of the
// server's own XDR code). Each call takes the next xid of the process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rpc/wire.hpp"

namespace calls {

using wire::bytes;

struct handle {
  uint8_t data[32] = {};
};

constexpr uint32_t kAuthNull = 0, kAuthUnix = 1;

// The credential a call carries: AUTH_UNIX with these ids by default.
struct credential {
  uint32_t flavor = kAuthUnix;
  bytes body = wire::auth_unix_body(1, "client", 500, 100, {100});
};
credential null_credential();

uint32_t last_xid();
bytes header(uint32_t program, uint32_t version, uint32_t procedure, const credential& cred = {});

// Port mapper (100000, 2).
bytes pmap_call(uint32_t procedure, const bytes& args = {}, const credential& cred = {});
bytes pmap_mapping(uint32_t prog, uint32_t vers, uint32_t prot, uint32_t port);
// Mount (100005, 1): a dirpath argument for MNT and UMNT, none otherwise.
bytes mount_call(uint32_t procedure, const std::string& path = "", const credential& cred = {});

// NFS (100003, 2).
bytes nfs_call(uint32_t procedure, const bytes& args, const credential& cred = {});
bytes fh(const handle& h);
bytes name(const std::string& s);  // a string argument: length, bytes, padding
bytes sattr(uint32_t mode, uint32_t uid, uint32_t gid, uint32_t size, uint32_t atime = 0xFFFFFFFF,
            uint32_t mtime = 0xFFFFFFFF);
bytes getattr(const handle& h);
bytes setattr(const handle& h, const bytes& attributes);
bytes lookup(const handle& dir, const std::string& n);
bytes readlink(const handle& h);
bytes read(const handle& h, uint32_t offset, uint32_t count);
bytes write(const handle& h, uint32_t offset, const std::string& data);
bytes create(const handle& dir, const std::string& n, uint32_t mode = 0100644);
bytes remove(const handle& dir, const std::string& n);
bytes rename(const handle& from, const std::string& old_name, const handle& to,
             const std::string& new_name);
bytes link(const handle& from, const handle& dir, const std::string& n);
bytes symlink(const handle& dir, const std::string& n, const std::string& target);
bytes mkdir(const handle& dir, const std::string& n);
bytes rmdir(const handle& dir, const std::string& n);
bytes readdir(const handle& dir, uint32_t cookie, uint32_t count);
bytes statfs(const handle& h);

// A reply as a client reads it: accepted with status SUCCESS and its result
// bytes, or not.
struct reply {
  bool success = false;   // MSG_ACCEPTED with SUCCESS
  uint32_t reply_stat = 0xFFFFFFFF;
  uint32_t accept_stat = 0xFFFFFFFF;
  bytes result;           // after the header
  uint32_t unit(size_t index) const;  // the index-th unit of the result (0xFFFFFFFF past it)
  bool handle_at(size_t index, handle* h) const;  // 32 bytes from unit index
};
reply parse_reply(const bytes& datagram);

}  // namespace calls

// The client's call coding; see client_calls.hpp.
#include "inproc/client_calls.hpp"

#include <cstring>

namespace calls {

namespace {

using wire::units;
using wire::operator+;

// Builds RPC calls as raw bytes and picks replies apart again. The per-procedure functions join
// their encoded arguments and hand them to nfs_call, pmap_call or mount_call, which put a header
// in front; header() is the one place that advances this counter. So last_xid() gives the xid of
// the call built most recently, and must be read before another is built. Replies go through
// parse_reply, whose result is then read by unit index.
uint32_t xid_counter = 0x1000;

// The length counts the bytes without their padding: "abc" becomes 4 + 3 bytes and one zero, 8 in
// all, with 3 as its length.
bytes body(const bytes& b) {
  bytes out = units({static_cast<uint32_t>(b.size())}) + b;
  while (out.size() % 4 != 0) out.push_back(0);
  return out;
}

}  // namespace

credential null_credential() { return credential{kAuthNull, {}}; }

uint32_t last_xid() { return xid_counter; }

bytes header(uint32_t program, uint32_t version, uint32_t procedure, const credential& cred) {
  return wire::call_header(++xid_counter, program, version, procedure, cred.flavor, cred.body);
}

bytes pmap_call(uint32_t procedure, const bytes& args, const credential& cred) {
  return header(100000, 2, procedure, cred) + args;
}

bytes pmap_mapping(uint32_t prog, uint32_t vers, uint32_t prot, uint32_t port) {
  return units({prog, vers, prot, port});
}

bytes mount_call(uint32_t procedure, const std::string& path, const credential& cred) {
  bytes b = header(100005, 1, procedure, cred);
  // Only procedures 1 and 3 carry the path; for others it is ignored.
  if (procedure == 1 || procedure == 3) b = b + name(path);
  return b;
}

bytes nfs_call(uint32_t procedure, const bytes& args, const credential& cred) {
  return header(100003, 2, procedure, cred) + args;
}

// A handle has a fixed size, so unlike a name it goes without a length or padding.
bytes fh(const handle& h) { return bytes(h.data, h.data + 32); }
bytes name(const std::string& s) { return body(bytes(s.begin(), s.end())); }

bytes sattr(uint32_t mode, uint32_t uid, uint32_t gid, uint32_t size, uint32_t atime,
            uint32_t mtime) {
  // Each time is seconds and microseconds. All ones means "leave unchanged" and must fill both
  // halves; a real time such as 5 is sent as 5, 0.
  return units({mode, uid, gid, size, atime, atime == 0xFFFFFFFF ? atime : 0, mtime,
                mtime == 0xFFFFFFFF ? mtime : 0});
}

bytes getattr(const handle& h) { return nfs_call(1, fh(h)); }
bytes setattr(const handle& h, const bytes& attributes) { return nfs_call(2, fh(h) + attributes); }
bytes lookup(const handle& dir, const std::string& n) { return nfs_call(4, fh(dir) + name(n)); }
bytes readlink(const handle& h) { return nfs_call(5, fh(h)); }
bytes read(const handle& h, uint32_t offset, uint32_t count) {
  return nfs_call(6, fh(h) + units({offset, count, 0}));
}
bytes write(const handle& h, uint32_t offset, const std::string& data) {
  // The offset is the middle of three words, the outer two being unused in NFS version 2; the data
  // is coded like a string.
  return nfs_call(8, fh(h) + units({0, offset, 0}) + name(data));
}
bytes create(const handle& dir, const std::string& n, uint32_t mode) {
  // Size 0 asks for an empty file, while the ids of all ones are left to the server.
  return nfs_call(9, fh(dir) + name(n) + sattr(mode, 0xFFFFFFFF, 0xFFFFFFFF, 0));
}
bytes remove(const handle& dir, const std::string& n) { return nfs_call(10, fh(dir) + name(n)); }
bytes rename(const handle& from, const std::string& old_name, const handle& to,
             const std::string& new_name) {
  return nfs_call(11, fh(from) + name(old_name) + fh(to) + name(new_name));
}
bytes link(const handle& from, const handle& dir, const std::string& n) {
  return nfs_call(12, fh(from) + fh(dir) + name(n));
}
bytes symlink(const handle& dir, const std::string& n, const std::string& target) {
  return nfs_call(13, fh(dir) + name(n) + name(target) +
                          sattr(0120777, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF));
}
bytes mkdir(const handle& dir, const std::string& n) {
  return nfs_call(14, fh(dir) + name(n) + sattr(040755, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF));
}
bytes rmdir(const handle& dir, const std::string& n) { return nfs_call(15, fh(dir) + name(n)); }
bytes readdir(const handle& dir, uint32_t cookie, uint32_t count) {
  return nfs_call(16, fh(dir) + units({cookie, count}));
}
bytes statfs(const handle& h) { return nfs_call(17, fh(h)); }

uint32_t reply::unit(size_t index) const {
  size_t at = index * 4;
  // All ones can also be a genuine value, so check the result's size where the difference matters.
  if (at + 4 > result.size()) return 0xFFFFFFFF;
  return wire::unit_at(result, at);
}

bool reply::handle_at(size_t index, handle* h) const {
  size_t at = index * 4;
  // The index counts units, not handles: one behind a status word is at index 1 and needs 36
  // bytes. On failure *h is left as it was.
  if (at + 32 > result.size()) return false;
  std::memcpy(h->data, result.data() + at, 32);
  return true;
}

reply parse_reply(const bytes& d) {
  reply r;
  auto at = [&](size_t i) {
    // Reads big-endian with no bounds check, so the size tests below must come before each use.
    return uint32_t{d[i]} << 24 | uint32_t{d[i + 1]} << 16 | uint32_t{d[i + 2]} << 8 | d[i + 3];
  };
  // Type 1 is a reply. The xid in the first four bytes is not compared here.
  if (d.size() < 12 || at(4) != 1) return r;
  r.reply_stat = at(8);
  if (r.reply_stat != 0 || d.size() < 24) return r;
  uint32_t verifier_length = at(16);
  // The verifier's body starts at byte 20 and is padded to four: length 5 takes 8 bytes, putting
  // the status at 28.
  size_t stat_at = 20 + ((verifier_length + 3) & ~3u);
  if (stat_at + 4 > d.size()) return r;
  r.accept_stat = at(stat_at);
  r.success = r.accept_stat == 0;
  // Kept for unsuccessful statuses too, so success must be tested before the result is read.
  r.result.assign(d.begin() + static_cast<long>(stat_at + 4), d.end());
  return r;
}

}  // namespace calls

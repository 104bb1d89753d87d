// Coding of the load tool's calls and the reply fields it reads.
#include "wire.hpp"

#include <cstring>

namespace bench {

namespace {
constexpr uint32_t kCall = 0;
constexpr uint32_t kReply = 1;
constexpr uint32_t kRpcVersion = 2;
constexpr uint32_t kAuthNull = 0;
constexpr uint32_t kAuthUnix = 1;
constexpr uint32_t kMountProcMnt = 1;

// Rounds up to a multiple of 4: 5 gives 8, while 0 and 8 stay as they are.
size_t padded(size_t n) { return (n + 3) & ~size_t{3}; }
}  // namespace

// Most significant byte first, whatever the host's order. Nothing here checks the room left in the
// buffer.
void XdrWriter::u32(uint32_t v) {
  buf_[pos_] = static_cast<uint8_t>(v >> 24);
  buf_[pos_ + 1] = static_cast<uint8_t>(v >> 16);
  buf_[pos_ + 2] = static_cast<uint8_t>(v >> 8);
  buf_[pos_ + 3] = static_cast<uint8_t>(v);
  pos_ += 4;
}

void XdrWriter::opaque_fixed(const void* data, size_t n) {
  std::memcpy(buf_ + pos_, data, n);
  // Zeroes the padding so that no old bytes of a reused buffer go out: 5 data bytes are followed
  // by 3 zeros.
  std::memset(buf_ + pos_ + n, 0, padded(n) - n);
  pos_ += padded(n);
}

void XdrWriter::string(const std::string& s) { bytes(s.data(), s.size()); }

void XdrWriter::bytes(const void* data, size_t n) {
  u32(static_cast<uint32_t>(n));
  opaque_fixed(data, n);
}

uint32_t XdrReader::u32() {
  // Failure is sticky: once a read falls short, every later one yields 0 too, so callers can make
  // several reads and test failed() once at the end.
  if (failed_ || n_ - pos_ < 4 || pos_ > n_) {
    failed_ = true;
    return 0;
  }
  const uint8_t* p = buf_ + pos_;
  pos_ += 4;
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

bool XdrReader::skip(size_t n) {
  // The padding must be present as well: with 6 bytes left, skip(5) fails because it needs 8.
  if (failed_ || padded(n) > n_ - pos_) {
    failed_ = true;
    return false;
  }
  pos_ += padded(n);
  return true;
}

bool XdrReader::opaque_fixed(void* out, size_t n) {
  if (failed_ || padded(n) > n_ - pos_) {
    failed_ = true;
    return false;
  }
  // Copies only the n bytes asked for, though the position also passes the padding. On failure out
  // is left untouched.
  std::memcpy(out, buf_ + pos_, n);
  pos_ += padded(n);
  return true;
}

void write_call_header(XdrWriter& w, uint32_t xid, uint32_t program, uint32_t version,
                       uint32_t procedure) {
  w.u32(xid);
  w.u32(kCall);
  w.u32(kRpcVersion);
  w.u32(program);
  w.u32(version);
  w.u32(procedure);
  // AUTH_UNIX body: stamp, machine name, uid, gid, no groups.
  static const char kMachine[] = "bench";
  const size_t name_len = sizeof kMachine - 1;
  w.u32(kAuthUnix);
  // Length of the credential body, which must match the units written below: stamp 4, name length
  // 4, name padded from 5 to 8, uid, gid and group count 4 each, 28 in all. The whole header then
  // takes 68 bytes.
  w.u32(static_cast<uint32_t>(4 + 4 + padded(name_len) + 4 + 4 + 4));
  w.u32(0);
  w.bytes(kMachine, name_len);
  w.u32(0);
  w.u32(0);
  w.u32(0);
  w.u32(kAuthNull);
  w.u32(0);
}

size_t null_call(uint8_t* buf, uint32_t xid) {
  XdrWriter w(buf);
  write_call_header(w, xid, kNfsProgram, kNfsVersion, kProcNull);
  return w.size();
}

size_t getattr_call(uint8_t* buf, uint32_t xid, const Handle& fh) {
  XdrWriter w(buf);
  write_call_header(w, xid, kNfsProgram, kNfsVersion, kProcGetattr);
  // A handle has a fixed size, so no length goes before it; the call is 68 + 32 = 100 bytes.
  w.opaque_fixed(fh.bytes, kHandleSize);
  return w.size();
}

size_t lookup_call(uint8_t* buf, uint32_t xid, const Handle& dir, const std::string& name) {
  XdrWriter w(buf);
  write_call_header(w, xid, kNfsProgram, kNfsVersion, kProcLookup);
  w.opaque_fixed(dir.bytes, kHandleSize);
  w.string(name);
  return w.size();
}

size_t read_call(uint8_t* buf, uint32_t xid, const Handle& fh, uint32_t offset, uint32_t count) {
  XdrWriter w(buf);
  write_call_header(w, xid, kNfsProgram, kNfsVersion, kProcRead);
  w.opaque_fixed(fh.bytes, kHandleSize);
  w.u32(offset);
  w.u32(count);
  w.u32(count);  // totalcount, unused by servers
  return w.size();
}

size_t write_call(uint8_t* buf, uint32_t xid, const Handle& fh, uint32_t offset,
                  const uint8_t* data, uint32_t count) {
  XdrWriter w(buf);
  write_call_header(w, xid, kNfsProgram, kNfsVersion, kProcWrite);
  w.opaque_fixed(fh.bytes, kHandleSize);
  w.u32(offset);  // beginoffset
  w.u32(offset);
  w.u32(count);  // totalcount
  // With 8192 bytes of data the call is 68 + 32 + 12 + 4 + 8192 = 8308 bytes, which fits in
  // kMaxDatagram.
  w.bytes(data, count);
  return w.size();
}

size_t readdir_call(uint8_t* buf, uint32_t xid, const Handle& dir, uint32_t cookie,
                    uint32_t count) {
  XdrWriter w(buf);
  write_call_header(w, xid, kNfsProgram, kNfsVersion, kProcReaddir);
  w.opaque_fixed(dir.bytes, kHandleSize);
  // To continue a listing, pass the last cookie readdir_page gave.
  w.u32(cookie);
  w.u32(count);
  return w.size();
}

size_t mount_call(uint8_t* buf, uint32_t xid, const std::string& path) {
  XdrWriter w(buf);
  write_call_header(w, xid, kMountProgram, kMountVersion, kMountProcMnt);
  w.string(path);
  return w.size();
}

uint32_t reply_xid(const uint8_t* buf, size_t n) {
  if (n < 4) return 0;
  return (uint32_t{buf[0]} << 24) | (uint32_t{buf[1]} << 16) | (uint32_t{buf[2]} << 8) | buf[3];
}

ReplyHead parse_reply(const uint8_t* buf, size_t n) {
  ReplyHead head;
  XdrReader r(buf, n);
  r.u32();                                      // xid
  // An empty or cut-off datagram reads as 0 here, which is not kReply, so it is rejected.
  if (r.u32() != kReply) return head;           // message type
  if (r.u32() != 0) return head;                // MSG_ACCEPTED
  r.u32();                                      // verifier flavour
  if (!r.skip(r.u32())) return head;            // verifier body
  // A missing accept status would read as 0, the success value, hence the failed() test. With an
  // empty verifier the result starts at offset 24.
  if (r.u32() != 0 || r.failed()) return head;  // SUCCESS
  head.ok = true;
  head.result_offset = r.pos();
  return head;
}

int64_t reply_status(const uint8_t* buf, size_t n) {
  ReplyHead head = parse_reply(buf, n);
  if (!head.ok) return -1;
  XdrReader r(buf + head.result_offset, n - head.result_offset);
  uint32_t status = r.u32();
  // The wider type keeps a status of 0xFFFFFFFF distinct from -1. An accepted reply without a
  // result also gives -1.
  return r.failed() ? -1 : int64_t{status};
}

bool reply_handle(const uint8_t* buf, size_t n, Handle* out) {
  ReplyHead head = parse_reply(buf, n);
  if (!head.ok) return false;
  XdrReader r(buf + head.result_offset, n - head.result_offset);
  if (r.u32() != 0 || r.failed()) return false;
  return r.opaque_fixed(out->bytes, kHandleSize);
}

uint32_t lookup_fileid(const uint8_t* buf, size_t n) {
  ReplyHead head = parse_reply(buf, n);
  if (!head.ok) return 0;
  XdrReader r(buf + head.result_offset, n - head.result_offset);
  // A missing status passes as 0 here, but the failure sticks and is caught at the return.
  if (r.u32() != 0) return 0;
  r.skip(kHandleSize);
  // fattr: type, mode, nlink, uid, gid, size, blocksize, rdev, blocks, fsid, fileid
  for (int i = 0; i < 10; ++i) r.u32();
  // The eleventh attribute, at byte 4 + 32 + 40 = 76 of the result.
  uint32_t fileid = r.u32();
  return r.failed() ? 0 : fileid;
}

int readdir_entries(const uint8_t* buf, size_t n, bool* eof) {
  ReplyHead head = parse_reply(buf, n);
  if (!head.ok) return -1;
  XdrReader r(buf + head.result_offset, n - head.result_offset);
  if (r.u32() != 0) return -1;
  int entries = 0;
  // A 1 announces another entry. A reply cut off here reads as 0 and ends the loop, then the eof
  // read fails too and the result is -1.
  while (r.u32() == 1) {
    r.u32();         // fileid
    r.skip(r.u32());  // name
    r.u32();         // cookie
    if (r.failed()) return -1;
    ++entries;
  }
  *eof = r.u32() != 0;
  return r.failed() ? -1 : entries;
}

int readdir_page(const uint8_t* buf, size_t n, std::vector<std::string>* names, uint32_t* last_cookie,
                 bool* eof) {
  ReplyHead head = parse_reply(buf, n);
  if (!head.ok) return -1;
  XdrReader r(buf + head.result_offset, n - head.result_offset);
  if (r.u32() != 0) return -1;
  int entries = 0;
  while (r.u32() == 1) {
    r.u32();  // fileid
    uint32_t length = r.u32();
    // The name is taken straight from the buffer, so its length is checked first. r.pos() counts
    // from the result, so result_offset is added to reach the same byte in buf. On -1, names may
    // already hold entries read before the failure.
    if (r.failed() || length > n - head.result_offset - r.pos()) return -1;
    names->emplace_back(reinterpret_cast<const char*>(buf + head.result_offset + r.pos()), length);
    r.skip(length);
    uint32_t cookie = r.u32();
    if (r.failed()) return -1;
    *last_cookie = cookie;
    ++entries;
  }
  *eof = r.u32() != 0;
  return r.failed() ? -1 : entries;
}

uint32_t handle_field(const Handle& fh, size_t offset) {
  const uint8_t* p = fh.bytes + offset;
  // The opposite order to XdrReader::u32: bytes 1, 2, 0, 0 give 513. The offset must leave four
  // bytes inside the handle, so 28 is the largest.
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

}  // namespace bench

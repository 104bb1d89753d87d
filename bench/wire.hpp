// The load tool's own coding of the calls it sends and the replies it reads:
// ONC RPC call headers with an AUTH_UNIX credential, the NFS version 2 and
// mount version 1 arguments the tool uses, and the few reply fields it looks
// at (xid, accept status, NFS status, a file handle). Written directly over
// byte buffers, independent of the server's own XDR code, so the tool checks
// the server rather than sharing its mistakes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

constexpr uint32_t kNfsProgram = 100003;
constexpr uint32_t kNfsVersion = 2;
constexpr uint32_t kMountProgram = 100005;
constexpr uint32_t kMountVersion = 1;
constexpr uint16_t kNfsPort = 2049;
constexpr uint16_t kMountPort = 1058;
constexpr size_t kHandleSize = 32;
constexpr size_t kMaxDatagram = 9000;

// NFS version 2 procedure numbers the tool sends.
enum NfsProc : uint32_t {
  kProcNull = 0,
  kProcGetattr = 1,
  kProcLookup = 4,
  kProcRead = 6,
  kProcWrite = 8,
  kProcReaddir = 16,
};

struct Handle {
  uint8_t bytes[kHandleSize] = {};
};

// Appends XDR units to a caller's buffer; the caller gives enough room
// (kMaxDatagram always is).
class XdrWriter {
 public:
  explicit XdrWriter(uint8_t* buf) : buf_(buf) {}
  void u32(uint32_t v);
  void opaque_fixed(const void* data, size_t n);  // padded to 4
  void string(const std::string& s);              // length, bytes, padding
  void bytes(const void* data, size_t n);         // same, for data
  size_t size() const { return pos_; }

 private:
  uint8_t* buf_;
  size_t pos_ = 0;
};

// Reads XDR units; every read past the end sets failed() and yields 0.
class XdrReader {
 public:
  XdrReader(const uint8_t* buf, size_t n) : buf_(buf), n_(n) {}
  uint32_t u32();
  bool skip(size_t n);  // n rounded up to 4
  bool opaque_fixed(void* out, size_t n);
  bool failed() const { return failed_; }
  size_t pos() const { return pos_; }

 private:
  const uint8_t* buf_;
  size_t n_;
  size_t pos_ = 0;
  bool failed_ = false;
};

// Writes an RPC call header (AUTH_UNIX credential, machine "bench", uid and
// gid 0, no groups; AUTH_NULL verifier).
void write_call_header(XdrWriter& w, uint32_t xid, uint32_t program, uint32_t version,
                       uint32_t procedure);

// Whole calls; each returns the datagram length.
size_t null_call(uint8_t* buf, uint32_t xid);
size_t getattr_call(uint8_t* buf, uint32_t xid, const Handle& fh);
size_t lookup_call(uint8_t* buf, uint32_t xid, const Handle& dir, const std::string& name);
size_t read_call(uint8_t* buf, uint32_t xid, const Handle& fh, uint32_t offset, uint32_t count);
size_t write_call(uint8_t* buf, uint32_t xid, const Handle& fh, uint32_t offset,
                  const uint8_t* data, uint32_t count);
size_t readdir_call(uint8_t* buf, uint32_t xid, const Handle& dir, uint32_t cookie, uint32_t count);
size_t mount_call(uint8_t* buf, uint32_t xid, const std::string& path);

// The xid of any datagram (0 when it is shorter than 4 bytes).
uint32_t reply_xid(const uint8_t* buf, size_t n);

// A decoded reply: accepted (MSG_ACCEPTED with SUCCESS) or not, and where its
// procedure result starts.
struct ReplyHead {
  bool ok = false;
  size_t result_offset = 0;
};
ReplyHead parse_reply(const uint8_t* buf, size_t n);

// The first result unit (NFS or mount status) of an accepted reply; -1 when
// the reply is not an accepted one.
int64_t reply_status(const uint8_t* buf, size_t n);

// The file handle that follows the status of a LOOKUP (diropres) or MNT
// (fhstatus) reply with status 0; false otherwise.
bool reply_handle(const uint8_t* buf, size_t n, Handle* out);

// The fileid of a LOOKUP reply's attributes (after the handle); 0 when absent.
uint32_t lookup_fileid(const uint8_t* buf, size_t n);

// Entries of a READDIR reply with status 0, and its eof flag; -1 when the
// reply is not one.
int readdir_entries(const uint8_t* buf, size_t n, bool* eof);

// The same, with the names of the entries appended to names and the cookie
// of the last entry in *last_cookie (unchanged when the reply has none).
int readdir_page(const uint8_t* buf, size_t n, std::vector<std::string>* names, uint32_t* last_cookie,
                 bool* eof);

// Host byte order of a 32-bit value read from a file handle (least
// significant byte first).
uint32_t handle_field(const Handle& fh, size_t offset);

}  // namespace bench

// Parsing, writing and running session inputs; see session_input.hpp.
#include "session_input.hpp"

#include "common/memory.hpp"
#include "rpc/svc.hpp"

namespace inproc {

namespace {

uint32_t unit_at(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

bool nfs_status_known(const session_record& r, const std::vector<uint8_t>& reply, std::string* why);

bool well_formed(const session_record& r, const std::vector<uint8_t>& reply, std::string* why) {
  // The mount socket's replies go up to the largest datagram (long DUMP and
  // EXPORT lists, or another program's reply sent there); the port mapper's
  // stay within its 400-byte buffer.
  size_t limit = r.to == kNfs ? 8500 : r.to == kMount ? SVC_LIST_REPLY : 400;
  if (reply.size() < 12 || reply.size() > limit) {
    *why = "a reply of " + std::to_string(reply.size()) + " bytes";
    return false;
  }
  if (r.datagram.size() < 4 || unit_at(reply, 0) != unit_at(r.datagram, 0)) {
    *why = "a reply with another xid than its call";
    return false;
  }
  if (unit_at(reply, 4) != 1 || unit_at(reply, 8) > 1) {
    *why = "a reply whose header is not a reply's";
    return false;
  }
  return nfs_status_known(r, reply, why);
}

// An NFS result (every procedure's but NULL's) begins with one of RFC
// 1094's statuses. (Any service's socket serves every registered program:
// only calls of NFS version 2 are NFS results.)
bool nfs_status_known(const session_record& r, const std::vector<uint8_t>& reply, std::string* why) {
  if (r.datagram.size() < 24 || unit_at(r.datagram, 12) != 100003 || unit_at(r.datagram, 16) != 2 ||
      unit_at(r.datagram, 20) == 0 || unit_at(reply, 8) != 0 || reply.size() < 20) {
    return true;
  }
  size_t verifier = (unit_at(reply, 16) + 3) & ~size_t{3};
  size_t at = 24 + verifier;  // after the verifier and the accept status
  if (reply.size() < at + 4 || unit_at(reply, at - 4) != 0) return true;
  static const uint32_t kStatuses[] = {0, 1, 2, 5, 6, 13, 17, 19, 20, 21, 27, 28, 30, 63, 66, 69, 70, 99};
  uint32_t status = unit_at(reply, at);
  for (uint32_t known : kStatuses) {
    if (status == known) return true;
  }
  *why = "an NFS reply with status " + std::to_string(status) + ", which is none of RFC 1094's";
  return false;
}

}  // namespace

std::vector<session_record> parse_session(const uint8_t* data, size_t size) {
  std::vector<session_record> out;
  size_t at = 0;
  while (at < size && out.size() < kMaxRecords) {
    uint8_t selector = data[at++];
    size_t length = 0;
    if (at < size) length = size_t{data[at++]} << 8;
    if (at < size) length |= data[at++];
    if (length > size - at) length = size - at;
    session_record r;
    uint8_t s = selector & 3;
    r.to = s == 0 ? kPmap : s == 1 ? kMount : kNfs;
    r.machine = (selector >> 2) & 3;
    r.later = (selector & 0x10) != 0;
    r.failing_allocation = static_cast<uint8_t>(selector >> 5);
    r.datagram.assign(data + at, data + at + length);
    at += length;
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<uint8_t> write_session(const std::vector<session_record>& records) {
  std::vector<uint8_t> out;
  for (const session_record& r : records) {
    out.push_back(static_cast<uint8_t>(r.to | r.machine << 2 | (r.later ? 0x10 : 0) |
                                       (r.failing_allocation & 7) << 5));
    out.push_back(static_cast<uint8_t>(r.datagram.size() >> 8));
    out.push_back(static_cast<uint8_t>(r.datagram.size()));
    out.insert(out.end(), r.datagram.begin(), r.datagram.end());
  }
  return out;
}

bool run_session(const std::vector<session_record>& records, std::string* why) {
  std::vector<uint8_t> reply;
  for (const session_record& r : records) {
    advance_clock(r.later ? 6000 : 1);
    std::string d_before = r.machine != kMayChangeD ? drive_d_state() : std::string();
    if (r.failing_allocation != 0) memory_fail_allocations(r.failing_allocation - 1u, 1);
    bool answered = exchange(r.to, r.machine, r.datagram.data(), r.datagram.size(), &reply);
    memory_fail_none();
    if (answered && (!well_formed(r, reply, why) || reply_leaks(r.machine, reply, why))) return false;
    if (r.machine != kMayChangeD && drive_d_state() != d_before) {
      *why = "a request of 127.0.0." + std::to_string(r.machine + 1) + " changed D:, which it may not change";
      return false;
    }
  }
  return true;
}

}  // namespace inproc

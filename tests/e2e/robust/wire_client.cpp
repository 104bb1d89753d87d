// The robustness runs' client; see wire_client.hpp.
#include "wire_client.hpp"

#include <chrono>
#include <cstring>

#include "rpc/record_marking.hpp"

namespace robust {

namespace {
// The first four bytes in network order, as 00 00 08 01 for 2049; 0 when there are fewer.
uint32_t first_unit(const std::vector<uint8_t>& b) {
  return b.size() < 4 ? 0 : uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
}
}  // namespace

// Each try sends the same datagram with the same xid, so a late reply to an earlier try is taken
// as well.
calls::reply wire_client::call(uint16_t port, const calls::bytes& datagram, bool* answered, int tries) {
  uint32_t xid = first_unit(datagram);
  std::vector<uint8_t> out;
  for (int t = 0; t < tries; ++t) {
    // A failed send ends the call at once as unanswered; the remaining tries are for lost
    // datagrams.
    if (!sockets_.send(machine_, port, datagram.data(), datagram.size())) break;
    while (sockets_.take_reply(machine_, &out, 1000)) {
      // Replies with another xid, such as a second answer to an earlier call that was sent twice,
      // are dropped and the wait goes on.
      if (first_unit(out) == xid) {
        if (answered != nullptr) *answered = true;
        return calls::parse_reply(out);
      }
    }
  }
  if (answered != nullptr) *answered = false;
  return {};
}

calls::handle wire_client::mount(const std::string& path) {
  calls::handle h;
  calls::reply r = call(kMountPort, calls::mount_call(1, path));
  if (r.success && r.unit(0) == 0) r.handle_at(1, &h);
  return h;
}

calls::handle wire_client::lookup(const calls::handle& dir, const std::string& name, uint32_t* status) {
  calls::handle h;
  calls::reply r = call(kNfsPort, calls::lookup(dir, name));
  // All ones stands for no accepted reply, apart from the statuses the server gives.
  if (status != nullptr) *status = r.success ? r.unit(0) : 0xFFFFFFFF;
  if (r.success && r.unit(0) == 0) r.handle_at(1, &h);
  return h;
}

bool wire_client::read(const calls::handle& h, uint32_t offset, uint32_t count, std::string* data,
                       uint32_t* status) {
  calls::reply r = call(kNfsPort, calls::read(h, offset, count));
  if (status != nullptr) *status = r.success ? r.unit(0) : 0xFFFFFFFF;
  if (!r.success || r.unit(0) != 0) return false;
  uint32_t n = r.unit(18);
  // The length comes from the reply, so it is checked before the copy, widened so that the sum
  // cannot wrap in 32 bits. False with status 0 means such a short reply.
  if (r.result.size() < 76 + size_t{n}) return false;
  data->assign(r.result.begin() + 76, r.result.begin() + 76 + n);
  return true;
}

calls::reply tcp_call(inproc::loopback_stream& stream, const calls::bytes& call, bool* answered, int wait_ms) {
  *answered = false;
  calls::bytes record = wire::record(call);
  // The record must go out in one write; if only part is taken the call counts as unanswered.
  if (!stream.connected(wait_ms) || stream.write_some(record.data(), record.size()) != record.size()) return {};
  wire::record_reader replies;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  std::vector<uint8_t> in, reply;
  while (std::chrono::steady_clock::now() < until) {
    in.clear();
    bool open = stream.read_waiting(&in, 50);
    replies.add(in.data(), in.size());
    // Whole records are taken before open is looked at, so a reply that arrived just ahead of the
    // close still counts.
    while (replies.take(&reply)) {
      if (first_unit(reply) == first_unit(call)) {
        *answered = true;
        return calls::parse_reply(reply);
      }
    }
    if (!open) break;
  }
  return {};
}

bool parse_entries(const calls::reply& r, std::vector<std::string>* names, uint32_t* last_cookie,
                   bool* eof) {
  // u counts units, past the status. An entry is a 1, the file id, the name's length, the padded
  // name and the cookie: for "SUB" at u = 1 the length is unit 3, the name starts at byte 16, the
  // cookie is unit 5 and the next entry starts at 6.
  size_t u = 1;
  while (r.unit(u) == 1) {
    uint32_t len = r.unit(u + 2);
    size_t at = (u + 3) * 4;
    if (len > 255 || at + len > r.result.size()) return false;
    names->emplace_back(r.result.begin() + static_cast<long>(at),
                        r.result.begin() + static_cast<long>(at + len));
    u += 3 + (len + 3) / 4;
    *last_cookie = r.unit(u);
    u += 1;
  }
  // The list must end with a 0, followed by an eof of 0 or 1.
  if (r.unit(u) != 0) return false;
  uint32_t e = r.unit(u + 1);
  if (e > 1) return false;
  *eof = e == 1;
  return true;
}

bool wire_client::list(const calls::handle& dir, std::vector<std::string>* names, uint32_t* status,
                       uint32_t count) {
  uint32_t cookie = 0;
  for (int round = 0; round < 10000; ++round) {
    calls::reply r = call(kNfsPort, calls::readdir(dir, cookie, count));
    if (status != nullptr) *status = r.success ? r.unit(0) : 0xFFFFFFFF;
    if (!r.success || r.unit(0) != 0) return false;
    bool eof = false;
    uint32_t before = cookie;
    // Names are appended, so they gather over the rounds, and those read before a failure stay in
    // names.
    if (!parse_entries(r, names, &cookie, &eof)) return false;
    if (eof) return true;
    // A reply with neither a new cookie nor eof would have the same question asked again and
    // again.
    if (cookie == before) return false;  // no progress
  }
  return false;
}

}  // namespace robust

// Parsing, writing and running session inputs; see session_input.hpp.
#include "session_input.hpp"

#include "common/memory.hpp"
#include "rpc/svc.hpp"
#include "rpc/wire.hpp"

namespace inproc {

namespace {

using wire::unit_at;

bool nfs_status_known(const std::vector<uint8_t>& call, const std::vector<uint8_t>& reply, std::string* why);

bool well_formed(service to, const std::vector<uint8_t>& call, const std::vector<uint8_t>& reply,
                 std::string* why) {
  // The mount socket's replies go up to the largest datagram (long DUMP and
  // EXPORT lists, or another program's reply sent there); the port mapper's
  // stay within its 400-byte buffer.
  size_t limit = to == kNfs ? 8500 : to == kMount ? SVC_LIST_REPLY : 400;
  if (reply.size() < 12 || reply.size() > limit) {
    *why = "a reply of " + std::to_string(reply.size()) + " bytes";
    return false;
  }
  if (call.size() < 4 || unit_at(reply, 0) != unit_at(call, 0)) {
    *why = "a reply with another xid than its call";
    return false;
  }
  if (unit_at(reply, 4) != 1 || unit_at(reply, 8) > 1) {
    *why = "a reply whose header is not a reply's";
    return false;
  }
  return nfs_status_known(call, reply, why);
}

// An NFS result (every procedure's but NULL's) begins with one of RFC
// 1094's statuses. (Any service's socket serves every registered program:
// only calls of NFS version 2 are NFS results.)
bool nfs_status_known(const std::vector<uint8_t>& call, const std::vector<uint8_t>& reply, std::string* why) {
  if (call.size() < 24 || unit_at(call, 12) != 100003 || unit_at(call, 16) != 2 || unit_at(call, 20) == 0 ||
      unit_at(reply, 8) != 0 || reply.size() < 20) {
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

// Checks a reply to machine m: well formed, no secret it may not have.
bool reply_sound(service to, int m, const std::vector<uint8_t>& call, const std::vector<uint8_t>& reply,
                 std::string* why) {
  return well_formed(to, call, reply, why) && !reply_leaks(m, reply, why);
}

// The selector's service bits: 3 is NFS too, and in a stream session
// closes the connection after the piece.
constexpr uint8_t kNfsThenClose = 3;

// More connections of one machine than the server keeps of an address.
bool too_many_connections(std::string* why) {
  for (int m = 0; m < kClientMachines; ++m) {
    uint16_t n = svctcp_connections_from(winsock::htonl(0x7F000001u + static_cast<uint32_t>(m)));
    if (n > SVC_TCP_PER_ADDRESS) {
      *why = std::to_string(n) + " connections of 127.0.0." + std::to_string(m + 1) + " open at once";
      return true;
    }
  }
  return false;
}

}  // namespace

session parse_session(const uint8_t* data, size_t size) {
  session out;
  size_t at = 0;
  if (size > 0 && (data[0] == kStreamSession || data[0] == kConnectionPerPiece)) {
    out.stream = true;
    out.connection_per_piece = data[0] == kConnectionPerPiece;
    at = 1;
  }
  while (at < size && out.records.size() < kMaxRecords) {
    uint8_t selector = data[at++];
    size_t length = 0;
    if (at < size) length = size_t{data[at++]} << 8;
    if (at < size) length |= data[at++];
    if (length > size - at) length = size - at;
    session_record r;
    uint8_t s = selector & 3;
    r.to = s == 0 ? kPmap : s == 1 ? kMount : kNfs;
    r.then_close = out.stream && s == kNfsThenClose;
    r.machine = (selector >> 2) & 3;
    r.later = (selector & 0x10) != 0;
    r.failing_allocation = static_cast<uint8_t>(selector >> 5);
    r.datagram.assign(data + at, data + at + length);
    at += length;
    out.records.push_back(std::move(r));
  }
  return out;
}

std::vector<uint8_t> write_session(const session& s) {
  std::vector<uint8_t> out;
  if (s.stream) out.push_back(s.connection_per_piece ? kConnectionPerPiece : kStreamSession);
  for (const session_record& r : s.records) {
    uint8_t to = r.then_close && s.stream ? kNfsThenClose : static_cast<uint8_t>(r.to);
    out.push_back(static_cast<uint8_t>(to | r.machine << 2 | (r.later ? 0x10 : 0) | (r.failing_allocation & 7) << 5));
    out.push_back(static_cast<uint8_t>(r.datagram.size() >> 8));
    out.push_back(static_cast<uint8_t>(r.datagram.size()));
    out.insert(out.end(), r.datagram.begin(), r.datagram.end());
  }
  return out;
}

bool stream_player::play(const session_record& r, std::vector<stream_answer>* answers, std::string* why) {
  if (per_piece_) pieces_.emplace_back();
  link& l = per_piece_ ? pieces_.back() : links_[r.to][r.machine];
  if (l.connection >= 0 && tcp_closed(l.connection)) {
    tcp_close(l.connection);
    l.connection = -1;
  }
  if (l.connection < 0) {
    l.connection = tcp_open(r.to, r.machine);
    l.sent.clear();
    l.unanswered.clear();
    if (l.connection < 0) {
      *why = "cannot open a client connection";
      return false;
    }
  }
  tcp_send(l.connection, r.datagram.data(), r.datagram.size());
  l.sent.add(r.datagram.data(), r.datagram.size());
  for (std::vector<uint8_t> call; l.sent.take(&call);) l.unanswered.push_back(std::move(call));
  // Calls left over on another connection may be answered while this one's
  // are served.
  for (link& other : pieces_) {
    if (other.connection >= 0 && !take_replies(other, answers, why)) return false;
  }
  if (!per_piece_ && !take_replies(l, answers, why)) return false;
  if (r.then_close) {
    tcp_close(l.connection);
    l.connection = -1;
  }
  return true;
}

bool stream_player::take_replies(link& l, std::vector<stream_answer>* answers, std::string* why) {
  for (std::vector<uint8_t> reply; tcp_take_reply(l.connection, &reply);) {
    // One call is answered at a time, in order: calls before the one
    // answered got no reply.
    while (!l.unanswered.empty() &&
           (l.unanswered.front().size() < 4 || reply.size() < 4 || unit_at(l.unanswered.front(), 0) != unit_at(reply, 0))) {
      l.unanswered.pop_front();
    }
    if (l.unanswered.empty()) {
      *why = "a reply on a TCP connection with an xid none of its unanswered calls has";
      return false;
    }
    answers->push_back(stream_answer{std::move(l.unanswered.front()), reply});
    l.unanswered.pop_front();
  }
  return true;
}


bool run_session(const session& s, std::string* why) {
  std::vector<uint8_t> reply;
  stream_player player(s.connection_per_piece);
  for (const session_record& r : s.records) {
    advance_clock(r.later ? 6000 : 1);
    if (s.stream) sweep_connections();
    std::string d_before = r.machine != kMayChangeD ? drive_d_state() : std::string();
    if (r.failing_allocation != 0) memory_fail_allocations(r.failing_allocation - 1u, 1);
    if (s.stream) {
      std::vector<stream_answer> answers;
      bool played = player.play(r, &answers, why);
      memory_fail_none();
      if (!played) return false;
      for (const stream_answer& a : answers) {
        if (!reply_sound(r.to, r.machine, a.call, a.reply, why)) return false;
      }
    } else {
      bool answered = exchange(r.to, r.machine, r.datagram.data(), r.datagram.size(), &reply);
      memory_fail_none();
      if (answered && !reply_sound(r.to, r.machine, r.datagram, reply, why)) return false;
    }
    if (r.machine != kMayChangeD && drive_d_state() != d_before) {
      *why = "a request of 127.0.0." + std::to_string(r.machine + 1) + " changed D:, which it may not change";
      return false;
    }
    if (svctcp_connections() > SVC_TCP_CONNECTIONS) {
      *why = std::to_string(svctcp_connections()) + " connections open at once";
      return false;
    }
    if (s.stream && too_many_connections(why)) return false;
  }
  return true;
}

}  // namespace inproc

// The fuzzer's input: a short client session, so that one input can mount,
// look up and then use the handles it was given.
//
// An input is a run of records, each a selector byte, a 2-byte length (most
// significant byte first) and that many datagram bytes (a record cut short
// takes what is left). The selector's bits 0-1 name the service the datagram
// goes to (0 port mapper, 1 mount, 2 and 3 NFS), bits 2-3 the client machine
// (127.0.0.1 + value), bit 4 moves the clock 6 seconds on first (past the
// READ and READDIR repeat windows; otherwise 1 millisecond), and bits 5-7,
// when not 0, make the allocation of that number (1 to 7) made while the
// datagram is served fail, so that odd inputs meet the ways out of a
// shortage too. Any bytes make a valid input; at most kMaxRecords datagrams
// are sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "inproc_server.hpp"

namespace inproc {

constexpr size_t kMaxRecords = 64;

struct session_record {
  service to;
  int machine;
  bool later;  // the clock moves past the repeat windows first
  std::vector<uint8_t> datagram;
  uint8_t failing_allocation = 0;  // 1-7: that allocation fails; 0: none
};

std::vector<session_record> parse_session(const uint8_t* data, size_t size);
// The input bytes of a session (the inverse of parse_session).
std::vector<uint8_t> write_session(const std::vector<session_record>& records);

// Sends every record and checks every reply: it carries the call's xid, is a
// REPLY with status MSG_ACCEPTED or MSG_DENIED, fits the service's buffer
// and carries no secret to a machine that may not read it; and that no
// request of a machine that may not change D: changed it. False with the
// fault in why.
bool run_session(const std::vector<session_record>& records, std::string* why);

}  // namespace inproc

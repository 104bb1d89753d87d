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
//
// An input whose first byte is kStreamSession is a stream session: its
// records (after that byte) are pieces of TCP streams, one stream per
// service and client machine, each piece written as it is, record marks and
// all, so that the server's joining of fragments and its limits meet any
// split. A connection is opened when a piece comes for it (again when the
// server has closed the last one); selector value 3 names NFS and closes the
// client's end after the piece, in the middle of a record or not. The clock
// moves as for datagrams, and the connections' sweep runs after it.
//
// An input whose first byte is kConnectionPerPiece is a stream session in
// which every piece goes on a connection of its own, left open (unless
// selector value 3 closes it) until the server closes it or the session
// ends: so a machine passes its limit of connections, half-sent records and
// idle ones among them, and its newcomers take the places of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "inproc/inproc_server.hpp"
#include "inproc/loopback_client.hpp"
#include "rpc/record_marking.hpp"

namespace inproc {

constexpr size_t kMaxRecords = 64;
constexpr uint8_t kStreamSession = 0xFF;
constexpr uint8_t kConnectionPerPiece = 0xFE;

struct session_record {
  service to;
  int machine;
  bool later;  // the clock moves past the repeat windows first
  std::vector<uint8_t> datagram;  // or, in a stream session, the piece of the stream
  uint8_t failing_allocation = 0;  // 1-7: that allocation fails; 0: none
  bool then_close = false;         // stream sessions: the client closes after the piece
};

struct session {
  bool stream = false;
  std::vector<session_record> records;
  bool connection_per_piece = false;  // a stream session's
};

session parse_session(const uint8_t* data, size_t size);
// The input bytes of a session (the inverse of parse_session).
std::vector<uint8_t> write_session(const session& s);

// Sends every record and checks every reply: it carries the call's xid, is a
// REPLY with status MSG_ACCEPTED or MSG_DENIED, fits the service's buffer
// and carries no secret to a machine that may not read it; and that no
// request of a machine that may not change D: changed it. In a stream
// session a reply's call is the oldest call still unanswered on its
// connection with the reply's xid (calls the server answers nothing are
// passed over); a reply no call has is a fault, and so are more connections
// of one machine than the server keeps. False with the fault in why.
bool run_session(const session& s, std::string* why);

// A reply of a stream session and the call it answers.
struct stream_answer {
  std::vector<uint8_t> call;
  std::vector<uint8_t> reply;
};

// Plays the pieces of a stream session, one connection per service and
// client machine, or (connection_per_piece) one per piece. The clock is the
// caller's to move.
class stream_player {
 public:
  explicit stream_player(bool connection_per_piece = false) : per_piece_(connection_per_piece) {}
  // Writes the piece to its connection and takes every reply that came, with
  // its call. False with the fault in why (a reply no call on the
  // connection has).
  bool play(const session_record& r, std::vector<stream_answer>* answers, std::string* why);

 private:
  struct link {
    int connection = -1;
    wire::record_reader sent;                    // the calls, as the server sees them
    std::deque<std::vector<uint8_t>> unanswered;  // oldest first
  };
  // Takes the replies that came on l, each with its call.
  static bool take_replies(link& l, std::vector<stream_answer>* answers, std::string* why);
  bool per_piece_;
  link links_[3][kClientMachines];
  std::deque<link> pieces_;  // per_piece_: the connection of each piece
};

}  // namespace inproc

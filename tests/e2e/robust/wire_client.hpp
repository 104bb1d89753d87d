// A synchronous client of the real server for the robustness runs: a call
// goes from one of the client machines to the service's port and waits for
// the reply with the call's xid, sending again after a pause (UDP may drop
// datagrams when the server's queue is full).
#pragma once

#include <cstdint>
#include <string>

#include "inproc/client_calls.hpp"
#include "inproc/loopback_client.hpp"

namespace robust {

constexpr uint16_t kPmapPort = 111, kMountPort = 1058, kNfsPort = 2049;

class wire_client {
 public:
  explicit wire_client(inproc::loopback_clients& sockets, int machine = 0)
      : sockets_(sockets), machine_(machine) {}
  // The reply to datagram (whose first unit is its xid); answered false when
  // none came after every try.
  calls::reply call(uint16_t port, const calls::bytes& datagram, bool* answered = nullptr,
                    int tries = 5);
  // Sends a datagram that gets no answer (a later call skips any reply with
  // another xid).
  bool send_only(uint16_t port, const calls::bytes& datagram) {
    return sockets_.send(machine_, port, datagram.data(), datagram.size());
  }
  // MNT of path: the root handle, or a zero handle when refused.
  calls::handle mount(const std::string& path);
  // LOOKUP: the handle, or a zero handle (status in *status when given).
  calls::handle lookup(const calls::handle& dir, const std::string& name, uint32_t* status = nullptr);
  // READ of up to count bytes: the data, or false with *status.
  bool read(const calls::handle& h, uint32_t offset, uint32_t count, std::string* data,
            uint32_t* status = nullptr);
  // Every name of a directory, READDIR from cookie 0 to the end; false with
  // *status when a call fails or a reply does not parse.
  bool list(const calls::handle& dir, std::vector<std::string>* names, uint32_t* status = nullptr,
            uint32_t count = 1024);

 private:
  inproc::loopback_clients& sockets_;
  int machine_;
};

// One call over a TCP connection to the real server, as one record; its
// reply, answered false when none came within wait_ms or the connection
// closed.
calls::reply tcp_call(inproc::loopback_stream& stream, const calls::bytes& call, bool* answered,
                      int wait_ms = 5000);

// The names of one READDIR result, its last cookie and eof; false when the
// entries do not parse.
bool parse_entries(const calls::reply& r, std::vector<std::string>* names, uint32_t* last_cookie,
                   bool* eof);

}  // namespace robust

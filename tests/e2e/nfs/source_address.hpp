// libnfs opens and connects its TCP sockets itself and has no call that
// chooses their source address. While a SourceAddress lives on a thread,
// the IPv4 stream sockets that thread binds to the wildcard address (as
// libnfs does for a reserved port) or connects unbound are bound to the
// chosen loopback address instead: this program's bind and connect stand in
// front of the C library's. Other sockets, and other times, are untouched.
#pragma once

#include <netinet/in.h>

#include <string>

namespace e2e {

class SourceAddress {
 public:
  explicit SourceAddress(const std::string& address);
  ~SourceAddress();
  SourceAddress(const SourceAddress&) = delete;
  SourceAddress& operator=(const SourceAddress&) = delete;

 private:
  in_addr_t outer_;
};

}  // namespace e2e

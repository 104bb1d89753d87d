// A service transport in memory for dispatcher tests: the call's arguments
// are decoded from a byte vector and the reply is encoded into a buffer as
// large as the service's own, so a reply that does not fit fails to send as
// it would on the wire (a datagram transport of that send size, to
// svc_reply_room). What went out is kept as a dispatch_reply.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "common/memory.hpp"
#include "platform/winsock/winsock.hpp"
#include "rpc/rpc_msg.hpp"
#include "rpc/svc.hpp"

namespace test_support {

struct dispatch_reply {
  int replies = 0;
  int16_t accept_stat = -1;     // -2 for a denied call
  std::vector<uint8_t> results;  // the bytes after the 24-byte reply header
  // The first result unit (an NFS or mount status); all ones when none.
  uint32_t status() const {
    return results.size() < 4 ? 0xFFFFFFFF
                              : uint32_t{results[0]} << 24 | uint32_t{results[1]} << 16 |
                                    uint32_t{results[2]} << 8 | results[3];
  }
};

class memory_transport {
 public:
  explicit memory_transport(uint16_t reply_buffer_size) : reply_size_(reply_buffer_size) {
    std::memset(&xprt_, 0, sizeof xprt_);
    xprt_.ops = &kOps;
    xprt_.verifier.flavor = AUTH_NULL;
  }

  // Runs dispatch for request (its transport set to this one) with args, as
  // a call from the IPv4 address `from` (network order).
  dispatch_reply dispatch(dispatcher run, svc_request* request, std::vector<uint8_t> args,
                          uint32_t from) {
    request->transport = &xprt_;
    xprt_.remote_address.sin_family = winsock::AF_INET;
    xprt_.remote_address.sin_addr.s_addr = from;
    args_ = std::move(args);
    xdrmem_create(&args_stream_, reinterpret_cast<char*>(args_.data()),
                  static_cast<uint16_t>(args_.size()), XDR_DECODE);
    last_ = dispatch_reply{};
    run(request, &xprt_);
    return last_;
  }

 private:
  static memory_transport* self(svc_transport* x) { return reinterpret_cast<memory_transport*>(x); }
  static bool_t get_args(svc_transport* x, xdrproc proc, void* args) {
    return proc(&self(x)->args_stream_, args, XDR_NO_LIMIT);
  }
  static bool_t free_args(svc_transport* x, xdrproc proc, void* args) {
    self(x)->args_stream_.op = XDR_FREE;
    proc(&self(x)->args_stream_, args, XDR_NO_LIMIT);
    return 1;
  }
  static bool_t send(svc_transport* x, rpc_msg* msg) {
    memory_transport* t = self(x);
    std::vector<char> buffer(t->reply_size_);
    XDR out;
    xdrmem_create(&out, buffer.data(), static_cast<uint16_t>(buffer.size()), XDR_ENCODE);
    msg->xid = 1;
    if (!xdr_reply_msg(&out, msg)) return 0;
    size_t length = static_cast<size_t>(out.position - out.base);
    t->last_.replies++;
    t->last_.accept_stat = msg->reply.stat == MSG_ACCEPTED ? msg->reply.areply.stat : -2;
    t->last_.results.assign(buffer.begin() + 24, buffer.begin() + static_cast<long>(length));
    return 1;
  }
  static int16_t status(svc_transport*) { return 2; }
  static void destroy(svc_transport*) {}
  static uint32_t longest_reply(const svc_transport* x) {
    return reinterpret_cast<const memory_transport*>(x)->reply_size_;
  }
  static constexpr transport_ops kOps = {nullptr, status,  get_args, send,    free_args,    destroy,
                                         nullptr, nullptr, nullptr,  longest_reply, nullptr, nullptr};

  svc_transport xprt_;  // first, so that the transport leads back to this object
  XDR args_stream_;
  std::vector<uint8_t> args_;
  dispatch_reply last_;
  uint16_t reply_size_;
};

}  // namespace test_support

// Shared ground of the mount service tests: a small export table (C:\ open
// to every client, d:/users/public for 192.168.1.20 read-only and
// 192.168.1.21, in that file order, so the d: record comes first) over a
// fresh inode tree, with a check that every block came back; and a transport
// in memory with the mount service's 400-byte buffer.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/memory.hpp"
#include "exports/export_table.hpp"
#include "inode/inode_tree.hpp"
#include "mount/mount_service.hpp"
#include "platform/winsock/winsock.hpp"
#include "rpc/rpc_msg.hpp"
#include "rpc/svc.hpp"
#include "trace_capture.hpp"

namespace mount_test {

using bytes = std::vector<uint8_t>;

inline uint32_t ip(const char* dotted) { return winsock::inet_addr(dotted); }

class ExportTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    blocks_ = memory_blocks_in_use();
    ASSERT_EQ(tree_init(), 0);
    root_c_ = add_export_root(3, "\\");
    root_d_ = add_export_root(4, "\\users\\public");
    ASSERT_NE(root_c_, 0u);
    ASSERT_NE(root_d_, 0u);
    std::memset(&c_, 0, sizeof c_);
    std::memset(&d_, 0, sizeof d_);
    c_.drive = 3;
    c_.path = path_c_;
    c_.root_inode = root_c_;
    d_.drive = 4;
    d_.path = path_d_;
    d_.root_inode = root_d_;
    d_.clients[0] = {name_ro_, ip("192.168.1.20"), 1};
    d_.clients[1] = {name_rw_, ip("192.168.1.21"), 0};
    d_.next = &c_;
    saved_list_ = export_list;
    export_list = &d_;
  }
  void TearDown() override {
    memory_fail_none();
    mount_service_reset();
    export_list = saved_list_;
    tree_free();
    EXPECT_EQ(memory_blocks_in_use(), blocks_);  // the mount list and both caches came back
  }

  TraceCapture trace_;
  uint32_t blocks_ = 0;
  uint32_t root_c_ = 0, root_d_ = 0;
  char path_c_[2] = "\\";
  char path_d_[16] = "\\users\\public";
  char name_ro_[16] = "192.168.1.20";
  char name_rw_[16] = "192.168.1.21";
  export_record c_, d_;
  export_record* saved_list_ = nullptr;
};

struct reply {
  int replies = 0;
  int16_t accept_stat = -1;
  bytes results;  // what follows the accept status
};

// Calls mount_dispatch with arguments from memory; replies are encoded into
// a 400-byte buffer, so those that do not fit it fail to send as they would
// on the wire.
class memory_transport {
 public:
  memory_transport() {
    std::memset(&xprt_, 0, sizeof xprt_);
    xprt_.ops = &kOps;
    xprt_.verifier.flavor = AUTH_NULL;
  }

  reply call(uint32_t procedure, bytes args, const char* from = "127.0.0.1",
             uint32_t version = MOUNTVERS) {
    svc_request request;
    std::memset(&request, 0, sizeof request);
    request.program = MOUNTPROG;
    request.version = version;
    request.procedure = procedure;
    request.transport = &xprt_;
    xprt_.remote_address.sin_family = winsock::AF_INET;
    xprt_.remote_address.sin_addr.s_addr = ip(from);
    args_ = std::move(args);
    xdrmem_create(&args_stream_, reinterpret_cast<char*>(args_.data()),
                  static_cast<uint16_t>(args_.size()), XDR_DECODE);
    last_ = reply{};
    mount_dispatch(&request, &xprt_);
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
    local_free(args);
    return 1;
  }
  static bool_t send(svc_transport* x, rpc_msg* msg) {
    memory_transport* t = self(x);
    std::vector<char> buffer(400);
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
  static constexpr transport_ops kOps = {nullptr, status, get_args, send, free_args, destroy};

  svc_transport xprt_;  // first, so that the transport leads back to this object
  XDR args_stream_;
  bytes args_;
  reply last_;
};

inline bytes unit(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}
inline bytes text(const std::string& s) {
  // Reserved up front: growing the 4-byte length vector in place trips a
  // false -Warray-bounds of GCC 12 at -O2.
  bytes out;
  out.reserve(4 + s.size() + 3);
  bytes length = unit(static_cast<uint32_t>(s.size()));
  out.insert(out.end(), length.begin(), length.end());
  out.insert(out.end(), s.begin(), s.end());
  while (out.size() % 4 != 0) out.push_back(0);
  return out;
}
inline bytes cat(std::initializer_list<bytes> parts) {
  bytes out;
  for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace mount_test

// Shared ground of the mount service tests: a small export table (C:\ open
// to every client, d:/users/public for 192.168.1.20 read-only and
// 192.168.1.21, in that file order, so the d: record comes first) over a
// fresh inode tree, with a check that every block came back; and a transport
// in memory with the mount service's reply buffer.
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
#include "memory_transport.hpp"
#include "rpc/wire.hpp"
#include "trace_capture.hpp"
#include "support/ip_address.hpp"

namespace mount_test {

using wire::bytes;
using wire::operator+;
using wire::text;
using wire::units;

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

using reply = test_support::dispatch_reply;

// Calls mount_dispatch with arguments from memory; replies are encoded into
// a buffer as large as the mount service's datagrams (SVC_LIST_REPLY, or
// the size given), so those that do not fit it fail to send as they would
// on the wire.
class memory_transport {
 public:
  explicit memory_transport(uint16_t reply_size = SVC_LIST_REPLY) : transport_(reply_size) {}
  reply call(uint32_t procedure, bytes args, const char* from = "127.0.0.1",
             uint32_t version = MOUNTVERS) {
    svc_request request;
    std::memset(&request, 0, sizeof request);
    request.program = MOUNTPROG;
    request.version = version;
    request.procedure = procedure;
    return transport_.dispatch(mount_dispatch, &request, std::move(args), ip(from));
  }

 private:
  test_support::memory_transport transport_;
};

}  // namespace mount_test

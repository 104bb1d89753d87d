// The ground of the NFS procedure tests: a temporary drive C: (and D:), a
// fresh inode tree, an export table built in the test, a clock the test
// moves, requests with AUTH_UNIX credentials, and a transport in memory that
// feeds nfs_dispatch decoded calls and keeps the replies it would send.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "common/memory.hpp"
#include "dosfs/dosfs.hpp"
#include "exports/export_table.hpp"
#include "inode/inode_tree.hpp"
#include "nfs/nfs_procs.hpp"
#include "nfs/nfs_service.hpp"
#include "nfs/nfs_switches.hpp"
#include "nfs/nfs_xdr.hpp"
#include "platform/windows/event_loop.hpp"
#include "rpc/auth.hpp"
#include "rpc/rpc_msg.hpp"
#include "rpc/svc.hpp"
#include "rpc/wire.hpp"
#include "support/memory_transport.hpp"
#include "support/temp_drive.hpp"
#include "support/trace_capture.hpp"

namespace nfs_test {

using wire::bytes;

constexpr int16_t kDriveC = 3;
constexpr int16_t kDriveD = 4;
// Callers, as the transport records their source address (network order).
inline uint32_t address(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  uint8_t bytes4[4] = {a, b, c, d};
  uint32_t v;
  std::memcpy(&v, bytes4, 4);
  return v;
}
inline const uint32_t kHere = address(127, 0, 0, 1);
inline const uint32_t kOther = address(127, 0, 0, 2);

// A sattr that changes nothing: every field all ones.
inline const sattr kNoChange{SATTR_UNCHANGED, SATTR_UNCHANGED, SATTR_UNCHANGED, SATTR_UNCHANGED,
                             {SATTR_UNCHANGED, SATTR_UNCHANGED}, {SATTR_UNCHANGED, SATTR_UNCHANGED}};

// The clock of the repeat windows.
inline uint32_t now_ms = 0;
inline uint32_t fake_ticks() { return now_ms; }

struct client_spec {
  const char* name;
  uint32_t address;
  uint8_t read_only;
};

// A request as the runtime hands it over: an AUTH_UNIX credential with the
// given ids (or AUTH_NULL), from 127.0.0.1 over a transport of its own.
struct test_request {
  explicit test_request(int16_t uid = 500, int16_t gid = 100, bool unix_cred = true) {
    std::memset(&area, 0, sizeof area);
    area.record.uid = uid;
    area.record.gid = gid;
    area.record.machinename = area.name;
    std::memset(&request, 0, sizeof request);
    request.program = NFS_PROGRAM;
    request.version = NFS_VERSION;
    request.credential.flavor = unix_cred ? AUTH_UNIX : AUTH_NULL;
    request.client_credential = reinterpret_cast<char*>(&area);
    std::memset(&transport, 0, sizeof transport);
    transport.remote_address.sin_addr.s_addr = kHere;
    request.transport = &transport;
  }
  test_request(const test_request&) = delete;
  test_request& operator=(const test_request&) = delete;
  svc_request* get() { return &request; }
  svc_request request;
  auth_unix_area area;
  svc_transport transport;
};

inline void refused_as(nfsstat* r, nfsstat status) { *r = status; }
template <typename R>
void refused_as(R* r, nfsstat status) {
  r->status = status;
}

// A procedure run as the dispatcher runs it (nfs_call): its row's access
// check first, from the request's source address, then the procedure within
// the export; a refusal comes back as a result record holding its status
// alone.
template <typename R>
R* run(uint32_t procedure, void* args, svc_request* request) {
  svc_outcome out = nfs_call(procedure, args, request);
  if (!out.refused) return static_cast<R*>(out.record);
  static R refused;
  refused = R{};
  refused_as(&refused, *static_cast<nfsstat*>(out.record));
  return &refused;
}

// What nfs_dispatch answered: whether a reply went out, its accept status
// and the bytes of the result after the 24-byte reply header.
using reply = test_support::dispatch_reply;

// A transport in memory with the UDP transport's 8500-byte buffer: replies
// that do not fit it fail to send, as they would on the wire.
class memory_transport {
 public:
  reply call(uint32_t procedure, bytes args, uint32_t from = kHere, test_request* req = nullptr) {
    test_request own;
    test_request* r = req != nullptr ? req : &own;
    r->request.procedure = procedure;
    return transport_.dispatch(nfs_dispatch, &r->request, std::move(args), from);
  }

 private:
  test_support::memory_transport transport_{8500};
};

class NfsTest : public temp_drive_test {
 protected:
  void SetUp() override {
    temp_drive_test::SetUp();
    nfs_reset_switches();
    dir_search_attributes = DIR_SEARCH_START;
    ASSERT_EQ(tree_init(), 0);
    // Every stored result of an earlier test is far out of its window.
    now_ms += 1000000;
    SetTickSource(fake_ticks);
  }
  void TearDown() override {
    memory_fail_none();
    SetTickSource(nullptr);
    for (export_record* r = export_list; r != nullptr;) {
      export_record* next = r->next;
      for (export_client& c : r->clients) std::free(c.name);
      std::free(r->path);
      delete r;
      r = next;
    }
    export_list = nullptr;
    listings_end();
    tree_free();
    temp_drive_test::TearDown();
  }

  // An export line read into the table (put at its head, as the file's
  // later lines are); its root inode.
  uint32_t add_export(int16_t drive, const char* path, std::initializer_list<client_spec> clients = {}) {
    auto* r = new export_record{};
    r->drive = drive;
    r->path = strdup(path);
    int i = 0;
    for (const client_spec& c : clients) {
      r->clients[i].name = strdup(c.name);
      r->clients[i].address = c.address;
      r->clients[i].read_only = c.read_only;
      ++i;
    }
    r->root_inode = add_export_root(drive, path);
    r->next = export_list;
    export_list = r;
    return r->root_inode;
  }

  // The handle MNT gives for an export root, with the identity of its
  // host directory.
  static fhandle mount_handle(uint32_t root, uint8_t read_only = 0) {
    inode_node* n = node_of(root);
    fattr a{};
    object_identity seen{};
    attributes_of(object_in(node_of(root), nullptr), &a, &seen);
    return fhandle_make(fhandle_fields{n->parent, root, n->parent, read_only, seen});
  }

  // LOOKUP from machine `from`; the handle found (failing the test when the
  // lookup fails).
  static fhandle lookup(const fhandle& dir, const char* name, nfsstat* status = nullptr,
                        uint32_t from = kHere) {
    diropargs a{dir, const_cast<char*>(name)};
    test_request req;
    req.transport.remote_address.sin_addr.s_addr = from;
    diropres* r = run<diropres>(NFSPROC_LOOKUP, &a, req.get());
    if (status != nullptr) {
      *status = r->status;
    } else {
      EXPECT_EQ(r->status, NFS_OK) << "lookup of " << name;
    }
    return r->ok.file;
  }

  static fhandle with(const fhandle& h, void (*change)(fhandle_fields&)) {
    fhandle_fields f = fhandle_read(h);
    change(f);
    return fhandle_make(f);
  }
  static fhandle_fields fields(const fhandle& h) { return fhandle_read(h); }

  static bytes handle_bytes(const fhandle& h) { return bytes(h.data, h.data + 32); }

  TraceCapture trace;
};

}  // namespace nfs_test

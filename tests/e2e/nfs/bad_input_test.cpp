// Bad input from a client machine of its own (left out of the capture):
// cut-short and oversized arguments, names over the limit, procedures not
// served and bytes after valid arguments. Each gets the reply the runtime
// defines, or none, and the server goes on serving.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture.hpp"
#include "clients.hpp"
#include "mounted_suite.hpp"
#include "nfs2.hpp"
#include "server.hpp"

namespace e2e {
namespace {

using Bytes = std::vector<uint8_t>;

// Accept statuses in RPC run from 0 to 5, so 99 can't be mistaken for one a server sends.
constexpr uint32_t kNoReply = 99;  // expected accept status meaning: nothing comes back

class BadInput : public MountedSuite {
 protected:
  BadInput() : MountedSuite(kBadInputAddress) {}
  // Asks all three services from a new client: the NFS null call, the port mapper's answer for the
  // mount program, then a mount. The last check uses the handle held since before the bad input,
  // so it fails if that handle no longer works, even when new mounts do.
  void expect_still_serving() {
    LibnfsClient fresh;
    Nfs2 nfs(fresh);
    EXPECT_TRUE(nfs.null()) << fresh.error();
    uint32_t port = 0;
    EXPECT_TRUE(fresh.getport(100005, 1, &port));
    EXPECT_EQ(port, 1058u);
    int status = -1;
    EXPECT_TRUE(fresh.mnt("/c", &status, nullptr));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(nfs.getattr(root_).status, NFS_OK);
  }
  RawClient raw_{kBadInputAddress};
};

// Takes exactly 32 bytes from fh whatever its size, so fh must hold at least that many.
Bytes fh_and(const std::string& fh, std::initializer_list<uint32_t> units) {
  Bytes a;
  put_opaque(&a, fh.data(), 32);
  for (uint32_t u : units) put_unit(&a, u);
  return a;
}

Bytes dirop(const std::string& fh, const std::string& name) {
  Bytes a;
  put_opaque(&a, fh.data(), 32);
  put_string(&a, name);
  return a;
}

struct Case {
  const char* what;
  int port;
  uint32_t program, procedure;
  Bytes args;
  // 0 is success, 3 procedure unavailable, 4 arguments that can't be decoded.
  uint32_t accept;  // accept status, or kNoReply
  int nfs_status;   // for accepted NFS replies with a status, else -1
};

TEST_F(BadInput, EachGetsItsReplyAndTheServerGoesOn) {
  Bytes cut_handle(root_.begin(), root_.begin() + 16);
  // Claims one byte more than the mount protocol's 1024-byte path limit and carries only 200.
  Bytes long_path;
  put_unit(&long_path, 1025);
  put_opaque(&long_path, std::string(200, '/').data(), 200);
  // A claim of 40 bytes is within the limit, so here only the missing 38 bytes can cause the
  // refusal.
  Bytes cut_path;
  put_unit(&cut_path, 40);
  put_opaque(&cut_path, "/c", 2);
  Bytes trailing = fh_and(root_, {});
  for (uint8_t b : {0xde, 0xad, 0xbe, 0xef, 1, 2, 3}) trailing.push_back(b);
  Bytes null_trailing = {1, 2, 3, 4, 5, 6, 7, 8};
  Bytes big_mnt;
  put_string(&big_mnt, "/" + std::string(300, 'c'));
  // The units are begin offset, offset, total count and data length, the order WRITE takes them
  // in.
  Bytes write_cut = fh_and(root_, {0, 0, 0, 5000});  // data length 5000, no data

  // The oversized rows subtract 64 bytes for what precedes the arguments: 401 leaves 337 zeros,
  // 8501 leaves 8437. Both call procedure 0, which is answered with 8 stray bytes in an earlier
  // row, so it is the size that brings silence.
  const std::vector<Case> cases = {
      {"GETATTR with half a handle", kNfsPort, 100003, 1, cut_handle, 4, -1},
      {"GETATTR with no argument", kNfsPort, 100003, 1, {}, 4, -1},
      {"LOOKUP of a 255-byte name", kNfsPort, 100003, 4, dirop(root_, std::string(255, 'n')), 0, NFSERR_NOENT},
      {"LOOKUP of a 256-byte name", kNfsPort, 100003, 4, dirop(root_, std::string(256, 'n')), 4, -1},
      {"CREATE of a 256-byte name", kNfsPort, 100003, 9, dirop(root_, std::string(256, 'n')), 4, -1},
      {"WRITE whose data is cut short", kNfsPort, 100003, 8, write_cut, 4, -1},
      {"READ with its count missing", kNfsPort, 100003, 6, fh_and(root_, {0}), 4, -1},
      {"GETATTR with bytes after the handle", kNfsPort, 100003, 1, trailing, 0, NFS_OK},
      {"NULL with bytes after the header", kNfsPort, 100003, 0, null_trailing, 0, -1},
      {"NFS procedure 3 (ROOT)", kNfsPort, 100003, 3, {}, 3, -1},
      {"NFS procedure 7 (WRITECACHE)", kNfsPort, 100003, 7, {}, 3, -1},
      {"NFS procedure 18", kNfsPort, 100003, 18, {}, 3, -1},
      {"NFS procedure 4294967295", kNfsPort, 100003, 0xFFFFFFFF, {}, 3, -1},
      {"MNT of a path claiming 1025 bytes", kMountPort, 100005, 1, long_path, 4, -1},
      {"MNT of a path cut short", kMountPort, 100005, 1, cut_path, 4, -1},
      {"UMNT with no argument", kMountPort, 100005, 3, {}, 4, -1},
      {"MNT of a 301-byte path", kMountPort, 100005, 1, big_mnt, 0, -1},
      {"mount procedure 99", kMountPort, 100005, 99, {}, 3, -1},
      {"mount datagram of 401 bytes", kMountPort, 100005, 0, Bytes(401 - 40 - 24, 0), kNoReply, -1},
      {"NFS datagram of 8501 bytes", kNfsPort, 100003, 0, Bytes(8501 - 40 - 24, 0), kNoReply, -1},
  };
  for (const Case& c : cases) {
    // The mount program is called at version 1, NFS at version 2. Silence shows only once the wait
    // has run out, so those rows get the shorter one.
    RawReply r = raw_.call(c.port, c.program, c.program == 100005 ? 1 : 2, c.procedure, c.args,
                           c.accept == kNoReply ? 600 : 1500);
    if (c.accept == kNoReply) {
      EXPECT_FALSE(r.received) << c.what;
      continue;
    }
    ASSERT_TRUE(r.received) << c.what;
    EXPECT_EQ(r.reply_stat, 0u) << c.what;
    EXPECT_EQ(r.accept_stat, c.accept) << c.what;
    // NFS_OK is 0 and must be compared too, so only -1 skips the check. The status is the first
    // unit of the result.
    if (c.nfs_status >= 0) {
      EXPECT_EQ(get_unit(r.body, 0), static_cast<uint32_t>(c.nfs_status)) << c.what;
    }
  }
  expect_still_serving();
}

TEST_F(BadInput, DatagramsThatAreNoCallsGetNothing) {
  // Big-endian units: bytes 4 to 7 hold the message type, 8 to 11 the RPC version, so changing
  // byte 7 or 11 alters just that value. The first 16 bytes end after the program number, before
  // version and procedure.
  Bytes header = RawClient::call_header(77, 100003, 2, 0);
  Bytes reply_type = header;
  reply_type[7] = 1;  // message type REPLY
  Bytes version1 = header;
  version1[11] = 1;  // RPC version 1
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"15 bytes", Bytes(15, 0xff)},
      {"16 bytes, no complete call", Bytes(header.begin(), header.begin() + 16)},
      {"a reply", reply_type},
      {"RPC version 1", version1},
      {"random bytes", Bytes{0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
  };
  for (int port : {kPmapPort, kMountPort, kNfsPort}) {
    for (const auto& c : cases) {
      EXPECT_FALSE(raw_.exchange(port, c.second, 400).received) << c.first << " to " << port;
    }
  }
  expect_still_serving();
}

TEST_F(BadInput, UnknownProceduresAreLogged) {
  // Counted before the call, because other tests on this server also send unknown procedures and
  // their log lines must not match.
  size_t from = server->line_count();
  RawReply r = raw_.call(kNfsPort, 100003, 2, 18, {});
  ASSERT_TRUE(r.received);
  EXPECT_EQ(r.accept_stat, 3u);
  EXPECT_TRUE(server->saw("Function not supported", from));
}

}  // namespace
}  // namespace e2e

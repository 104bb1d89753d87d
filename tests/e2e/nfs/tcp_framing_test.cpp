// RPC over TCP at the level of its records: a call in any number of
// fragments (empty ones too), several calls in one write answered in order,
// a call dribbled a byte at a time, records past a service's limit and
// connections dropped mid-record ending only their own connection, and the
// caller of each call being its own connection's peer. Only in the run over
// TCP. The odd framings come from kBadInputAddress, which the capture leaves
// out: tshark takes an empty fragment for a malformed packet, and a call cut
// or dribbled across segments for no RPC at all.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "capture.hpp"
#include "clients.hpp"
#include "handles.hpp"
#include "mounted_suite.hpp"
#include "nfs2.hpp"
#include "support/stream_client.hpp"

namespace e2e {
namespace {

using Bytes = std::vector<uint8_t>;
using test_support::stream_client;

constexpr uint32_t kPmapProgram = 100000, kMountProgram = 100005, kNfsProgram = 100003;

Bytes message(uint32_t xid, uint32_t program, uint32_t version, uint32_t procedure, const Bytes& args = {}) {
  Bytes m = RawClient::call_header(xid, program, version, procedure);
  m.insert(m.end(), args.begin(), args.end());
  return m;
}

Bytes handle_args(const std::string& fh) {
  Bytes a;
  put_opaque(&a, fh.data(), 32);
  return a;
}

Bytes lookup_args(const std::string& dir, const std::string& name) {
  Bytes a = handle_args(dir);
  put_string(&a, name);
  return a;
}

Bytes units_of(std::initializer_list<uint32_t> units) {
  Bytes a;
  for (uint32_t u : units) put_unit(&a, u);
  return a;
}

Bytes read_args(const std::string& fh, uint32_t offset, uint32_t count) {
  Bytes a = handle_args(fh);
  for (uint32_t u : {offset, count, count}) put_unit(&a, u);
  return a;
}

Bytes path_args(const std::string& path) {
  Bytes a;
  put_string(&a, path);
  return a;
}

Bytes framed(const Bytes& record, const std::vector<uint32_t>& fragments = {}) {
  return stream_client::frame(record, fragments);
}

// The call with a fresh xid.
Bytes numbered(Bytes call, uint32_t* xid) {
  *xid = RawClient::fresh_xid();
  for (int i = 0; i < 4; ++i) call[i] = static_cast<uint8_t>(*xid >> (24 - 8 * i));
  return call;
}

// The next reply on the connection, split; received is false when none came.
RawReply next_reply(stream_client& c, int timeout_ms = 2000) {
  Bytes record;
  if (!c.read_record(&record, timeout_ms)) return {};
  return parse_reply(record);
}

// A NULL call of the program answered on the connection: it still serves.
bool serves(stream_client& c, uint32_t program, uint32_t version) {
  uint32_t xid = RawClient::fresh_xid();
  if (!c.write(framed(message(xid, program, version, 0)))) return false;
  RawReply r = next_reply(c);
  return r.received && r.xid == xid && r.accept_stat == 0;
}

class TcpFraming : public MountedSuite {
 protected:
  void SetUp() override {
    if (!over_tcp()) GTEST_SKIP() << "record marking is checked in the run over TCP (HALVEX_E2E_PROTO=tcp)";
    MountedSuite::SetUp();
  }
  void TearDown() override {
    if (over_tcp()) MountedSuite::TearDown();
  }
};

// A GETATTR of the root cut into fragments; the joined record is the call.
TEST_F(TcpFraming, ACallInAnyFragmentsIsAnsweredOnce) {
  const Bytes call = message(0, kNfsProgram, 2, 1, handle_args(root_));
  ASSERT_EQ(call.size(), 96u);
  struct {
    const char* what;
    std::vector<uint32_t> fragments;  // lengths before the last fragment
  } const cases[] = {
      {"one fragment", {}},
      {"two fragments, the xid cut", {2}},
      {"an empty fragment first", {0}},
      {"an empty fragment between two", {40, 0}},
      {"an empty last fragment", {96}},
      {"a fragment per unit", std::vector<uint32_t>(23, 4)},
  };
  stream_client c;
  ASSERT_TRUE(c.connect(kNfsPort, kBadInputAddress));
  for (const auto& k : cases) {
    uint32_t xid;
    ASSERT_TRUE(c.write(framed(numbered(call, &xid), k.fragments))) << k.what;
    RawReply r = next_reply(c);
    ASSERT_TRUE(r.received) << k.what;
    EXPECT_EQ(r.xid, xid) << k.what;
    EXPECT_EQ(r.accept_stat, 0u) << k.what;
    EXPECT_EQ(get_unit(r.body, 0), static_cast<uint32_t>(NFS_OK)) << k.what;
    EXPECT_EQ(get_unit(r.body, 4), 2u) << k.what;  // NFDIR
  }
  // Each record was answered once: nothing more waits.
  Bytes extra;
  EXPECT_FALSE(c.read_record(&extra, 300));
  EXPECT_TRUE(serves(c, kNfsProgram, 2));
}

// Calls of each service sent in one write are all answered, one reply each,
// in the order of the calls.
TEST_F(TcpFraming, SeveralCallsInOneWriteAreAnsweredInOrder) {
  std::string data = handle_of(root_, "DATA.BIN");
  struct {
    const char* service;
    int port;
    std::vector<Bytes> calls;  // xids are set when sent
  } const cases[] = {
      {"port mapper",
       kPmapPort,
       {message(0, kPmapProgram, 2, 0), message(0, kPmapProgram, 2, 3, units_of({kMountProgram, 1, 6, 0})),
        message(0, kPmapProgram, 2, 3, units_of({kNfsProgram, 2, 6, 0}))}},
      {"mount",
       kMountPort,
       {message(0, kMountProgram, 1, 0), message(0, kMountProgram, 1, 5), message(0, kMountProgram, 1, 2),
        message(0, kMountProgram, 1, 1, path_args("/c"))}},
      {"NFS",
       kNfsPort,
       {message(0, kNfsProgram, 2, 1, handle_args(root_)), message(0, kNfsProgram, 2, 0),
        message(0, kNfsProgram, 2, 4, lookup_args(root_, "DATA.BIN")),
        message(0, kNfsProgram, 2, 6, read_args(data, 0, 8192)),
        message(0, kNfsProgram, 2, 17, handle_args(root_))}},
  };
  for (const auto& k : cases) {
    stream_client c;
    ASSERT_TRUE(c.connect(static_cast<uint16_t>(k.port))) << k.service;
    Bytes all;
    std::vector<uint32_t> xids;
    for (const Bytes& call : k.calls) {
      xids.push_back(0);
      Bytes record = framed(numbered(call, &xids.back()));
      all.insert(all.end(), record.begin(), record.end());
    }
    ASSERT_TRUE(c.write(all)) << k.service;
    for (uint32_t xid : xids) {
      RawReply r = next_reply(c);
      ASSERT_TRUE(r.received) << k.service << " " << xid;
      EXPECT_EQ(r.xid, xid) << k.service;
      EXPECT_EQ(r.accept_stat, 0u) << k.service;
    }
  }
}

// Every byte of the call in a segment of its own, the record mark too.
TEST_F(TcpFraming, ACallDribbledAByteAtATimeIsAnswered) {
  struct {
    const char* service;
    int port;
    Bytes call;
  } const cases[] = {
      {"port mapper", kPmapPort, message(0, kPmapProgram, 2, 3, units_of({kNfsProgram, 2, 6, 0}))},
      {"mount", kMountPort, message(0, kMountProgram, 1, 1, path_args("/c"))},
      {"NFS", kNfsPort, message(0, kNfsProgram, 2, 4, lookup_args(root_, "SUB"))},
  };
  for (const auto& k : cases) {
    stream_client c;
    ASSERT_TRUE(c.connect(static_cast<uint16_t>(k.port), kBadInputAddress)) << k.service;
    uint32_t xid;
    for (uint8_t b : framed(numbered(k.call, &xid))) {
      ASSERT_TRUE(c.write(&b, 1)) << k.service;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    RawReply r = next_reply(c);
    ASSERT_TRUE(r.received) << k.service;
    EXPECT_EQ(r.xid, xid) << k.service;
    EXPECT_EQ(r.accept_stat, 0u) << k.service;
    EXPECT_EQ(get_unit(r.body, 0), k.port == kPmapPort ? 2049u : 0u) << k.service;
  }
}

// A service's calls may be as long as its receive buffer, 400 bytes for the
// port mapper and mount, 8500 for NFS, however the record is cut. A longer
// record (one claiming 2 GB too), and a client that goes away in the middle
// of one, end that connection alone: an idle connection opened before, a
// new one and UDP clients are all served.
TEST_F(TcpFraming, BrokenRecordsEndOnlyTheirConnection) {
  enum Ending { answered, closed_by_server, hung_up };
  struct Case {
    const char* what;
    int port;
    uint32_t program, version;
    size_t length;                    // of the whole record: a NULL call and padding
    std::vector<uint32_t> fragments;  // as for stream_client::frame
    Ending ending;
    uint32_t mark = 0;  // when not 0: a mark of this value, then the call's bytes
  };
  const std::vector<Case> cases = {
      {"a port mapper call of 400 bytes", kPmapPort, kPmapProgram, 2, 400, {}, answered},
      {"a port mapper call of 401 bytes", kPmapPort, kPmapProgram, 2, 401, {}, closed_by_server},
      {"a mount call of 400 bytes in two fragments", kMountPort, kMountProgram, 1, 400, {200}, answered},
      {"a mount call of 401 bytes in one fragment", kMountPort, kMountProgram, 1, 401, {}, closed_by_server},
      {"a mount call of 401 bytes in fragments of 200", kMountPort, kMountProgram, 1, 401, {200, 200},
       closed_by_server},
      {"an NFS call of 8500 bytes", kNfsPort, kNfsProgram, 2, 8500, {}, answered},
      {"an NFS call of 8501 bytes", kNfsPort, kNfsProgram, 2, 8501, {}, closed_by_server},
      {"an NFS call of 8501 bytes in fragments of 4000", kNfsPort, kNfsProgram, 2, 8501, {4000, 4000},
       closed_by_server},
      {"an NFS record claiming 2 GB", kNfsPort, kNfsProgram, 2, 100, {}, closed_by_server, 0xFFFFFFFF},
      {"a mount record whose first fragment claims 2 GB", kMountPort, kMountProgram, 1, 100, {},
       closed_by_server, 0x7FFFFFFF},
      {"an NFS call whose client leaves after half of it", kNfsPort, kNfsProgram, 2, 4000, {}, hung_up},
      {"a mount call whose client leaves after its mark", kMountPort, kMountProgram, 1, 300, {}, hung_up},
  };
  stream_client idle_mount, idle_nfs;
  ASSERT_TRUE(idle_mount.connect(kMountPort) && idle_nfs.connect(kNfsPort));
  RawClient udp("127.0.0.1", false);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Bytes call = message(RawClient::fresh_xid(), k.program, k.version, 0);
    call.resize(k.length, 0);
    Bytes bytes = framed(call, k.fragments);
    if (k.mark != 0) {
      bytes = units_of({k.mark});
      bytes.insert(bytes.end(), call.begin(), call.end());
    }
    {
      stream_client c;
      ASSERT_TRUE(c.connect(static_cast<uint16_t>(k.port), kBadInputAddress));
      if (k.ending == hung_up) {
        bytes.resize(k.length > 1000 ? bytes.size() / 2 : 4);
        ASSERT_TRUE(c.write(bytes));
      } else {
        c.write(bytes);  // the server may close before it has read all
        RawReply r = next_reply(c, 1500);
        if (k.ending == answered) {
          ASSERT_TRUE(r.received);
          EXPECT_EQ(r.accept_stat, 0u);
          EXPECT_TRUE(serves(c, k.program, k.version));
        } else {
          EXPECT_FALSE(r.received);
          EXPECT_TRUE(c.closed_by_peer(1000));
        }
      }
    }
    EXPECT_TRUE(serves(idle_mount, kMountProgram, 1));
    EXPECT_TRUE(serves(idle_nfs, kNfsProgram, 2));
    stream_client fresh;
    EXPECT_TRUE(fresh.connect(static_cast<uint16_t>(k.port)) && serves(fresh, k.program, k.version));
    RawReply by_udp = udp.call(k.port, k.program, k.version, 0, {});
    EXPECT_TRUE(by_udp.received && by_udp.accept_stat == 0);
  }
}

// Connections from two client machines, used in turns: each call is
// judged by the address of its own connection's peer. D: is read-only for
// 127.0.0.2 and closed to 127.0.0.3; E:\PRIV is 127.0.0.2's alone.
TEST_F(TcpFraming, EachCallIsJudgedByItsConnectionsPeer) {
  stream_client named, other, named_nfs, other_nfs;
  ASSERT_TRUE(named.connect(kMountPort, "127.0.0.2") && other.connect(kMountPort, "127.0.0.3") &&
              named_nfs.connect(kNfsPort, "127.0.0.2") && other_nfs.connect(kNfsPort, "127.0.0.3"));
  auto mnt = [](stream_client& c, const std::string& path, std::string* handle) {
    uint32_t xid = RawClient::fresh_xid();
    if (!c.write(framed(message(xid, kMountProgram, 1, 1, path_args(path))))) return -1;
    RawReply r = next_reply(c);
    if (!r.received || r.xid != xid || r.accept_stat != 0) return -1;
    if (handle != nullptr && r.body.size() >= 36) handle->assign(r.body.begin() + 4, r.body.begin() + 36);
    return static_cast<int>(get_unit(r.body, 0));
  };
  auto getattr = [](stream_client& c, const std::string& fh) {
    uint32_t xid = RawClient::fresh_xid();
    if (!c.write(framed(message(xid, kNfsProgram, 2, 1, handle_args(fh))))) return -1;
    RawReply r = next_reply(c);
    if (!r.received || r.xid != xid || r.accept_stat != 0) return -1;
    return static_cast<int>(get_unit(r.body, 0));
  };
  std::string d, priv;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(mnt(named, "/d", &d), 0);
    EXPECT_EQ(mnt(other, "/d", nullptr), 13);
    EXPECT_EQ(mnt(named, "/e/PRIV", &priv), 0);
    EXPECT_EQ(mnt(other, "/e/PRIV", nullptr), 13);
    EXPECT_EQ(read_handle(d).read_only, 1);
    EXPECT_EQ(getattr(named_nfs, priv), NFS_OK);
    EXPECT_EQ(getattr(other_nfs, priv), NFSERR_ACCES);
    EXPECT_EQ(getattr(named_nfs, d), NFS_OK);
    EXPECT_EQ(getattr(other_nfs, d), NFSERR_ACCES);
  }
  LibnfsClient named_lib("127.0.0.2");
  EXPECT_TRUE(named_lib.umnt("/d") && named_lib.umnt("/e/PRIV")) << named_lib.error();
}

}  // namespace
}  // namespace e2e

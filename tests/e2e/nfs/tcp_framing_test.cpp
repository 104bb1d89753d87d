// RPC over TCP at the level of its records: a call in any number of
// fragments (empty ones too), several calls in one write answered in order,
// a call dribbled a byte at a time, records past a service's limit and
// connections dropped mid-record ending only their own connection, and the
// caller of each call being its own connection's peer. Only in the run over
// TCP; the deliberately broken records come from kBadInputAddress, which the
// capture leaves out.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "capture.hpp"
#include "clients.hpp"
#include "e2e/stream.hpp"
#include "handles.hpp"
#include "mounted_suite.hpp"
#include "nfs2.hpp"

namespace e2e {
namespace {

using Bytes = std::vector<uint8_t>;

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

// The next reply on the connection, split; received is false when none came.
RawReply next_reply(StreamClient& c, int timeout_ms = 2000) {
  Bytes record;
  if (c.receive(&record, timeout_ms) != StreamClient::Got::record) return {};
  return parse_reply(record);
}

// A NULL call of the program answered on the connection: it still serves.
bool serves(StreamClient& c, uint32_t program, uint32_t version) {
  uint32_t xid = RawClient::fresh_xid();
  if (!c.send_record(message(xid, program, version, 0))) return false;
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
    std::vector<size_t> fragments;  // lengths before the last fragment
  } const cases[] = {
      {"one fragment", {}},
      {"two fragments, the xid cut", {2}},
      {"an empty fragment first", {0}},
      {"an empty fragment between two", {40, 0}},
      {"an empty last fragment", {96}},
      {"a fragment per unit", std::vector<size_t>(23, 4)},
  };
  StreamClient c("127.0.0.1", kNfsPort);
  ASSERT_TRUE(c.connected());
  for (const auto& k : cases) {
    uint32_t xid = RawClient::fresh_xid();
    Bytes numbered = call;
    numbered[0] = static_cast<uint8_t>(xid >> 24);
    numbered[1] = static_cast<uint8_t>(xid >> 16);
    numbered[2] = static_cast<uint8_t>(xid >> 8);
    numbered[3] = static_cast<uint8_t>(xid);
    ASSERT_TRUE(c.send_bytes(fragmented(numbered, k.fragments))) << k.what;
    RawReply r = next_reply(c);
    ASSERT_TRUE(r.received) << k.what;
    EXPECT_EQ(r.xid, xid) << k.what;
    EXPECT_EQ(r.accept_stat, 0u) << k.what;
    EXPECT_EQ(get_unit(r.body, 0), static_cast<uint32_t>(NFS_OK)) << k.what;
    EXPECT_EQ(get_unit(r.body, 4), 2u) << k.what;  // NFDIR
  }
  // Each record was answered once: nothing more waits.
  Bytes extra;
  EXPECT_EQ(c.receive(&extra, 300), StreamClient::Got::timeout);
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
    StreamClient c("127.0.0.1", k.port);
    ASSERT_TRUE(c.connected()) << k.service;
    Bytes all;
    std::vector<uint32_t> xids;
    for (Bytes call : k.calls) {
      xids.push_back(RawClient::fresh_xid());
      for (int i = 0; i < 4; ++i) call[i] = static_cast<uint8_t>(xids.back() >> (24 - 8 * i));
      Bytes record = fragmented(call, {});
      all.insert(all.end(), record.begin(), record.end());
    }
    ASSERT_TRUE(c.send_bytes(all)) << k.service;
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
    StreamClient c("127.0.0.1", k.port);
    ASSERT_TRUE(c.connected()) << k.service;
    uint32_t xid = RawClient::fresh_xid();
    Bytes call = k.call;
    for (int i = 0; i < 4; ++i) call[i] = static_cast<uint8_t>(xid >> (24 - 8 * i));
    for (uint8_t b : fragmented(call, {})) {
      ASSERT_TRUE(c.send_bytes({b})) << k.service;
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
// record, and a client that goes away in the middle of one, end that
// connection alone: an idle connection opened before, a new one and UDP
// clients are all served.
TEST_F(TcpFraming, BrokenRecordsEndOnlyTheirConnection) {
  enum Ending { answered, closed_by_server, hung_up };
  struct Case {
    const char* what;
    int port;
    uint32_t program, version;
    size_t length;                  // of the whole record: a NULL call and padding
    std::vector<size_t> fragments;  // as for fragmented()
    Ending ending;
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
      {"an NFS call whose client leaves after half of it", kNfsPort, kNfsProgram, 2, 4000, {}, hung_up},
      {"a mount call whose client leaves after its mark", kMountPort, kMountProgram, 1, 300, {}, hung_up},
  };
  StreamClient idle_mount("127.0.0.1", kMountPort), idle_nfs("127.0.0.1", kNfsPort);
  ASSERT_TRUE(idle_mount.connected() && idle_nfs.connected());
  RawClient udp("127.0.0.1", false);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Bytes call = message(RawClient::fresh_xid(), k.program, k.version, 0);
    call.resize(k.length, 0);
    Bytes bytes = fragmented(call, k.fragments);
    {
      StreamClient c(kBadInputAddress, k.port);
      ASSERT_TRUE(c.connected());
      if (k.ending == hung_up) {
        bytes.resize(k.length > 1000 ? bytes.size() / 2 : 4);
        ASSERT_TRUE(c.send_bytes(bytes));
      } else {
        c.send_bytes(bytes);  // the server may close before it has read all
        RawReply r = next_reply(c, 1500);
        if (k.ending == answered) {
          ASSERT_TRUE(r.received);
          EXPECT_EQ(r.accept_stat, 0u);
          EXPECT_TRUE(serves(c, k.program, k.version));
        } else {
          EXPECT_FALSE(r.received);
          EXPECT_TRUE(c.closed_by_server(1000));
        }
      }
    }
    EXPECT_TRUE(serves(idle_mount, kMountProgram, 1));
    EXPECT_TRUE(serves(idle_nfs, kNfsProgram, 2));
    StreamClient fresh("127.0.0.1", k.port);
    EXPECT_TRUE(serves(fresh, k.program, k.version));
    RawReply by_udp = udp.call(k.port, k.program, k.version, 0, {});
    EXPECT_TRUE(by_udp.received && by_udp.accept_stat == 0);
  }
}

// Connections from two client machines, used in turns: each call is
// judged by the address of its own connection's peer. D: is read-only for
// 127.0.0.2 and closed to 127.0.0.3; E:\PRIV is 127.0.0.2's alone.
TEST_F(TcpFraming, EachCallIsJudgedByItsConnectionsPeer) {
  StreamClient named("127.0.0.2", kMountPort), other("127.0.0.3", kMountPort);
  StreamClient named_nfs("127.0.0.2", kNfsPort), other_nfs("127.0.0.3", kNfsPort);
  ASSERT_TRUE(named.connected() && other.connected() && named_nfs.connected() && other_nfs.connected());
  auto mnt = [](StreamClient& c, const std::string& path, std::string* handle) {
    uint32_t xid = RawClient::fresh_xid();
    if (!c.send_record(message(xid, kMountProgram, 1, 1, path_args(path)))) return -1;
    RawReply r = next_reply(c);
    if (!r.received || r.xid != xid || r.accept_stat != 0) return -1;
    if (handle != nullptr && r.body.size() >= 36) handle->assign(r.body.begin() + 4, r.body.begin() + 36);
    return static_cast<int>(get_unit(r.body, 0));
  };
  auto getattr = [](StreamClient& c, const std::string& fh) {
    uint32_t xid = RawClient::fresh_xid();
    if (!c.send_record(message(xid, kNfsProgram, 2, 1, handle_args(fh)))) return -1;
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

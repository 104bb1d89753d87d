// NFS calls served in batches through a UDP transport of the test's own: the
// WRITEs of a batch to one file share one commit, made before any reply
// leaves, and a commit that fails turns every WRITE reply of its file into
// that error while the batch's other replies stay as they were.
#include <algorithm>

#include "nfs_fixture.hpp"
#include "nfs/nfs_procs.hpp"
#include "rpc/svc_batch.hpp"
#include "support/loopback_socket.hpp"

namespace nfs_test {
namespace {

using namespace winsock;
using wire::operator+;
using wire::padded;
using wire::units;

class NfsBatch : public NfsTest {
 protected:
  void SetUp() override {
    NfsTest::SetUp();
    WSADATA data;
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    server_ = test_support::bound_socket();
    xprt_ = svcudp_create(server_, SVC_NFS_DATAGRAM, SVC_NFS_DATAGRAM);
    ASSERT_NE(xprt_, nullptr);
    ASSERT_TRUE(register_service(xprt_, NFS_PROGRAM, NFS_VERSION, nfs_dispatch, 0));
    ASSERT_TRUE(svc_at_batch_start(nfs_batch_start));
    ASSERT_TRUE(svc_at_batch_end(nfs_batch_end));
    client_ = test_support::bound_socket();
    drive.make_dir("c/PUB");
    drive.write_file("c/PUB/A.DAT", "");
    drive.write_file("c/PUB/B.DAT", "");
    root_ = mount_handle(add_export(kDriveC, "\\PUB"));
    a_ = lookup(root_, "A.DAT");
    b_ = lookup(root_, "B.DAT");
  }
  void TearDown() override {
    dos::fail_next_call(dos::failing_call::none, 0);
    xprt_->ops->destroy(xprt_);
    WSACleanup();
    NfsTest::TearDown();
  }

  // A call of procedure with AUTH_UNIX credentials (uid 500, gid 100).
  static bytes call(uint32_t xid, uint32_t procedure, const bytes& args) {
    return wire::call_header(xid, NFS_PROGRAM, NFS_VERSION, procedure, AUTH_UNIX,
                             wire::auth_unix_body(0, "client", 500, 100, {})) +
           args;
  }
  bytes write_args(const fhandle& file, uint32_t offset, const std::string& data) {
    return handle_bytes(file) + units({0, offset, 0, static_cast<uint32_t>(data.size())}) + padded(data);
  }
  void put(const bytes& datagram) { deliver(datagram); }

 public:
  // Sends datagram from the client to the server's socket.
  static void deliver(const bytes& datagram) {
    sockaddr_in to{};
    int16_t length = sizeof to;
    getsockname(server_, reinterpret_cast<sockaddr*>(&to), &length);
    sendto(client_, reinterpret_cast<const char*>(datagram.data()), static_cast<int32_t>(datagram.size()), 0,
           reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }

 protected:
  // True when a reply waits for the client.
  bool reply_waiting() {
    uint32_t size = 0;
    return ioctlsocket(client_, FIONREAD, &size) == 0 && size > 0;
  }
  // The next reply's xid and NFS status (the unit after the 24-byte header).
  std::pair<uint32_t, uint32_t> take_reply() {
    char buf[9000];
    int32_t n = recvfrom(client_, buf, sizeof buf, 0, nullptr, nullptr);
    if (n < 28) return {0, 0xFFFFFFFF};
    bytes b(buf, buf + n);
    auto unit = [&](size_t at) {
      return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
    };
    return {unit(0), unit(24)};
  }

  // The data of the next reply, a READ's.
  std::string take_read_data() {
    char buf[9000];
    int32_t n = recvfrom(client_, buf, sizeof buf, 0, nullptr, nullptr);
    constexpr int32_t kDataAt = 24 + READ_DATA_AT;
    if (n < kDataAt) return "(no reply)";
    bytes b(buf, buf + n);
    uint32_t length = uint32_t{b[kDataAt - 2]} << 8 | b[kDataAt - 1];
    return std::string(buf + kDataAt, std::min<uint32_t>(length, static_cast<uint32_t>(n - kDataAt)));
  }

  static SOCKET server_, client_;
  svc_transport* xprt_ = nullptr;
  fhandle root_, a_, b_;
};

SOCKET NfsBatch::server_ = 0;
SOCKET NfsBatch::client_ = 0;

TEST_F(NfsBatch, AFailedCommitTurnsItsFilesWriteRepliesIntoTheError) {
  const struct {
    int16_t code;
    nfsstat status;
  } failures[] = {
      {dos::ERROR_NO_SPACE, NFSERR_NOSPC},
      {dos::ERROR_READ_ONLY_MEDIUM, NFSERR_ROFS},
      {dos::ERROR_ACCESS, NFSERR_ACCES},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.code);
    // A's WRITEs come first, so A's commit is the first, the one that fails:
    // each of A's replies has the error, which it could only have if one
    // commit stood for all of them.
    put(call(1, 8, write_args(a_, 0, "one")));
    put(call(2, 1, handle_bytes(b_)));  // GETATTR
    put(call(3, 8, write_args(b_, 0, "bee")));
    put(call(4, 8, write_args(a_, 3, "two")));
    put(call(5, 8, write_args(a_, 6, "six")));
    dos::fail_next_call(dos::failing_call::commit, f.code);
    serve_socket(server_);
    const std::pair<uint32_t, uint32_t> expected[] = {
        {1, f.status}, {2, NFS_OK}, {3, NFS_OK}, {4, f.status}, {5, f.status}};
    for (const auto& e : expected) EXPECT_EQ(take_reply(), e);
    // The next batch commits again, and succeeds.
    put(call(6, 8, write_args(a_, 9, "end")));
    serve_socket(server_);
    EXPECT_EQ(take_reply(), (std::pair<uint32_t, uint32_t>{6, NFS_OK}));
  }
  EXPECT_EQ(drive.read_file("c/PUB/A.DAT"), "onetwosixend");
}

// READs of a batch read straight into their replies; the last one's data
// is kept past the batch for the repeat window.
TEST_F(NfsBatch, ReadsOfABatchAndTheRepeatAfterIt) {
  drive.write_file("c/PUB/A.DAT", "abcdefgh");
  drive.write_file("c/PUB/B.DAT", "12345678");
  auto read_args = [&](const fhandle& file, uint32_t offset, uint32_t count) {
    return handle_bytes(file) + units({offset, count, 0});
  };
  put(call(10, 6, read_args(a_, 0, 4)));
  put(call(11, 6, read_args(b_, 2, 4)));
  put(call(12, 6, read_args(a_, 4, 8)));
  serve_socket(server_);
  const std::string expected[] = {"abcd", "3456", "efgh"};
  for (const std::string& data : expected) EXPECT_EQ(take_read_data(), data);
  // Changed behind the server's back: the same READ again within the
  // window, in the very buffer that held its reply, has the data of
  // before; another READ reads the disk.
  drive.write_file("c/PUB/A.DAT", "ABCDEFGH");
  put(call(13, 1, handle_bytes(b_)));
  put(call(14, 1, handle_bytes(b_)));
  put(call(15, 6, read_args(a_, 4, 8)));
  put(call(16, 6, read_args(a_, 0, 4)));
  serve_socket(server_);
  EXPECT_EQ(take_reply().first, 13u);
  EXPECT_EQ(take_reply().first, 14u);
  EXPECT_EQ(take_read_data(), "efgh");
  EXPECT_EQ(take_read_data(), "ABCD");
}

// Calls that come while a batch holding WRITEs is served join it (their
// commit is the same one), as long as it has room; a batch with no commit
// to share leaves them for the next turn. The calls "come" from a hook run
// once the batch's first calls are taken.
std::vector<bytes> arriving;
void deliver_arriving() {
  for (const bytes& datagram : arriving) NfsBatch::deliver(datagram);
  arriving.clear();
}

TEST_F(NfsBatch, CallsThatComeWhileWritesAwaitTheirCommitJoinTheBatch) {
  ASSERT_TRUE(svc_at_batch_start(deliver_arriving));
  put(call(20, 8, write_args(a_, 0, "one")));
  arriving = {call(21, 8, write_args(a_, 3, "two")), call(22, 1, handle_bytes(b_))};
  dos::fail_next_call(dos::failing_call::commit, dos::ERROR_NO_SPACE);
  serve_socket(server_);
  // One commit for both WRITEs, and it failed: both have its error.
  const std::pair<uint32_t, uint32_t> joined[] = {{20, NFSERR_NOSPC}, {21, NFSERR_NOSPC}, {22, NFS_OK}};
  for (const auto& e : joined) EXPECT_EQ(take_reply(), e);

  put(call(23, 1, handle_bytes(a_)));
  arriving = {call(24, 8, write_args(a_, 6, "six"))};
  serve_socket(server_);
  EXPECT_EQ(take_reply(), (std::pair<uint32_t, uint32_t>{23, NFS_OK}));
  EXPECT_TRUE(arriving.empty());
  EXPECT_FALSE(reply_waiting()) << "a batch with nothing to share took the call that came";
  serve_socket(server_);
  EXPECT_EQ(take_reply(), (std::pair<uint32_t, uint32_t>{24, NFS_OK}));
}

// A batch's worth of full 8 KB WRITEs sent at once all wait on the socket
// for the server, none dropped by the host, and are answered in one turn.
TEST_F(NfsBatch, AWholeBatchOfFullWritesSentAtOnceIsTakenWhole) {
  const std::string block(8192, 'w');
  for (uint32_t i = 0; i < SVC_BATCH_CALLS; ++i) put(call(40 + i, 8, write_args(a_, i * 8192, block)));
  serve_socket(server_);
  for (uint32_t i = 0; i < SVC_BATCH_CALLS; ++i) {
    EXPECT_EQ(take_reply(), (std::pair<uint32_t, uint32_t>{40 + i, NFS_OK})) << i;
  }
  EXPECT_EQ(drive.read_file("c/PUB/A.DAT").size(), SVC_BATCH_CALLS * 8192u);
}

// A WRITE served outside a batch (a connection's call, or a handler called
// by itself) commits on its own before it returns: a failure is its reply.
TEST_F(NfsBatch, AWriteOutsideABatchCommitsByItself) {
  writeargs w{a_, 0, 0, 0, 3, const_cast<char*>("abc")};
  test_request req;
  dos::fail_next_call(dos::failing_call::commit, dos::ERROR_NO_SPACE);
  EXPECT_EQ(run<attrstat>(NFSPROC_WRITE, &w, req.get())->status, NFSERR_NOSPC);
  EXPECT_EQ(run<attrstat>(NFSPROC_WRITE, &w, req.get())->status, NFS_OK);
}

}  // namespace
}  // namespace nfs_test

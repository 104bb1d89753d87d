// Call headers decode and reply headers encode the same through the
// in-place path and the field-by-field path.
#include <gtest/gtest.h>

#include <cstring>

#include "common/memory.hpp"
#include "rpc/rpc_msg.hpp"
#include "no_inline_stream.hpp"
#include "wire.hpp"

namespace {

using wire::bytes;
using wire::call_header;
using wire::units;
using wire::operator+;

// Runs xdr_call_msg and xdr_reply_msg over two kinds of memory stream and expects the same outcome
// from both. The ordinary stream allows the in-place path, while NoInlineStream returns null for
// it and so forces the code to go field by field. CallHeader picks the stream by its test
// parameter; the tests outside it that compare paths loop over field_path. Decoding is judged by
// the return value, the fields and the stream position, encoding by comparison with units written
// out by hand.
struct CallCase {
  const char* name;
  bytes in;
  bool_t ok;
};

// Each test of this fixture runs once for each path. cred_ and verf_ hold 400 bytes, the largest
// body accepted, so a body of 401 has to be refused before it is copied.
class CallHeader : public ::testing::TestWithParam<bool> {
 protected:
  // Decodes with the in-place path (param false) or field by field (true).
  bool_t decode(bytes in, rpc_msg* msg) {
    std::memset(msg, 0, sizeof *msg);
    // Set after the clearing, which would wipe them; with null pointers the decode would allocate
    // the bodies instead.
    msg->call.cred.body = cred_;
    msg->call.verf.body = verf_;
    char* buf = reinterpret_cast<char*>(in.data());
    auto size = static_cast<uint16_t>(in.size());
    if (GetParam()) {
      wire::NoInlineStream s(buf, size, XDR_DECODE);
      bool_t r = xdr_call_msg(&s.xdrs, msg);
      // Read even when decoding fails, and while the stream still exists, since it is local to
      // this block.
      consumed_ = xdr_getpos(&s.xdrs);
      return r;
    }
    XDR x;
    xdrmem_create(&x, buf, size, XDR_DECODE);
    bool_t r = xdr_call_msg(&x, msg);
    consumed_ = xdr_getpos(&x);
    return r;
  }
  char cred_[400];
  char verf_[400];
  uint16_t consumed_ = 0;
};

TEST_P(CallHeader, AcceptsAndRefusesTheSameCalls) {
  const bytes cred20 = wire::auth_unix_body(1, "host", 0, 0, {});
  // A message type of 0x10000 keeps its low 16 bits, 0, and so passes as a call. The first cut
  // case ends after the verifier's flavour, with no length. The second declares a credential of 8
  // bytes and holds 4. Fifteen bytes do not even make four whole units.
  const CallCase cases[] = {
      {"null call", call_header(1, 100000, 2, 0), 1},
      {"unix credential", call_header(2, 100003, 2, 1, 1, cred20), 1},
      {"odd verifier", call_header(3, 100005, 1, 0, 0, {}, 3, bytes{1, 2, 3, 4, 5}), 1},
      {"credential of 400", call_header(4, 100000, 2, 0, 1, bytes(400, 7)), 1},
      {"credential of 401", call_header(5, 100000, 2, 0, 1, bytes(401, 7)), 0},
      {"verifier of 401", call_header(6, 100000, 2, 0, 0, {}, 0, bytes(401, 7)), 0},
      {"reply", call_header(7, 100000, 2, 0, 0, {}, 0, {}, 1), 0},
      {"rpc version 1", call_header(8, 100000, 2, 0, 0, {}, 0, {}, 0, 1), 0},
      {"rpc version 3", call_header(9, 100000, 2, 0, 0, {}, 0, {}, 0, 3), 0},
      {"type in the high bits", call_header(10, 100000, 2, 0, 0, {}, 0, {}, 0x10000), 1},
      {"cut in the verifier", units({11, 0, 2, 100000, 2, 0, 0, 0, 0}), 0},
      {"cut in the credential body", units({12, 0, 2, 100000, 2, 0, 1, 8, 1}), 0},
      {"fifteen bytes", bytes(15, 0), 0},
  };
  for (const auto& c : cases) {
    rpc_msg msg;
    EXPECT_EQ(decode(c.in, &msg), c.ok) << c.name;
  }
}

TEST_P(CallHeader, FieldsLandInTheRecord) {
  bytes cred = wire::auth_unix_body(0x01020304, "pc", 5, 6, {7});
  // The header takes 24 bytes, then 8 + 28 for the credential and 8 + 4 for the verifier, whose 3
  // bytes are padded: 72 in all. The unit 0x55 stands for the arguments and must stay unread, so
  // the padding has to be skipped exactly.
  bytes in = call_header(0xDEADBEEF, 100003, 2, 6, 1, cred, 0, bytes{9, 8, 7}) + units({0x55});
  rpc_msg msg;
  ASSERT_TRUE(decode(in, &msg));
  EXPECT_EQ(msg.xid, 0xDEADBEEFu);
  EXPECT_EQ(msg.mtype, CALL);
  EXPECT_EQ(msg.call.rpcvers, 2u);
  EXPECT_EQ(msg.call.prog, 100003u);
  EXPECT_EQ(msg.call.vers, 2u);
  EXPECT_EQ(msg.call.proc, 6u);
  EXPECT_EQ(msg.call.cred.flavor, AUTH_UNIX);
  EXPECT_EQ(msg.call.cred.length, cred.size());
  // The body is copied into the caller's buffer and the pointer is left as it was.
  EXPECT_EQ(msg.call.cred.body, cred_);
  EXPECT_EQ(0, std::memcmp(cred_, cred.data(), cred.size()));
  EXPECT_EQ(msg.call.verf.length, 3);
  EXPECT_EQ(verf_[2], 7);
  // The arguments start right after the header.
  EXPECT_EQ(consumed_, in.size() - 4);
}

TEST_P(CallHeader, FlavourKeepsItsLow16Bits) {
  rpc_msg msg;
  // 65537 is 0x10001, whose low half is 1, AUTH_UNIX; 65535 below has all 16 low bits set and
  // reads as -1.
  ASSERT_TRUE(decode(call_header(1, 1, 1, 1, 65537, bytes(4, 0)), &msg));
  EXPECT_EQ(msg.call.cred.flavor, AUTH_UNIX);
  ASSERT_TRUE(decode(call_header(1, 1, 1, 1, 65535), &msg));
  EXPECT_EQ(msg.call.cred.flavor, -1);
}

INSTANTIATE_TEST_SUITE_P(BothPaths, CallHeader, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "FieldByField" : "InPlace"; });

TEST(CallHeaderAllocation, NullBodyPointersAreAllocatedAndFreeable) {
  uint32_t blocks = memory_blocks_in_use();
  bytes in = call_header(1, 100000, 2, 0, 1, bytes(12, 1), 0, bytes(8, 2));
  for (bool field_path : {false, true}) {
    rpc_msg msg;
    // Zeroing leaves both body pointers null, which asks the decode to allocate them.
    std::memset(&msg, 0, sizeof msg);
    wire::NoInlineStream s(reinterpret_cast<char*>(in.data()), static_cast<uint16_t>(in.size()),
                           XDR_DECODE);
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char*>(in.data()), static_cast<uint16_t>(in.size()),
                  XDR_DECODE);
    ASSERT_TRUE(xdr_call_msg(field_path ? &s.xdrs : &x, &msg));
    ASSERT_NE(msg.call.cred.body, nullptr);
    ASSERT_NE(msg.call.verf.body, nullptr);
    // The last byte of each body is checked, so a copy that ends early shows up.
    EXPECT_EQ(msg.call.cred.body[11], 1);
    EXPECT_EQ(msg.call.verf.body[7], 2);
    XDR f;
    // Freeing works on the pointers in the record, so this stream needs no buffer.
    xdrmem_create(&f, nullptr, 0, XDR_FREE);
    xdr_opaque_auth(&f, &msg.call.cred);
    xdr_opaque_auth(&f, &msg.call.verf);
  }
  EXPECT_EQ(memory_blocks_in_use(), blocks);
}

bool_t xdr_u_long_proc(XDR* x, void* p, uint16_t) {
  return xdr_u_long(x, static_cast<uint32_t*>(p));
}

struct ReplyCase {
  const char* name;
  rpc_msg msg;
  bytes expected;
};

// Builds an accepted reply with an empty verifier: the zeroed flavour and length are the two zeros
// before the status in the expected units.
rpc_msg accepted(int16_t stat) {
  rpc_msg m;
  std::memset(&m, 0, sizeof m);
  m.xid = 0x11223344;
  m.mtype = REPLY;
  m.reply.stat = MSG_ACCEPTED;
  m.reply.areply.stat = stat;
  return m;
}

std::vector<ReplyCase> reply_cases() {
  // Static because the success case keeps its address after this function returns.
  static uint32_t port = 2049;
  std::vector<ReplyCase> cases;
  cases.push_back({"proc unavail", accepted(PROC_UNAVAIL), units({0x11223344, 1, 0, 0, 0, 3})});
  rpc_msg ok = accepted(SUCCESS);
  ok.reply.areply.results.where = &port;
  ok.reply.areply.results.proc = xdr_u_long_proc;
  cases.push_back({"success", ok, units({0x11223344, 1, 0, 0, 0, 0, 2049})});
  rpc_msg mismatch = accepted(PROG_MISMATCH);
  mismatch.reply.areply.mismatch_info.low = 2;
  mismatch.reply.areply.mismatch_info.high = 3;
  cases.push_back({"prog mismatch", mismatch, units({0x11223344, 1, 0, 0, 0, 2, 2, 3})});
  // A denied reply has no verifier, so the reject status follows directly: 5, REPLY, MSG_DENIED,
  // AUTH_ERROR, reason 2.
  rpc_msg denied;
  std::memset(&denied, 0, sizeof denied);
  denied.xid = 5;
  denied.mtype = REPLY;
  denied.reply.stat = MSG_DENIED;
  denied.reply.rreply.stat = AUTH_ERROR;
  denied.reply.rreply.why = AUTH_REJECTEDCRED;
  cases.push_back({"auth error", denied, units({5, 1, 1, 1, 2})});
  // Starts as a copy and keeps xid 5; this status is followed by the lowest and highest version
  // instead of a reason.
  rpc_msg rpcvers = denied;
  rpcvers.reply.rreply.stat = RPC_MISMATCH;
  rpcvers.reply.rreply.mismatch_info.low = 2;
  rpcvers.reply.rreply.mismatch_info.high = 2;
  cases.push_back({"rpc mismatch", rpcvers, units({5, 1, 1, 0, 2, 2})});
  return cases;
}

TEST(ReplyHeader, BothPathsWriteTheSameBytes) {
  for (bool field_path : {false, true}) {
    // Copied because xdr_reply_msg takes a pointer to a message it may change.
    for (auto c : reply_cases()) {
      char buf[64];
      wire::NoInlineStream s(buf, sizeof buf, XDR_ENCODE);
      XDR x;
      xdrmem_create(&x, buf, sizeof buf, XDR_ENCODE);
      XDR* xdrs = field_path ? &s.xdrs : &x;
      ASSERT_TRUE(xdr_reply_msg(xdrs, &c.msg)) << c.name;
      // Only the bytes up to the stream position are compared, so a path that writes too few or
      // too many units fails.
      bytes out(buf, buf + xdr_getpos(xdrs));
      EXPECT_EQ(out, c.expected) << c.name << (field_path ? " field by field" : " in place");
    }
  }
}

TEST(ReplyHeader, NonEmptyVerifierIsPadded) {
  rpc_msg m = accepted(GARBAGE_ARGS);
  char body[] = {'v', 'e', 'r', 'f', 'y'};
  m.reply.areply.verf.flavor = 1;
  m.reply.areply.verf.body = body;
  m.reply.areply.verf.length = 5;
  // Five body bytes are filled up to eight with zeros, but the length written stays 5; the status,
  // 4, follows the padding.
  bytes expected = units({0x11223344, 1, 0, 1, 5}) + bytes{'v', 'e', 'r', 'f', 'y', 0, 0, 0} +
                   units({4});
  for (bool field_path : {false, true}) {
    char buf[64];
    wire::NoInlineStream s(buf, sizeof buf, XDR_ENCODE);
    XDR x;
    xdrmem_create(&x, buf, sizeof buf, XDR_ENCODE);
    XDR* xdrs = field_path ? &s.xdrs : &x;
    ASSERT_TRUE(xdr_reply_msg(xdrs, &m));
    EXPECT_EQ(bytes(buf, buf + xdr_getpos(xdrs)), expected);
  }
}

TEST(ReplyHeader, NoRoomOrBadStatusFails) {
  rpc_msg m = accepted(PROC_UNAVAIL);
  // An accepted header takes six units, 24 bytes, so its last unit does not fit in 20.
  char buf[20];
  XDR x;
  xdrmem_create(&x, buf, sizeof buf, XDR_ENCODE);
  EXPECT_FALSE(xdr_reply_msg(&x, &m));
  rpc_msg ok = accepted(SUCCESS);
  static uint32_t v = 1;
  ok.reply.areply.results.where = &v;
  ok.reply.areply.results.proc = xdr_u_long_proc;
  // Exactly the header's 24 bytes, which leaves no room for the 4 bytes of the result.
  char buf24[24];
  xdrmem_create(&x, buf24, sizeof buf24, XDR_ENCODE);
  EXPECT_FALSE(xdr_reply_msg(&x, &ok));  // the result does not fit
  rpc_msg bad = accepted(0);
  bad.reply.stat = MSG_DENIED;
  // Neither RPC_MISMATCH nor AUTH_ERROR. The 64-byte buffer rules out lack of room as the cause.
  bad.reply.rreply.stat = 7;
  char big[64];
  xdrmem_create(&x, big, sizeof big, XDR_ENCODE);
  EXPECT_FALSE(xdr_reply_msg(&x, &bad));
  rpc_msg call = accepted(0);
  // The direction alone is changed: a message marked as a call is not encoded as a reply.
  call.mtype = CALL;
  xdrmem_create(&x, big, sizeof big, XDR_ENCODE);
  EXPECT_FALSE(xdr_reply_msg(&x, &call));
}

}  // namespace

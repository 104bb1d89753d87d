// Credential checking: flavours, the AUTH_UNIX limits and the length check,
// and what the decoded credential holds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/memory.hpp"
#include "rpc/auth.hpp"
#include "support/trace_capture.hpp"
#include "wire.hpp"

namespace {

using wire::bytes;
using wire::units;
using wire::operator+;

// Hands authenticate a call with a chosen credential and examines its status, the verifier, the
// decoded record and the trace. check rebuilds the message, request and transport from scratch and
// keeps them as members, so a test can inspect them after the call. cred() views the start of
// area_ as the decoded record, so it means something only after a check that returned AUTH_OK for
// AUTH_UNIX.
class Authenticate : public ::testing::Test {
 protected:
  // Runs authenticate on a call whose credential is (flavor, body).
  int16_t check(int16_t flavor, const bytes& body) {
    std::memset(body_, 0, sizeof body_);
    // The filler is not zero, so a field that was never written does not pass for a decoded zero.
    std::memset(area_, 0xEE, sizeof area_);
    // An empty vector may return a null data(), which memcpy must not be given even for zero
    // bytes.
    if (!body.empty()) std::memcpy(body_, body.data(), body.size());
    std::memset(&xprt_, 0, sizeof xprt_);
    // Values no test expects, so that finding AUTH_NULL and length 0 afterwards proves
    // authenticate wrote them.
    xprt_.verifier.flavor = 3;
    xprt_.verifier.length = 99;
    std::memset(&request_, 0, sizeof request_);
    request_.client_credential = area_;
    request_.transport = &xprt_;
    std::memset(&msg_, 0, sizeof msg_);
    msg_.call.cred.flavor = flavor;
    msg_.call.cred.body = body_;
    msg_.call.cred.length = static_cast<uint16_t>(body.size());
    return authenticate(&request_, &msg_);
  }
  const auth_unix& cred() const { return reinterpret_cast<const auth_unix_area*>(area_)->record; }

  // check copies a body without comparing sizes, so test bodies must fit. The longest here, a
  // 255-character name with 17 groups, takes 20 + 256 + 68 = 344 bytes.
  char body_[400];
  // Aligned because it is read through auth_unix_area pointers.
  alignas(8) char area_[CLIENT_CREDENTIAL_SIZE];
  svc_transport xprt_;
  svc_request request_;
  rpc_msg msg_;
};

// The values differ from one another: groups(3) gives 100, 101, 102.
std::vector<uint32_t> groups(size_t n) {
  std::vector<uint32_t> g;
  for (size_t i = 0; i < n; ++i) g.push_back(100 + static_cast<uint32_t>(i));
  return g;
}

TEST_F(Authenticate, FlavoursOtherThanNullAndUnixAreRejected) {
  struct Case {
    int16_t flavor;
    int16_t expected;
  };
  const Case cases[] = {
      {AUTH_NULL, AUTH_OK},     {AUTH_SHORT, AUTH_REJECTEDCRED}, {3, AUTH_REJECTEDCRED},
      {-1, AUTH_REJECTEDCRED},  {400, AUTH_REJECTEDCRED},        {-32768, AUTH_REJECTEDCRED},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check(c.flavor, bytes(8, 1)), c.expected) << c.flavor;
    // The verifier is reset for a rejected flavour too, and the request still receives the flavour
    // the call carried.
    EXPECT_EQ(xprt_.verifier.flavor, AUTH_NULL);
    EXPECT_EQ(xprt_.verifier.length, 0);
    EXPECT_EQ(request_.credential.flavor, c.flavor);
  }
}

TEST_F(Authenticate, UnixCredentialLimits) {
  struct Case {
    const char* name;
    bytes body;
    int16_t expected;
  };
  // The limits are tried from both sides: 16 and 17 groups, 255 and 256 characters. In the last
  // case only the low 16 bits of the name length count, so 0x10000 means an empty name and the
  // three zeros after it are uid, gid and group count.
  const Case cases[] = {
      {"no groups", wire::auth_unix_body(1, "client", 10, 20, {}), AUTH_OK},
      // RFC 1057 allows 16 groups.
      {"16 groups", wire::auth_unix_body(1, "client", 10, 20, groups(16)), AUTH_OK},
      {"17 groups", wire::auth_unix_body(1, "client", 10, 20, groups(17)), AUTH_BADCRED},
      {"30 groups", wire::auth_unix_body(1, "client", 10, 20, groups(30)), AUTH_BADCRED},
      {"31 groups", wire::auth_unix_body(1, "client", 10, 20, groups(31)), AUTH_BADCRED},
      {"name of 255", wire::auth_unix_body(1, std::string(255, 'm'), 0, 0, {}), AUTH_OK},
      {"name of 256", wire::auth_unix_body(1, std::string(256, 'm'), 0, 0, {}), AUTH_BADCRED},
      {"empty name", wire::auth_unix_body(1, "", 0, 0, {}), AUTH_OK},
      {"longest of all", wire::auth_unix_body(1, std::string(255, 'm'), 0, 0, groups(16)),
       AUTH_OK},
      {"longest name with 17 groups",
       wire::auth_unix_body(1, std::string(255, 'm'), 0, 0, groups(17)), AUTH_BADCRED},
      {"ends before the group count",
       units({1, 4}) + wire::padded("host") + units({0, 0}), AUTH_BADCRED},
      {"declares more groups than it holds",
       units({1, 0, 0, 0, 3, 7, 8}), AUTH_BADCRED},
      {"empty body", bytes{}, AUTH_BADCRED},
      {"name length in the high bits", units({1, 0x10000, 0, 0, 0}), AUTH_OK},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check(AUTH_UNIX, c.body), c.expected) << c.name;
  }
}

TEST_F(Authenticate, DecodedCredentialSitsInTheArea) {
  ASSERT_EQ(check(AUTH_UNIX, wire::auth_unix_body(0xCAFE, "pc-7", 70000, 0xFFFFFFFE, {5, 70001})),
            AUTH_OK);
  const auth_unix& c = cred();
  EXPECT_EQ(c.stamp, 0xCAFEu);
  EXPECT_STREQ(c.machinename, "pc-7");
  // Ids keep their low 16 bits as signed values: 70000 - 65536 = 4464, 0xFFFFFFFE becomes -2, and
  // group 70001 becomes 4465.
  EXPECT_EQ(c.uid, 4464);
  EXPECT_EQ(c.gid, -2);
  ASSERT_EQ(c.gid_count, 2);
  EXPECT_EQ(c.gids[0], 5);
  EXPECT_EQ(c.gids[1], 4465);
  const auto* area = reinterpret_cast<const auth_unix_area*>(area_);
  // The name and groups point into the area itself, so the record is valid only as long as the
  // area is.
  EXPECT_EQ(c.machinename, area->name);
  EXPECT_EQ(c.gids, area->gids);
  EXPECT_EQ(xprt_.verifier.flavor, AUTH_NULL);
  EXPECT_EQ(xprt_.verifier.length, 0);
}

TEST_F(Authenticate, OnlyTheLengthCheckWritesATraceLine) {
  struct Case {
    const char* name;
    bytes body;
    std::vector<std::string> expected;
  };
  // Five fixed units plus the padded name and the groups must fit in the body. The first case
  // needs 20 + 4 = 24 bytes and has 20; the second needs 20 + 12 = 32 and has 28. Credentials over
  // the group or name limit are refused without a line.
  const Case cases[] = {
      {"20 bytes declaring a 4-character name and no groups",
       units({1, 4}) + wire::padded("host") + units({0, 0}),
       {"bad auth_len gid 0 str 4 auth 20", ""}},
      {"declares 3 groups, holds 2", units({1, 0, 0, 0, 3, 7, 8}),
       {"bad auth_len gid 3 str 0 auth 28", ""}},
      {"31 groups", wire::auth_unix_body(1, "h", 0, 0, groups(31)), {}},
      {"name of 256", wire::auth_unix_body(1, std::string(256, 'm'), 0, 0, {}), {}},
      {"good", wire::auth_unix_body(1, "h", 0, 0, groups(2)), {}},
  };
  for (const auto& c : cases) {
    TraceCapture trace;
    check(AUTH_UNIX, c.body);
    EXPECT_EQ(trace.lines(), c.expected) << c.name;
  }
}

TEST(XdrAuthUnix, RoundTripAndFreeOfADecodeIntoNullPointers) {
  uint32_t blocks = memory_blocks_in_use();
  bytes in = wire::auth_unix_body(9, "nfsclient", 0, 1, {1, 2, 3});
  auth_unix c;
  // Null pointers make the decode allocate the name and the groups, which the block count must
  // later show as released.
  std::memset(&c, 0, sizeof c);
  XDR x;
  xdrmem_create(&x, reinterpret_cast<char*>(in.data()), static_cast<uint16_t>(in.size()),
                XDR_DECODE);
  ASSERT_TRUE(xdr_auth_unix(&x, &c));
  EXPECT_STREQ(c.machinename, "nfsclient");
  EXPECT_EQ(c.gid_count, 3);
  // The encoding takes 20 bytes of fixed units, 12 for the padded name and 12 for three groups, 44
  // in all.
  char out[64];
  xdrmem_create(&x, out, sizeof out, XDR_ENCODE);
  ASSERT_TRUE(xdr_auth_unix(&x, &c));
  EXPECT_EQ(bytes(out, out + xdr_getpos(&x)), in);
  // Freeing follows the pointers in c and needs nothing from the stream, so changing the operation
  // is enough.
  x.op = XDR_FREE;
  ASSERT_TRUE(xdr_auth_unix(&x, &c));
  EXPECT_EQ(memory_blocks_in_use(), blocks);

  // Cut inside the groups: the partial decode is released by free.
  bytes cut(in.begin(), in.end() - 4);
  // Cleared again so that the free after the failed decode meets either an allocated pointer or
  // null, never a stale one.
  std::memset(&c, 0, sizeof c);
  xdrmem_create(&x, reinterpret_cast<char*>(cut.data()), static_cast<uint16_t>(cut.size()),
                XDR_DECODE);
  EXPECT_FALSE(xdr_auth_unix(&x, &c));
  x.op = XDR_FREE;
  xdr_auth_unix(&x, &c);
  EXPECT_EQ(memory_blocks_in_use(), blocks);
}

}  // namespace

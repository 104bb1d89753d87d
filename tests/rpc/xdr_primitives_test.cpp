// The integer, flag, opaque, byte-string and string routines against wire
// bytes, in each direction, with their limits.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/memory.hpp"
#include "rpc/xdr.hpp"
#include "wire.hpp"

namespace {

using wire::bytes;
using wire::units;
using wire::operator+;

// Copies what the stream has written so far: the bytes from buf up to the distance between
// position and base. buf must be the buffer the stream was created on. Comparing the result with
// the expected bytes checks the length as well as the contents.
bytes encoded(const XDR& x, const char* buf) {
  return bytes(reinterpret_cast<const uint8_t*>(buf),
               reinterpret_cast<const uint8_t*>(buf) + (x.position - x.base));
}

// One value for a routine that takes a 16-bit integer. The shared pointer type lets xdr_int,
// xdr_short and xdr_enum run through the same loop.
struct IntEncodeCase {
  const char* name;
  bool_t (*code)(XDR*, int16_t*);
  int16_t value;
  bytes expected;
};

// The sign bit of the 16-bit value fills the upper half of the unit: -32768 is 0x8000 in 16 bits
// and goes out as 0xFFFF8000, where zero extension would give 0x00008000.
TEST(XdrIntegers, SignedRoutinesSignExtend) {
  const IntEncodeCase cases[] = {
      {"int -1", xdr_int, -1, units({0xFFFFFFFF})},
      {"short -2", xdr_short, -2, units({0xFFFFFFFE})},
      {"enum 3", xdr_enum, 3, units({3})},
      {"int max", xdr_int, 32767, units({32767})},
      {"int min", xdr_int, -32768, units({0xFFFF8000})},
  };
  for (const auto& c : cases) {
    // Room for exactly one unit, so a routine that tried to write a second one would fail.
    char buf[4];
    XDR x;
    xdrmem_create(&x, buf, sizeof buf, XDR_ENCODE);
    // The routines take a pointer to non-const because the same call also decodes, so the const
    // case value is copied first.
    int16_t v = c.value;
    ASSERT_TRUE(c.code(&x, &v)) << c.name;
    EXPECT_EQ(encoded(x, buf), c.expected) << c.name;
  }
}

TEST(XdrIntegers, UnsignedRoutinesZeroExtend) {
  // Both routines have the same signature, which lets the braced list deduce one function pointer
  // type.
  for (auto code : {xdr_u_int, xdr_u_short}) {
    char buf[4];
    XDR x;
    xdrmem_create(&x, buf, sizeof buf, XDR_ENCODE);
    uint16_t v = 65535;
    ASSERT_TRUE(code(&x, &v));
    EXPECT_EQ(encoded(x, buf), units({0x0000FFFF}));
  }
}

// One unit on the wire and what each of three routines makes of it. 65541 is 65536 + 5, so both
// integer routines give 5, while 0xFFFFFFFF gives -1 signed and 65535 unsigned.
struct DecodeCase {
  uint32_t unit;
  int16_t as_int;
  uint16_t as_u_int;
  int16_t as_bool;
};

TEST(XdrIntegers, DecodingKeepsTheLow16BitsWithoutRangeCheck) {
  const DecodeCase cases[] = {
      {65541, 5, 5, 1},
      {0xFFFFFFFF, -1, 65535, 1},
      {0x00018000, -32768, 32768, 1},
      {7, 7, 7, 1},
      {0, 0, 0, 0},
      {0x00010000, 0, 0, 1},  // a bool looks at the whole unit
  };
  for (const auto& c : cases) {
    bytes b = units({c.unit});
    XDR x;
    // 99 is no case's expected result, so a routine that reports success without storing anything
    // is caught. The same holds for u and f below.
    int16_t i = 99;
    xdrmem_create(&x, reinterpret_cast<char*>(b.data()), 4, XDR_DECODE);
    ASSERT_TRUE(xdr_int(&x, &i));
    EXPECT_EQ(i, c.as_int) << c.unit;
    uint16_t u = 99;
    // The decode before used up the only unit, so the stream is set up again on the same bytes.
    xdrmem_create(&x, reinterpret_cast<char*>(b.data()), 4, XDR_DECODE);
    ASSERT_TRUE(xdr_u_int(&x, &u));
    EXPECT_EQ(u, c.as_u_int) << c.unit;
    int16_t f = 99;
    xdrmem_create(&x, reinterpret_cast<char*>(b.data()), 4, XDR_DECODE);
    ASSERT_TRUE(xdr_bool(&x, &f));
    EXPECT_EQ(f, c.as_bool) << c.unit;
  }
}

// The encoder normalises the flag: -5 goes out as 1, not as 0xFFFFFFFB, and 0 stays 0.
TEST(XdrIntegers, BoolEncodesAnyNonzeroAsOne) {
  char buf[8];
  XDR x;
  xdrmem_create(&x, buf, sizeof buf, XDR_ENCODE);
  int16_t a = -5, b = 0;
  ASSERT_TRUE(xdr_bool(&x, &a));
  ASSERT_TRUE(xdr_bool(&x, &b));
  EXPECT_EQ(encoded(x, buf), units({1, 0}));
}

// The values have their top bit set, so any detour through 16 bits or a wrong sign would show.
// 0x80000001 read as signed is INT32_MIN + 1. The decoded values are then encoded again and must
// give the original eight bytes.
TEST(XdrIntegers, LongsPassThirtyTwoBitsThrough) {
  bytes b = units({0x80000001, 0xFFFFFFFE});
  XDR x;
  xdrmem_create(&x, reinterpret_cast<char*>(b.data()), 8, XDR_DECODE);
  int32_t l = 0;
  uint32_t u = 0;
  ASSERT_TRUE(xdr_long(&x, &l));
  ASSERT_TRUE(xdr_u_long(&x, &u));
  EXPECT_EQ(l, INT32_MIN + 1);
  EXPECT_EQ(u, 0xFFFFFFFEu);
  char out[8];
  xdrmem_create(&x, out, 8, XDR_ENCODE);
  ASSERT_TRUE(xdr_long(&x, &l));
  ASSERT_TRUE(xdr_u_long(&x, &u));
  EXPECT_EQ(encoded(x, out), b);
}

TEST(XdrIntegers, FreeDirectionSucceedsWithoutTouchingTheStream) {
  XDR x;
  // With a null buffer of size 0 a read or write would find no room and fail, so success means the
  // routines return before they use the stream.
  xdrmem_create(&x, nullptr, 0, XDR_FREE);
  int16_t i = 1;
  uint16_t u = 1;
  int32_t l = 1;
  uint32_t ul = 1;
  EXPECT_TRUE(xdr_int(&x, &i));
  EXPECT_TRUE(xdr_u_short(&x, &u));
  EXPECT_TRUE(xdr_long(&x, &l));
  EXPECT_TRUE(xdr_u_long(&x, &ul));
  EXPECT_TRUE(xdr_bool(&x, &i));
  EXPECT_TRUE(xdr_void(&x, nullptr));
  EXPECT_EQ(i, 1);
  EXPECT_EQ(x.remaining, 0);
}

TEST(XdrIntegers, ShortBufferFails) {
  // Three bytes are one short of a unit. The decode must fail and leave i at 4, and the encode
  // must fail as well.
  char buf[3] = {};
  XDR x;
  xdrmem_create(&x, buf, sizeof buf, XDR_DECODE);
  int16_t i = 4;
  EXPECT_FALSE(xdr_int(&x, &i));
  EXPECT_EQ(i, 4);
  xdrmem_create(&x, buf, sizeof buf, XDR_ENCODE);
  EXPECT_FALSE(xdr_int(&x, &i));
}

// Data and its form on the wire: the bytes themselves, then zeros up to the next multiple of four,
// with no length in front.
struct OpaqueCase {
  std::string data;
  bytes wire;
};

TEST(XdrOpaque, PadsToAUnitBothWays) {
  const OpaqueCase cases[] = {
      {"a", bytes{'a', 0, 0, 0}},
      {"abcd", bytes{'a', 'b', 'c', 'd'}},
      {"abcde", bytes{'a', 'b', 'c', 'd', 'e', 0, 0, 0}},
      {"abcdef", bytes{'a', 'b', 'c', 'd', 'e', 'f', 0, 0}},
  };
  for (const auto& c : cases) {
    char buf[16];
    // The fill makes the padding visible: if the encoder only skipped over the pad bytes, 0x55
    // would remain where the case expects 0.
    std::memset(buf, 0x55, sizeof buf);
    XDR x;
    xdrmem_create(&x, buf, sizeof buf, XDR_ENCODE);
    std::string d = c.data;
    ASSERT_TRUE(xdr_opaque(&x, d.data(), static_cast<uint16_t>(d.size())));
    EXPECT_EQ(encoded(x, buf), c.wire) << c.data;

    bytes in = c.wire;
    // Zeroed because xdr_opaque adds no terminator. The longest case has six bytes, so a zero
    // always follows the data and std::string(out) stops there.
    char out[16] = {};
    xdrmem_create(&x, reinterpret_cast<char*>(in.data()), static_cast<uint16_t>(in.size()),
                  XDR_DECODE);
    ASSERT_TRUE(xdr_opaque(&x, out, static_cast<uint16_t>(d.size())));
    EXPECT_EQ(std::string(out), c.data);
    // Nothing left means the decoder also consumed the padding. For abcde that is 5 data bytes and
    // 3 pad bytes, so the next item would start on a unit boundary.
    EXPECT_EQ(x.remaining, 0) << c.data;
  }
}

// Five data bytes need three pad bytes and only one is there, so the decode fails although the
// data itself is complete.
TEST(XdrOpaque, MissingPadOrCountZero) {
  bytes in = {'a', 'b', 'c', 'd', 'e', 0};
  char out[8];
  XDR x;
  xdrmem_create(&x, reinterpret_cast<char*>(in.data()), 6, XDR_DECODE);
  EXPECT_FALSE(xdr_opaque(&x, out, 5));
  xdrmem_create(&x, nullptr, 0, XDR_DECODE);
  // A count of zero succeeds with neither a stream buffer nor a target.
  EXPECT_TRUE(xdr_opaque(&x, nullptr, 0));
  xdrmem_create(&x, nullptr, 0, XDR_FREE);
  // Freeing succeeds on the empty stream too, since opaque data lives in the caller's buffer and
  // there is nothing to release.
  EXPECT_TRUE(xdr_opaque(&x, out, 5));
}

// Fixture for the routines that allocate while decoding. It compares the number of blocks in use
// before and after each test, so a test must release whatever it decodes, usually through
// XDR_FREE.
class XdrAllocating : public ::testing::Test {
 protected:
  void SetUp() override { blocks_ = memory_blocks_in_use(); }
  void TearDown() override {
    memory_fail_none();
    EXPECT_EQ(memory_blocks_in_use(), blocks_) << "blocks left behind";
  }
  uint32_t blocks_ = 0;
};

TEST_F(XdrAllocating, BytesOfFiveTakeTwelveOnTheWire) {
  // The item takes 4 bytes of length, 5 of data and 3 of padding. The 0xAA unit behind it shows
  // that decoding stops at 12 and does not run to the end of the buffer.
  bytes in = units({5}) + bytes{'h', 'e', 'l', 'l', 'o', 0, 0, 0} + units({0xAA});
  XDR x;
  xdrmem_create(&x, reinterpret_cast<char*>(in.data()), static_cast<uint16_t>(in.size()),
                XDR_DECODE);
  // A null pointer asks the decoder to allocate the block itself.
  char* p = nullptr;
  uint16_t len = 0;
  ASSERT_TRUE(xdr_bytes(&x, &p, &len, 100));
  EXPECT_EQ(len, 5);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(p, 5), "hello");
  EXPECT_EQ(xdr_getpos(&x), 12);

  char out[16];
  xdrmem_create(&x, out, sizeof out, XDR_ENCODE);
  ASSERT_TRUE(xdr_bytes(&x, &p, &len, 100));
  EXPECT_EQ(encoded(x, out), bytes(in.begin(), in.begin() + 12));

  // Only the direction changes: the release works on p and needs nothing from the stream. It also
  // sets p back to null, so the caller keeps no pointer to the freed block.
  x.op = XDR_FREE;
  ASSERT_TRUE(xdr_bytes(&x, &p, &len, 100));
  EXPECT_EQ(p, nullptr);
}

// A zero length is stored over the 9 that len starts with, but no block is allocated. The test
// frees nothing, and the fixture's count would reveal a block. Strings behave differently, as a
// later test shows.
TEST_F(XdrAllocating, BytesOfLengthZeroLeaveThePointerNull) {
  bytes in = units({0});
  XDR x;
  xdrmem_create(&x, reinterpret_cast<char*>(in.data()), 4, XDR_DECODE);
  char* p = nullptr;
  uint16_t len = 9;
  ASSERT_TRUE(xdr_bytes(&x, &p, &len, 10));
  EXPECT_EQ(len, 0);
  EXPECT_EQ(p, nullptr);
}

// A pointer that is already set is taken as the target. The routine sees no size for that area, so
// the caller must pass a limit no larger than it, here 10 for both.
TEST_F(XdrAllocating, BytesIntoAPresetBufferAllocateNothing) {
  bytes in = units({3}) + bytes{'x', 'y', 'z', 0};
  XDR x;
  xdrmem_create(&x, reinterpret_cast<char*>(in.data()), 8, XDR_DECODE);
  char area[10] = {};
  char* p = area;
  uint16_t len = 0;
  // Counts attempts, not blocks in use, so an allocation that was freed again during the call
  // would show too.
  uint32_t before = memory_allocations_attempted();
  ASSERT_TRUE(xdr_bytes(&x, &p, &len, 10));
  EXPECT_EQ(p, area);
  EXPECT_EQ(std::string(area), "xyz");
  EXPECT_EQ(memory_allocations_attempted(), before);
}

TEST_F(XdrAllocating, LengthAboveTheLimitFailsUnlessFreeing) {
  // The length of 11 is one above the limit of 10 used below. The data is complete, padded to 12,
  // so only the limit can cause the failures, and both pointers must still be null after them.
  bytes in = units({11}) + bytes(12, 'q');
  XDR x;
  xdrmem_create(&x, reinterpret_cast<char*>(in.data()), 16, XDR_DECODE);
  char* p = nullptr;
  uint16_t len = 0;
  EXPECT_FALSE(xdr_bytes(&x, &p, &len, 10));
  EXPECT_EQ(p, nullptr);

  char* s = nullptr;
  xdrmem_create(&x, reinterpret_cast<char*>(in.data()), 16, XDR_DECODE);
  EXPECT_FALSE(xdr_string(&x, &s, 10));
  EXPECT_EQ(s, nullptr);

  // Encoding over the limit fails too.
  char out[32];
  // Eleven characters, 12 bytes with the terminator, so it breaks the same limit when encoded.
  char text[] = "eleven char";
  char* t = text;
  xdrmem_create(&x, out, sizeof out, XDR_ENCODE);
  EXPECT_FALSE(xdr_string(&x, &t, 10));
  p = text;
  len = 11;
  xdrmem_create(&x, out, sizeof out, XDR_ENCODE);
  EXPECT_FALSE(xdr_bytes(&x, &p, &len, 10));

  // Freeing over the limit: bytes still release, a string refuses.
  p = static_cast<char*>(local_alloc(11));
  len = 11;
  xdrmem_create(&x, nullptr, 0, XDR_FREE);
  EXPECT_TRUE(xdr_bytes(&x, &p, &len, 10));
  EXPECT_EQ(p, nullptr);
  // A string block needs room for the terminator, hence 12 here where the bytes above took 11.
  s = static_cast<char*>(local_alloc(12));
  std::memcpy(s, text, 12);
  // The limit applies to a string in the free direction as well. The refusal leaves s set and the
  // block allocated.
  EXPECT_FALSE(xdr_string(&x, &s, 10));
  EXPECT_NE(s, nullptr);
  // Released by hand after the refusal, or the fixture would count it as left behind.
  local_free(s);
}

// Unlike bytes of length zero, an empty string needs storage for its terminator. The caller gets a
// real block that must be freed like any other.
TEST_F(XdrAllocating, StringOfLengthZeroDecodesToAnAllocatedEmptyString) {
  bytes in = units({0});
  XDR x;
  xdrmem_create(&x, reinterpret_cast<char*>(in.data()), 4, XDR_DECODE);
  char* s = nullptr;
  ASSERT_TRUE(xdr_string(&x, &s, 10));
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "");
  x.op = XDR_FREE;
  ASSERT_TRUE(xdr_string(&x, &s, 10));
  EXPECT_EQ(s, nullptr);
}

TEST_F(XdrAllocating, StringRoundTripAndNullEncodesEmpty) {
  bytes in = units({6}) + wire::padded("export");
  XDR x;
  xdrmem_create(&x, reinterpret_cast<char*>(in.data()), static_cast<uint16_t>(in.size()),
                XDR_DECODE);
  char* s = nullptr;
  ASSERT_TRUE(xdr_wrapstring(&x, &s));
  EXPECT_STREQ(s, "export");
  char out[16];
  xdrmem_create(&x, out, sizeof out, XDR_ENCODE);
  // The limit is inclusive: six characters pass with a limit of 6.
  ASSERT_TRUE(xdr_string(&x, &s, 6));
  EXPECT_EQ(encoded(x, out), in);
  char* none = nullptr;
  xdrmem_create(&x, out, sizeof out, XDR_ENCODE);
  // A null string goes out as a single zero unit, the same as an empty one, so the receiver cannot
  // tell them apart.
  ASSERT_TRUE(xdr_string(&x, &none, 6));
  EXPECT_EQ(encoded(x, out), units({0}));
  xdrmem_create(&x, nullptr, 0, XDR_FREE);
  ASSERT_TRUE(xdr_string(&x, &s, 6));
  EXPECT_EQ(s, nullptr);
}

// 512 characters fill whole units and need no padding, while 513 are padded to 516. Both inputs
// are complete, so the second fails because of its length alone.
TEST_F(XdrAllocating, WrapstringLimitIs512) {
  bytes ok = units({512}) + bytes(512, 'n');
  bytes over = units({513}) + bytes(516, 'n');
  XDR x;
  char* s = nullptr;
  xdrmem_create(&x, reinterpret_cast<char*>(ok.data()), static_cast<uint16_t>(ok.size()),
                XDR_DECODE);
  EXPECT_EQ(xdr_wrapstring(&x, &s), 1);
  EXPECT_EQ(std::strlen(s), 512u);
  // Releases the 512-character string and clears s. Without this the next decode would start with
  // a pointer already set, and the null check at the end would mean nothing.
  xdrmem_create(&x, nullptr, 0, XDR_FREE);
  xdr_wrapstring(&x, &s);
  xdrmem_create(&x, reinterpret_cast<char*>(over.data()), static_cast<uint16_t>(over.size()),
                XDR_DECODE);
  EXPECT_EQ(xdr_wrapstring(&x, &s), 0);
  EXPECT_EQ(s, nullptr);
}

// The length is read and the block allocated before the data turns out to be short. The failed
// call keeps the block in the caller's pointer, so a caller must run the free direction after a
// failed decode too.
TEST_F(XdrAllocating, TruncatedDataLeavesTheAllocationForTheFreeDirection) {
  bytes in = units({8}) + bytes{'a', 'b', 'c'};  // says 8, holds 3
  XDR x;
  char* s = nullptr;
  xdrmem_create(&x, reinterpret_cast<char*>(in.data()), static_cast<uint16_t>(in.size()),
                XDR_DECODE);
  EXPECT_FALSE(xdr_string(&x, &s, 100));
  EXPECT_NE(s, nullptr);
  // The same stream and pointer are enough for the release, even though the stream stopped in the
  // middle of an item.
  x.op = XDR_FREE;
  EXPECT_TRUE(xdr_string(&x, &s, 100));
  EXPECT_EQ(s, nullptr);

  char* p = nullptr;
  uint16_t len = 0;
  xdrmem_create(&x, reinterpret_cast<char*>(in.data()), static_cast<uint16_t>(in.size()),
                XDR_DECODE);
  EXPECT_FALSE(xdr_bytes(&x, &p, &len, 100));
  EXPECT_NE(p, nullptr);
  x.op = XDR_FREE;
  EXPECT_TRUE(xdr_bytes(&x, &p, &len, 100));
  EXPECT_EQ(p, nullptr);
}

}  // namespace

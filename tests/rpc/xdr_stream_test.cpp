// The memory stream's bounds: every operation checks what is left, and a
// failed one changes nothing.
#include <gtest/gtest.h>

#include "rpc/xdr.hpp"

namespace {

TEST(XdrMemStream, CreateCoversTheWholeBuffer) {
  char buf[12];
  XDR x;
  xdrmem_create(&x, buf, sizeof buf, XDR_DECODE);
  EXPECT_EQ(x.op, XDR_DECODE);
  EXPECT_EQ(x.base, buf);
  EXPECT_EQ(x.position, buf);
  EXPECT_EQ(x.remaining, 12);
  EXPECT_EQ(xdr_getpos(&x), 0);
}

TEST(XdrMemStream, GetlongWithThreeBytesLeftFailsAndSetposZeroRegainsAll) {
  // One whole unit and three bytes over. The second getlong fails with v still 77 and the position
  // still 4, so a caller can go on from a known state.
  char buf[7] = {0, 0, 0, 9, 1, 2, 3};
  XDR x;
  xdrmem_create(&x, buf, sizeof buf, XDR_DECODE);
  uint32_t v = 0;
  ASSERT_TRUE(x.ops->getlong(&x, &v));
  EXPECT_EQ(v, 9u);
  v = 77;
  EXPECT_FALSE(x.ops->getlong(&x, &v));
  EXPECT_EQ(v, 77u);
  EXPECT_EQ(x.remaining, 3);
  EXPECT_EQ(xdr_getpos(&x), 4);
  // Moving back restores what is left from the full size: 3 left plus the 4 given up makes 7.
  ASSERT_TRUE(xdr_setpos(&x, 0));
  EXPECT_EQ(x.remaining, 7);
  EXPECT_EQ(x.position, buf);
}

TEST(XdrMemStream, PutlongWritesNetworkOrderWithinBounds) {
  // Room for one unit and two spare bytes. The second put must fail without using the spare bytes
  // for half a unit, which the zero in buf[4] confirms.
  char buf[6] = {};
  XDR x;
  xdrmem_create(&x, buf, sizeof buf, XDR_ENCODE);
  uint32_t v = 0x01020304;
  ASSERT_TRUE(x.ops->putlong(&x, &v));
  EXPECT_EQ(buf[0], 1);
  EXPECT_EQ(buf[3], 4);
  EXPECT_FALSE(x.ops->putlong(&x, &v));
  EXPECT_EQ(x.remaining, 2);
  EXPECT_EQ(buf[4], 0);
}

// The target is checked against the whole buffer, not against what is left: with nothing
// remaining, going back to 3 still works and leaves 8 - 3 = 5.
TEST(XdrMemStream, SetposToTheEndSucceedsAndOneMoreFails) {
  char buf[8];
  XDR x;
  xdrmem_create(&x, buf, sizeof buf, XDR_DECODE);
  ASSERT_TRUE(xdr_setpos(&x, 8));
  EXPECT_EQ(x.remaining, 0);
  EXPECT_FALSE(xdr_setpos(&x, 9));
  EXPECT_EQ(xdr_getpos(&x), 8);
  EXPECT_EQ(x.remaining, 0);
  ASSERT_TRUE(xdr_setpos(&x, 3));
  EXPECT_EQ(x.remaining, 5);
}

TEST(XdrMemStream, InlineHandsOutRunsAndRefusesTooLongOnes) {
  char buf[8];
  XDR x;
  xdrmem_create(&x, buf, sizeof buf, XDR_DECODE);
  // A run of zero bytes returns the current position and does not advance.
  EXPECT_EQ(xdr_inline(&x, 0), buf);
  EXPECT_EQ(xdr_inline(&x, 4), buf);
  EXPECT_EQ(xdr_inline(&x, 5), nullptr);
  EXPECT_EQ(x.position, buf + 4);
  EXPECT_EQ(x.remaining, 4);
  // A negative count must be refused on its own account, since a signed comparison with the 4
  // bytes left would let it through.
  EXPECT_EQ(xdr_inline(&x, -1), nullptr);
  EXPECT_EQ(xdr_inline(&x, 4), buf + 4);
  EXPECT_EQ(x.remaining, 0);
}

// A byte run is all or nothing. Three of the five bytes are read, and a second run of three fails
// with two still left.
TEST(XdrMemStream, ByteRunsStopAtTheEndUnchanged) {
  char buf[5] = {'a', 'b', 'c', 'd', 'e'};
  char out[8] = {};
  XDR x;
  xdrmem_create(&x, buf, sizeof buf, XDR_DECODE);
  ASSERT_TRUE(x.ops->getbytes(&x, out, 3));
  EXPECT_EQ(std::string(out, 3), "abc");
  EXPECT_FALSE(x.ops->getbytes(&x, out, 3));
  EXPECT_EQ(x.remaining, 2);
  xdrmem_create(&x, buf, sizeof buf, XDR_ENCODE);
  // Six bytes do not fit in five. The first byte is still the old one, so nothing was copied
  // before the check.
  EXPECT_FALSE(x.ops->putbytes(&x, "123456", 6));
  EXPECT_EQ(buf[0], 'a');
  ASSERT_TRUE(x.ops->putbytes(&x, "12345", 5));
  EXPECT_EQ(std::string(buf, 5), "12345");
}

}  // namespace

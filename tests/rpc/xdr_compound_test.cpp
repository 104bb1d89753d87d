// Arrays, references, optional pointers (linked lists) and unions: their
// wire form, their limits and the free direction on partly decoded records.
#include <gtest/gtest.h>

#include <cstring>

#include "common/memory.hpp"
#include "rpc/xdr.hpp"
#include "wire.hpp"

namespace {

using wire::bytes;
using wire::units;
using wire::operator+;

// Checks that each test gives back the blocks it took, so a decode that fails part way passes only
// once an XDR_FREE pass has released its remains.
class XdrCompound : public ::testing::Test {
 protected:
  void SetUp() override { blocks_ = memory_blocks_in_use(); }
  void TearDown() override {
    memory_fail_none();
    EXPECT_EQ(memory_blocks_in_use(), blocks_) << "blocks left behind";
  }
  // The XDR works on the bytes of b itself, so b must outlive it and keep its size; the non-const
  // reference also keeps temporaries out.
  XDR decoder(bytes& b) {
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char*>(b.data()), static_cast<uint16_t>(b.size()),
                  XDR_DECODE);
    return x;
  }
  uint32_t blocks_ = 0;
};

bytes encoded(const XDR& x, const char* buf) {
  return bytes(reinterpret_cast<const uint8_t*>(buf),
               reinterpret_cast<const uint8_t*>(buf) + (x.position - x.base));
}

// A node of a list coded as the services code theirs.
struct node {
  char* name;
  int16_t value;
  node* next;
};

// The field order is the wire order. xdr_pointer codes a flag and, when it is 1, calls this
// routine for the next node, so a list recurses once per node and ends at a flag of 0. A failing
// field skips the later ones.
bool_t xdr_node(XDR* xdrs, node* n) {
  return xdr_string(xdrs, &n->name, 64) && xdr_int(xdrs, &n->value) &&
         xdr_pointer(xdrs, &n->next, sizeof(node), XDRPROC<xdr_node>);
}

TEST_F(XdrCompound, ArrayDecodesEncodesAndFrees) {
  // Elements keep the low 16 bits of their unit: 0xFFFFFFFE gives -2 and 70000 gives 70000 - 65536
  // = 4464, which is also what goes out when encoded again.
  bytes in = units({3, 1, 0xFFFFFFFE, 70000});
  XDR x = decoder(in);
  int16_t* a = nullptr;
  uint16_t count = 0;
  ASSERT_TRUE(xdr_array(&x, &a, &count, 30, sizeof(int16_t), XDRPROC<xdr_int>));
  ASSERT_EQ(count, 3);
  EXPECT_EQ(a[0], 1);
  EXPECT_EQ(a[1], -2);
  EXPECT_EQ(a[2], 4464);
  char out[16];
  xdrmem_create(&x, out, sizeof out, XDR_ENCODE);
  ASSERT_TRUE(xdr_array(&x, &a, &count, 30, sizeof(int16_t), XDRPROC<xdr_int>));
  EXPECT_EQ(encoded(x, out), units({3, 1, 0xFFFFFFFE, 4464}));
  x.op = XDR_FREE;
  ASSERT_TRUE(xdr_array(&x, &a, &count, 30, sizeof(int16_t), XDRPROC<xdr_int>));
  EXPECT_EQ(a, nullptr);
}

TEST_F(XdrCompound, ArrayCountAboveTheLimitFailsButStillFrees) {
  // 31 units of data follow the count, so the input is not short and the limit of 30 alone causes
  // the failure.
  bytes in = units({31}) + bytes(124, 0);
  XDR x = decoder(in);
  int16_t* a = nullptr;
  uint16_t count = 0;
  EXPECT_FALSE(xdr_array(&x, &a, &count, 30, sizeof(int16_t), XDRPROC<xdr_int>));
  EXPECT_EQ(a, nullptr);
  a = static_cast<int16_t*>(local_alloc(8));
  // Freeing ignores the limit: a count of 31 against 4 must not keep the block from being
  // released.
  count = 31;
  xdrmem_create(&x, nullptr, 0, XDR_FREE);
  EXPECT_TRUE(xdr_array(&x, &a, &count, 4, sizeof(int16_t), XDRPROC<xdr_int>));
  EXPECT_EQ(a, nullptr);
}

int element_calls = 0;
bool_t counting_element(XDR*, void*, uint16_t) {
  ++element_calls;
  return 1;
}

TEST_F(XdrCompound, FreeingANullArrayCallsNoElementRoutine) {
  XDR x;
  xdrmem_create(&x, nullptr, 0, XDR_FREE);
  void* a = nullptr;
  uint16_t count = 5;
  element_calls = 0;
  EXPECT_TRUE(xdr_array(&x, &a, &count, 30, 2, counting_element));
  EXPECT_EQ(element_calls, 0);
}

TEST_F(XdrCompound, EmptyArrayDecodesWithoutAllocating) {
  bytes in = units({0});
  XDR x = decoder(in);
  int16_t* a = nullptr;
  // The stale 7 shows that decoding writes the 0 back; the attempt counter shows that not even an
  // empty block is asked for.
  uint16_t count = 7;
  uint32_t before = memory_allocations_attempted();
  EXPECT_TRUE(xdr_array(&x, &a, &count, 30, 2, XDRPROC<xdr_int>));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(memory_allocations_attempted(), before);
}

TEST_F(XdrCompound, ArrayOfStringsFailingPartWayIsReleasedByFree) {
  // Three strings, the third cut short.
  bytes in = units({3, 2}) + wire::padded("ab") + units({1}) + wire::padded("c") + units({9});
  XDR x = decoder(in);
  char** a = nullptr;
  uint16_t count = 0;
  // The last unit promises 9 characters that are not there. The failed decode leaves the array and
  // its two finished strings with the caller, who releases them with an XDR_FREE pass.
  EXPECT_FALSE(xdr_array(&x, &a, &count, 10, sizeof(char*), XDRPROC<xdr_wrapstring>));
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a[0], "ab");
  EXPECT_STREQ(a[1], "c");
  x.op = XDR_FREE;
  EXPECT_TRUE(xdr_array(&x, &a, &count, 10, sizeof(char*), XDRPROC<xdr_wrapstring>));
  EXPECT_EQ(a, nullptr);
}

TEST_F(XdrCompound, LinkedListRoundTrip) {
  // A flag of 1 goes before each node and a 0 ends the list, nine units or 36 bytes in all.
  bytes in = units({1, 4}) + wire::padded("root") + units({7, 1, 3}) + wire::padded("tmp") +
             units({0xFFFFFFFF, 0});
  XDR x = decoder(in);
  node* head = nullptr;
  ASSERT_TRUE(xdr_pointer(&x, &head, sizeof(node), XDRPROC<xdr_node>));
  ASSERT_NE(head, nullptr);
  EXPECT_STREQ(head->name, "root");
  EXPECT_EQ(head->value, 7);
  ASSERT_NE(head->next, nullptr);
  EXPECT_STREQ(head->next->name, "tmp");
  EXPECT_EQ(head->next->value, -1);
  EXPECT_EQ(head->next->next, nullptr);
  EXPECT_EQ(x.remaining, 0);

  char out[64];
  xdrmem_create(&x, out, sizeof out, XDR_ENCODE);
  ASSERT_TRUE(xdr_pointer(&x, &head, sizeof(node), XDRPROC<xdr_node>));
  EXPECT_EQ(encoded(x, out), in);

  x.op = XDR_FREE;
  ASSERT_TRUE(xdr_pointer(&x, &head, sizeof(node), XDRPROC<xdr_node>));
  EXPECT_EQ(head, nullptr);
}

TEST_F(XdrCompound, ListCutShortIsReleasedByFree) {
  bytes in = units({1, 4}) + wire::padded("root") + units({7, 1, 3}) + wire::padded("tmp");
  XDR x = decoder(in);
  node* head = nullptr;
  // The input ends where the second node's value should be. That node is already linked and owns
  // its name, so the free pass must reach it through head, and its undecoded next must be null to
  // end the walk.
  EXPECT_FALSE(xdr_pointer(&x, &head, sizeof(node), XDRPROC<xdr_node>));
  ASSERT_NE(head, nullptr);
  x.op = XDR_FREE;
  EXPECT_TRUE(xdr_pointer(&x, &head, sizeof(node), XDRPROC<xdr_node>));
  EXPECT_EQ(head, nullptr);
}

TEST_F(XdrCompound, AbsentPointerIsAZeroFlag) {
  char out[8];
  XDR x;
  xdrmem_create(&x, out, sizeof out, XDR_ENCODE);
  node* none = nullptr;
  ASSERT_TRUE(xdr_pointer(&x, &none, sizeof(node), XDRPROC<xdr_node>));
  EXPECT_EQ(encoded(x, out), units({0}));
}

TEST_F(XdrCompound, ReferenceAllocatesZeroFilledAndFrees) {
  // No flag goes in front, unlike xdr_pointer: the input starts with the name's length, and the
  // trailing 0 is the flag of next.
  bytes in = units({3}) + wire::padded("abc") + units({5, 0});
  XDR x = decoder(in);
  node* n = nullptr;
  ASSERT_TRUE(xdr_reference(&x, &n, sizeof(node), XDRPROC<xdr_node>));
  EXPECT_STREQ(n->name, "abc");
  EXPECT_EQ(n->value, 5);
  x.op = XDR_FREE;
  ASSERT_TRUE(xdr_reference(&x, &n, sizeof(node), XDRPROC<xdr_node>));
  EXPECT_EQ(n, nullptr);
  node* none = nullptr;
  EXPECT_TRUE(xdr_reference(&x, &none, sizeof(node), XDRPROC<xdr_node>));
}

bool_t arm_int(XDR* xdrs, void* p, uint16_t) { return xdr_int(xdrs, static_cast<int16_t*>(p)); }
bool_t arm_long(XDR* xdrs, void* p, uint16_t) {
  return xdr_u_long(xdrs, static_cast<uint32_t*>(p));
}

TEST_F(XdrCompound, UnionChoosesTheArmOrTheDefaultOrFails) {
  // The entry with a null routine ends the table; its 0 is not a discriminant to match.
  const xdr_discrim arms[] = {{1, arm_int}, {2, arm_long}, {0, nullptr}};
  struct Case {
    bytes in;
    xdrproc dfault;
    bool_t ok;
    uint32_t value;
    // Bytes left unread: a 7 without a default fails after 4 of the 8.
    int32_t remaining;
  };
  const Case cases[] = {
      {units({1, 9}), nullptr, 1, 9, 0},
      {units({2, 0x12345678}), nullptr, 1, 0x12345678, 0},
      {units({7, 5}), arm_long, 1, 5, 0},
      {units({7, 5}), nullptr, 0, 0, 4},  // the discriminant is consumed
  };
  for (auto c : cases) {
    XDR x = decoder(c.in);
    int16_t d = 0;
    uint32_t body = 0;
    EXPECT_EQ(xdr_union(&x, &d, &body, arms, c.dfault), c.ok);
    if (c.ok) {
      if (d == 1) {
        // arm_int writes just the first two bytes of body, so the value is read back from there as
        // an int16_t.
        int16_t v;
        std::memcpy(&v, &body, 2);
        EXPECT_EQ(static_cast<uint32_t>(v), c.value);
      } else {
        EXPECT_EQ(body, c.value);
      }
    }
    EXPECT_EQ(x.remaining, c.remaining);
  }
}

}  // namespace

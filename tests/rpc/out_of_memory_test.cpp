// Every allocation failure of decoding and transport creation writes its one
// message to the trace log and fails, leaving nothing behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/memory.hpp"
#include "rpc/svc.hpp"
#include "rpc/xdr.hpp"
#include "support/trace_capture.hpp"
#include "wire.hpp"

namespace {

using wire::bytes;
using wire::units;
using wire::operator+;
using lines = std::vector<std::string>;

// Makes a chosen allocation fail while a decoder or svcudp_create runs, then checks the result and
// the traced lines. Each decode function starts from a null pointer, which forces the XDR routine
// to allocate, and the table pairs it with input and expected trace. xdr_u_long_proc gives
// xdr_u_long the signature that the array, reference and pointer routines call for their elements.
// Failures are switched on just before the call under test and off right after it.
bool_t xdr_u_long_proc(XDR* x, void* p, uint16_t) {
  return xdr_u_long(x, static_cast<uint32_t*>(p));
}

// One decode that needs one allocation, run with that allocation failing.
struct Case {
  const char* name;
  bytes in;
  bool_t (*decode)(XDR*);
  lines expected;
};

// The pointer is a local that is not freed, so this and the other decode functions suit only runs
// in which nothing gets allocated.
bool_t decode_bytes(XDR* x) {
  char* p = nullptr;
  uint16_t len = 0;
  return xdr_bytes(x, &p, &len, 100);
}
bool_t decode_string(XDR* x) {
  char* s = nullptr;
  return xdr_string(x, &s, 100);
}
bool_t decode_array(XDR* x) {
  uint32_t* a = nullptr;
  uint16_t n = 0;
  return xdr_array(x, &a, &n, 10, sizeof(uint32_t), xdr_u_long_proc);
}
bool_t decode_reference(XDR* x) {
  uint32_t* r = nullptr;
  return xdr_reference(x, &r, sizeof(uint32_t), xdr_u_long_proc);
}
bool_t decode_pointer(XDR* x) {
  uint32_t* r = nullptr;
  return xdr_pointer(x, &r, sizeof(uint32_t), xdr_u_long_proc);
}

TEST(OutOfMemory, EachDecodeWritesItsMessage) {
  // An empty string still allocates, unlike empty bytes or an empty array. In the pointer case the
  // leading 1 says that a value follows, and the allocation then happens in xdr_reference, whose
  // name the message carries.
  const Case cases[] = {
      {"bytes", units({2}) + bytes{1, 2, 0, 0}, decode_bytes, {"xdr_bytes: out of memory"}},
      {"string", units({2}) + bytes{'a', 'b', 0, 0}, decode_string,
       {"xdr_string: out of memory", ""}},
      {"empty string", units({0}), decode_string, {"xdr_string: out of memory", ""}},
      {"array", units({1, 5}), decode_array, {"xdr_array: out of memory", ""}},
      {"reference", units({5}), decode_reference, {"xdr_reference: out of memory", ""}},
      {"pointer", units({1, 5}), decode_pointer, {"xdr_reference: out of memory", ""}},
  };
  // Copied because the stream wants a buffer it may write to.
  for (auto c : cases) {
    uint32_t blocks = memory_blocks_in_use();
    TraceCapture trace;
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char*>(c.in.data()), static_cast<uint16_t>(c.in.size()),
                  XDR_DECODE);
    memory_fail_allocations(0, 1);
    EXPECT_FALSE(c.decode(&x)) << c.name;
    memory_fail_none();
    EXPECT_EQ(trace.lines(), c.expected) << c.name;
    // A failed decode must not keep a block it got earlier.
    EXPECT_EQ(memory_blocks_in_use(), blocks) << c.name;
  }
}

TEST(OutOfMemory, NothingIsWrittenWhenNoAllocationIsNeeded) {
  TraceCapture trace;
  // The first zero is the length of the bytes, the second the element count of the array; both
  // decodes read on from the same stream.
  bytes in = units({0, 0});
  XDR x;
  xdrmem_create(&x, reinterpret_cast<char*>(in.data()), 8, XDR_DECODE);
  // Every allocation from the first on would fail, so success proves that none was tried.
  memory_fail_allocations(0, 0xFFFFFFFF);
  EXPECT_TRUE(decode_bytes(&x));
  EXPECT_TRUE(decode_array(&x));
  memory_fail_none();
  EXPECT_EQ(trace.lines(), lines{});
}

TEST(OutOfMemory, TransportCreationMessages) {
  using namespace winsock;
  WSADATA data;
  WSAStartup(0x0101, &data);
  // Fails the first, second and third allocation of svcudp_create in turn; each gives the same
  // message.
  for (uint32_t skip = 0; skip < 3; ++skip) {
    TraceCapture trace;
    SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
    memory_fail_allocations(skip, 1);
    EXPECT_EQ(svcudp_create(s, 400, 400), nullptr);
    memory_fail_none();
    EXPECT_EQ(trace.lines(), (lines{"svcudp_create: out of memory", ""})) << skip;
  }
  TraceCapture trace;
  // No allocation is made to fail here: the invalid socket alone causes the refusal, with a
  // message of its own.
  EXPECT_EQ(svcudp_create(INVALID_SOCKET, 400, 400), nullptr);
  EXPECT_EQ(trace.lines(), (lines{"svcudp: cannot get socket addr", ""}));
  WSACleanup();
}

}  // namespace

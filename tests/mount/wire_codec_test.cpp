// The mount protocol's wire types: exact bytes of encoded results, the limits
// on decoded paths and names, and release of partly decoded records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/memory.hpp"
#include "mount/mount_xdr.hpp"
#include "rpc/wire.hpp"

namespace {

using Bytes = wire::bytes;
using wire::operator+;
using wire::text;
using wire::units;

// Runs the XDR routines over memory buffers to check encoding, decoding and release. encode()
// returns the bytes up to the position the stream reached, and the tests compare them with bytes
// put together from units and texts. The decoding tests then run the same routine again with
// XDR_FREE and compare the number of memory blocks with the count taken before, so anything left
// by a failed decode shows up.
template <typename T, typename F>
Bytes encode(F routine, T* object) {
  static char buffer[2048];
  XDR xdrs;
  xdrmem_create(&xdrs, buffer, sizeof buffer, XDR_ENCODE);
  EXPECT_TRUE(routine(&xdrs, object));
  return Bytes(buffer, buffer + xdr_getpos(&xdrs));
}

TEST(MountWire, FhstatusCarriesTheHandleOnlyWhenGranted) {
  fhstatus granted{};
  granted.status = 0;
  // Bytes 1 to 32 are all different and none is zero, so a shifted or missing byte cannot go
  // unnoticed.
  for (int i = 0; i < 32; ++i) granted.directory.data[i] = static_cast<uint8_t>(i + 1);
  Bytes handle(granted.directory.data, granted.directory.data + 32);
  EXPECT_EQ(encode(xdr_fhstatus, &granted), units({0}) + handle);

  // The refused result still has a filled handle in memory. The status alone must keep it off the
  // wire, leaving a single unit.
  for (uint16_t status : {2, 13}) {
    fhstatus refused = granted;
    refused.status = status;
    EXPECT_EQ(encode(xdr_fhstatus, &refused), units({status})) << status;
  }
}

TEST(MountWire, MountlistIsAChainOfOptionalBodies) {
  mountbody* none = nullptr;
  EXPECT_EQ(encode(xdr_mountlist, &none), units({0}));

  char h1[] = "127.0.0.2", d1[] = "\\c", h2[] = "192.168.1.20", d2[] = "\\d\\users\\public";
  mountbody second{h2, d2, nullptr};
  mountbody first{h1, d1, &second};
  mountbody* list = &first;
  // A unit of 1 announces each body and a 0 ends the chain, so two bodies take three such units.
  EXPECT_EQ(encode(xdr_mountlist, &list),
            units({1}) + text(h1) + text(d1) + units({1}) + text(h2) + text(d2) + units({0}));
}

TEST(MountWire, ExportsCarryTheirGroups) {
  exportnode* none = nullptr;
  EXPECT_EQ(encode(xdr_exports, &none), units({0}));

  char d1[] = "/d/users/public", d2[] = "/c", g[] = "hosta";
  groupnode group{g, nullptr};
  exportnode second{d2, nullptr, nullptr};
  exportnode first{d1, &group, &second};
  exportnode* list = &first;
  // In {0, 1} the 0 ends the first export's groups and the 1 announces the second export. In {0,
  // 0} the first ends its empty groups and the second ends the list.
  EXPECT_EQ(encode(xdr_exports, &list),
            units({1}) + text(d1) + units({1}) + text(g) + units({0, 1}) + text(d2) + units({0, 0}));
}

struct DecodeCase {
  const char* what;
  Bytes wire;
  bool (*routine)(XDR*, char**);
  bool ok;
  size_t length;  // of the decoded text
};

// These wrappers give both routines one signature with a bool result, so the table can hold
// either.
bool dirpath(XDR* x, char** p) { return xdr_dirpath(x, p) != 0; }
bool name(XDR* x, char** p) { return xdr_name(x, p) != 0; }

TEST(MountWire, DecodedTextsKeepTheirLimits) {
  const std::vector<DecodeCase> cases = {
      {"path of 1024 bytes", text(std::string(1024, 'a')), dirpath, true, 1024},
      {"path of 1025 bytes", text(std::string(1025, 'a')), dirpath, false, 0},
      {"empty path", text(""), dirpath, true, 0},
      {"path cut short", Bytes{0, 0, 0, 8, '/', 'c'}, dirpath, false, 0},
      {"length unit cut short", Bytes{0, 0}, dirpath, false, 0},
      {"name of 255 bytes", text(std::string(255, 'n')), name, true, 255},
      {"name of 256 bytes", text(std::string(256, 'n')), name, false, 0},
  };
  for (const DecodeCase& c : cases) {
    uint32_t blocks = memory_blocks_in_use();
    // A copy, because the table is const and the stream takes a writable buffer.
    Bytes wire = c.wire;
    XDR xdrs;
    xdrmem_create(&xdrs, reinterpret_cast<char*>(wire.data()), static_cast<uint16_t>(wire.size()),
                  XDR_DECODE);
    // Starts null, so a text found here afterwards was supplied by the decoder and has to be
    // released below.
    char* out = nullptr;
    EXPECT_EQ(c.routine(&xdrs, &out), c.ok) << c.what;
    if (c.ok) {
      // The empty path must give a text of length 0 as well, not a null pointer.
      ASSERT_NE(out, nullptr) << c.what;
      EXPECT_EQ(std::strlen(out), c.length) << c.what;
    }
    // Done for the refused cases too: a failed decode may leave something behind, and this pass
    // must clear it and reset the pointer.
    xdrs.op = XDR_FREE;
    c.routine(&xdrs, &out);
    EXPECT_EQ(out, nullptr) << c.what;
    EXPECT_EQ(memory_blocks_in_use(), blocks) << c.what;
  }
}

TEST(MountWire, FreeingAPartlyDecodedListReleasesEverything) {
  // Two bodies, the second cut short in its directory.
  Bytes wire = units({1}) + text("10.0.0.1") + text("\\c") + units({1}) + text("10.0.0.2") + units({40});
  uint32_t blocks = memory_blocks_in_use();
  XDR xdrs;
  xdrmem_create(&xdrs, reinterpret_cast<char*>(wire.data()), static_cast<uint16_t>(wire.size()),
                XDR_DECODE);
  mountbody* list = nullptr;
  EXPECT_FALSE(xdr_mountlist(&xdrs, &list));
  // A failed decode does not undo itself. The first body stays reachable through list, and the
  // caller has to free it.
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list->ml_hostname, "10.0.0.1");
  xdrs.op = XDR_FREE;
  // The walk has to cope with a second body whose hostname was on the wire but whose directory was
  // not.
  EXPECT_TRUE(xdr_mountlist(&xdrs, &list));
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(memory_blocks_in_use(), blocks);
}

}  // namespace

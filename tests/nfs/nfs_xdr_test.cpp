// The NFS wire types: their bytes on the wire, the limits on names, paths and
// data, and the free direction on partly decoded argument records.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "../rpc/wire.hpp"
#include "common/memory.hpp"
#include "nfs/nfs_xdr.hpp"

namespace {

using wire::bytes;
using wire::operator+;
using wire::padded;
using wire::units;

// Checks the XDR routines of the NFS records by comparing encoded bytes with byte strings built by
// hand, and by decoding such strings into records. The templates encode, decode and release take a
// record's routine and run it over a memory stream in one of the three XDR directions. A test that
// decodes a name or data releases the record afterwards, because the codec's two name places and
// its memory blocks are shared by the whole process. The fixture compares the count of blocks in
// use before and after each test, so a block left behind fails the test that lost it.
class NfsXdr : public ::testing::Test {
 protected:
  void SetUp() override { blocks_ = memory_blocks_in_use(); }
  // Allocation failure is switched off first, since a test that stops at an ASSERT may leave it on
  // and would starve the tests after it.
  void TearDown() override {
    memory_fail_none();
    EXPECT_EQ(memory_blocks_in_use(), blocks_) << "blocks left behind";
  }
  uint32_t blocks_ = 0;
};

// Encodes with routine into a buffer of size bytes; the bytes written, or
// nothing with ok false when the routine fails.
template <typename T>
bytes encode(bool_t (*routine)(XDR*, T*), T* object, bool* ok = nullptr, uint16_t size = 9000) {
  // The buffer's size is also the stream's limit, so a small size makes a routine run out of room
  // on purpose.
  std::vector<char> buf(size);
  XDR x;
  xdrmem_create(&x, buf.data(), size, XDR_ENCODE);
  bool_t r = routine(&x, object);
  if (ok != nullptr) *ok = r != 0;
  // Bytes written before the failure are dropped. An empty result alone does not say why it is
  // empty, which is what ok is for.
  if (!r) return {};
  return bytes(buf.begin(), buf.begin() + (x.position - x.base));
}

// Decodes in into object; on success every byte must have been used. The
// bytes stay the caller's, for records that point into them.
template <typename T>
bool decode_kept(bool_t (*routine)(XDR*, T*), bytes& in, T* object) {
  XDR x;
  // The length is narrowed to 16 bits, so a call must stay below 65536 bytes. The longest one here
  // has 32 + 16 + 32768 = 32816.
  xdrmem_create(&x, reinterpret_cast<char*>(in.data()), static_cast<uint16_t>(in.size()),
                XDR_DECODE);
  bool_t r = routine(&x, object);
  // Leftover bytes count against a success alone; a failed decode stops wherever it was.
  if (r) {
    EXPECT_EQ(x.remaining, 0) << "bytes left after decoding";
  }
  return r != 0;
}

// Works on a copy of the bytes that is gone on return. Names survive that because they are decoded
// into storage of their own, but write data may point into the call and needs decode_kept.
template <typename T>
bool decode(bool_t (*routine)(XDR*, T*), bytes in, T* object) {
  return decode_kept(routine, in, object);
}

// Runs the routine in the free direction, which must succeed even on a record whose decode failed
// midway. The stream needs some buffer, but its four bytes are never set, so nothing meaningful
// can be read from them.
template <typename T>
void release(bool_t (*routine)(XDR*, T*), T* object) {
  XDR x;
  char none[4];
  xdrmem_create(&x, none, sizeof none, XDR_FREE);
  EXPECT_TRUE(routine(&x, object));
}

// Consecutive values make a shifted or truncated handle show: first 4 gives 4, 5, up to 35.
bytes handle_bytes(uint8_t first) {
  bytes b(32, 0);
  for (int i = 0; i < 32; ++i) b[i] = static_cast<uint8_t>(first + i);
  return b;
}

// The three times differ by a second each and the last has microseconds, so swapped or dropped
// time fields change the bytes.
fattr sample_fattr() {
  fattr a{};
  a.type = NFREG;
  a.mode = 0100777;
  a.nlink = 1;
  a.uid = 0xFFFFFFFE;
  a.gid = 100;
  a.size = 1025;
  a.blocksize = 1024;
  a.rdev = 2;
  a.blocks = 1;
  a.fsid = 3;
  a.fileid = 16001;
  a.atime = {788979600, 0};
  a.mtime = {788979601, 0};
  a.ctime = {788979602, 7};
  return a;
}

// The same attributes as 17 words, 68 bytes, written out by hand in wire order. A value changed in
// sample_fattr must be changed here too.
bytes sample_fattr_bytes() {
  return units({1, 0100777, 1, 0xFFFFFFFE, 100, 1025, 1024, 2, 1, 3, 16001, 788979600, 0,
                788979601, 0, 788979602, 7});
}

TEST_F(NfsXdr, ErrorResultsAreTheStatusAlone) {
  // Bodies full of data that must not be coded.
  attrstat as{};
  as.attributes = sample_fattr();
  diropres dr{};
  dr.ok.attributes = sample_fattr();
  char data[] = "abc";
  readres rr{};
  rr.ok.data = data;
  rr.ok.data_length = 3;
  char path[] = "x";
  readlinkres lr{};
  lr.data = path;
  entry e{16001, data, 3, nullptr};
  readdirres dd{};
  dd.list.entries = &e;
  statfsres sr{};
  sr.info = {1024, 1024, 5, 4, 4};

  // code stores the status in a record that is already filled, then encodes it. Any body coded
  // after an error status would show up as extra bytes.
  struct row {
    const char* name;
    std::function<bytes(nfsstat)> code;
  };
  const row rows[] = {
      {"attrstat", [&](nfsstat s) { as.status = s; return encode(xdr_attrstat, &as); }},
      {"diropres", [&](nfsstat s) { dr.status = s; return encode(xdr_diropres, &dr); }},
      {"readres", [&](nfsstat s) { rr.status = s; return encode(xdr_readres, &rr); }},
      {"readlinkres", [&](nfsstat s) { lr.status = s; return encode(xdr_readlinkres, &lr); }},
      {"readdirres", [&](nfsstat s) { dd.status = s; return encode(xdr_readdirres, &dd); }},
      {"statfsres", [&](nfsstat s) { sr.status = s; return encode(xdr_statfsres, &sr); }},
  };
  for (const row& r : rows) {
    EXPECT_EQ(r.code(NFSERR_STALE), units({70})) << r.name;
    EXPECT_EQ(r.code(static_cast<nfsstat>(3)), units({3})) << r.name << ": a DOS code passed through";
  }
}

TEST_F(NfsXdr, SuccessfulResultsCarryTheirBodies) {
  attrstat as{NFS_OK, sample_fattr()};
  EXPECT_EQ(encode(xdr_attrstat, &as), units({0}) + sample_fattr_bytes());

  // Zero initialisation leaves the status at 0, which is the leading word expected below.
  diropres dr{};
  std::memcpy(dr.ok.file.data, handle_bytes(1).data(), 32);
  dr.ok.attributes = sample_fattr();
  EXPECT_EQ(encode(xdr_diropres, &dr), units({0}) + handle_bytes(1) + sample_fattr_bytes());

  char data[] = "hello";
  readres rr{NFS_OK, {sample_fattr(), 5, data}};
  EXPECT_EQ(encode(xdr_readres, &rr), units({0}) + sample_fattr_bytes() + units({5}) +
                                          padded("hello"));
  // With length 0 the data pointer may be null: the length word is written and no data follows.
  readres empty{NFS_OK, {sample_fattr(), 0, nullptr}};
  EXPECT_EQ(encode(xdr_readres, &empty), units({0}) + sample_fattr_bytes() + units({0}));

  statfsres sr{NFS_OK, {1024, 1024, 2097120, 1000, 1000}};
  EXPECT_EQ(encode(xdr_statfsres, &sr), units({0, 1024, 1024, 2097120, 1000, 1000}));

  char path[] = "to/x";
  readlinkres lr{NFS_OK, path};
  EXPECT_EQ(encode(xdr_readlinkres, &lr), units({0, 4}) + padded("to/x"));
}

TEST_F(NfsXdr, DirectoryListEncoding) {
  // The words are the status, a 0 for "no entry follows", and the end-of-list flag.
  readdirres none{NFS_OK, {nullptr, 1}};
  EXPECT_EQ(encode(xdr_readdirres, &none), units({0, 0, 1}));

  char dot[] = ".";
  char name[] = "README.TXT";
  entry second{16001, name, 3, nullptr};
  entry first{7, dot, 2, &second};
  readdirres two{NFS_OK, {&first, 0}};
  // Each entry is a 1, the file id, the name with its length, and the cookie; a 0 closes the chain
  // before the end flag. This list takes 60 bytes.
  EXPECT_EQ(encode(xdr_readdirres, &two),
            units({0, 1, 7, 1}) + padded(".") + units({2, 1, 16001, 10}) + padded("README.TXT") +
                units({3, 0, 0}));

  // A chain that does not fit the buffer fails instead of writing past it.
  bool ok = true;
  // The first 36 bytes reach through the second name's length; the 4 left cannot hold its 12
  // padded bytes.
  encode(xdr_readdirres, &two, &ok, 40);
  EXPECT_FALSE(ok);
}

TEST_F(NfsXdr, DirectoryListIsEncodeOnly) {
  // A well-formed list of one entry, so the refusal below comes from the direction and not from
  // bad input.
  bytes in = units({1, 7, 1}) + padded(".") + units({2, 0, 1});
  dirlist list{};
  EXPECT_FALSE(decode(xdr_dirlist, in, &list));
  EXPECT_EQ(list.entries, nullptr);
}

TEST_F(NfsXdr, ArgumentsDecodeFieldByField) {
  readargs ra{};
  ASSERT_TRUE(decode(xdr_readargs, handle_bytes(9) + units({8192, 4096, 0xFFFFFFFF}), &ra));
  EXPECT_EQ(bytes(ra.file.data, ra.file.data + 32), handle_bytes(9));
  EXPECT_EQ(ra.offset, 8192u);
  EXPECT_EQ(ra.count, 4096u);
  EXPECT_EQ(ra.totalcount, 0xFFFFFFFFu);

  // The cookie's four bytes read as one big-endian number.
  readdirargs da{};
  ASSERT_TRUE(decode(xdr_readdirargs, handle_bytes(0) + bytes{1, 2, 3, 4} + units({1024}), &da));
  EXPECT_EQ(da.cookie, 0x01020304u);
  EXPECT_EQ(da.count, 1024u);

  // Every sattr field all ones means "leave it": decoded unchanged.
  sattrargs sa{};
  ASSERT_TRUE(decode(xdr_sattrargs,
                     handle_bytes(2) + units({0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                              0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}),
                     &sa));
  EXPECT_EQ(sa.attributes.mode, SATTR_UNCHANGED);
  EXPECT_EQ(sa.attributes.size, SATTR_UNCHANGED);
  EXPECT_EQ(sa.attributes.mtime.seconds, SATTR_UNCHANGED);
  EXPECT_EQ(sa.attributes.mtime.useconds, SATTR_UNCHANGED);

  createargs ca{};
  // The eight words are mode, uid, gid, size, then seconds and microseconds of atime and of mtime,
  // so mtime.seconds is the seventh, 5.
  ASSERT_TRUE(decode(xdr_createargs,
                     handle_bytes(3) + units({7}) + padded("NEW.TXT") +
                         units({0644, 1, 2, 0, 3, 4, 5, 6}),
                     &ca));
  EXPECT_STREQ(ca.where.name, "NEW.TXT");
  EXPECT_EQ(ca.attributes.mode, 0644u);
  EXPECT_EQ(ca.attributes.mtime.seconds, 5u);
  // A name still held would keep one of the codec's two places from the decodes that follow.
  release(xdr_createargs, &ca);
  EXPECT_EQ(ca.where.name, nullptr);

  renameargs rn{};
  ASSERT_TRUE(decode(xdr_renameargs,
                     handle_bytes(4) + units({1}) + padded("A") + handle_bytes(5) + units({2}) +
                         padded("BB"),
                     &rn));
  EXPECT_STREQ(rn.from.name, "A");
  EXPECT_STREQ(rn.to.name, "BB");
  // The second handle is read from the right place only if the padding after "A" was skipped.
  EXPECT_EQ(rn.to.dir.data[0], 5);
  release(xdr_renameargs, &rn);

  linkargs la{};
  ASSERT_TRUE(decode(xdr_linkargs, handle_bytes(6) + handle_bytes(7) + units({1}) + padded("L"),
                     &la));
  EXPECT_STREQ(la.to.name, "L");
  release(xdr_linkargs, &la);
}

TEST_F(NfsXdr, WriteData) {
  writeargs empty{};
  ASSERT_TRUE(decode(xdr_writeargs, handle_bytes(1) + units({0, 100, 0, 0}), &empty));
  EXPECT_EQ(empty.data_length, 0);
  EXPECT_EQ(empty.data, nullptr);
  EXPECT_EQ(empty.offset, 100u);

  writeargs five{};
  // The call is a named variable because five.data points into it until the release.
  bytes call = handle_bytes(1) + units({1, 2, 3, 5}) + padded("abcde");
  ASSERT_TRUE(decode_kept(xdr_writeargs, call, &five));
  EXPECT_EQ(five.beginoffset, 1u);
  EXPECT_EQ(five.totalcount, 3u);
  ASSERT_EQ(five.data_length, 5);
  EXPECT_EQ(std::string(five.data, 5), "abcde");
  release(xdr_writeargs, &five);
  EXPECT_EQ(five.data, nullptr);

  // Data that the datagram does not hold.
  writeargs cut{};
  // The length word promises 8 bytes and 4 follow. The record must still be releasable after the
  // failure.
  EXPECT_FALSE(decode(xdr_writeargs, handle_bytes(1) + units({0, 0, 0, 8}) + padded("abcd"), &cut));
  release(xdr_writeargs, &cut);
}

// Data is handed out where it lies in the call, without a block or a copy;
// only a run longer than the stream can hand out (a test's stream alone
// holds one) gets a block. Releasing either leaves the record empty.
TEST_F(NfsXdr, WriteDataStaysInTheCall) {
  struct row {
    size_t length;
    bool in_place;
  };
  // The last two rows sit on either side of the limit: 32764 needs no padding, while 32765 is
  // padded to 32768, one more than a signed 16-bit count can hold.
  const row rows[] = {{1, true}, {8192, true}, {8500, true}, {32764, true}, {32765, false}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.length);
    std::string data(r.length, 'w');
    // Marking both ends catches a run that starts or stops one byte off. At length 1 they are the
    // same byte, which ends as 'z'.
    data[0] = 'a';
    data[r.length - 1] = 'z';
    writeargs args{};
    bytes call = handle_bytes(2) + units({0, 4096, 0, static_cast<uint32_t>(r.length)}) + padded(data);
    // Read after the call is built, so the difference covers the decode alone.
    uint32_t before = memory_allocations_attempted();
    ASSERT_TRUE(decode_kept(xdr_writeargs, call, &args));
    EXPECT_EQ(memory_allocations_attempted() - before, r.in_place ? 0u : 1u);
    const char* first = reinterpret_cast<const char*>(call.data());
    // The run is the last thing in the call, so it starts its padded size before the end. For
    // length 1 that is 52 - 4 = 48, just past the handle and four words.
    EXPECT_EQ(args.data == first + call.size() - padded(data).size(), r.in_place);
    // Stops the test on a wrong length, because the next check reads r.length bytes through the
    // pointer.
    ASSERT_EQ(args.data_length, r.length);
    EXPECT_EQ(std::string(args.data, r.length), data);
    release(xdr_writeargs, &args);
    EXPECT_EQ(args.data, nullptr);
  }
}

TEST_F(NfsXdr, NameAndPathLimits) {
  struct row {
    size_t length;
    bool decodes;
  };
  for (row r : {row{0, true}, row{255, true}, row{256, false}}) {
    diropargs d{};
    std::string name(r.length, 'n');
    EXPECT_EQ(decode(xdr_diropargs,
                     handle_bytes(1) + units({static_cast<uint32_t>(r.length)}) + padded(name), &d),
              r.decodes)
        << r.length;
    if (r.decodes) {
      // An empty name must decode to an empty string, not to a null pointer.
      EXPECT_EQ(std::string(d.name), name);
    }
    // The refused row is released as well; each round must leave the codec's name places free for
    // the next.
    release(xdr_diropargs, &d);
  }
  for (row r : {row{1024, true}, row{1025, false}}) {
    symlinkargs s{};
    std::string to(r.length, 'p');
    // The name comes before the path, so in the refused row "L" is already decoded when the path
    // fails, and the release has to give it back.
    EXPECT_EQ(decode(xdr_symlinkargs,
                     handle_bytes(1) + units({1}) + padded("L") +
                         units({static_cast<uint32_t>(r.length)}) + padded(to) +
                         units({0, 0, 0, 0, 0, 0, 0, 0}),
                     &s),
              r.decodes)
        << r.length;
    release(xdr_symlinkargs, &s);
    EXPECT_EQ(s.from.name, nullptr);
  }
}

TEST_F(NfsXdr, TruncatedArgumentsFailAndFreeReleasesThePartialDecode) {
  // 80 bytes, cut at each 4-byte unit from 0 to 76. A cut at 40 holds the whole first name and
  // nothing of the second handle; one at 76 lacks just the last name's bytes.
  const bytes full = handle_bytes(4) + units({3}) + padded("OLD") + handle_bytes(5) + units({3}) +
                     padded("NEW");
  // Every cut short of the whole record fails, and freeing the record
  // afterwards gives back whatever the decode had allocated.
  for (size_t cut = 0; cut < full.size(); cut += 4) {
    renameargs rn{};
    EXPECT_FALSE(decode(xdr_renameargs, bytes(full.begin(), full.begin() + cut), &rn)) << cut;
    release(xdr_renameargs, &rn);
    EXPECT_EQ(rn.from.name, nullptr);
    EXPECT_EQ(rn.to.name, nullptr);
  }
}

// A name is decoded into one of two places of the codec's own; a third
// name decoded while both are held gets a block, which without memory
// fails. Releasing gives each place back.
TEST_F(NfsXdr, NamesAreDecodedInPlaceAndOnlyAThirdNeedsMemory) {
  const bytes args = handle_bytes(1) + units({3}) + padded("ABC");
  diropargs a{}, b{}, c{};
  // Set before the first decode, so that the success of a and b shows they needed no block.
  memory_fail_allocations(0, 0xFFFFFFFF);
  EXPECT_TRUE(decode(xdr_diropargs, args, &a));
  EXPECT_TRUE(decode(xdr_diropargs, args, &b));
  EXPECT_FALSE(decode(xdr_diropargs, args, &c));
  memory_fail_none();
  EXPECT_STREQ(a.name, "ABC");
  EXPECT_STREQ(b.name, "ABC");
  // Counted around the releases: giving back a place must not free a block, and c, whose decode
  // failed, has none to give.
  uint32_t blocks = memory_blocks_in_use();
  release(xdr_diropargs, &a);
  release(xdr_diropargs, &b);
  release(xdr_diropargs, &c);
  EXPECT_EQ(memory_blocks_in_use(), blocks);
  EXPECT_EQ(a.name, nullptr);
  // Given back, a place serves the next decode.
  memory_fail_allocations(0, 0xFFFFFFFF);
  // Memory fails again here, so this can succeed only if a released place was really free.
  EXPECT_TRUE(decode(xdr_diropargs, args, &a));
  memory_fail_none();
  release(xdr_diropargs, &a);
}

}  // namespace

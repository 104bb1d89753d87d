// nfs_dispatch: the procedure table, the runtime's error replies, replies
// that do not fit the transport's buffer, and memory that stays flat.
#include <functional>
#include <string>

#include "nfs_fixture.hpp"

namespace nfs_test {
namespace {

using wire::operator+;
using wire::padded;
using wire::units;

class NfsDispatch : public NfsTest {
 protected:
  void SetUp() override {
    NfsTest::SetUp();
    drive.make_dir("c/PUB");
    drive.write_file("c/PUB/BIG.DAT", std::string(10000, 'b'));
    root = mount_handle(add_export(kDriveC, "\\PUB"));
    big = lookup(root, "BIG.DAT");
  }
  bytes name_args(const fhandle& dir, const std::string& name) {
    return handle_bytes(dir) + units({static_cast<uint32_t>(name.size())}) + padded(name);
  }
  memory_transport transport;
  fhandle root, big;
};

TEST_F(NfsDispatch, ProceduresNotOffered) {
  for (uint32_t procedure : {3u, 7u, 18u, 0xFFFFFFFFu}) {
    reply r = transport.call(procedure, handle_bytes(root));
    EXPECT_EQ(r.replies, 1) << procedure;
    EXPECT_EQ(r.accept_stat, PROC_UNAVAIL) << procedure;
  }
  EXPECT_TRUE(trace.contains("Function not supported"));
}

TEST_F(NfsDispatch, NullAnswersNothingAndNeedsNoHandle) {
  trace_nfs = 1;
  reply r = transport.call(0, {}, kOther);
  EXPECT_EQ(r.accept_stat, SUCCESS);
  EXPECT_TRUE(r.results.empty());
  EXPECT_TRUE(trace.contains("nfs   >>>  proc null"));
}

TEST_F(NfsDispatch, GarbageArguments) {
  const bytes whole = handle_bytes(root);
  const bytes cases[] = {
      name_args(root, std::string(256, 'n')),        // a name over 255 bytes
      bytes(whole.begin(), whole.begin() + 20),      // a cut handle
      whole + units({3}) + bytes{'A', 'B'},          // a cut name
  };
  uint32_t blocks = memory_blocks_in_use();
  for (const bytes& args : cases) {
    reply r = transport.call(4, args);
    EXPECT_EQ(r.accept_stat, GARBAGE_ARGS);
  }
  EXPECT_EQ(memory_blocks_in_use(), blocks);
  // A name of exactly 255 bytes decodes; the disk does not have it.
  reply r = transport.call(4, name_args(root, std::string(255, 'n')));
  EXPECT_EQ(r.accept_stat, SUCCESS);
  EXPECT_EQ(r.status(), NFSERR_NOENT);
}

// A name on the wire may hold a NUL byte. It is no end of the name: the
// name is refused as one with another control character is, and nothing
// named by the part before the NUL is found, made or removed.
TEST_F(NfsDispatch, ANameHoldingANulIsRefusedAsOneWithAControlCharacter) {
  drive.write_file("c/PUB/P.TXT", "p");
  drive.make_dir("c/PUB/SUB");
  struct row {
    const char* what;
    uint32_t procedure;
    std::function<bytes(const std::string&)> args;  // with the hostile name
  };
  const bytes no_change = units({0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF});
  const row rows[] = {
      {"LOOKUP", 4, [&](const std::string& n) { return name_args(root, "p.txt" + n + "\x1b[2J"); }},
      {"CREATE", 9, [&](const std::string& n) { return name_args(root, "x" + n + "/../../etc") + no_change; }},
      {"MKDIR", 14, [&](const std::string& n) { return name_args(root, "D" + n + "X") + no_change; }},
      {"REMOVE", 10, [&](const std::string& n) { return name_args(root, "P.TXT" + n); }},
      {"RMDIR", 15, [&](const std::string& n) { return name_args(root, "SUB" + n); }},
      {"RENAME from", 11, [&](const std::string& n) { return name_args(root, "P.TXT" + n) + name_args(root, "Q.TXT"); }},
      {"RENAME to", 11, [&](const std::string& n) { return name_args(root, "P.TXT") + name_args(root, "Q" + n + ".TXT"); }},
  };
  const std::string before = drive.snapshot();
  for (const row& r : rows) {
    now_ms += 10000;
    reply with_control = transport.call(r.procedure, r.args(std::string("\x01")));
    reply with_nul = transport.call(r.procedure, r.args(std::string(1, '\0')));
    ASSERT_EQ(with_nul.accept_stat, SUCCESS) << r.what;
    EXPECT_EQ(with_nul.status(), NFSERR_NOENT) << r.what;
    EXPECT_EQ(with_nul.status(), with_control.status()) << r.what;
    EXPECT_EQ(drive.snapshot(), before) << r.what;
  }
  EXPECT_FALSE(drive.exists("c/PUB/x"));
}

TEST_F(NfsDispatch, TheLargestReadThatFitsTheBuffer) {
  // Reply header 24, status 4, attributes 68 and data length 4: 8400 data
  // bytes fill the 8500-byte buffer exactly.
  struct row {
    uint32_t count;
    int16_t accept;
  };
  for (row r : {row{8192, SUCCESS}, row{8400, SUCCESS}, row{8401, SYSTEM_ERR},
                row{9000, SYSTEM_ERR}}) {
    now_ms += 5000;
    reply out = transport.call(6, handle_bytes(big) + units({0, r.count, 0}));
    EXPECT_EQ(out.replies, 1) << r.count;
    EXPECT_EQ(out.accept_stat, r.accept) << r.count;
    if (r.accept == SUCCESS) {
      EXPECT_EQ(out.status(), NFS_OK);
      EXPECT_EQ(out.results.size(), 4 + 68 + 4 + ((r.count + 3) & ~3u)) << r.count;
    }
  }
}

TEST_F(NfsDispatch, DecodingNeedsNoMemory) {
  // The argument block is the service's own and names are decoded in place:
  // a call decodes, and the procedures that need no memory answer in full,
  // with none to be had. Nothing is kept.
  uint32_t blocks = memory_blocks_in_use();
  memory_fail_allocations(0, 0xFFFFFFFF);
  reply getattr = transport.call(1, handle_bytes(root));
  reply lookup = transport.call(4, name_args(root, "BIG.DAT"));
  reply rename = transport.call(11, name_args(root, "NONE.DAT") + name_args(root, "OTHER.DAT"));
  memory_fail_none();
  EXPECT_EQ(getattr.accept_stat, SUCCESS);
  EXPECT_EQ(getattr.status(), NFS_OK);
  EXPECT_EQ(lookup.accept_stat, SUCCESS);
  EXPECT_EQ(lookup.status(), NFS_OK);
  EXPECT_EQ(rename.accept_stat, SUCCESS);  // two names: both decoded in place
  EXPECT_EQ(rename.status(), NFSERR_NOENT);
  EXPECT_EQ(memory_blocks_in_use(), blocks);
}

TEST_F(NfsDispatch, OutOfMemoryInsideAProcedureStillAnswers) {
  // Every allocation fails: GETATTR, LOOKUP, READ and WRITE need none (their
  // paths are composed in place) and answer in full; CREATE and READDIR,
  // which may have to enter a name or grow a listing, answer with a status
  // (and a CREATE that fails makes no file); nothing is left allocated.
  struct row {
    uint32_t procedure;
    bytes args;
    bool may_need_memory;
  };
  now_ms += 10000;
  const row rows[] = {
      {1, handle_bytes(big), false},
      {4, name_args(root, "BIG.DAT"), false},
      {6, handle_bytes(big) + units({0, 100, 0}), false},
      {8, handle_bytes(big) + units({0, 0, 0, 3}) + padded("abc"), false},
      {9, name_args(root, "NEW.DAT") + units({0644, 0, 0, 0, 0, 0, 0, 0}), true},
      {16, handle_bytes(root) + units({0, 4096}), true},
  };
  for (const row& r : rows) {
    uint32_t blocks = memory_blocks_in_use();
    memory_fail_allocations(0, 0xFFFFFFFF);
    reply out = transport.call(r.procedure, r.args);
    memory_fail_none();
    EXPECT_EQ(out.accept_stat, SUCCESS) << r.procedure;
    if (!r.may_need_memory) {
      EXPECT_EQ(out.status(), NFS_OK) << r.procedure;
    }
    if (r.procedure == 9 && out.status() != NFS_OK) {
      EXPECT_FALSE(drive.exists("c/PUB/NEW.DAT"));
    }
    EXPECT_EQ(memory_blocks_in_use(), blocks) << r.procedure;
  }
}

TEST_F(NfsDispatch, MemoryStaysFlatOverCalls) {
  auto round = [&] {
    transport.call(1, handle_bytes(big));
    transport.call(4, name_args(root, "BIG.DAT"));
    transport.call(4, name_args(root, "NONE.DAT"));
    transport.call(6, handle_bytes(big) + units({0, 8192, 0}));
    transport.call(8, handle_bytes(big) + units({0, 0, 0, 3}) + padded("abc"));
    transport.call(9, name_args(root, "NEW.DAT") + units({0644, 0, 0, 0, 0, 0, 0, 0}));
    transport.call(11, name_args(root, "NEW.DAT") + name_args(root, "OLD.DAT"));
    transport.call(10, name_args(root, "OLD.DAT"));
    transport.call(16, handle_bytes(root) + units({0, 4096}));
    transport.call(17, handle_bytes(root));
    now_ms += 10000;
  };
  round();
  uint32_t blocks = memory_blocks_in_use();
  for (int i = 0; i < 20; ++i) round();
  EXPECT_EQ(memory_blocks_in_use(), blocks);
}

TEST_F(NfsDispatch, ADirectoryReplyAlwaysFitsTheBuffer) {
  // Names of five characters take 24 bytes encoded but cost 22 of the
  // budget: the budget alone would let 352 of them pass 8500 bytes.
  drive.make_dir("c/PUB/MANY");
  for (int i = 0; i < 400; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "F%04d", i);
    drive.write_file(std::string("c/PUB/MANY/") + name, "");
  }
  fhandle many = lookup(root, "MANY");
  reply r = transport.call(16, handle_bytes(many) + units({0, 8192}));
  ASSERT_EQ(r.accept_stat, SUCCESS);
  EXPECT_EQ(r.status(), NFS_OK);
  EXPECT_LE(r.results.size() + 24, 8500u);
  EXPECT_GT(r.results.size(), 8000u);
}

}  // namespace
}  // namespace nfs_test

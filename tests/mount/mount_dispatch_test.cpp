// mount_dispatch: the procedure table of both versions, the runtime's error
// replies, results too long for the 400-byte buffer, out-of-memory paths,
// and the reply bytes of the main procedures.
#include <string>

#include "mount/mount_list.hpp"
#include "mount_fixture.hpp"
#include "shell/switches.hpp"

namespace mount_test {
namespace {

class MountDispatch : public ExportTableTest {
 protected:
  void TearDown() override {
    reset_switches();
    ExportTableTest::TearDown();
  }
  memory_transport transport;
};

TEST_F(MountDispatch, ProceduresOutsideTheTableAreUnavailable) {
  struct {
    uint32_t version, procedure;
  } const cases[] = {{1, 4}, {1, 6}, {1, 7}, {1, 0xFFFFFFFF}, {3, 1}, {3, 4}, {3, 6}};
  for (const auto& c : cases) {
    reply r = transport.call(c.procedure, text("/c"), "127.0.0.1", c.version);
    EXPECT_EQ(r.replies, 1) << c.version << "/" << c.procedure;
    EXPECT_EQ(r.accept_stat, PROC_UNAVAIL) << c.version << "/" << c.procedure;
  }
  EXPECT_EQ(mount_list, nullptr);
}

TEST_F(MountDispatch, VersionThreeSharesTheListsOfVersionOne) {
  transport.call(MOUNTPROC_MNT, text("/c"), "10.0.0.1");
  for (uint32_t version : {1u, 3u}) {
    reply dump = transport.call(MOUNTPROC_DUMP, {}, "127.0.0.1", version);
    EXPECT_EQ(dump.accept_stat, SUCCESS);
    EXPECT_EQ(dump.results, cat({unit(1), text("10.0.0.1"), text("\\c"), unit(0)})) << version;
    reply exports = transport.call(MOUNTPROC_EXPORT, {}, "127.0.0.1", version);
    EXPECT_EQ(exports.results,
              cat({unit(1), text("/d/users/public"), unit(0), unit(1), text("/c"), unit(0), unit(0)}))
        << version;
  }
  EXPECT_EQ(transport.call(MOUNTPROC_UMNT, text("/c"), "10.0.0.1", 3).accept_stat, SUCCESS);
  EXPECT_EQ(mount_list, nullptr);
}

TEST_F(MountDispatch, MntReplyCarriesTheHandleOnlyWhenGranted) {
  reply r = transport.call(MOUNTPROC_MNT, text("/c"), "10.0.0.1");
  ASSERT_EQ(r.accept_stat, SUCCESS);
  ASSERT_EQ(r.results.size(), 36u);
  EXPECT_EQ(bytes(r.results.begin(), r.results.begin() + 4), unit(0));
  fhandle h;
  std::memcpy(h.data, r.results.data() + 4, 32);
  EXPECT_EQ(fhandle_read(h).object_id, root_c_);

  EXPECT_EQ(transport.call(MOUNTPROC_MNT, text("/C"), "10.0.0.1").results, unit(2));
  EXPECT_EQ(transport.call(MOUNTPROC_MNT, text("/d/users/public"), "10.0.0.1").results, unit(13));
  EXPECT_EQ(transport.call(MOUNTPROC_NULL, {}).results, bytes{});
  EXPECT_EQ(transport.call(MOUNTPROC_UMNT, text("/c"), "10.0.0.1").results, bytes{});
}

TEST_F(MountDispatch, ArgumentsThatDoNotDecodeAreGarbage) {
  const bytes cases[] = {
      {},                                                  // no path at all
      cat({unit(8), {'/', 'c'}}),                          // cut short
      text(std::string(1025, 'c')),                        // over 1024 bytes
      {0, 0},                                              // half a length unit
  };
  for (uint32_t procedure : {MOUNTPROC_MNT, MOUNTPROC_UMNT}) {
    for (const bytes& args : cases) {
      reply r = transport.call(procedure, args);
      EXPECT_EQ(r.replies, 1);
      EXPECT_EQ(r.accept_stat, GARBAGE_ARGS) << procedure << " " << args.size();
    }
  }
  // 1024 bytes decode (the path names no export).
  EXPECT_EQ(transport.call(MOUNTPROC_MNT, text(std::string(1024, 'c'))).results, unit(2));
}

TEST_F(MountDispatch, NoArgumentBlockIsASystemErrorWithItsLine) {
  memory_fail_allocations(0, 1);
  reply r = transport.call(MOUNTPROC_NULL, {});
  memory_fail_none();
  EXPECT_EQ(r.replies, 1);
  EXPECT_EQ(r.accept_stat, SYSTEM_ERR);
  EXPECT_TRUE(trace_.contains("mount >>> fatal error: null memory pointer"));
}

TEST_F(MountDispatch, ListsTooLongForTheBufferAreASystemError) {
  // 32 bytes a record of a 15-character address; after the 24-byte header
  // and the end flag there is room for 11.
  for (int i = 100; i < 111; ++i) {
    transport.call(MOUNTPROC_MNT, text("/c"), ("192.168.100." + std::to_string(i)).c_str());
  }
  EXPECT_EQ(transport.call(MOUNTPROC_DUMP, {}).accept_stat, SUCCESS);
  transport.call(MOUNTPROC_MNT, text("/c"), "192.168.100.111");
  reply r = transport.call(MOUNTPROC_DUMP, {});
  EXPECT_EQ(r.replies, 1);
  EXPECT_EQ(r.accept_stat, SYSTEM_ERR);
  transport.call(MOUNTPROC_UMNT, text("/c"), "192.168.100.111");
  EXPECT_EQ(transport.call(MOUNTPROC_DUMP, {}).accept_stat, SUCCESS);
}

TEST_F(MountDispatch, EveryFailedAllocationStillAnswersOnceAndLeaksNothing) {
  trace_mount = 1;
  struct {
    uint32_t procedure;
    const char* path;
  } const calls[] = {{MOUNTPROC_MNT, "/c"}, {MOUNTPROC_DUMP, nullptr}, {MOUNTPROC_EXPORT, nullptr},
                     {MOUNTPROC_UMNT, "/c"}};
  for (const auto& c : calls) {
    for (uint32_t skip = 0; skip < 8; ++skip) {
      memory_fail_allocations(skip, 1);
      reply r = transport.call(c.procedure, c.path != nullptr ? text(c.path) : bytes{});
      memory_fail_none();
      EXPECT_EQ(r.replies, 1) << c.procedure << " skip " << skip;
      // Drop what a success left behind before the next round.
      mount_service_reset();
    }
  }
}

}  // namespace
}  // namespace mount_test

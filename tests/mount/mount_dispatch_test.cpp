// mount_dispatch: the procedure table of the three versions, the runtime's
// error replies, lists longer than a call and too long for any datagram,
// out-of-memory paths, and the reply bytes of the main procedures.
#include <string>

#include "mount/mount_list.hpp"
#include "mount_fixture.hpp"

namespace mount_test {
namespace {

class MountDispatch : public ExportTableTest {
 protected:
  void TearDown() override {
    trace_mount = 0;
    ExportTableTest::TearDown();
  }
  memory_transport transport;
};

TEST_F(MountDispatch, ProceduresOutsideTheTableAreUnavailable) {
  struct {
    uint32_t version, procedure;
  } const cases[] = {{1, 7}, {1, 0xFFFFFFFF}, {2, 7}, {2, 8}, {3, 1}, {3, 4}, {3, 6}};
  for (const auto& c : cases) {
    reply r = transport.call(c.procedure, text("/c"), "127.0.0.1", c.version);
    EXPECT_EQ(r.replies, 1) << c.version << "/" << c.procedure;
    EXPECT_EQ(r.accept_stat, PROC_UNAVAIL) << c.version << "/" << c.procedure;
  }
  EXPECT_EQ(mount_list, nullptr);
}

TEST_F(MountDispatch, VersionsTwoAndThreeShareTheListsOfVersionOne) {
  transport.call(MOUNTPROC_MNT, text("/c"), "10.0.0.1");
  for (uint32_t version : {1u, 2u, 3u}) {
    reply dump = transport.call(MOUNTPROC_DUMP, {}, "127.0.0.1", version);
    EXPECT_EQ(dump.accept_stat, SUCCESS);
    EXPECT_EQ(dump.results, units({1}) + text("10.0.0.1") + text("\\c") + units({0})) << version;
    reply exports = transport.call(MOUNTPROC_EXPORT, {}, "127.0.0.1", version);
    EXPECT_EQ(exports.results, units({1}) + text("/d/users/public") + units({1}) + text("192.168.1.20") +
                                   units({1}) + text("192.168.1.21") + units({0, 1}) + text("/c") +
                                   units({0, 0}))
        << version;
  }
  EXPECT_EQ(transport.call(MOUNTPROC_UMNT, text("/c"), "10.0.0.1", 3).accept_stat, SUCCESS);
  EXPECT_EQ(mount_list, nullptr);
}

TEST_F(MountDispatch, MntReplyCarriesTheHandleOnlyWhenGranted) {
  // Version 2 (boot loaders) mounts exactly as version 1.
  for (uint32_t version : {MOUNTVERS, MOUNTVERS_2}) {
    SCOPED_TRACE(version);
    reply r = transport.call(MOUNTPROC_MNT, text("/c"), "10.0.0.1", version);
    ASSERT_EQ(r.accept_stat, SUCCESS);
    ASSERT_EQ(r.results.size(), 36u);
    EXPECT_EQ(bytes(r.results.begin(), r.results.begin() + 4), units({0}));
    fhandle h;
    std::memcpy(h.data, r.results.data() + 4, 32);
    EXPECT_EQ(fhandle_read(h).object_id, root_c_);

    EXPECT_EQ(transport.call(MOUNTPROC_MNT, text("/C/MISSING"), "10.0.0.1", version).results, units({2}));
    EXPECT_EQ(transport.call(MOUNTPROC_MNT, text("/d/users/public"), "10.0.0.1", version).results, units({13}));
    EXPECT_EQ(transport.call(MOUNTPROC_NULL, {}, "10.0.0.1", version).results, bytes{});
    EXPECT_EQ(transport.call(MOUNTPROC_UMNT, text("/c"), "10.0.0.1", version).results, bytes{});
    EXPECT_EQ(mount_list, nullptr);
  }
}

TEST_F(MountDispatch, ArgumentsThatDoNotDecodeAreGarbage) {
  const bytes cases[] = {
      {},                                                  // no path at all
      units({8}) + bytes{'/', 'c'},                        // cut short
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
  EXPECT_EQ(transport.call(MOUNTPROC_MNT, text(std::string(1024, 'c'))).results, units({2}));
}

TEST_F(MountDispatch, NoArgumentBlockIsASystemErrorWithItsLine) {
  memory_fail_allocations(0, 1);
  reply r = transport.call(MOUNTPROC_NULL, {});
  memory_fail_none();
  EXPECT_EQ(r.replies, 1);
  EXPECT_EQ(r.accept_stat, SYSTEM_ERR);
  EXPECT_TRUE(trace_.contains("mount >>> fatal error: null memory pointer"));
}

TEST_F(MountDispatch, ListsLongerThanACallAreAnsweredWhole) {
  // 32 bytes a record of a 15-character address: 30 of them are more than
  // twice what a call may hold.
  for (int i = 100; i < 130; ++i) {
    transport.call(MOUNTPROC_MNT, text("/c"), ("192.168.100." + std::to_string(i)).c_str());
  }
  reply r = transport.call(MOUNTPROC_DUMP, {});
  ASSERT_EQ(r.accept_stat, SUCCESS);
  EXPECT_EQ(r.results.size(), 30u * 32 + 4);
  EXPECT_EQ(bytes(r.results.begin(), r.results.begin() + 32),
            units({1}) + text("192.168.100.129") + text("\\c"));  // newest first
}

// A DUMP list longer than the reply datagram is cut after the last whole
// record that fits with the list's end: still a valid list, newest first.
TEST_F(MountDispatch, DumpLongerThanTheDatagramEndsAfterTheLastWholeRecord) {
  // 30 records of 32 bytes each (flag, a 15-character address, \c); a
  // datagram's reply header takes 24 bytes and the list's end 4.
  for (int i = 100; i < 130; ++i) {
    transport.call(MOUNTPROC_MNT, text("/c"), ("192.168.100." + std::to_string(i)).c_str());
  }
  struct cut_case {
    uint16_t datagram;
    int records;  // -1: not even the list's end fits, SYSTEM_ERR
  };
  const cut_case cases[] = {
      {SVC_LIST_REPLY, 30}, {24 + 30 * 32 + 4, 30}, {24 + 30 * 32 + 3, 29}, {24 + 12 * 32 + 4, 12},
      {24 + 12 * 32 + 3, 11}, {SVC_SHORT_DATAGRAM, 11}, {24 + 4, 0},         {24 + 3, -1},
  };
  for (const cut_case& c : cases) {
    SCOPED_TRACE(c.datagram);
    memory_transport small(c.datagram);
    reply r = small.call(MOUNTPROC_DUMP, {});
    ASSERT_EQ(r.replies, 1);
    if (c.records < 0) {
      EXPECT_EQ(r.accept_stat, SYSTEM_ERR);
      continue;
    }
    ASSERT_EQ(r.accept_stat, SUCCESS);
    bytes expected;
    for (int i = 129; i > 129 - c.records; --i) {
      expected = expected + units({1}) + text("192.168.100." + std::to_string(i)) + text("\\c");
    }
    EXPECT_EQ(r.results, expected + units({0}));
  }
}

TEST_F(MountDispatch, ExportListLongerThanTheLargestDatagramIsASystemError) {
  // A record of a 1000-character path takes 1016 bytes of the reply (flag,
  // the 1002 characters of /c/ppp..., the empty groups): 60 fit the largest
  // datagram, 70 do not.
  for (size_t count : {60u, 70u}) {
    SCOPED_TRACE(count);
    std::vector<std::string> paths(count, "\\" + std::string(999, 'p'));
    std::vector<export_record> records(count);
    for (size_t i = 0; i < count; ++i) {
      std::memset(&records[i], 0, sizeof records[i]);
      records[i].drive = 3;
      records[i].path = paths[i].data();
      records[i].next = i + 1 < count ? &records[i + 1] : export_list;
    }
    export_record* table = export_list;
    export_list = records.data();
    reply r = transport.call(MOUNTPROC_EXPORT, {});
    export_list = table;
    mount_service_reset();  // the cached list names these records' paths
    EXPECT_EQ(r.replies, 1);
    if (count == 60) {
      ASSERT_EQ(r.accept_stat, SUCCESS);
      // Then the table's own two records (the first with its two clients
      // as groups) and the end flag.
      EXPECT_EQ(r.results.size(), 60u * 1016 +
                                      (4 + text("/d/users/public").size() + 2 * (4 + text("192.168.1.20").size()) + 4) +
                                      (4 + text("/c").size() + 4) + 4);
    } else {
      EXPECT_EQ(r.accept_stat, SYSTEM_ERR);
    }
  }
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

// The mount service against real clients: libnfs's mount calls, the port
// mapper's mapping, showmount, the trace lines and Show, Clients.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "clients.hpp"
#include "handles.hpp"
#include "mounted_suite.hpp"
#include "nfs2.hpp"
#include "server.hpp"

namespace e2e {
namespace {

using Mounts = std::vector<std::pair<std::string, std::string>>;

// Both parts must match exactly, case included. The directory is compared as the server records
// it, with backslashes: a mount of "/c" is looked for as "\\c".
bool has(const Mounts& m, const std::string& host, const std::string& dir) {
  for (const auto& x : m) {
    if (x.first == host && x.second == dir) return true;
  }
  return false;
}

// Counts the records of one machine whatever their directory, each comparison adding 0 or 1. A
// result of 0 therefore proves the machine has nothing left in the list, which has() could show
// for one directory alone.
int count_for(const Mounts& m, const std::string& host) {
  int n = 0;
  for (const auto& x : m) n += x.first == host;
  return n;
}

// The tests of a suite share one server and so one mount list. Most tests here mount from a
// loopback address of their own and unmount at the end, so that records of one don't disturb the
// counts of another.
class MountService : public ServerSuite {};

TEST_F(MountService, PortMapperNamesTheMountAndNfsPorts) {
  LibnfsClient client;
  // The RPC program numbers are 100000 for the port mapper, 100003 for NFS and 100005 for mount.
  // The last two rows ask for versions that aren't registered, which the port mapper answers with
  // port 0 and not with an error.
  struct {
    uint32_t program, version, port;
  } const cases[] = {{100005, 1, 1058}, {100005, 2, 1058}, {100005, 3, 1058}, {100003, 2, 2049},
                     {100000, 2, 111},  {100005, 4, 0},    {100003, 3, 0}};
  for (const auto& c : cases) {
    // Starts at a value no row expects, so a port that getport left untouched can't pass for the
    // answer 0.
    uint32_t port = 12345;
    ASSERT_TRUE(client.getport(c.program, c.version, &port)) << client.error();
    EXPECT_EQ(port, c.port) << c.program << "/" << c.version;
  }
}

TEST_F(MountService, NullIsAnswered) {
  LibnfsClient client;
  // NULL takes no arguments and returns no data, so the reply callback has nothing to read and the
  // test rests on call() alone reporting that an answer came.
  EXPECT_TRUE(client.call(
      kMountPort, [](rpc_context* rpc, rpc_cb cb, void* p) { return rpc_mount1_null_async(rpc, cb, p); },
      [](void*) {}))
      << client.error();
}

TEST_F(MountService, WholeDriveMountsFromAnyAddressAndUnmounts) {
  LibnfsClient client("127.0.0.10");
  int status = -1;
  std::string handle;
  // mnt() returning true says only that the server answered; whether the mount was granted is in
  // status. It starts at -1 so that an unset status fails the check for 0.
  ASSERT_TRUE(client.mnt("/c", &status, &handle)) << client.error();
  ASSERT_EQ(status, 0);
  // The handle is filled in by a granted mount, hence the ASSERT on status before it is taken
  // apart.
  HandleFields f = read_handle(handle);
  EXPECT_EQ(f.dir_inode, 0u);
  EXPECT_GE(f.object_id, 1u);
  EXPECT_LT(f.object_id, 8000u);
  // The export is the drive root itself, so it has no parent directory to name: both the directory
  // inode and the export's parent are 0.
  EXPECT_EQ(f.export_parent, 0u);
  EXPECT_EQ(f.read_only, 0);
  // The drive root's identity follows: a format byte, the drive, then the
  // host's inode number and birth time.
  EXPECT_EQ(handle[13], 1);
  EXPECT_EQ(handle[14], 3);
  // Bytes 15 to 22 carry the host's identity of the root. Their value differs from machine to
  // machine, so the test asks only that they aren't all zero.
  EXPECT_NE(handle.substr(15, 8), std::string(8, '\0'));

  Mounts m;
  ASSERT_TRUE(client.dump(&m)) << client.error();
  EXPECT_TRUE(has(m, "127.0.0.10", "\\c"));

  ASSERT_TRUE(client.umnt("/c")) << client.error();
  ASSERT_TRUE(client.dump(&m)) << client.error();
  // Counts every record of the address, not just "\\c", so a record left behind under another
  // spelling of the path would show too.
  EXPECT_EQ(count_for(m, "127.0.0.10"), 0);
}

TEST_F(MountService, RefusalsGiveTheirStatusAndAddNoRecord) {
  // Status 2 is "no such entry" and 13 is "permission denied". An unexported path gives 2, even
  // /e, which is the parent of an export; an exported path gives 13 to a client it doesn't name.
  // /e/priv gives 13 as well, so the export is found whatever the case of the letters.
  struct {
    const char* client;
    const char* path;
    int status;
  } const cases[] = {
      {"127.0.0.11", "/c/NO-SUCH", 2}, {"127.0.0.11", "/c/SUB/..", 2},
      {"127.0.0.11", "/x", 2},       {"127.0.0.11", "/e", 2},     {"127.0.0.11", "/e/priv", 13},
      {"127.0.0.11", "/e/PRIV", 13}, {"127.0.0.1", "/e/PRIV", 13}, {"127.0.0.3", "/d", 13},
  };
  for (const auto& c : cases) {
    // Access is decided by the source address, so each row needs a client bound to its own.
    LibnfsClient client(c.client);
    int status = -1;
    // A refusal is still an answered call: mnt() must return true here, with the reason in status.
    ASSERT_TRUE(client.mnt(c.path, &status, nullptr)) << client.error();
    EXPECT_EQ(status, c.status) << c.client << " " << c.path;
  }
  LibnfsClient client;
  Mounts m;
  ASSERT_TRUE(client.dump(&m)) << client.error();
  EXPECT_EQ(count_for(m, "127.0.0.11"), 0);
  EXPECT_EQ(count_for(m, "127.0.0.3"), 0);
  EXPECT_FALSE(has(m, "127.0.0.1", "\\e\\PRIV"));
}

TEST_F(MountService, NamedClientsGetTheirAccess) {
  struct {
    const char* client;
    const char* path;
    uint8_t read_only;
  } const cases[] = {
      {"127.0.0.1", "/d", 1}, {"127.0.0.2", "/d", 1}, {"127.0.0.2", "/e/PRIV", 0}, {"127.0.0.2", "/c", 0}};
  for (const auto& c : cases) {
    LibnfsClient client(c.client);
    int status = -1;
    std::string handle;
    ASSERT_TRUE(client.mnt(c.path, &status, &handle)) << client.error();
    ASSERT_EQ(status, 0) << c.client << " " << c.path;
    HandleFields f = read_handle(handle);
    EXPECT_EQ(f.read_only, c.read_only) << c.client << " " << c.path;
    // The handle of an export's root names the export's own parent as its directory. For /c both
    // are 0; for the deeper /e/PRIV the two must still agree.
    EXPECT_EQ(f.dir_inode, f.export_parent) << c.client << " " << c.path;
    // Unmounting in each round keeps these addresses out of the list the other tests of the suite
    // read.
    ASSERT_TRUE(client.umnt(c.path)) << client.error();
  }
}

TEST_F(MountService, RepeatedMountKeepsOneRecord) {
  LibnfsClient client("127.0.0.12");
  int status = -1;
  // Three mounts must leave one record, and the single unmount below must remove it: the list
  // holds pairs of client and directory, not a count of mounts.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(client.mnt("/c", &status, nullptr)) << client.error();
  Mounts m;
  ASSERT_TRUE(client.dump(&m)) << client.error();
  EXPECT_EQ(count_for(m, "127.0.0.12"), 1);
  ASSERT_TRUE(client.umnt("/c"));
  ASSERT_TRUE(client.dump(&m)) << client.error();
  EXPECT_EQ(count_for(m, "127.0.0.12"), 0);
}

// The clients a line names are its groups, so showmount -e says who may
// mount what; an export open to everyone has none.
TEST_F(MountService, ExportListInTableOrderWithItsClients) {
  LibnfsClient client;
  std::vector<std::string> dirs;
  std::vector<int> groups;
  ASSERT_TRUE(client.exports(&dirs, &groups)) << client.error();
  // The order is part of what is checked, since the vectors are compared whole. /c/GONE comes
  // before /c, the longer path ahead of the drive that contains it.
  const std::vector<std::string> expected = {"/e/PRIV", "/d", "/c/GONE", "/c"};
  EXPECT_EQ(dirs, expected);
  // Groups per line, in the order above: one client for /e/PRIV, two for /d, and none for the two
  // exports open to everyone.
  EXPECT_EQ(groups, (std::vector<int>{1, 2, 0, 0}));
  ASSERT_TRUE(client.exports(&dirs, &groups)) << client.error();  // from the cache, the same
  EXPECT_EQ(dirs, expected);
}

TEST_F(MountService, MissingExportDirectoryMountsAndFailsAtFirstUse) {
  LibnfsClient client("127.0.0.17");
  int status = -1;
  std::string handle;
  // The mount is granted although the directory doesn't exist on the host, so a client gets a
  // handle and learns of the gap from its first NFS call.
  ASSERT_TRUE(client.mnt("/c/GONE", &status, &handle)) << client.error();
  ASSERT_EQ(status, 0);
  Nfs2 nfs(client);
  Result r = nfs.getattr(handle);
  EXPECT_NE(r.status, NFS_OK);
  // -1 is no NFS status but the mark of a call without a reply. Ruling out both it and NFS_OK
  // leaves an error that the server itself sent.
  EXPECT_NE(r.status, -1) << client.error();
  client.umnt("/c/GONE");
}

TEST_F(MountService, ProceduresNotServedAreUnavailableAndChangeNothing) {
  LibnfsClient client("127.0.0.13");
  int status = -1;
  // Puts a record in the list first; without it the check at the end could not tell an untouched
  // list from an emptied one.
  ASSERT_TRUE(client.mnt("/c", &status, nullptr));
  RawClient raw("127.0.0.13");
  // One number just past the version 1 procedures in use, one far off and the largest possible, to
  // catch a lookup that goes beyond its table.
  for (uint32_t proc : {7u, 100u, 0xFFFFFFFFu}) {
    RawReply r = raw.call(kMountPort, 100005, 1, proc, {});
    ASSERT_TRUE(r.received) << proc;
    // 0 means the call was accepted as an RPC message; the refusal of the procedure comes one
    // level further in, in accept_stat.
    EXPECT_EQ(r.reply_stat, 0u) << proc;
    EXPECT_EQ(r.accept_stat, 3u) << proc;  // PROC_UNAVAIL
  }
  Mounts m;
  ASSERT_TRUE(client.dump(&m)) << client.error();
  EXPECT_TRUE(has(m, "127.0.0.13", "\\c"));
  client.umnt("/c");
}

TEST_F(MountService, VersionThreeServesOnlyWhatItSharesWithVersionOne) {
  RawClient raw;
  struct {
    uint32_t procedure, accept;
  } const cases[] = {{0, 0}, {1, 3}, {2, 0}, {4, 3}, {5, 0}, {6, 3}};
  for (const auto& c : cases) {
    RawReply r = raw.call(kMountPort, 100005, 3, c.procedure, {});
    ASSERT_TRUE(r.received) << c.procedure;
    EXPECT_EQ(r.accept_stat, c.accept) << c.procedure;
  }
  RawReply r = raw.call(kMountPort, 100005, 4, 0, {});
  ASSERT_TRUE(r.received);
  EXPECT_EQ(r.accept_stat, 2u);  // PROG_MISMATCH, versions 1 to 3
  // A version mismatch carries the lowest and the highest version served, each a 4-byte unit: 1 at
  // offset 0 and 3 at offset 4.
  EXPECT_EQ(get_unit(r.body, 0), 1u);
  EXPECT_EQ(get_unit(r.body, 4), 3u);
}

// Mount version 2 as a boot loader (U-Boot's nfs command) calls it: MNT,
// DUMP, UMNT and EXPORT as in version 1; PATHCONF is not served.
TEST_F(MountService, VersionTwoMountsListsAndUnmounts) {
  RawClient raw("127.0.0.19");
  std::vector<uint8_t> path;
  put_string(&path, "/c");
  RawReply mnt = raw.call(kMountPort, 100005, 2, 1, path);
  ASSERT_TRUE(mnt.received);
  ASSERT_EQ(mnt.accept_stat, 0u);
  // 4 bytes of status and the 32 bytes of a version 2 file handle. The size is asserted first
  // because the handle is cut out from offset 4 to the end.
  ASSERT_EQ(mnt.body.size(), 36u);
  EXPECT_EQ(get_unit(mnt.body, 0), 0u);
  std::string handle(mnt.body.begin() + 4, mnt.body.end());
  LibnfsClient client("127.0.0.19");
  Nfs2 nfs(client);
  EXPECT_EQ(nfs.getattr(handle).status, NFS_OK);  // the handle serves NFS

  // The DUMP list: (flag, host name, directory)... then the end flag.
  auto dump_has = [&](const std::string& host) {
    RawReply dump = raw.call(kMountPort, 100005, 2, 2, {});
    EXPECT_EQ(dump.accept_stat, 0u);
    std::vector<uint8_t> entry;
    put_unit(&entry, 1);
    put_string(&entry, host);
    put_string(&entry, "\\c");
    return std::search(dump.body.begin(), dump.body.end(), entry.begin(), entry.end()) != dump.body.end();
  };
  EXPECT_TRUE(dump_has("127.0.0.19"));
  RawReply exports = raw.call(kMountPort, 100005, 2, 5, {});
  ASSERT_EQ(exports.accept_stat, 0u);
  std::vector<uint8_t> expected;
  const std::pair<const char*, std::vector<const char*>> lines[] = {
      {"/e/PRIV", {"127.0.0.2"}}, {"/d", {"127.0.0.1", "127.0.0.2"}}, {"/c/GONE", {}}, {"/c", {}}};
  // Each export is a 1, the directory, then a 1 and a name for each client, and a 0 that closes
  // the clients. One more 0 after the loop closes the exports. The body is compared whole, so
  // order and padding count as well.
  for (const auto& [dir, clients] : lines) {
    put_unit(&expected, 1);
    put_string(&expected, dir);
    for (const char* client : clients) {
      put_unit(&expected, 1);
      put_string(&expected, client);
    }
    put_unit(&expected, 0);
  }
  put_unit(&expected, 0);
  EXPECT_EQ(exports.body, expected);
  // Takes the same encoded path as MNT did: the record is removed by "/c", though DUMP lists it as
  // "\\c".
  RawReply umnt = raw.call(kMountPort, 100005, 2, 3, path);
  ASSERT_TRUE(umnt.received);
  EXPECT_EQ(umnt.accept_stat, 0u);
  EXPECT_FALSE(dump_has("127.0.0.19"));
  RawReply pathconf = raw.call(kMountPort, 100005, 2, 7, path);
  ASSERT_TRUE(pathconf.received);
  EXPECT_EQ(pathconf.accept_stat, 3u);  // PROC_UNAVAIL
}

TEST_F(MountService, ShowmountListsExportsAndMounts) {
  LibnfsClient client("127.0.0.14");
  int status = -1;
  ASSERT_TRUE(client.mnt("/c", &status, nullptr));
  ASSERT_EQ(status, 0);
  std::string e = run_command("showmount -e 127.0.0.1");
  EXPECT_NE(e.find("Export list for 127.0.0.1"), std::string::npos) << e;
  for (const char* dir : {"/c", "/d", "/e/PRIV"}) {
    // The newline before and the space after pin the name to a whole first column; a plain search
    // for "/c" would also be satisfied by the line of /c/GONE.
    EXPECT_NE(e.find(std::string("\n") + dir + " "), std::string::npos) << dir << "\n" << e;
  }
  // Who may mount each: a restricted export names its clients, an open one
  // is everyone's.
  EXPECT_NE(e.find("127.0.0.2"), std::string::npos) << e;
  EXPECT_NE(e.find("/c      (everyone)"), std::string::npos) << e;
  std::string a = run_command("showmount -a 127.0.0.1");
  EXPECT_NE(a.find("127.0.0.14:\\c"), std::string::npos) << a;
  client.umnt("/c");
}

TEST_F(MountService, MountTraceLinesFollowTheSwitch) {
  size_t from = server->line_count();
  server->command("Trace Mount");
  wait_for_mount_trace(server, from);
  // Taken again after the switch is known to be on, so the probe's mount lines fall outside the
  // range that is counted below.
  from = server->line_count();
  LibnfsClient client("127.0.0.15");
  int status = -1;
  ASSERT_TRUE(client.mnt("/c", &status, nullptr));
  ASSERT_TRUE(client.mnt("/c", &status, nullptr));
  ASSERT_TRUE(client.mnt("/e/PRIV", &status, nullptr));  // refused: no line
  ASSERT_TRUE(client.umnt("/d"));                        // not mounted: no line
  ASSERT_TRUE(client.umnt("/c"));
  const std::string mounted = "mount >>>  mounted:   \\c               client: 127.0.0.15";
  const std::string unmounted = "mount >>>  unmounted: \\c               client: 127.0.0.15";
  // The unmount is the last traced call, so once its line is in, the lines of the earlier calls
  // are in too and the trace can be switched off and counted.
  ASSERT_TRUE(server->saw(unmounted, from)) << "no unmounted line";
  server->command("Trace Mount");
  int mounted_lines = 0, other_mount_lines = 0;
  const auto& lines = server->process().lines();
  for (size_t i = from; i < lines.size(); ++i) {
    if (lines[i] == mounted) {
      ++mounted_lines;
    } else if (lines[i].rfind("mount >>>", 0) == 0 && lines[i] != unmounted &&
               lines[i].find("127.0.0.16") == std::string::npos) {
      ++other_mount_lines;
    }
  }
  // Both mounts of /c are traced, although the second adds no record to the list.
  EXPECT_EQ(mounted_lines, 2);
  EXPECT_EQ(other_mount_lines, 0);

  from = server->line_count();
  ASSERT_TRUE(client.mnt("/c", &status, nullptr));
  ASSERT_TRUE(client.umnt("/c"));
  // There is no line to wait for when none should come, so output is taken in for a while before
  // the scan.
  server->process().pump(300);
  for (size_t i = from; i < server->process().lines().size(); ++i) {
    EXPECT_EQ(server->process().lines()[i].find("mount >>>"), std::string::npos) << "switched off";
  }
}

TEST_F(MountService, GrantFetchesTheRootAttributesAsGetattrDoes) {
  size_t from = server->line_count();
  server->command("Trace NFS");
  LibnfsClient client("127.0.0.18");
  int status = -1;
  bool seen = false;
  // The switch and the calls reach the server on different channels, so the first mounts may come
  // before the trace is on. Mounting is repeated until the line shows, 20 times at most. The
  // client never sends GETATTR itself, so the line must stem from the mount.
  for (int i = 0; i < 20 && !seen; ++i) {
    ASSERT_TRUE(client.mnt("/c", &status, nullptr));
    ASSERT_EQ(status, 0);
    seen = server->saw("nfs   >>>  getattr: name=c, size=", from, 100);
  }
  EXPECT_TRUE(seen);
  server->command("Trace NFS");
  client.umnt("/c");
}

// A server of its own: the mount list starts empty.
class MountListViews : public ServerSuite {};

TEST_F(MountListViews, ShowClientsListsNewestFirst) {
  // Relies on running first in its suite: "No clients!" appears only while nothing has been
  // mounted on this server.
  size_t from = server->line_count();
  server->command("Show Clients");
  EXPECT_TRUE(server->saw("No clients!", from));

  for (const char* address : {"127.0.0.21", "127.0.0.22"}) {
    // The client goes out of scope without unmounting, and its record stays on the server. The
    // three records made here are meant to remain: the next test counts them.
    LibnfsClient client(address);
    int status = -1;
    ASSERT_TRUE(client.mnt("/c", &status, nullptr));
  }
  LibnfsClient ro("127.0.0.2");
  int status = -1;
  ASSERT_TRUE(ro.mnt("/d", &status, nullptr));
  from = server->line_count();
  server->command("Show Clients");
  ASSERT_TRUE(server->saw("client addr          directory", from));
  std::vector<std::string> rows;
  for (size_t i = from; i < server->process().lines().size(); ++i) {
    // rfind with position 0 tests for a prefix, which picks the rows out from the heading and
    // other output.
    if (server->process().lines()[i].rfind("127.0.0.", 0) == 0) rows.push_back(server->process().lines()[i]);
  }
  auto row = [](std::string address, const char* dir) {
    address.resize(20, ' ');
    return address + "  " + dir;
  };
  EXPECT_EQ(rows, (std::vector<std::string>{row("127.0.0.2", "\\d"), row("127.0.0.22", "\\c"),
                                            row("127.0.0.21", "\\c")}));
}

TEST_F(MountListViews, DumpLongerThanACallIsListedWhole) {
  // Each record takes 28 bytes of the reply: the 19 listed come to more
  // than a call's 400 bytes.
  for (int i = 0; i < 16; ++i) {
    LibnfsClient client("127.0.1." + std::to_string(100 + i));
    int status = -1;
    ASSERT_TRUE(client.mnt("/c", &status, nullptr)) << client.error();
  }
  LibnfsClient client;
  Mounts m;
  ASSERT_TRUE(client.dump(&m)) << client.error();
  // 16 mounted here and 3 left by ShowClientsListsNewestFirst, or 19 * 28 = 532 bytes of records.
  // Run by itself, this test would find only 16.
  EXPECT_EQ(m.size(), 19u);  // with those of the test before
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(has(m, "127.0.1." + std::to_string(100 + i), "\\c")) << i;
  for (int i = 0; i < 16; ++i) {
    LibnfsClient c("127.0.1." + std::to_string(100 + i));
    ASSERT_TRUE(c.umnt("/c")) << c.error();
  }
  ASSERT_TRUE(client.dump(&m)) << client.error();
  EXPECT_EQ(m.size(), 3u);
}

// A mount list longer than a datagram: the 400 mounts of a long path from
// 400 machines. Over UDP DUMP answers as many whole records as its reply
// datagram holds, newest first, and ends the list there; over TCP it
// answers the whole list.
class LongMountList : public ServerSuite {
 protected:
  // The records of a DUMP reply's body; false unless it is one whole list,
  // its end the body's last unit.
  static bool parse_list(const std::vector<uint8_t>& body, Mounts* out) {
    size_t at = 0;
    // Reads one counted string and moves on past its padding to a multiple of 4: a length of 10
    // advances by 4 + 12. An oversized length, or one that runs past the body, ends the parse with
    // false; records already read stay in out.
    auto text = [&](std::string* t) {
      uint32_t n = get_unit(body, at);
      if (n > 1024 || at + 4 + n > body.size()) return false;
      t->assign(body.begin() + static_cast<long>(at + 4), body.begin() + static_cast<long>(at + 4 + n));
      at += 4 + ((n + 3) & ~3u);
      return true;
    };
    while (get_unit(body, at) == 1) {
      at += 4;
      std::string host, dir;
      if (!text(&host) || !text(&dir)) return false;
      out->emplace_back(host, dir);
    }
    // The loop stops at any unit other than 1, so the end flag must be a true 0 and nothing may
    // follow it.
    return get_unit(body, at) == 0 && at + 4 == body.size();
  }
};

TEST_F(LongMountList, DumpOverUdpEndsAfterTheLastWholeRecordAndOverTcpListsAll) {
  if (over_tcp()) GTEST_SKIP() << "it calls over both transports itself, in the UDP run";
  // 18 directories deep, 164 characters: with a host name of 9 to 11
  // characters each record takes 188 bytes of the reply.
  std::string path = "/c", host_path = server->drive_c;
  for (int level = 1; level <= 18; ++level) {
    // Each level adds "/D" and seven digits, 9 characters, so the path grows to 2 + 18 * 9 = 164.
    // The same name goes onto the mount path and the host path, and each directory is made before
    // the one inside it.
    char name[16];
    std::snprintf(name, sizeof name, "/D%07d", level);
    path += name;
    host_path += name;
    ASSERT_EQ(mkdir(host_path.c_str(), 0755), 0) << host_path;
  }
  ASSERT_EQ(path.size(), 164u);
  constexpr int kMounts = 400;
  auto machine = [](int i) { return "127.0." + std::to_string(1 + i / 200) + "." + std::to_string(1 + i % 200); };
  std::vector<uint8_t> args;
  put_string(&args, path);
  for (int i = 0; i < kMounts; ++i) {
    RawClient client(machine(i), false);
    RawReply mnt = client.call(kMountPort, 100005, 1, 1, args);
    ASSERT_TRUE(mnt.received) << i;
    ASSERT_EQ(get_unit(mnt.body, 0), 0u) << i;
  }
  // From here on the name over_tcp means this list and hides the over_tcp() asked at the top of
  // the test.
  Mounts over_udp, over_tcp;
  RawClient udp("127.0.0.1", false), tcp("127.0.0.1", true);
  RawReply dump = udp.call(kMountPort, 100005, 1, 2, {});
  ASSERT_TRUE(dump.received);
  ASSERT_EQ(dump.accept_stat, 0u) << "DUMP over UDP";
  EXPECT_TRUE(parse_list(dump.body, &over_udp)) << "DUMP over UDP is not one whole list";
  dump = tcp.call(kMountPort, 100005, 1, 2, {});
  ASSERT_TRUE(dump.received);
  ASSERT_EQ(dump.accept_stat, 0u) << "DUMP over TCP";
  EXPECT_TRUE(parse_list(dump.body, &over_tcp)) << "DUMP over TCP is not one whole list";
  // The largest datagram (65464 bytes) less the reply header and the list's
  // end holds 348 records.
  EXPECT_EQ(over_udp.size(), (65464u - 24 - 4) / 188);
  // An ASSERT, because the loop below indexes all 400 entries.
  ASSERT_EQ(over_tcp.size(), static_cast<size_t>(kMounts));
  std::string stored = path;
  std::replace(stored.begin(), stored.end(), '/', '\\');
  for (int i = 0; i < kMounts; ++i) {
    EXPECT_EQ(over_tcp[static_cast<size_t>(i)], std::make_pair(machine(kMounts - 1 - i), stored)) << i;
  }
  EXPECT_TRUE(std::equal(over_udp.begin(), over_udp.end(), over_tcp.begin())) << "UDP's list is not TCP's first";
}

}  // namespace
}  // namespace e2e

// The mount service's UMNTALL and EXPORTALL, MNT of a directory beneath an
// export, a directory renamed onto a directory, RMDIR of one that is not
// empty, and HALVEX_DELETE_READONLY, through raw calls from chosen client
// addresses, each checked against the host's drives.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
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

namespace fs = std::filesystem;
using Mounts = std::vector<std::pair<std::string, std::string>>;

constexpr uint32_t kMountProgram = 100005;
enum : uint32_t { kUmntAll = 4, kExport = 5, kExportAll = 6 };
constexpr uint32_t kProcUnavail = 3;

// A mount path as the mount list keeps it: the client's text with
// backslashes for slashes.
std::string listed(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

bool dump_has(LibnfsClient& client, const std::string& host, const std::string& dir) {
  Mounts m;
  EXPECT_TRUE(client.dump(&m)) << client.error();
  return std::find(m.begin(), m.end(), std::pair{host, dir}) != m.end();
}

// Every name of a host directory, sorted.
std::vector<std::string> host_names(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Every name a READDIR of dir lists but "." and "..", sorted.
std::vector<std::string> listed_names(Nfs2& nfs, const std::string& dir) {
  std::vector<std::string> names, out;
  EXPECT_TRUE(nfs.list_all(dir, 4096, &names));
  for (const std::string& n : names) {
    if (n != "." && n != "..") out.push_back(n);
  }
  std::sort(out.begin(), out.end());
  return out;
}

unsigned host_write_bits(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0222) : ~0u;
}

// Beside the run's usual drives (server.hpp): C:\PUB, an export of its own
// inside C:\, open to all; C:\LOCKED inside C:\ for 127.0.0.2 alone, and
// C:\LOCKEDX, whose name only begins with it.
const char kBeneathExports[] =
    "C:\\PUB\n"
    "C:\\LOCKED 127.0.0.2\n";

// Directories beneath the exports, and host links: PUB\OUT leaves C:\PUB for
// C:\SUB, PUB\INLINK stays in it, PRIV\UP leads to E:\ above E:\PRIV, and
// LINKS\ABS is absolute (to C:\PUB\IN).
bool make_beneath_tree(const Server& s) {
  const std::string c = s.drive_c, d = s.drive_d, e = s.drive_e;
  std::error_code ec;
  for (const std::string& dir : {c + "/SUB/DEEP", c + "/PUB/IN", c + "/LOCKED/IN", c + "/LOCKEDX/IN", c + "/LINKS",
                                 d + "/DOCS", e + "/PRIV/INNER/DEEP"}) {
    fs::create_directories(dir, ec);
    if (ec) return false;
  }
  fs::create_directory_symlink("../SUB", c + "/PUB/OUT", ec);
  if (!ec) fs::create_directory_symlink("IN", c + "/PUB/INLINK", ec);
  if (!ec) fs::create_directory_symlink("..", e + "/PRIV/UP", ec);
  if (!ec) fs::create_directory_symlink(c + "/PUB/IN", c + "/LINKS/ABS", ec);
  return !ec && write_file(c + "/SUB/DEEP/LEAF.TXT", "leaf\n") && write_file(c + "/PUB/IN/PUB.TXT", "pub\n") &&
         write_file(d + "/DOCS/DOC.TXT", "doc\n") && write_file(e + "/PRIV/INNER/DEEP/E.TXT", "e\n");
}

// A server of its own, on the drives above; each test starts with /c
// mounted from 127.0.0.1.
class MountBeneath : public MountedSuite {
 protected:
  static void SetUpTestSuite() {
    server = new Server;
    server->extra_exports = kBeneathExports;
    if (!server->make_drives() || !make_beneath_tree(*server) || !server->resume()) {
      ADD_FAILURE() << "no server: " << server->why();
    }
  }
};

// UMNTALL and EXPORTALL by mount version: served under 1 and 2, refused
// under 3 without a change to the mount list.
TEST_F(MountBeneath, UmntallRemovesTheCallersRecordsOnlyAndExportallIsExport) {
  struct {
    uint32_t version;
    bool served;
    const char* first;   // mounts twice, then calls UMNTALL
    const char* second;  // mounts once
  } const rows[] = {
      {1, true, "127.0.0.51", "127.0.0.61"},
      {2, true, "127.0.0.52", "127.0.0.62"},
      {3, false, "127.0.0.53", "127.0.0.63"},
  };
  size_t from = server->line_count();
  server->command("Trace Mount");
  wait_for_mount_trace(server, from);
  for (const auto& row : rows) {
    SCOPED_TRACE("mount version " + std::to_string(row.version));
    LibnfsClient first(row.first), second(row.second);
    [&] {
      int status = -1;
      for (const char* path : {"/c", "/c/GONE"}) {
        ASSERT_TRUE(first.mnt(path, &status, nullptr)) << first.error();
        ASSERT_EQ(status, 0) << path;
      }
      ASSERT_TRUE(second.mnt("/c", &status, nullptr)) << second.error();
      ASSERT_EQ(status, 0);

      from = server->line_count();
      RawClient raw(row.first);
      RawReply all = raw.call(kMountPort, kMountProgram, row.version, kUmntAll, {});
      ASSERT_TRUE(all.received);
      EXPECT_EQ(all.reply_stat, 0u);
      EXPECT_EQ(all.accept_stat, row.served ? 0u : kProcUnavail);
      if (row.served) {
        EXPECT_TRUE(all.body.empty()) << all.body.size() << " bytes of result";
      }
      EXPECT_EQ(dump_has(second, row.first, "\\c"), !row.served);
      EXPECT_EQ(dump_has(second, row.first, "\\c\\GONE"), !row.served);
      EXPECT_TRUE(dump_has(second, row.second, "\\c"));
      // UMNT's line for each record removed, and only for those.
      server->process().pump(300);
      int lines_of_first = 0;
      const auto& lines = server->process().lines();
      for (size_t i = from; i < lines.size(); ++i) {
        if (lines[i].find("client: " + std::string(row.first)) == std::string::npos) continue;
        ++lines_of_first;
        EXPECT_TRUE(lines[i].rfind("mount >>>  unmounted: \\c ", 0) == 0 ||
                    lines[i].rfind("mount >>>  unmounted: \\c\\GONE ", 0) == 0)
            << lines[i];
      }
      EXPECT_EQ(lines_of_first, row.served ? 2 : 0);
      EXPECT_EQ(server->saw("client: " + std::string(row.second), from, 0), false);

      RawReply exported = raw.call(kMountPort, kMountProgram, row.version, kExport, {});
      RawReply exported_all = raw.call(kMountPort, kMountProgram, row.version, kExportAll, {});
      ASSERT_TRUE(exported.received && exported_all.received);
      ASSERT_EQ(exported.accept_stat, 0u);
      ASSERT_GT(exported.body.size(), 4u);  // the list holds the exports
      EXPECT_EQ(exported_all.accept_stat, row.served ? 0u : kProcUnavail);
      if (row.served) {
        EXPECT_EQ(exported_all.body, exported.body);
      }
    }();
    first.umnt("/c");
    first.umnt("/c/GONE");
    second.umnt("/c");
  }
  server->command("Trace Mount");
}

// MNT of a path beneath an export, refused or granted; a granted handle is
// the one LOOKUP reaches from the export's root, with the export's rights,
// lists the host directory's names, shows in DUMP as the client spelt it,
// and UMNT of that spelling removes it.
TEST_F(MountBeneath, APathBeneathAnExportMountsAsLookupReachesIt) {
  struct Row {
    const char* what;
    const char* client;
    const char* path;
    int status;
    // Granted: the export that holds the path, the names LOOKUP follows from
    // its root, the directory below the server's working directory, and the
    // handle's read-only byte.
    const char* export_path = nullptr;
    std::vector<std::string> walk = {};
    const char* host = nullptr;
    uint8_t read_only = 0;
  };
  const Row rows[] = {
      {"open export, one name", "127.0.0.30", "/c/SUB", 0, "/c", {"SUB"}, "c/SUB"},
      {"open export, two names", "127.0.0.30", "/c/SUB/DEEP", 0, "/c", {"SUB", "DEEP"}, "c/SUB/DEEP"},
      {"another letter case", "127.0.0.30", "/C/sub/Deep", 0, "/c", {"SUB", "DEEP"}, "c/SUB/DEEP"},
      {"an export inside an export", "127.0.0.30", "/c/PUB/IN", 0, "/c/PUB", {"IN"}, "c/PUB/IN"},
      {"a link that stays in the export", "127.0.0.30", "/c/PUB/INLINK", 0, "/c/PUB", {"INLINK"}, "c/PUB/IN"},
      {"a name that only begins with an export's",
       "127.0.0.31",
       "/c/LOCKEDX/IN",
       0,
       "/c",
       {"LOCKEDX", "IN"},
       "c/LOCKEDX/IN"},
      {"read-only export", "127.0.0.1", "/d/DOCS", 0, "/d", {"DOCS"}, "d/DOCS", 1},
      {"read-only export, its other client", "127.0.0.2", "/D/docs", 0, "/d", {"DOCS"}, "d/DOCS", 1},
      {"restricted export, a client it names",
       "127.0.0.2",
       "/e/PRIV/INNER/DEEP",
       0,
       "/e/PRIV",
       {"INNER", "DEEP"},
       "e/PRIV/INNER/DEEP"},
      {"restricted export in another case, a client it names",
       "127.0.0.2",
       "/E/priv/inner",
       0,
       "/e/PRIV",
       {"INNER"},
       "e/PRIV/INNER"},
      {"restricted export inside an open one, a client it names",
       "127.0.0.2",
       "/c/LOCKED/IN",
       0,
       "/c/LOCKED",
       {"IN"},
       "c/LOCKED/IN"},
      {"restricted export, a client it does not name", "127.0.0.31", "/e/PRIV/INNER", 13},
      {"restricted export, a client of another export", "127.0.0.1", "/e/PRIV/INNER", 13},
      {"restricted export inside an open one, a client it does not name", "127.0.0.31", "/c/LOCKED/IN", 13},
      {"the same in another case", "127.0.0.31", "/C/locked/in", 13},
      {"a missing name", "127.0.0.31", "/c/SUB/NOPE", 2},
      {"a missing name before existing ones", "127.0.0.31", "/c/NOPE/SUB", 2},
      {"beneath an export whose directory is missing", "127.0.0.31", "/c/GONE/SUB", 2},
      {"a file", "127.0.0.31", "/c/SUB/INNER.TXT", 20},
      {"a file before another name", "127.0.0.31", "/c/SUB/INNER.TXT/MORE", 20},
      {"\"..\" at the end", "127.0.0.31", "/c/SUB/DEEP/..", 2},
      {"\"..\" in the middle", "127.0.0.31", "/c/SUB/../SUB", 2},
      {"\"..\" above a restricted export's root", "127.0.0.2", "/e/PRIV/..", 2},
      {"\".\" at the end", "127.0.0.31", "/c/SUB/.", 2},
      {"\".\" in the middle", "127.0.0.31", "/c/./SUB", 2},
      // A host link that leaves the export is a name LOOKUP does not find
      // (NFSERR_NOENT), so MNT answers 2.
      {"a link out of the export", "127.0.0.31", "/c/PUB/OUT", 2},
      {"a link above a restricted export's root", "127.0.0.2", "/e/PRIV/UP", 2},
      {"an absolute link", "127.0.0.31", "/c/LINKS/ABS", 2},
      {"a DOS device name", "127.0.0.31", "/c/SUB/NUL", 13},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.what) + ": " + row.client + " " + row.path);
    LibnfsClient client(row.client);
    Nfs2 nfs(client);
    [&] {
      int status = -1;
      std::string handle;
      ASSERT_TRUE(client.mnt(row.path, &status, &handle)) << client.error();
      EXPECT_EQ(status, row.status);
      if (status != 0) {
        EXPECT_FALSE(dump_has(client, row.client, listed(row.path)));
        return;
      }
      if (row.status != 0) return;
      EXPECT_TRUE(dump_has(client, row.client, listed(row.path)));
      EXPECT_EQ(listed_names(nfs, handle), host_names(server->working_dir + "/" + row.host));

      std::string root, walked;
      ASSERT_TRUE(client.mnt(row.export_path, &status, &root)) << client.error();
      ASSERT_EQ(status, 0);
      walked = root;
      for (const std::string& name : row.walk) {
        Result r = nfs.lookup(walked, name);
        ASSERT_EQ(r.status, NFS_OK) << name;
        walked = r.handle;
      }
      EXPECT_EQ(handle, walked);
      HandleFields f = read_handle(handle);
      EXPECT_EQ(f.read_only, row.read_only);
      EXPECT_EQ(f.export_parent, read_handle(root).export_parent);
      EXPECT_NE(f.object_id, read_handle(root).object_id);
      ASSERT_TRUE(client.umnt(row.export_path)) << client.error();

      ASSERT_TRUE(client.umnt(row.path)) << client.error();
      EXPECT_FALSE(dump_has(client, row.client, listed(row.path)));
    }();
    client.umnt(row.path);
    if (row.export_path != nullptr) client.umnt(row.export_path);
  }
}

// A handle mounted beneath an export changes what the export lets its
// client change: nothing beneath a read-only one, also when the handle's
// read-only byte is cleared.
TEST_F(MountBeneath, AHandleMountedBeneathHasItsExportsRights) {
  struct {
    const char* what;
    const char* client;
    const char* path;
    const char* host;  // the mounted directory, below the working directory
    const char* file;  // a file in it
    int status;        // of every change
  } const rows[] = {
      {"read-only export", "127.0.0.1", "/d/DOCS", "d/DOCS", "DOC.TXT", NFSERR_ROFS},
      {"read-only export, its other client", "127.0.0.2", "/d/DOCS", "d/DOCS", "DOC.TXT", NFSERR_ROFS},
      {"open export", "127.0.0.32", "/c/SUB/DEEP", "c/SUB/DEEP", "LEAF.TXT", NFS_OK},
      {"restricted export", "127.0.0.2", "/e/PRIV/INNER/DEEP", "e/PRIV/INNER/DEEP", "E.TXT", NFS_OK},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.what) + ": " + row.client + " " + row.path);
    const std::string host = server->working_dir + "/" + row.host;
    const std::string before = read_file(host + "/" + row.file);
    LibnfsClient client(row.client);
    Nfs2 nfs(client);
    [&] {
      ASSERT_FALSE(before.empty());
      int status = -1;
      std::string dir;
      ASSERT_TRUE(client.mnt(row.path, &status, &dir)) << client.error();
      ASSERT_EQ(status, 0);
      Result file = nfs.lookup(dir, row.file);
      ASSERT_EQ(file.status, NFS_OK);
      EXPECT_EQ(nfs.read(file.handle, 0, 100).data, before);

      HandleFields cleared = read_handle(file.handle);
      cleared.read_only = 0;
      EXPECT_EQ(nfs.write(make_handle(cleared), 0, "W").status, row.status);
      EXPECT_EQ(nfs.write(file.handle, 1, "X").status, row.status);
      EXPECT_EQ(nfs.create(dir, "NEW.TXT").status, row.status);
      EXPECT_EQ(nfs.mkdir(dir, "NEWDIR").status, row.status);
      if (row.status == NFS_OK) {
        EXPECT_EQ(read_file(host + "/" + row.file), "WX" + before.substr(2));
        EXPECT_TRUE(fs::exists(host + "/NEW.TXT"));
        EXPECT_TRUE(fs::is_directory(host + "/NEWDIR"));
        EXPECT_EQ(nfs.remove(dir, "NEW.TXT"), NFS_OK);
        EXPECT_EQ(nfs.rmdir(dir, "NEWDIR"), NFS_OK);
        ASSERT_TRUE(write_file(host + "/" + row.file, before));
      } else {
        EXPECT_EQ(read_file(host + "/" + row.file), before);
        EXPECT_FALSE(fs::exists(host + "/NEW.TXT"));
        EXPECT_FALSE(fs::exists(host + "/NEWDIR"));
      }
    }();
    client.umnt(row.path);
  }
}

// LOOKUP ".." from a directory mounted beneath an export climbs name by
// name to the export's root, and there stays: never to the directory above
// it (E:\, C:\ for C:\PUB).
TEST_F(MountBeneath, DotDotClimbsToTheExportsRootAndNoFurther) {
  struct {
    const char* client;
    const char* export_path;
    std::vector<std::string> below;  // the names from the root to the directory mounted
  } const rows[] = {
      {"127.0.0.2", "/e/PRIV", {"INNER", "DEEP"}},
      {"127.0.0.33", "/c/PUB", {"IN"}},
      {"127.0.0.33", "/c", {"SUB", "DEEP"}},
  };
  for (const auto& row : rows) {
    std::string path = row.export_path;
    for (const std::string& name : row.below) path += "/" + name;
    SCOPED_TRACE(std::string(row.client) + " " + path);
    LibnfsClient client(row.client);
    Nfs2 nfs(client);
    [&] {
      int status = -1;
      std::string root, mounted;
      ASSERT_TRUE(client.mnt(row.export_path, &status, &root)) << client.error();
      ASSERT_EQ(status, 0);
      ASSERT_TRUE(client.mnt(path, &status, &mounted)) << client.error();
      ASSERT_EQ(status, 0);
      // The fileid of each directory from the root down, by LOOKUP.
      std::vector<uint32_t> ids{nfs.getattr(root).attr.fileid};
      std::string at = root;
      for (const std::string& name : row.below) {
        Result r = nfs.lookup(at, name);
        ASSERT_EQ(r.status, NFS_OK) << name;
        ids.push_back(r.attr.fileid);
        at = r.handle;
      }
      EXPECT_EQ(nfs.getattr(mounted).attr.fileid, ids.back());
      at = mounted;
      for (size_t up = ids.size() - 1; up > 0; --up) {
        Result r = nfs.lookup(at, "..");
        ASSERT_EQ(r.status, NFS_OK);
        EXPECT_EQ(r.attr.fileid, ids[up - 1]) << "climbing from " << row.below[up - 1];
        at = r.handle;
      }
      Result above = nfs.lookup(at, "..");
      ASSERT_EQ(above.status, NFS_OK);
      EXPECT_EQ(above.attr.fileid, ids[0]) << "above the export's root";
      EXPECT_EQ(listed_names(nfs, above.handle), listed_names(nfs, root));
    }();
    client.umnt(path);
    client.umnt(row.export_path);
  }
}

// A directory renamed onto a directory replaces it when it is empty; onto
// one holding anything, and RMDIR of one holding anything, are refused with
// NFSERR_NOTEMPTY, and the host stays as it was.
class DirectoryOntoDirectory : public MountBeneath {
 protected:
  // Makes name in dir with the given contents (a name ending in "/" is a
  // directory); its handle.
  std::string make_dir(const std::string& dir, const std::string& name, const std::vector<std::string>& contents) {
    Result d = nfs_.mkdir(dir, name);
    EXPECT_EQ(d.status, NFS_OK) << name;
    for (const std::string& c : contents) {
      if (c.back() == '/') {
        EXPECT_EQ(nfs_.mkdir(d.handle, c.substr(0, c.size() - 1)).status, NFS_OK) << c;
      } else {
        Result f = nfs_.create(d.handle, c);
        EXPECT_EQ(f.status, NFS_OK) << c;
        EXPECT_EQ(nfs_.write(f.handle, 0, c).status, NFS_OK) << c;
      }
    }
    return d.handle;
  }
  // The host names of a directory below C:.
  std::vector<std::string> on_host(const std::string& name) { return host_names(server->drive_c + "/" + name); }
};

TEST_F(DirectoryOntoDirectory, RenameReplacesAnEmptyDirectoryOnly) {
  struct {
    const char* what;
    const char* source;
    const char* target;
    std::vector<std::string> target_holds;
    int status;
  } const rows[] = {
      {"onto an empty directory", "MVSRC1", "MVDST1", {}, NFS_OK},
      {"onto a directory holding a file", "MVSRC2", "MVDST2", {"OLD.TXT"}, NFSERR_NOTEMPTY},
      {"onto a directory holding an empty directory", "MVSRC3", "MVDST3", {"OLDDIR/"}, NFSERR_NOTEMPTY},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    [&] {
      std::string source = make_dir(root_, row.source, {"NEW.TXT", "NEWDIR/"});
      std::string target = make_dir(root_, row.target, row.target_holds);
      // The server has listed both before the rename.
      std::vector<std::string> target_names = listed_names(nfs_, target);
      ASSERT_EQ(listed_names(nfs_, source), (std::vector<std::string>{"NEW.TXT", "NEWDIR"}));
      uint32_t source_id = nfs_.getattr(source).attr.fileid;
      std::string new_file = handle_of(source, "NEW.TXT");

      ASSERT_EQ(nfs_.rename(root_, row.source, root_, row.target), row.status);
      if (row.status == NFS_OK) {
        EXPECT_FALSE(fs::exists(server->drive_c + "/" + row.source));
        EXPECT_EQ(on_host(row.target), (std::vector<std::string>{"NEW.TXT", "NEWDIR"}));
        EXPECT_EQ(nfs_.lookup(root_, row.source).status, NFSERR_NOENT);
        Result now = nfs_.lookup(root_, row.target);
        ASSERT_EQ(now.status, NFS_OK);
        EXPECT_EQ(now.attr.fileid, source_id);
        EXPECT_EQ(listed_names(nfs_, now.handle), (std::vector<std::string>{"NEW.TXT", "NEWDIR"}));
        EXPECT_EQ(nfs_.read(new_file, 0, 100).data, "NEW.TXT");
        EXPECT_EQ(nfs_.getattr(target).status, NFSERR_STALE);  // the directory replaced
      } else {
        EXPECT_EQ(on_host(row.source), (std::vector<std::string>{"NEW.TXT", "NEWDIR"}));
        std::vector<std::string> holds;
        for (std::string n : row.target_holds) holds.push_back(n.back() == '/' ? n.substr(0, n.size() - 1) : n);
        EXPECT_EQ(on_host(row.target), holds);
        EXPECT_EQ(listed_names(nfs_, source), (std::vector<std::string>{"NEW.TXT", "NEWDIR"}));
        EXPECT_EQ(listed_names(nfs_, target), target_names);
        EXPECT_EQ(nfs_.getattr(target).attr.fileid, nfs_.lookup(root_, row.target).attr.fileid);
      }
    }();
    std::error_code ec;
    fs::remove_all(server->drive_c + "/" + row.source, ec);
    fs::remove_all(server->drive_c + "/" + row.target, ec);
  }
}

TEST_F(DirectoryOntoDirectory, RmdirOfADirectoryThatIsNotEmptyIsRefused) {
  struct {
    const char* what;
    std::vector<std::string> holds;
  } const rows[] = {
      {"holding a file", {"F.TXT"}},
      {"holding an empty directory", {"INNER/"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    [&] {
      std::string dir = make_dir(root_, "FULL", row.holds);
      std::vector<std::string> before = on_host("FULL");
      ASSERT_EQ(before.size(), 1u);
      EXPECT_EQ(nfs_.rmdir(root_, "FULL"), NFSERR_NOTEMPTY);
      EXPECT_EQ(on_host("FULL"), before);
      EXPECT_EQ(nfs_.getattr(dir).status, NFS_OK);
      // Emptied, it goes.
      if (row.holds[0].back() == '/') {
        EXPECT_EQ(nfs_.rmdir(dir, before[0]), NFS_OK);
      } else {
        EXPECT_EQ(nfs_.remove(dir, before[0]), NFS_OK);
      }
      EXPECT_EQ(nfs_.rmdir(root_, "FULL"), NFS_OK);
      EXPECT_FALSE(fs::exists(server->drive_c + "/FULL"));
    }();
    std::error_code ec;
    fs::remove_all(server->drive_c + "/FULL", ec);
  }
}

// HALVEX_DELETE_READONLY: a read-only file (on the host, no write bit) is
// removed only with "yes"; writing it stays refused whatever the value, and a
// read-only export removes nothing.
TEST(DeleteReadOnly, RemoveOfAReadOnlyFileFollowsTheSwitch) {
  struct {
    const char* what;
    const char* value;  // null: unset
    int remove_status;
  } const rows[] = {
      {"unset", nullptr, NFSERR_ACCES},
      {"empty", "", NFSERR_ACCES},
      {"no", "no", NFSERR_ACCES},
      {"yes", "yes", NFS_OK},
  };
  const std::string said = "MAIN : REMOVE deletes read-only files too (HALVEX_DELETE_READONLY=yes)";
  unsetenv("HALVEX_DELETE_READONLY");  // "unset" is unset, whatever ran this program
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Server server;
    if (row.value != nullptr) server.extra_env = {std::string("HALVEX_DELETE_READONLY=") + row.value};
    [&] {
      ASSERT_TRUE(server.make_drives()) << server.why();
      const std::string file = server.drive_c + "/LOCKED.TXT", ro_export_file = server.drive_d + "/RO.TXT";
      ASSERT_TRUE(write_file(file, "read-only file\n"));
      ASSERT_EQ(chmod(file.c_str(), 0444), 0);
      ASSERT_EQ(chmod(ro_export_file.c_str(), 0444), 0);
      ASSERT_TRUE(server.resume()) << server.why();
      EXPECT_EQ(server.saw(said, 0, 0), row.remove_status == NFS_OK);
      {
        LibnfsClient client("127.0.0.1");
        Nfs2 nfs(client);
        int status = -1;
        std::string c, d;
        ASSERT_TRUE(client.mnt("/c", &status, &c)) << client.error();
        ASSERT_EQ(status, 0);
        ASSERT_TRUE(client.mnt("/d", &status, &d)) << client.error();
        ASSERT_EQ(status, 0);
        Result f = nfs.lookup(c, "LOCKED.TXT");
        ASSERT_EQ(f.status, NFS_OK);
        EXPECT_EQ(f.attr.mode & 0222, 0u);
        SetAttr cut;
        cut.size = 0;
        EXPECT_EQ(nfs.write(f.handle, 0, "x").status, NFSERR_ACCES);
        EXPECT_EQ(nfs.setattr(f.handle, cut).status, NFSERR_ACCES);
        EXPECT_EQ(nfs.remove(d, "RO.TXT"), NFSERR_ROFS);
        EXPECT_EQ(nfs.remove(c, "LOCKED.TXT"), row.remove_status);
        if (row.remove_status == NFS_OK) {
          EXPECT_FALSE(fs::exists(file));
          EXPECT_EQ(nfs.lookup(c, "LOCKED.TXT").status, NFSERR_NOENT);
          EXPECT_EQ(nfs.getattr(f.handle).status, NFSERR_STALE);
        } else {
          EXPECT_EQ(read_file(file), "read-only file\n");
          EXPECT_EQ(host_write_bits(file), 0u);
          EXPECT_EQ(nfs.lookup(c, "LOCKED.TXT").status, NFS_OK);
        }
        EXPECT_EQ(read_file(ro_export_file), "read only\n");
        client.umnt("/c");
        client.umnt("/d");
      }
    }();
    EXPECT_TRUE(server.stop()) << server.why();
  }
}

TEST(DeleteReadOnly, AValueNotUnderstoodStopsTheStart) {
  for (const char* value : {"YES", "1", "yes "}) {
    SCOPED_TRACE(std::string("\"") + value + "\"");
    Server server;
    server.extra_env = {std::string("HALVEX_DELETE_READONLY=") + value};
    [&] {
      ASSERT_TRUE(server.start(false)) << server.why();
      EXPECT_TRUE(server.saw(
          std::string("MAIN : HALVEX_DELETE_READONLY=") + value + " is not understood: yes, no or unset", 0, 10000));
      EXPECT_FALSE(server.saw("Version 2.0b", 0, 300));
      {
        RawClient raw;
        EXPECT_FALSE(raw.call(kMountPort, kMountProgram, 1, 0, {}, 500).received) << "the mount service answers";
      }
    }();
    EXPECT_EQ(server.failed_start_status(), 1);
  }
}

}  // namespace
}  // namespace e2e

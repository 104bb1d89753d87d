// Host names DOS cannot hold, through raw NFS calls: a drive directory that
// already holds them lists every entry once, under names a DOS client can
// take, and the same names and numbers after a restart; LOOKUP, READ, WRITE,
// SETATTR, RENAME and REMOVE reach the host file through its alias; CREATE
// and MKDIR of another file's alias are refused. With HALVEX_CHARSET=latin1
// the names are shown in Latin-1 and a Latin-1 name a client makes is UTF-8
// on the host. An export of such a directory mounts by the name clients see.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "clients.hpp"
#include "nfs2.hpp"
#include "server.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// What the host holds in C:\NAMES: each file with bytes of its own.
const std::map<std::string, std::string> kHostFiles = {
    {"Müller.txt", "mueller\n"},          {"a;b.txt", "semicolon\n"},  {"x+y.txt", "plus\n"},
    {"plain.txt", "plain\n"},             {"caf\xe9.txt", "latin-1 bytes\n"},
    {"con.txt", "a device name\n"},       {"Ünïcödé-dir/inner.txt", "inner\n"}};
constexpr size_t kEntries = 7;  // the files of NAMES and its directory
constexpr uint32_t kNfdir = 2;

// A DOS client's name: printable ASCII but the characters DOS refuses.
bool ascii_dos_name(const std::string& name) {
  for (unsigned char c : name) {
    if (c < 0x20 || c >= 0x7F || std::string("\"*+,/:;<=>?[\\]|").find(static_cast<char>(c)) != std::string::npos) {
      return false;
    }
  }
  return !name.empty();
}

class HostNames : public ::testing::Test {
 protected:
  // The server on a drive C: holding NAMES, with C:\NAMES\Ünïcödé-dir
  // exported too (the exports file spells it as the host does; a path
  // there holds no blank).
  void start(const std::vector<std::string>& env = {}) {
    server_.extra_env = env;
    server_.extra_exports = "C:\\NAMES\\Ünïcödé-dir\n";
    ASSERT_TRUE(server_.make_drives()) << server_.why();
    fs::create_directories(server_.drive_c + "/NAMES/Ünïcödé-dir");
    for (const auto& [path, bytes] : kHostFiles) ASSERT_TRUE(write_file(host(path), bytes)) << path;
    ASSERT_TRUE(server_.resume()) << server_.why();
    mount();
  }
  void mount() {
    int status = -1;
    ASSERT_TRUE(client_.mnt("/c", &status, &root_)) << client_.error();
    ASSERT_EQ(status, 0);
    Result names = nfs_.lookup(root_, "NAMES");
    ASSERT_EQ(names.status, NFS_OK);
    names_ = names.handle;
  }
  void TearDown() override {
    client_.umnt("/c");
    EXPECT_TRUE(server_.stop()) << server_.why();
  }
  std::string host(const std::string& path) const { return server_.drive_c + "/NAMES/" + path; }

  // Every entry of NAMES but "." and "..", paged through in small replies.
  std::vector<DirEntry> listing() {
    std::vector<std::string> names;
    std::vector<DirEntry> entries, out;
    int pages = 0;
    EXPECT_TRUE(nfs_.list_all(names_, 500, &names, &pages, &entries)) << client_.error();
    EXPECT_GT(pages, 1);
    for (const DirEntry& e : entries) {
      if (e.name != "." && e.name != "..") out.push_back(e);
    }
    return out;
  }
  // The name clients see for each host file of NAMES (below the directory
  // by its own name), found by the bytes READ gives through each entry.
  std::map<std::string, std::string> names_by_host() {
    std::map<std::string, std::string> by_bytes, out;
    for (const DirEntry& e : listing()) {
      Result r = nfs_.lookup(names_, e.name);
      EXPECT_EQ(r.status, NFS_OK) << e.name;
      if (r.attr.type == kNfdir) {
        Result inner = nfs_.lookup(r.handle, "INNER.TXT");
        EXPECT_EQ(inner.status, NFS_OK) << e.name;
        by_bytes[nfs_.read(inner.handle, 0, 100).data] = e.name + "/inner.txt";
      } else {
        by_bytes[nfs_.read(r.handle, 0, 100).data] = e.name;
      }
    }
    for (const auto& [path, bytes] : kHostFiles) {
      auto it = by_bytes.find(bytes);
      out[path] = it == by_bytes.end() ? "" : it->second;
    }
    return out;
  }
  std::string handle_of(const std::string& name) {
    Result r = nfs_.lookup(names_, name);
    EXPECT_EQ(r.status, NFS_OK) << name;
    return r.handle;
  }

  Server server_;
  LibnfsClient client_;
  Nfs2 nfs_{client_};
  std::string root_, names_;
};

TEST_F(HostNames, EveryEntryIsListedOnceAndTheSameAfterARestart) {
  ASSERT_NO_FATAL_FAILURE(start());
  std::vector<DirEntry> before = listing();
  std::set<std::string> distinct;
  for (const DirEntry& e : before) {
    distinct.insert(e.name);
    EXPECT_TRUE(ascii_dos_name(e.name)) << e.name;
  }
  EXPECT_EQ(before.size(), kEntries);
  EXPECT_EQ(distinct.size(), kEntries);
  // Through its name every entry reaches its own host file.
  std::map<std::string, std::string> shown = names_by_host();
  for (const auto& [path, name] : shown) EXPECT_NE(name, "") << path << " is not reached";
  EXPECT_EQ(shown["plain.txt"], "plain.txt");
  EXPECT_EQ(shown["Müller.txt"].substr(0, 6), "Mller~");

  ASSERT_TRUE(server_.restart()) << server_.why();
  client_.umnt("/c");
  LibnfsClient other("127.0.0.2");
  Nfs2 nfs(other);
  int status = -1;
  std::string root;
  ASSERT_TRUE(other.mnt("/c", &status, &root)) << other.error();
  std::vector<std::string> names;
  std::vector<DirEntry> after;
  ASSERT_TRUE(nfs.list_all(nfs.lookup(root, "NAMES").handle, 500, &names, nullptr, &after));
  after.erase(std::remove_if(after.begin(), after.end(), [](const DirEntry& e) { return e.name[0] == '.'; }),
              after.end());
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(after[i].name, before[i].name);
    EXPECT_EQ(after[i].fileid, before[i].fileid) << before[i].name;
  }
  other.umnt("/c");
}

TEST_F(HostNames, EveryProcedureReachesTheHostFileThroughItsAlias) {
  ASSERT_NO_FATAL_FAILURE(start());
  std::map<std::string, std::string> shown = names_by_host();
  // LOOKUP in any letter case, READ, WRITE and SETATTR.
  std::string alias = shown["Müller.txt"];
  std::string upper;
  for (char c : alias) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string file = handle_of(upper);
  EXPECT_EQ(nfs_.read(file, 0, 100).data, "mueller\n");
  EXPECT_EQ(nfs_.write(file, 0, "MU").status, NFS_OK);
  EXPECT_EQ(read_file(host("Müller.txt")), "MUeller\n");
  SetAttr cut;
  cut.size = 3;
  Result set = nfs_.setattr(file, cut);
  EXPECT_EQ(set.status, NFS_OK);
  EXPECT_EQ(set.attr.size, 3u);
  EXPECT_EQ(read_file(host("Müller.txt")), "MUe");
  // RENAME from the alias to a name DOS holds renames the host file; the
  // handle stays good.
  ASSERT_EQ(nfs_.rename(names_, alias, names_, "MUELLER.TXT"), NFS_OK);
  EXPECT_FALSE(fs::exists(host("Müller.txt")));
  EXPECT_EQ(read_file(host("MUELLER.TXT")), "MUe");
  EXPECT_EQ(nfs_.read(file, 0, 100).data, "MUe");
  // REMOVE through the alias.
  ASSERT_EQ(nfs_.remove(names_, shown["a;b.txt"]), NFS_OK);
  EXPECT_FALSE(fs::exists(host("a;b.txt")));
  // A directory reached by its alias holds what the host put there, and
  // takes what the client makes.
  std::string dir_alias = shown["Ünïcödé-dir/inner.txt"].substr(0, shown["Ünïcödé-dir/inner.txt"].find('/'));
  std::string dir = handle_of(dir_alias);
  EXPECT_EQ(nfs_.mkdir(dir, "NEW").status, NFS_OK);
  EXPECT_TRUE(fs::is_directory(host("Ünïcödé-dir/NEW")));
  Result made = nfs_.create(dir, "MADE.TXT");
  ASSERT_EQ(made.status, NFS_OK);
  EXPECT_EQ(nfs_.write(made.handle, 0, "made").status, NFS_OK);
  EXPECT_EQ(read_file(host("Ünïcödé-dir/MADE.TXT")), "made");
  // The export of that directory, written as the host spells it, mounts by
  // its alias, as EXPORT lists it.
  std::vector<std::string> exported;
  ASSERT_TRUE(client_.exports(&exported)) << client_.error();
  std::string path = "/c/NAMES/" + dir_alias;
  EXPECT_EQ(std::count(exported.begin(), exported.end(), path), 1) << path << " not in " << ::testing::PrintToString(exported);
  int status = -1;
  std::string exported_root;
  ASSERT_TRUE(client_.mnt(path, &status, &exported_root)) << client_.error();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(nfs_.read(nfs_.lookup(exported_root, "inner.txt").handle, 0, 100).data, "inner\n");
  client_.umnt(path);
}

TEST_F(HostNames, CreateAndMkdirOfAnotherFilesAliasAreRefused) {
  ASSERT_NO_FATAL_FAILURE(start());
  std::map<std::string, std::string> shown = names_by_host();
  std::string alias = shown["x+y.txt"];
  std::string lower;
  for (char c : alias) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const std::string& name : {alias, lower}) {
    EXPECT_EQ(nfs_.create(names_, name).status, NFSERR_EXIST) << name;
    EXPECT_EQ(nfs_.mkdir(names_, name).status, NFSERR_EXIST) << name;
  }
  EXPECT_EQ(read_file(host("x+y.txt")), "plus\n");
  EXPECT_FALSE(fs::exists(host(alias)));
  EXPECT_FALSE(fs::exists(host(lower)));
  EXPECT_EQ(listing().size(), kEntries);
}

TEST_F(HostNames, Latin1ClientsSeeAndMakeLatin1Names) {
  ASSERT_NO_FATAL_FAILURE(start({"HALVEX_CHARSET=latin1"}));
  std::set<std::string> names;
  for (const DirEntry& e : listing()) names.insert(e.name);
  EXPECT_EQ(names.size(), kEntries);
  EXPECT_EQ(names.count("M\xfcller.txt"), 1u);
  EXPECT_EQ(names.count("\xdcn\xef" "c\xf6" "d\xe9-dir"), 1u);
  // Latin-1 bytes on the host are no UTF-8: an alias still.
  EXPECT_EQ(names.count("caf\xe9.txt"), 0u);
  // Letter case folds in Latin-1.
  EXPECT_EQ(nfs_.read(handle_of("M\xdcLLER.TXT"), 0, 100).data, "mueller\n");
  Result made = nfs_.create(names_, "\xe9t\xe9.txt");
  ASSERT_EQ(made.status, NFS_OK);
  EXPECT_EQ(nfs_.write(made.handle, 0, "latin-1 made").status, NFS_OK);
  EXPECT_EQ(read_file(host("été.txt")), "latin-1 made");
  EXPECT_EQ(nfs_.mkdir(names_, "Gr\xf6\xdf" "e").status, NFS_OK);
  EXPECT_TRUE(fs::is_directory(host("Größe")));
  // The export written in UTF-8 mounts by its Latin-1 name.
  int status = -1;
  std::string exported_root;
  const std::string path = "/c/NAMES/\xdcn\xef" "c\xf6" "d\xe9-dir";
  std::vector<std::string> exported;
  ASSERT_TRUE(client_.exports(&exported)) << client_.error();
  EXPECT_EQ(std::count(exported.begin(), exported.end(), path), 1);
  ASSERT_TRUE(client_.mnt(path, &status, &exported_root)) << client_.error();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(nfs_.read(nfs_.lookup(exported_root, "INNER.TXT").handle, 0, 100).data, "inner\n");
  client_.umnt(path);
}

}  // namespace
}  // namespace e2e

// Export roots are the host directories their lines name. On a host that
// tells letter case apart, E:\pub and E:\PUB may be two directories: each
// line's clients get the one it names, and a handle of one is no way into
// the other. Where the host holds one of them only, the two lines name one
// directory and are one export, which the later line decides, whichever
// spelling a client mounts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "clients.hpp"
#include "nfs2.hpp"
#include "server.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kOwner = "127.0.0.5";  // the only client of E:\pub
constexpr const char* kOther = "127.0.0.2";

struct Mounting {
  const char* client;
  const char* path;
  int status;
  std::vector<std::string> names;  // what the export's root lists when granted
};

struct RootCase {
  const char* what;
  bool both_on_host;  // E:\PUB beside E:\pub on the host
  const char* exports;
  std::vector<Mounting> mounts;
  bool others_refused;  // E:\pub's handles are refused to kOther
};

const std::vector<std::string> kSecret = {"SECRET.TXT"};
const std::vector<std::string> kOpen = {"OPEN.TXT"};

const RootCase kCases[] = {
    {"two directories, the restricted line first",
     true,
     "E:\\pub 127.0.0.5\nE:\\PUB\n",
     {{kOther, "/e/PUB", 0, kOpen}, {kOther, "/e/pub", 13}, {kOwner, "/e/pub", 0, kSecret},
      {kOwner, "/e/PUB", 0, kOpen}},
     true},
    {"two directories, the open line first",
     true,
     "E:\\PUB\nE:\\pub 127.0.0.5\n",
     {{kOther, "/e/PUB", 0, kOpen}, {kOther, "/e/pub", 13}, {kOwner, "/e/pub", 0, kSecret},
      {kOwner, "/e/PUB", 0, kOpen}},
     true},
    {"one directory, the open line later",
     false,
     "E:\\pub 127.0.0.5\nE:\\PUB\n",
     {{kOther, "/e/PUB", 0, kSecret}, {kOther, "/e/pub", 0, kSecret}},
     false},
    {"one directory, the restricted line later",
     false,
     "E:\\PUB\nE:\\pub 127.0.0.5\n",
     {{kOther, "/e/PUB", 13}, {kOther, "/e/pub", 13}, {kOwner, "/e/PUB", 0, kSecret}},
     true},
};

// Every name the root of a mounted export lists but "." and "..", sorted.
std::vector<std::string> root_names(Nfs2& nfs, const std::string& root) {
  std::vector<std::string> names, out;
  EXPECT_TRUE(nfs.list_all(root, 4096, &names));
  for (const std::string& n : names) {
    if (n != "." && n != "..") out.push_back(n);
  }
  std::sort(out.begin(), out.end());
  return out;
}

class ExportRoots : public ::testing::TestWithParam<RootCase> {
 protected:
  void SetUp() override {
    server_.extra_exports = GetParam().exports;
    ASSERT_TRUE(server_.make_drives()) << server_.why();
    std::error_code ec;
    fs::create_directory(server_.drive_e + "/pub", ec);
    ASSERT_TRUE(write_file(server_.drive_e + "/pub/SECRET.TXT", "secret\n"));
    if (GetParam().both_on_host) {
      fs::create_directory(server_.drive_e + "/PUB", ec);
      ASSERT_TRUE(write_file(server_.drive_e + "/PUB/OPEN.TXT", "open\n"));
    }
    ASSERT_TRUE(server_.resume()) << server_.why();
  }
  void TearDown() override { EXPECT_TRUE(server_.stop()) << server_.why(); }

  Server server_;
};

// And again after a restart, with the tree the state file brings back.
TEST_P(ExportRoots, EachClientGetsTheDirectoryItsLineNames) {
  for (int run = 0; run < 2; ++run) {
    if (run == 1) {
      ASSERT_TRUE(server_.restart()) << server_.why();
    }
    for (const Mounting& m : GetParam().mounts) {
      SCOPED_TRACE(std::string(run == 0 ? "" : "after a restart: ") + m.client + " mounts " + m.path);
      LibnfsClient client(m.client);
      int status = -1;
      std::string root;
      ASSERT_TRUE(client.mnt(m.path, &status, &root)) << client.error();
      EXPECT_EQ(status, m.status);
      if (status != 0) continue;
      Nfs2 nfs(client);
      EXPECT_EQ(root_names(nfs, root), m.names);
      // What the export does not list cannot be reached through it either.
      for (const char* name : {"SECRET.TXT", "OPEN.TXT"}) {
        bool listed = std::find(m.names.begin(), m.names.end(), name) != m.names.end();
        EXPECT_EQ(nfs.lookup(root, name).status, listed ? NFS_OK : NFSERR_NOENT) << name;
      }
      client.umnt(m.path);
    }
  }
}

// A handle of E:\pub carried to another machine is let in as a mount of
// its directory would be: a line in another letter case that names another
// directory, or that the later line overrules, lets no one in.
TEST_P(ExportRoots, AHandleIsLetInAsItsDirectorysLineSays) {
  LibnfsClient owner(kOwner), other(kOther);
  int status = -1;
  std::string root;
  ASSERT_TRUE(owner.mnt("/e/pub", &status, &root)) << owner.error();
  ASSERT_EQ(status, 0);
  Nfs2 by_owner(owner), by_other(other);
  Result secret = by_owner.lookup(root, "SECRET.TXT");
  ASSERT_EQ(secret.status, NFS_OK);
  int expected = GetParam().others_refused ? NFSERR_ACCES : NFS_OK;
  EXPECT_EQ(by_other.getattr(root).status, expected);
  EXPECT_EQ(by_other.read(secret.handle, 0, 100).status, expected);
  owner.umnt("/e/pub");
}

// A directory of an export holding "pub" and "PUB" on the host: both are
// listed, each under a number of its own, and each spelling reaches its own
// directory, before and after a listing of their parent.
TEST(CaseTwins, EachSpellingKeepsItsOwnDirectory) {
  Server server;
  ASSERT_TRUE(server.make_drives()) << server.why();
  std::error_code ec;
  for (const char* dir : {"TWINS/pub", "TWINS/PUB"}) fs::create_directories(server.drive_c + "/" + dir, ec);
  ASSERT_TRUE(write_file(server.drive_c + "/TWINS/pub/LOWER.TXT", "lower\n"));
  ASSERT_TRUE(write_file(server.drive_c + "/TWINS/PUB/UPPER.TXT", "upper\n"));
  ASSERT_TRUE(server.resume()) << server.why();
  LibnfsClient client;
  int status = -1;
  std::string root;
  ASSERT_TRUE(client.mnt("/c", &status, &root) && status == 0) << client.error();
  Nfs2 nfs(client);
  Result twins = nfs.lookup(root, "TWINS");
  ASSERT_EQ(twins.status, NFS_OK);
  for (bool listed_first : {false, true}) {
    SCOPED_TRACE(listed_first ? "after a listing" : "before any listing");
    if (listed_first) {
      std::vector<std::string> names;
      std::vector<DirEntry> entries;
      ASSERT_TRUE(nfs.list_all(twins.handle, 4096, &names, nullptr, &entries));
      uint32_t lower = 0, upper = 0;
      for (const DirEntry& e : entries) {
        if (e.name == "pub") lower = e.fileid;
        if (e.name == "PUB") upper = e.fileid;
      }
      EXPECT_NE(lower, 0u);
      EXPECT_NE(upper, 0u);
      EXPECT_NE(lower, upper);
    }
    Result pub = nfs.lookup(twins.handle, "pub"), PUB = nfs.lookup(twins.handle, "PUB");
    ASSERT_EQ(pub.status, NFS_OK);
    ASSERT_EQ(PUB.status, NFS_OK);
    EXPECT_NE(pub.attr.fileid, PUB.attr.fileid);
    EXPECT_EQ(root_names(nfs, pub.handle), std::vector<std::string>{"LOWER.TXT"});
    EXPECT_EQ(root_names(nfs, PUB.handle), std::vector<std::string>{"UPPER.TXT"});
  }
  EXPECT_TRUE(server.stop()) << server.why();
}

std::string case_name(const ::testing::TestParamInfo<RootCase>& info) {
  std::string name = info.param.what;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Lines, ExportRoots, ::testing::ValuesIn(kCases), case_name);

}  // namespace
}  // namespace e2e

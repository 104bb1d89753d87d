// The directory table under a client that fills it and a host that keeps
// taking directories away: the clients of one export can make directories
// only up to what the table leaves the other exports, a MKDIR the server
// refuses leaves nothing on the disk, and directories a listing no longer
// shows give their places back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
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

constexpr int kPrivDirs = 40;        // met by E:\PRIV's client only after the table is tried
constexpr int kMostMkdirs = 8000;    // the table's size: no run of MKDIRs gets further

std::string numbered(const char* prefix, int i) {
  char name[16];
  std::snprintf(name, sizeof name, "%s%04d", prefix, i);
  return name;
}

class DirectoryTable : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.make_drives()) << server_.why();
    std::error_code ec;
    for (int i = 0; i < kPrivDirs; ++i) fs::create_directories(server_.drive_e + "/PRIV/" + numbered("P", i), ec);
    fs::create_directories(server_.drive_c + "/SWAP/A", ec);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_TRUE(server_.resume()) << server_.why();
  }
  void TearDown() override { EXPECT_TRUE(server_.stop()) << server_.why(); }

  // E:\PRIV's client (127.0.0.2) reaches every directory of its export it
  // had not met, and can make one.
  void other_export_is_served() {
    LibnfsClient client("127.0.0.2");
    int status = -1;
    std::string priv;
    ASSERT_TRUE(client.mnt("/e/PRIV", &status, &priv)) << client.error();
    ASSERT_EQ(status, 0);
    Nfs2 nfs(client);
    int reached = 0;
    for (int i = 0; i < kPrivDirs; ++i) reached += nfs.lookup(priv, numbered("P", i)).status == NFS_OK;
    EXPECT_EQ(reached, kPrivDirs);
    EXPECT_EQ(nfs.mkdir(priv, "MINE").status, NFS_OK);
    client.umnt("/e/PRIV");
  }

  Server server_;
};

TEST_F(DirectoryTable, OneExportsClientsLeaveTheOtherExportsTheirDirectories) {
  LibnfsClient client("127.0.0.3");
  int status = -1;
  std::string root;
  ASSERT_TRUE(client.mnt("/c", &status, &root)) << client.error();
  ASSERT_EQ(status, 0);
  Nfs2 nfs(client);
  int made = 0;
  Result last;
  while (made < kMostMkdirs) {
    last = nfs.mkdir(root, numbered("M", made));
    if (last.status != NFS_OK) break;
    ++made;
  }
  EXPECT_GT(made, 0);
  EXPECT_EQ(last.status, NFSERR_NOSPC) << "after " << made << " directories";
  EXPECT_FALSE(fs::exists(server_.drive_c + "/" + numbered("M", made))) << "the refused MKDIR made its directory";
  other_export_is_served();
}

struct Swap {
  const char* what;
  bool link;  // A becomes a link (seen as no directory), else is renamed to B
  int times;  // enough to fill the table on a server that never freed a node
};

class HostTakesAway : public DirectoryTable, public ::testing::WithParamInterface<Swap> {};

TEST_P(HostTakesAway, DirectoriesAListingNoLongerShowsGiveTheirPlacesBack) {
  const std::string swap = server_.drive_c + "/SWAP";
  LibnfsClient client("127.0.0.3");
  int status = -1;
  std::string root;
  ASSERT_TRUE(client.mnt("/c", &status, &root)) << client.error();
  ASSERT_EQ(status, 0);
  Nfs2 nfs(client);
  Result dir = nfs.lookup(root, "SWAP");
  ASSERT_EQ(dir.status, NFS_OK);
  std::vector<std::string> names;
  int failures = 0;
  // Each listing asks for another count than the one before, so that none
  // is answered as a repeat of it.
  uint32_t count = 4000;
  auto list = [&] {
    count = count == 4000 ? 4004 : 4000;
    return nfs.list_all(dir.handle, count, &names) ? 0 : 1;
  };
  for (int i = 0; i < GetParam().times && failures == 0; ++i) {
    std::error_code ec;
    if (GetParam().link) {
      fs::remove(swap + "/A", ec);
      fs::create_directory_symlink("/", swap + "/A", ec);
    } else {
      fs::rename(swap + "/A", swap + "/B", ec);
    }
    failures += ec ? 1 : 0;
    failures += list();
    if (GetParam().link) {
      fs::remove(swap + "/A", ec);
      fs::create_directory(swap + "/A", ec);
    } else {
      fs::rename(swap + "/B", swap + "/A", ec);
    }
    failures += ec ? 1 : 0;
    failures += list();
  }
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(nfs.lookup(dir.handle, "A").status, NFS_OK);
  EXPECT_EQ(nfs.mkdir(dir.handle, "NEW").status, NFS_OK);
  other_export_is_served();
}

INSTANTIATE_TEST_SUITE_P(Swaps, HostTakesAway,
                         ::testing::Values(Swap{"Renamed", false, 4100}, Swap{"ReplacedByALink", true, 8100}),
                         [](const ::testing::TestParamInfo<Swap>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace e2e

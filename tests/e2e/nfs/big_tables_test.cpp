// Tables as large as sites have them, through showmount and libnfs: 40
// exports and 30 mounts listed whole, a line of 30 dotted clients whose 30th
// mounts, and a long comment whose tail exports nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "clients.hpp"
#include "handles.hpp"
#include "server.hpp"

namespace e2e {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string client(int i) { return "127.0.0." + std::to_string(30 + i); }

// The server's four exports, then C:\SUB for 30 dotted clients (a line of
// about 360 characters), C:\T01 to C:\T34 and C:\T35 with a comment whose
// characters from the 200th on read "C:\BIG": 40 exports.
std::string more_exports() {
  std::string text = "C:\\SUB";
  for (int i = 1; i <= 30; ++i) text += " " + client(i) + (i % 2 == 0 ? " (RO)" : "");
  text += "\n";
  for (int i = 1; i <= 34; ++i) {
    char line[16];
    std::snprintf(line, sizeof line, "C:\\T%02d\n", i);
    text += line;
  }
  std::string comment = "C:\\T35   # the tail of this comment is no export ";
  comment += std::string(199 - comment.size(), '-');
  return text + comment + "C:\\BIG\n";
}

class BigTables : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new Server;
    server_->extra_exports = more_exports();
    if (!server_->start()) ADD_FAILURE() << server_->why();
  }
  static void TearDownTestSuite() {
    EXPECT_TRUE(server_->stop()) << server_->why();
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!server_->running()) GTEST_SKIP() << "no server";
  }
  static Server* server_;
};
Server* BigTables::server_ = nullptr;

TEST_F(BigTables, ShowmountListsFortyExportsWhole) {
  std::vector<std::string> out = lines_of(run_command("showmount -e 127.0.0.1"));
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out[0], "Export list for 127.0.0.1:");
  std::vector<std::string> dirs;
  for (size_t i = 1; i < out.size(); ++i) dirs.push_back(out[i].substr(0, out[i].find(' ')));
  EXPECT_EQ(dirs.size(), 40u);
  EXPECT_EQ(dirs.front(), "/c/T35");  // the last line of the file comes first
  EXPECT_EQ(dirs.back(), "/c");
  for (const auto& d : dirs) EXPECT_NE(d, "/c/BIG");
}

TEST_F(BigTables, TheThirtiethClientMountsAndTheThirtyFirstIsRefused) {
  struct {
    std::string address;
    int status;
  } const cases[] = {{client(30), 0}, {client(29), 0}, {client(1), 0}, {client(31), 13}, {"127.0.0.2", 13}};
  for (const auto& c : cases) {
    LibnfsClient lib(c.address);
    int status = -1;
    ASSERT_TRUE(lib.mnt("/c/SUB", &status, nullptr)) << lib.error();
    EXPECT_EQ(status, c.status) << c.address;
    if (status == 0) {
      ASSERT_TRUE(lib.umnt("/c/SUB"));
    }
  }
}

TEST_F(BigTables, TheTailOfALongCommentExportsNothing) {
  LibnfsClient lib("127.0.0.99");
  int status = -1;
  // BIG mounts as the directory beneath C:\ that it is, with C:\'s rights:
  // the read-only flag of no line of its own (the export list shows none).
  std::string handle;
  ASSERT_TRUE(lib.mnt("/c/BIG", &status, &handle)) << lib.error();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_handle(handle).export_parent, 0u);
  lib.umnt("/c/BIG");
  ASSERT_TRUE(lib.mnt("/c/T35", &status, nullptr)) << lib.error();
  EXPECT_EQ(status, 0);  // the line itself is an export, open to every client
  lib.umnt("/c/T35");
}

TEST_F(BigTables, ShowmountListsThirtyMountsWhole) {
  std::vector<std::unique_ptr<LibnfsClient>> clients;
  for (int i = 1; i <= 30; ++i) {
    clients.push_back(std::make_unique<LibnfsClient>("127.0.2." + std::to_string(i)));
    int status = -1;
    ASSERT_TRUE(clients.back()->mnt("/c/T" + std::string(i < 10 ? "0" : "") + std::to_string(i), &status,
                                    nullptr))
        << clients.back()->error();
    ASSERT_EQ(status, 0) << i;
  }
  std::vector<std::string> out = lines_of(run_command("showmount -a 127.0.0.1"));
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out[0], "All mount points on 127.0.0.1:");
  std::vector<std::string> rows(out.begin() + 1, out.end());
  EXPECT_EQ(rows.size(), 30u);
  for (int i = 1; i <= 30; ++i) {
    char row[64];
    std::snprintf(row, sizeof row, "127.0.2.%d:\\c\\T%02d", i, i);
    EXPECT_NE(std::find(rows.begin(), rows.end(), row), rows.end()) << row;
  }
  for (int i = 1; i <= 30; ++i) {
    char dir[16];
    std::snprintf(dir, sizeof dir, "/c/T%02d", i);
    EXPECT_TRUE(clients[i - 1]->umnt(dir));
  }
}

}  // namespace
}  // namespace e2e

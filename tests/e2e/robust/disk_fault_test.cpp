// The real server over drives that fail or change under it. C: is a small
// tmpfs mounted in a mount namespace of this test's own, which the test fills
// up from the host: WRITE and CREATE (and MKDIR) answer NFSERR_NOSPC and the
// data written before stays as it was, and once room is made the calls work
// again. D: is changed by the test (another program, to the server) while a
// client lists and reads it: removed and renamed files and directories give
// missing or stale statuses, never a crash or another file's data.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "e2e/e2e.hpp"
#include "wire_client.hpp"

namespace {

using calls::handle;
using robust::kMountPort;
using robust::kNfsPort;

constexpr uint32_t kNoSpace = 28, kNoEnt = 2, kStale = 70;
// DOS's "path not found" (a directory on the way is gone) reaches the client
// as the number 3, as the server's error table passes it through.
constexpr uint32_t kPathNotFound = 3;

bool missing_or_stale(uint32_t status) {
  return status == kNoEnt || status == kPathNotFound || status == kStale;
}

std::string pattern(size_t n, uint32_t seed) {
  std::string out(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    out[i] = static_cast<char>(seed >> 16);
  }
  return out;
}

bool host_write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

std::string host_read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes to path until the file system refuses with ENOSPC: big pieces,
// then small ones. True when it was refused.
bool fill_with(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return false;
  bool full = false;
  for (size_t piece : {size_t{65536}, size_t{4096}, size_t{512}, size_t{1}}) {
    std::string bytes(piece, 'f');
    while (write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())) {
    }
    full = full || errno == ENOSPC;
  }
  close(fd);
  return full;
}

class DiskFaults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    why_.clear();
    // A mount namespace of our own, whose mounts nobody else sees.
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      why_ = std::string("cannot make a mount namespace: ") + std::strerror(errno);
      return;
    }
    dir_ = e2e::make_temp_dir("robust-disk");
    c_ = dir_ + "/c";
    d_ = dir_ + "/d";
    if (mkdir(c_.c_str(), 0755) != 0 || mkdir(d_.c_str(), 0755) != 0 ||
        mount("tmpfs", c_.c_str(), "tmpfs", 0, "size=256k,nr_inodes=40") != 0) {
      why_ = std::string("cannot mount the small drive: ") + std::strerror(errno);
      return;
    }
    e2e::write_file(dir_ + "/exports", "C:\\\nD:\\\n");
    server_ = std::make_unique<e2e::ServerProcess>(
        e2e::server_binary(), dir_,
        std::vector<std::string>{"DOS_DRIVE_C=" + c_, "DOS_DRIVE_D=" + d_, "TZ=UTC0"});
    if (!server_->start() || server_->wait_for("Version 2.0b", 10000) < 0) {
      why_ = "the server did not come up";
      for (const auto& l : server_->lines()) why_ += "\n  " + l;
      return;
    }
    if (!sockets_.open()) why_ = "cannot open the client sockets";
  }
  static void TearDownTestSuite() {
    sockets_.close_all();
    if (server_) {
      int status = server_->stop(SIGTERM, 10000);
      EXPECT_EQ(status, 0) << "the server's exit status";
      server_.reset();
    }
    umount(c_.c_str());
  }
  void SetUp() override { ASSERT_TRUE(why_.empty()) << why_; }

  static std::string why_, dir_, c_, d_;
  static std::unique_ptr<e2e::ServerProcess> server_;
  static inproc::loopback_clients sockets_;
};
std::string DiskFaults::why_, DiskFaults::dir_, DiskFaults::c_, DiskFaults::d_;
std::unique_ptr<e2e::ServerProcess> DiskFaults::server_;
inproc::loopback_clients DiskFaults::sockets_;

uint32_t status_of(const calls::reply& r) { return r.success ? r.unit(0) : 0xFFFFFFFF; }

TEST_F(DiskFaults, AFullDriveRefusesWritesAndCreatesAndKeepsWhatWasWritten) {
  robust::wire_client client(sockets_);
  handle root = client.mount("/c");
  calls::reply made = client.call(kNfsPort, calls::create(root, "KEEP.TXT"));
  ASSERT_EQ(status_of(made), 0u);
  handle keep;
  made.handle_at(1, &keep);
  const std::string kept = pattern(4 * 8192, 7);
  for (uint32_t at = 0; at < kept.size(); at += 8192) {
    ASSERT_EQ(status_of(client.call(kNfsPort, calls::write(keep, at, kept.substr(at, 8192)))), 0u);
  }

  // Another program takes every block and every file slot that is left.
  ASSERT_TRUE(fill_with(c_ + "/FILLER"));
  int slots = 0;
  while (slots < 100 && host_write(c_ + "/E" + std::to_string(slots), "")) ++slots;

  struct refused {
    const char* call;
    calls::bytes datagram;
  };
  const refused rows[] = {
      {"WRITE past the end", calls::write(keep, static_cast<uint32_t>(kept.size()), pattern(8192, 9))},
      {"WRITE far beyond the end", calls::write(keep, 200000, "x")},
      {"CREATE", calls::create(root, "NEW.TXT")},
      {"MKDIR", calls::mkdir(root, "NEWDIR")},
  };
  for (const refused& r : rows) {
    EXPECT_EQ(status_of(client.call(kNfsPort, r.datagram)), kNoSpace) << r.call;
  }

  // What was written before is there, whole, through the server and on the disk.
  std::string read_back;
  for (uint32_t at = 0; at < kept.size(); at += 8192) {
    std::string piece;
    ASSERT_TRUE(client.read(keep, at, 8192, &piece));
    read_back += piece;
  }
  EXPECT_TRUE(read_back == kept) << "READ after the refusals differs from what was written";
  std::string on_disk = host_read(c_ + "/KEEP.TXT");
  EXPECT_EQ(on_disk.size(), kept.size()) << "a refused WRITE changed the file's length";
  ASSERT_GE(on_disk.size(), kept.size());
  EXPECT_TRUE(on_disk.compare(0, kept.size(), kept) == 0) << "the file's first bytes changed";
  EXPECT_FALSE(std::filesystem::exists(c_ + "/NEWDIR"));

  // With room again, the same calls work.
  std::filesystem::remove(c_ + "/FILLER");
  for (int i = 0; i < slots; ++i) std::filesystem::remove(c_ + "/E" + std::to_string(i));
  const std::string more = pattern(8192, 11);
  EXPECT_EQ(status_of(client.call(kNfsPort, calls::write(keep, static_cast<uint32_t>(kept.size()), more))), 0u);
  EXPECT_EQ(status_of(client.call(kNfsPort, calls::create(root, "NEW.TXT"))), 0u);
  EXPECT_EQ(status_of(client.call(kNfsPort, calls::mkdir(root, "NEWDIR"))), 0u);
  std::string final_bytes = host_read(c_ + "/KEEP.TXT");
  EXPECT_EQ(final_bytes.size(), kept.size() + more.size());
  EXPECT_TRUE(final_bytes == kept + more);
}

TEST_F(DiskFaults, ChangesBehindTheServerGiveMissingOrStaleNeverAnotherFilesData) {
  std::filesystem::create_directories(d_ + "/LIST");
  std::filesystem::create_directories(d_ + "/GONE/DEEP");
  for (int i = 0; i < 40; ++i) {
    char n[16];
    std::snprintf(n, sizeof n, "F%02d.TXT", i);
    ASSERT_TRUE(host_write(d_ + "/LIST/" + n, std::string("file ") + n));
  }
  ASSERT_TRUE(host_write(d_ + "/GONE/INNER.TXT", "inner"));
  ASSERT_TRUE(host_write(d_ + "/GONE/DEEP/LEAF.TXT", "leaf"));
  ASSERT_TRUE(host_write(d_ + "/OLD.TXT", "old name"));
  ASSERT_TRUE(host_write(d_ + "/KEEP.TXT", "kept"));

  robust::wire_client client(sockets_);
  handle root = client.mount("/d");
  handle list = client.lookup(root, "LIST");
  handle gone = client.lookup(root, "GONE");
  handle deep = client.lookup(gone, "DEEP");
  handle inner = client.lookup(gone, "INNER.TXT");
  handle leaf = client.lookup(deep, "LEAF.TXT");
  handle old_file = client.lookup(root, "OLD.TXT");
  handle kept = client.lookup(root, "KEEP.TXT");
  handle f15 = client.lookup(list, "F15.TXT");
  handle f20 = client.lookup(list, "F20.TXT");
  handle f30 = client.lookup(list, "F30.TXT");

  // A listing begun before the changes ...
  calls::reply first = client.call(kNfsPort, calls::readdir(list, 0, 600));
  ASSERT_EQ(status_of(first), 0u);
  std::vector<std::string> names;
  uint32_t cookie = 0;
  bool eof = false;
  ASSERT_TRUE(robust::parse_entries(first, &names, &cookie, &eof));
  ASSERT_FALSE(eof);

  // ... then another program removes and renames.
  for (int i = 10; i < 20; ++i) {
    char n[16];
    std::snprintf(n, sizeof n, "/LIST/F%02d.TXT", i);
    std::filesystem::remove(d_ + n);
  }
  std::filesystem::rename(d_ + "/LIST/F20.TXT", d_ + "/LIST/R20.TXT");
  std::filesystem::remove_all(d_ + "/GONE");
  std::filesystem::rename(d_ + "/OLD.TXT", d_ + "/NEW.TXT");

  // The listing goes on to its end with well-formed replies.
  for (int round = 0; round < 100 && !eof; ++round) {
    calls::reply r = client.call(kNfsPort, calls::readdir(list, cookie, 600));
    ASSERT_EQ(status_of(r), 0u);
    ASSERT_TRUE(robust::parse_entries(r, &names, &cookie, &eof));
  }
  EXPECT_TRUE(eof);

  // A new listing shows the directory as it is now.
  std::vector<std::string> now;
  ASSERT_TRUE(client.list(list, &now, nullptr, 700));
  std::set<std::string> expected{".", ".."};
  for (const auto& e : std::filesystem::directory_iterator(d_ + "/LIST")) {
    expected.insert(e.path().filename().string());
  }
  EXPECT_EQ(std::set<std::string>(now.begin(), now.end()), expected);

  // Objects that are gone answer missing or stale; the server reads nothing else.
  struct gone_object {
    const char* what;
    handle h;
  };
  const gone_object rows[] = {
      {"a removed file", f15},          {"a renamed file", f20},
      {"a renamed file at the top", old_file}, {"a file in a removed directory", inner},
      {"a file two levels into a removed directory", leaf},
  };
  for (const gone_object& g : rows) {
    std::string data;
    uint32_t status = 0;
    EXPECT_FALSE(client.read(g.h, 0, 100, &data, &status)) << g.what << " read as " << data;
    EXPECT_TRUE(missing_or_stale(status)) << g.what << ": status " << status;
    uint32_t attr_status = status_of(client.call(kNfsPort, calls::getattr(g.h)));
    EXPECT_TRUE(missing_or_stale(attr_status)) << g.what << ": GETATTR " << attr_status;
  }
  // A removed directory lists as empty (its search finds nothing) or fails.
  for (const handle& dir : {gone, deep}) {
    std::vector<std::string> listed;
    uint32_t status = 0;
    if (client.list(dir, &listed, &status, 800)) {
      for (const std::string& n : listed) EXPECT_TRUE(n == "." || n == "..") << n;
    } else {
      EXPECT_TRUE(missing_or_stale(status)) << "READDIR " << status;
    }
    uint32_t lookup_status = 0;
    client.lookup(dir, "INNER.TXT", &lookup_status);
    EXPECT_TRUE(missing_or_stale(lookup_status)) << lookup_status;
    EXPECT_NE(status_of(client.call(kNfsPort, calls::create(dir, "X.TXT"))), 0u);
  }
  EXPECT_FALSE(std::filesystem::exists(d_ + "/GONE"));

  // Whatever did not change reads as before; new names are found.
  std::string data;
  ASSERT_TRUE(client.read(kept, 0, 100, &data));
  EXPECT_EQ(data, "kept");
  ASSERT_TRUE(client.read(f30, 0, 100, &data));
  EXPECT_EQ(data, "file F30.TXT");
  ASSERT_TRUE(client.read(client.lookup(root, "NEW.TXT"), 0, 100, &data));
  EXPECT_EQ(data, "old name");
  ASSERT_TRUE(client.read(client.lookup(list, "R20.TXT"), 0, 100, &data));
  EXPECT_EQ(data, "file F20.TXT");
  EXPECT_TRUE(server_->running());
}

}  // namespace

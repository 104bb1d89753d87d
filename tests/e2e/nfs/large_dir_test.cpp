// Directories of any size through raw calls: 100 000 files of 8.3 names and
// 20 000 names of 200 characters list whole, each name once, through their
// cookies; a client that looks every name up and removes it, as `rm -rf`
// does, empties a directory of 100 000 files. The files are made on the host.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>

#include "clients.hpp"
#include "nfs2.hpp"
#include "mounted_suite.hpp"
#include "server.hpp"

namespace e2e {
namespace {

std::string short_name(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "F%07d.TXT", i);
  return buf;
}

// 200 characters, the number at the end.
std::string long_name(int i) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%08d", i);
  return std::string(192, 'n') + digits;
}

bool make_files(const std::string& dir, int n, const std::function<std::string(int)>& name) {
  if (mkdir(dir.c_str(), 0755) != 0) return false;
  for (int i = 0; i < n; ++i) {
    int fd = open((dir + "/" + name(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    close(fd);
  }
  return true;
}

size_t host_entries(const std::string& dir) {
  size_t n = 0;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return 0;
  while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
  closedir(d);
  return n;
}

class LargeDirectory : public MountedSuite {};

TEST_F(LargeDirectory, ListsWholeEachNameOnce) {
  struct row {
    const char* dir;
    int files;
    std::function<std::string(int)> name;
    uint32_t count;
  };
  const row rows[] = {
      {"MANY", 100000, short_name, 8192},
      {"LONGNAME", 20000, long_name, 8192},
      {"LONGNAME", 20000, long_name, 1024},  // a few names per reply
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.dir) + " " + std::to_string(r.count));
    std::string host = server->drive_c + "/" + r.dir;
    if (host_entries(host) == 0) {
      ASSERT_TRUE(make_files(host, r.files, r.name));
    }
    Result dir = nfs_.lookup(root_, r.dir);
    ASSERT_EQ(dir.status, NFS_OK);
    // Twice: the second listing reads the directory from the disk again,
    // and keeps the numbers the first one gave.
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<std::string> names;
      int pages = 0;
      ASSERT_TRUE(nfs_.list_all(dir.handle, r.count, &names, &pages)) << client_.error();
      std::set<std::string> seen(names.begin(), names.end());
      EXPECT_EQ(names.size(), static_cast<size_t>(r.files) + 2);
      EXPECT_EQ(seen.size(), names.size());  // each name once
      for (int i = 0; i < r.files; i += 997) EXPECT_TRUE(seen.count(r.name(i))) << r.name(i);
      EXPECT_TRUE(seen.count(r.name(r.files - 1)));
      EXPECT_GT(pages, r.files / 400);
    }
    DirPage head = nfs_.readdir(dir.handle, 0, 8192);
    ASSERT_EQ(head.status, NFS_OK);
    ASSERT_GT(head.entries.size(), 2u);
    Result looked = nfs_.lookup(dir.handle, head.entries[2].name);
    EXPECT_EQ(looked.attr.fileid, head.entries[2].fileid);  // the number the listing gave
  }
}

TEST_F(LargeDirectory, LookingUpAndRemovingEveryNameEmptiesIt) {
  constexpr int kFiles = 100000;
  std::string host = server->drive_c + "/EMPTIED";
  ASSERT_TRUE(make_files(host, kFiles, short_name));
  Result dir = nfs_.lookup(root_, "EMPTIED");
  ASSERT_EQ(dir.status, NFS_OK);
  std::vector<std::string> names;
  ASSERT_TRUE(nfs_.list_all(dir.handle, 8192, &names, nullptr)) << client_.error();
  int removed = 0;
  for (const std::string& name : names) {
    if (name == "." || name == "..") continue;
    ASSERT_EQ(nfs_.lookup(dir.handle, name).status, NFS_OK) << name;
    ASSERT_EQ(nfs_.remove(dir.handle, name), NFS_OK) << name;
    ++removed;
  }
  EXPECT_EQ(removed, kFiles);
  EXPECT_EQ(host_entries(host), 0u);
  ASSERT_TRUE(nfs_.list_all(dir.handle, 8192, &names, nullptr));
  EXPECT_EQ(names, (std::vector<std::string>{".", ".."}));
  EXPECT_EQ(nfs_.rmdir(root_, "EMPTIED"), NFS_OK);
}

}  // namespace
}  // namespace e2e

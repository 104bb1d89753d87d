// Building the load tool's drives on the host file system.
#include "drive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace bench {

namespace {
bool make_dir(const std::string& path) { return mkdir(path.c_str(), 0755) == 0; }

bool make_file(const std::string& path, uint64_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // Real bytes, not a hole: READ and WRITE then meet allocated blocks. The
  // file is written 8 KB at a time, as a client writes one; written in 1 MB
  // pieces, the host page cache holds it in large groups of pages, and this
  // kernel's ext4 then spends several microseconds more on each 8 KB
  // overwrite walking the group's block records, a cost of the host alone.
  std::vector<char> block(8192);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>('A' + i % 23);
  bool ok = true;
  for (uint64_t done = 0; ok && done < size; done += block.size()) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), size - done));
    ok = write(fd, block.data(), n) == static_cast<ssize_t>(n);
  }
  return close(fd) == 0 && ok;
}

std::string numbered(const char* prefix, int width, int n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%0*d", prefix, width, n);
  return buf;
}
}  // namespace

bool write_exports(const std::string& top) {
  FILE* f = std::fopen((top + "/exports").c_str(), "w");
  if (f == nullptr) return false;
  bool ok = std::fputs("C:\\\n", f) >= 0;
  return std::fclose(f) == 0 && ok;
}

bool make_table_drive(const std::string& top, uint32_t file_mb, std::vector<std::string>* names) {
  std::string c = top + "/c";
  uint64_t size = uint64_t{file_mb} << 20;
  if (!make_dir(c) || !make_file(c + "/" + kBigFile, size) ||
      !make_file(c + "/" + kWrittenFile, size) || !make_dir(c + "/" + kListedDir))
    return false;
  names->clear();
  for (int i = 1; i <= kListedEntries; ++i) {
    std::string name = numbered("F", 7, i);
    if (!make_file(c + "/" + kListedDir + "/" + name, 0)) return false;
    names->push_back(name);
  }
  return write_exports(top);
}

std::string top_dir_name(int i) { return numbered("D", 3, i); }
std::string sub_dir_name(int j) { return numbered("S", 3, j); }
std::string tree_file_name(int k) { return numbered("F", 7, k); }

void files_of(const TreeShape& shape, int i, int j, int* first, int* count) {
  int leaves = shape.top_dirs * shape.sub_dirs;
  int leaf = i * shape.sub_dirs + j;
  int base = shape.files / leaves;
  int extra = shape.files % leaves;  // the first `extra` leaves get one more
  *first = leaf * base + std::min(leaf, extra);
  *count = base + (leaf < extra ? 1 : 0);
}

bool make_tree_drive(const std::string& top, const TreeShape& shape) {
  std::string c = top + "/c";
  if (!make_dir(c)) return false;
  for (int i = 0; i < shape.top_dirs; ++i) {
    std::string d = c + "/" + top_dir_name(i);
    if (!make_dir(d)) return false;
    for (int j = 0; j < shape.sub_dirs; ++j) {
      std::string s = d + "/" + sub_dir_name(j);
      if (!make_dir(s)) return false;
      int first = 0, count = 0;
      files_of(shape, i, j, &first, &count);
      for (int k = first; k < first + count; ++k) {
        int fd = open((s + "/" + tree_file_name(k)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        close(fd);
      }
    }
  }
  return write_exports(top);
}

}  // namespace bench

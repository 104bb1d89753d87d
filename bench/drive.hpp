// The drives the load tool serves: built in a temporary directory before the
// server starts, with an exports file that exports the whole of drive C:.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// Names on the table drive.
inline constexpr const char* kBigFile = "BIG.DAT";
inline constexpr const char* kWrittenFile = "WRITE.DAT";
inline constexpr const char* kListedDir = "DIR300";
inline constexpr int kListedEntries = 300;

// Writes "C:\" to <top>/exports. False on failure.
bool write_exports(const std::string& top);

// Drive C: at <top>/c for the operation table: a file of file_mb megabytes
// for READ, one as large for WRITE, and a directory of 300 empty files with
// 8-character names (every one fits a READDIR reply). The names of the
// directory's entries go to names.
bool make_table_drive(const std::string& top, uint32_t file_mb, std::vector<std::string>* names);

// The shape of the tree for the memory check: top directories, each with
// the same number of subdirectories, and files spread over the
// subdirectories.
struct TreeShape {
  int top_dirs = 93;
  int sub_dirs = 85;  // 93 + 93 * 85 = 7998 directories, with the drive 7999
  int files = 100000;
};
std::string top_dir_name(int i);
std::string sub_dir_name(int j);
std::string tree_file_name(int k);
// Files of subdirectory (i, j), by number: [first, first + count).
void files_of(const TreeShape& shape, int i, int j, int* first, int* count);

// Drive C: at <top>/c holding that tree.
bool make_tree_drive(const std::string& top, const TreeShape& shape);

}  // namespace bench

// The state file: the numbers of a run come back in the next, what the
// host changed meanwhile does not, and a file that cannot be trusted gives
// what can be, never a number that names another object.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "dosfs_fixture.hpp"
#include "inode/tree_state.hpp"
#include "support/trace_capture.hpp"

namespace {

class TreeState : public DosfsTest {
 protected:
  void SetUp() override {
    DosfsTest::SetUp();
    path_ = drive.host("outside/halvex.state");
    begin();
  }

  // A start of the server: a fresh tree, the state file played back, the
  // export entered, the file written anew. The line it logged.
  std::string restart() {
    tree_free();
    EXPECT_EQ(tree_init(), 0);
    return begin();
  }
  std::string begin() {
    TraceCapture trace;
    tree_restore(path_.c_str());
    c = node_of(add_export_root(3, "\\"));
    tree_state_begin();
    std::string line;
    for (const std::string& l : trace.lines()) {
      if (l.rfind("state: ", 0) == 0) {
        EXPECT_EQ(line, "") << "one line only";
        line = l;
      }
    }
    EXPECT_NE(line, "");
    return line;
  }

  // A drive of directories and files at several depths, every name met.
  void make_drive() {
    drive.make_dir("c/ALPHA");
    drive.make_dir("c/ALPHA/BETA");
    drive.make_dir("c/DELTA");
    drive.write_file("c/ALPHA/F1.TXT", "f1");
    drive.write_file("c/ALPHA/BETA/F2.TXT", "f2");
    drive.write_file("c/DELTA/F3.TXT", "f3");
    drive.write_file("c/TOP.TXT", "top");
    for (const char* p : kPaths) numbers_[p] = number_of(p);
    tree_state_flush();
  }
  // The number of a "\"-separated path below C:, met as LOOKUP meets it.
  uint32_t number_of(const std::string& path) {
    inode_node* dir = c;
    size_t start = 0;
    for (;;) {
      size_t end = path.find('\\', start);
      std::string name = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
      fattr a{};
      if (attributes_of(object_in(dir, name.c_str()), &a) != NFS_OK) return 0;
      if (end == std::string::npos) return a.fileid;
      dir = node_of(a.fileid);
      if (dir == nullptr) return 0;
      start = end + 1;
    }
  }
  std::string state_bytes() {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void write_state(const std::string& bytes) {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << bytes;
  }

  static constexpr const char* kPaths[] = {"ALPHA", "ALPHA\\BETA", "DELTA", "ALPHA\\F1.TXT",
                                           "ALPHA\\BETA\\F2.TXT", "DELTA\\F3.TXT", "TOP.TXT"};
  std::string path_;
  std::map<std::string, uint32_t> numbers_;
};

TEST_F(TreeState, EveryNumberComesBackAfterARestart) {
  make_drive();
  // The server moves a file into another directory and renames a directory.
  inode_node* alpha = node_of(numbers_["ALPHA"]);
  ASSERT_EQ(file_rename(object_in(alpha, "F1.TXT"), object_in(node_of(numbers_["DELTA"]), "MOVED.TXT")), NFS_OK);
  ASSERT_EQ(file_rename(object_in(c, "DELTA"), object_in(c, "OMEGA")), NFS_OK);
  uint32_t largest = file_number_counter;

  std::string line = restart();
  EXPECT_EQ(line, "state: 8 numbers kept from " + path_);  // the drive, 3 directories, 4 files
  EXPECT_EQ(number_of("ALPHA"), numbers_["ALPHA"]);
  EXPECT_EQ(number_of("ALPHA\\BETA"), numbers_["ALPHA\\BETA"]);
  EXPECT_EQ(number_of("ALPHA\\BETA\\F2.TXT"), numbers_["ALPHA\\BETA\\F2.TXT"]);
  EXPECT_EQ(number_of("OMEGA"), numbers_["DELTA"]);
  EXPECT_EQ(number_of("OMEGA\\F3.TXT"), numbers_["DELTA\\F3.TXT"]);
  EXPECT_EQ(number_of("OMEGA\\MOVED.TXT"), numbers_["ALPHA\\F1.TXT"]);
  EXPECT_EQ(number_of("TOP.TXT"), numbers_["TOP.TXT"]);
  // A directory moved into another keeps its number with what lies below.
  drive.make_dir("c/ALPHA/BETA/KAPPA");
  drive.write_file("c/ALPHA/BETA/KAPPA/K.TXT", "k");
  uint32_t kappa = number_of("ALPHA\\BETA\\KAPPA");
  uint32_t k = number_of("ALPHA\\BETA\\KAPPA\\K.TXT");
  ASSERT_EQ(file_rename(object_in(node_of(numbers_["ALPHA\\BETA"]), "KAPPA"), object_in(node_of(numbers_["ALPHA"]), "KAPPA")), NFS_OK);
  restart();
  EXPECT_EQ(number_of("ALPHA\\KAPPA"), kappa);
  EXPECT_EQ(number_of("ALPHA\\KAPPA\\K.TXT"), k);
  // A handle made before the move names the file's old directory: it is
  // still found where the server moved it.
  const char* name = nullptr;
  inode_node* now = object_directory(numbers_["ALPHA"], numbers_["ALPHA\\F1.TXT"], &name);
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->inode, numbers_["DELTA"]);
  EXPECT_STREQ(name, "MOVED.TXT");
  // New names get numbers never given before.
  drive.write_file("c/NEW.TXT", "new");
  EXPECT_GT(number_of("NEW.TXT"), largest);
  // And those last too, as does a second restart.
  uint32_t fresh = number_of("NEW.TXT");
  restart();
  EXPECT_EQ(number_of("NEW.TXT"), fresh);
  EXPECT_EQ(number_of("OMEGA\\MOVED.TXT"), numbers_["ALPHA\\F1.TXT"]);
}

TEST_F(TreeState, WhatTheHostChangedMeanwhileDoesNotComeBack) {
  make_drive();
  // While the server is down a directory is removed and made again: it is
  // another directory, and everything below the old one is gone.
  tree_free();
  std::filesystem::remove_all(drive.host("c/ALPHA/BETA"));
  drive.make_dir("c/ALPHA/BETA");
  drive.write_file("c/ALPHA/BETA/F2.TXT", "another f2");
  ASSERT_EQ(tree_init(), 0);
  std::string line = begin();
  EXPECT_NE(line.find("1 directories the drives no longer hold are dropped"), std::string::npos) << line;
  EXPECT_EQ(number_of("ALPHA"), numbers_["ALPHA"]);
  EXPECT_NE(number_of("ALPHA\\BETA"), numbers_["ALPHA\\BETA"]);
  EXPECT_NE(number_of("ALPHA\\BETA\\F2.TXT"), numbers_["ALPHA\\BETA\\F2.TXT"]);
  EXPECT_EQ(number_of("DELTA\\F3.TXT"), numbers_["DELTA\\F3.TXT"]);

  // A drive that names another directory now keeps nothing of the old one.
  tree_free();
  std::string other = drive.host("outside/other");
  std::filesystem::create_directories(other + "/ALPHA");
  setenv("DOS_DRIVE_C", other.c_str(), 1);
  dos::close_drives();
  ASSERT_EQ(tree_init(), 0);
  line = begin();
  EXPECT_NE(line.find("drive C: is not the directory the file was written for"), std::string::npos) << line;
  EXPECT_NE(number_of("ALPHA"), numbers_["ALPHA"]);
  setenv("DOS_DRIVE_C", drive.c().c_str(), 1);
  dos::close_drives();
}

// A directory's slot given to another directory later: what lay below the
// first does not come back below the second.
TEST_F(TreeState, ASlotGivenAgainTakesNothingOfItsFormerDirectory) {
  make_drive();
  uint32_t beta = numbers_["ALPHA\\BETA"];
  inode_node* alpha = node_of(numbers_["ALPHA"]);
  std::filesystem::remove(drive.host("c/ALPHA/BETA/F2.TXT"));
  ASSERT_EQ(remove_directory(object_in(alpha, "BETA")), NFS_OK);
  next_inode = static_cast<uint16_t>(beta);  // the cursor has come round
  drive.make_dir("c/DELTA/GAMMA");
  ASSERT_EQ(number_of("DELTA\\GAMMA"), beta);
  drive.write_file("c/DELTA/GAMMA/F2.TXT", "gamma's");
  restart();
  EXPECT_EQ(number_of("DELTA\\GAMMA"), beta);
  EXPECT_EQ(entry_name(node_of(beta), numbers_["ALPHA\\BETA\\F2.TXT"]), nullptr);
  EXPECT_NE(number_of("DELTA\\GAMMA\\F2.TXT"), numbers_["ALPHA\\BETA\\F2.TXT"]);
}

// Whatever the file holds, a name gets back its own number or a new one,
// never one that another name had.
TEST_F(TreeState, AFileThatCannotBeTrustedGivesWhatCan) {
  make_drive();
  // The last records are appended after the file was written whole.
  drive.write_file("c/LATE.TXT", "late");
  numbers_["LATE.TXT"] = number_of("LATE.TXT");
  tree_state_flush();
  tree_free();
  const std::string good = state_bytes();
  ASSERT_GT(good.size(), 100u);
  std::string flipped = good;
  flipped[good.size() / 2] ^= 0x40;
  std::string version = good;
  version[8] = 2;
  struct row {
    const char* what;
    std::string bytes;  // the file's content; "/" for a directory in its place
    const char* says;
    bool late_kept;     // LATE.TXT keeps its number
    bool any_kept;      // some name keeps its number
  } const rows[] = {
      {"whole", good, "numbers kept from", true, true},
      // A closed file ends in a 14-byte record of the run's end.
      {"cut in its end record", good.substr(0, good.size() - 3), "is cut short or damaged", true, true},
      {"cut in the record of its last number", good.substr(0, good.size() - 17), "is cut short or damaged", false,
       true},
      {"cut to half", good.substr(0, good.size() / 2), "is cut short or damaged", false, true},
      {"a byte changed", flipped, "is cut short or damaged", false, true},
      {"random bytes", std::string(good.size(), '\x5a'), "is not a state file of this version", false, false},
      {"empty", "", "is not a state file of this version", false, false},
      {"another version", version, "is not a state file of this version", false, false},
      {"a directory in its place", "/", "cannot read", false, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    std::filesystem::remove_all(path_);
    if (r.bytes == "/") {
      std::filesystem::create_directory(path_);
    } else {
      write_state(r.bytes);
    }
    ASSERT_EQ(tree_init(), 0);
    std::string line = begin();
    EXPECT_NE(line.find(r.says), std::string::npos) << line;
    if (r.bytes == "/") {
      EXPECT_NE(line.find("handles last for this run only"), std::string::npos) << line;
    }
    std::map<uint32_t, std::string> owner;
    for (const auto& [path, number] : numbers_) owner[number] = path;
    bool kept = false;
    for (const auto& [path, number] : numbers_) {
      uint32_t now = number_of(path);
      ASSERT_NE(now, 0u) << path;
      if (now == number) kept = true;
      // A file number is never given again. Directory slots are few: after
      // a file that cannot be trusted they start at a random slot and may
      // meet an old one, which the identity every directory handle carries
      // keeps from reaching the other directory (the end-to-end tests show
      // it through handles).
      auto other = owner.find(now);
      if (other != owner.end() && now >= FIRST_FILE_NUMBER) {
        EXPECT_EQ(other->second, path) << "a number of another name";
      }
    }
    EXPECT_EQ(number_of("LATE.TXT") == numbers_["LATE.TXT"], r.late_kept);
    EXPECT_EQ(kept, r.any_kept);
    tree_free();
  }
  std::filesystem::remove_all(path_);
  ASSERT_EQ(tree_init(), 0);
  begin();
}

// A listing that gives more numbers than the file is written anew for, in
// one call: every one of them is in the file after the call.
TEST_F(TreeState, ALargeFirstListingIsKeptWhole) {
  make_drive();
  drive.make_dir("c/MANY");
  const std::string long_name(60, 'N');
  for (int i = 0; i < 25000; ++i) drive.write_file("c/MANY/" + long_name + std::to_string(i), "");
  inode_node* many = node_of(number_of("MANY"));
  ASSERT_EQ(list_directory(many->inode), 0);
  tree_state_flush();
  std::map<std::string, uint32_t> listed;
  for (int i : {0, 12345, 24999}) listed[long_name + std::to_string(i)] = find_entry(many, (long_name + std::to_string(i)).c_str());
  restart();
  for (const auto& [name, number] : listed) {
    ASSERT_NE(number, 0u);
    EXPECT_EQ(number_of("MANY\\" + name), number) << name;
  }
}

// The file does not grow without bound: records of numbers that come and
// go are dropped when it is written anew.
TEST_F(TreeState, TheFileIsWrittenAnewWhenItHasGrown) {
  make_drive();
  size_t whole = state_bytes().size();
  // Some 37 bytes of records a round: past 1 MB appended, twice over.
  for (int i = 0; i < 60000; ++i) {
    std::string name = "TEMP" + std::to_string(i % 10) + ".TXT";
    drive.write_file("c/" + name, "x");
    ASSERT_NE(number_of(name), 0u);
    ASSERT_EQ(file_remove(object_in(c, name.c_str())), NFS_OK);
    if (i % 100 == 0) tree_state_flush();
  }
  tree_state_flush();
  EXPECT_LT(state_bytes().size(), whole + 1024 * 1024 + 64 * 1024);
  restart();
  EXPECT_EQ(number_of("ALPHA\\BETA\\F2.TXT"), numbers_["ALPHA\\BETA\\F2.TXT"]);
}

}  // namespace

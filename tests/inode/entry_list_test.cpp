// Entry lists: the byte format, lookups by name and by number, kind changes,
// dropping, rebuilding from a listing, and growth failures.
#include <cctype>

#include "support/trace_capture.hpp"
#include "tree_fixture.hpp"

namespace {

constexpr uint32_t kFile = 0100644;  // NFS mode of a plain file
constexpr uint32_t kDir = 0040755;

using Entries = std::vector<std::pair<std::string, uint32_t>>;

class EntryListTest : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    dir_inode_ = add_export_root(3, "\\USERS");  // c 1, USERS 2
    dir_ = node_of(dir_inode_);
  }
  uint32_t number(const char* name, uint32_t mode) { return entry_number(&dir_->names, name, dir_, mode); }

  uint32_t dir_inode_ = 0;
  inode_node* dir_ = nullptr;
};

TEST_F(EntryListTest, ListBytesAreNameNulNumberLowByteFirstThenFF) {
  EXPECT_EQ(number("a.txt", kFile), 16001u);
  EXPECT_EQ(number("SUB", kDir), 3u);
  const uint8_t expected[] = {'a', '.', 't', 'x', 't', 0, 0x81, 0x3E, 0, 0,  // 16001 = 0x3E81
                              'S', 'U', 'B', 0, 3, 0, 0, 0, 0xFF};
  EXPECT_EQ(std::memcmp(dir_->names.bytes, expected, sizeof expected), 0);
  EXPECT_STREQ(node_of(3)->name, "SUB");
  EXPECT_EQ(node_of(3)->parent, dir_inode_);
}

TEST_F(EntryListTest, NameLookupIgnoresLetterCaseOnly) {
  uint32_t file = number("file.txt", kFile);
  struct Case {
    const char* name;
    bool same;
  };
  const Case cases[] = {
      {"file.txt", true},
      {"FILE.TXT", true},
      {"File.Txt", true},
      {"file.tx", false},
      {"file.txt.", false},
      {"file_txt", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(number(c.name, kFile) == file, c.same);
  }
  // Only letters fold: "[" (0x5B) is not "{" (0x7B) though they differ by 0x20.
  uint32_t bracket = number("a[1]", kFile);
  EXPECT_NE(number("a{1}", kFile), bracket);
}

TEST_F(EntryListTest, DroppedEntryKeepsItsPlaceAndNumber) {
  uint32_t file = number("file.txt", kFile);
  drop_entry(dir_, "FILE.TXT");  // matched as DOS matches names
  const char* forgotten = entry_name(dir_, file);  // found by number still
  ASSERT_NE(forgotten, nullptr);
  EXPECT_EQ(std::string(forgotten), "\x01ile.txt");
  const char* name = nullptr;
  EXPECT_EQ(object_directory(dir_inode_, file, &name), nullptr);
  // A name lookup no longer finds it: the name is appended anew.
  uint32_t again = number("file.txt", kFile);
  EXPECT_NE(again, file);
  EXPECT_EQ(entries(dir_->names), (Entries{{"\x01ile.txt", file}, {"file.txt", again}}));
  drop_entry(dir_, "nothing.here");  // no such entry: no change
  EXPECT_EQ(entries(dir_->names).size(), 2u);
}

TEST_F(EntryListTest, KindChangeGivesANewNumberAndTheOldOneNoLongerResolves) {
  uint32_t as_file = number("THING", kFile);
  uint32_t as_dir = number("thing", kDir);
  EXPECT_LT(as_dir, INODE_TABLE_SIZE);
  EXPECT_NE(node_of(as_dir), nullptr);
  EXPECT_EQ(entry_name(dir_, as_file), nullptr);
  const char* name = nullptr;
  EXPECT_EQ(object_directory(dir_inode_, as_file, &name), nullptr);

  uint32_t file_again = number("THING", kFile);
  EXPECT_GT(file_again, as_file);
  EXPECT_EQ(entry_name(dir_, as_dir), nullptr);
  EXPECT_EQ(entries(dir_->names), (Entries{{"THING", file_again}}));  // the entry keeps its place and name
  EXPECT_EQ(number("THING", kFile), file_again);                     // same kind: same number
}

TEST_F(EntryListTest, RebuildKeepsNumbersOfTheSameKind) {
  uint32_t file = number("keep.txt", kFile);
  uint32_t sub = number("SUB", kDir);
  uint32_t turned = number("turned", kFile);
  const entry_list* old = &dir_->names;
  Entries before = entries(dir_->names);
  struct Case {
    const char* name;
    uint16_t attributes;
    int64_t expected;  // -1: a new number of the kind
    bool directory;
  };
  const Case cases[] = {
      {"KEEP.TXT", 0x20, file, false},
      {"sub", 0x10, sub, true},
      {"turned", 0x10, -1, true},   // was a file, now a directory
      {"SUB", 0x00, -1, false},     // was a directory, now a file
      {"new.txt", 0x01, -1, false}, // read-only file, not met before
      {"NEWDIR", 0x12, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t got = entry_number_from_list(old, c.name, dir_, c.attributes);
    if (c.expected >= 0) {
      EXPECT_EQ(got, static_cast<uint32_t>(c.expected));
    } else {
      EXPECT_NE(got, file);
      EXPECT_NE(got, sub);
      EXPECT_NE(got, turned);
      EXPECT_EQ(got < INODE_TABLE_SIZE, c.directory);
      if (c.directory) {
        EXPECT_EQ(find_path(c.name, dir_inode_)->inode, got);
      }
    }
  }
  EXPECT_EQ(entries(dir_->names), before);  // the previous list is only read
}

// A listing looked up in the previous list gets the number of the first live
// entry of each name, in any order: the list's order, reversed, rotated, in
// other letter cases, with names met twice in different cases and a
// forgotten entry.
TEST_F(EntryListTest, RebuildGivesTheNumberOfTheLiveEntrySpeltSoElseTheFirstInAnyOrder) {
  entry_list list;
  ASSERT_TRUE(entry_list_init(&list));
  for (const auto& [name, number] : Entries{{"A.TXT", 16001}, {"b.txt", 16002}, {"SUB", 5},
                                            {"dup", 16010}, {"DUP", 16011},  // each spelling its own; "Dup" the first
                                            {"\x01NE", 16020},  // "ONE", forgotten
                                            {"one", 16021}, {"c.txt", 16003}}) {
    ASSERT_TRUE(entry_append(&list, name.c_str(), number));
  }
  struct listed {
    const char* name;
    uint16_t attributes;
    uint32_t number;
  };
  using listing = std::vector<listed>;
  const listed a{"A.TXT", 0x20, 16001}, b{"b.txt", 0, 16002}, sub{"SUB", 0x10, 5}, dup{"dup", 0, 16010},
      dup2{"DUP", 0, 16011}, one{"one", 0, 16021}, c{"c.txt", 0x01, 16003};
  const listing listings[] = {
      {a, b, sub, dup, dup2, one, c},
      {c, one, dup2, dup, sub, b, a},
      {dup, dup2, one, c, a, b, sub},
      {{"a.txt", 0, 16001}, {"B.TXT", 0, 16002}, {"sub", 0x10, 5}, {"Dup", 0, 16010}, {"ONE", 0, 16021},
       {"C.TXT", 0, 16003}},
      {c, a, c, a},
      {},
  };
  for (const listing& l : listings) {
    std::string order;
    for (const listed& e : l) {
      order += std::string(e.name) + " ";
      SCOPED_TRACE(order);
      EXPECT_EQ(entry_number_from_list(&list, e.name, dir_, e.attributes), e.number);
    }
    // A name the list does not hold gets a new number of its kind.
    uint32_t fresh = entry_number_from_list(&list, "NEW.TXT", dir_, 0);
    EXPECT_GE(fresh, FIRST_FILE_NUMBER);
    EXPECT_NE(entry_number_from_list(&list, "NEW.TXT", dir_, 0), fresh);
  }
  EXPECT_GE(entry_number_from_list(nullptr, "A.TXT", dir_, 0), FIRST_FILE_NUMBER);
  entry_list_release(&list);
}

// A list far past 64 KB: every name, number and position still found, as
// the list and its index grew through many steps.
TEST_F(EntryListTest, AListOfAnySizeFindsEveryEntry) {
  constexpr int kNames = 6000;  // about 140 KB of entries
  std::vector<uint32_t> numbers;
  auto name_of = [](int i) { return "name-of-some-length-" + std::to_string(i); };
  for (int i = 0; i < kNames; ++i) numbers.push_back(number(name_of(i).c_str(), kFile));
  ASSERT_GT(dir_->names.length, 0xFFFFu);
  EXPECT_EQ(entry_count(dir_), static_cast<uint32_t>(kNames));
  drop_entry(dir_, name_of(17).c_str());
  for (int i = 0; i < kNames; i += 7) {
    SCOPED_TRACE(i);
    std::string upper = name_of(i);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    entry_cursor at = entry_at(dir_, static_cast<uint32_t>(i));
    ASSERT_FALSE(at.at_end());
    EXPECT_EQ(at.number(), numbers[i]);
    if (i == 17) continue;
    EXPECT_EQ(number(upper.c_str(), kFile), numbers[i]);
    EXPECT_EQ(entry_name(dir_, numbers[i]), name_of(i));
    EXPECT_EQ(entry_number_from_list(&dir_->names, upper.c_str(), dir_, 0), numbers[i]);
  }
  EXPECT_EQ(std::string(entry_name(dir_, numbers[17])), "\x01" + name_of(17).substr(1));
  EXPECT_NE(number(name_of(17).c_str(), kFile), numbers[17]);  // appended anew
  EXPECT_TRUE(entry_at(dir_, kNames + 1).at_end());
  EXPECT_EQ(entries(dir_->names).size(), static_cast<size_t>(kNames + 1));
}

// Renames inside a list past 64 KB, to longer and shorter names and back
// from forgotten: every entry is still found by its name, its number and
// its position, and the bytes still read in order.
TEST_F(EntryListTest, RenamesInALargeListKeepEveryEntryFound) {
  constexpr int kNames = 4000;
  auto name_of = [](int i) { return "entry-name-" + std::to_string(i) + ".txt"; };
  std::vector<std::string> names;
  std::vector<uint32_t> numbers;
  for (int i = 0; i < kNames; ++i) {
    names.push_back(name_of(i));
    numbers.push_back(number(names.back().c_str(), kFile));
  }
  ASSERT_GT(dir_->names.length, 0xFFFFu);
  struct change {
    int index;
    const char* to;
  };
  const change changes[] = {{5, "a-much-longer-name-for-the-sixth-entry.txt"}, {7, "n7"}, {3999, "LAST"},
                            {5, "SIX"}, {0, "first-entry-with-a-new-name"}};
  for (const change& c : changes) {
    rename_entry(dir_, names[c.index].c_str(), dir_, c.to);
    EXPECT_EQ(find_entry(dir_, names[c.index].c_str()), 0u) << c.to;
    names[c.index] = c.to;
  }
  for (int i = 0; i < kNames; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(find_entry(dir_, names[i].c_str()), numbers[i]);
    EXPECT_EQ(entry_name(dir_, numbers[i]), names[i]);
    entry_cursor at = entry_at(dir_, static_cast<uint32_t>(i));
    ASSERT_FALSE(at.at_end());
    EXPECT_EQ(std::string(at.name()), names[i]);
  }
  Entries listed = entries(dir_->names);
  ASSERT_EQ(listed.size(), static_cast<size_t>(kNames));
  for (int i = 0; i < kNames; i += 111) EXPECT_EQ(listed[i], (std::pair<std::string, uint32_t>{names[i], numbers[i]}));
}

// Packing drops the forgotten entries alone: every other keeps its number,
// its cookie and its lookups by name and number, and a cookie of an entry
// that went continues with the next entry that stayed.
TEST_F(EntryListTest, PackingKeepsNumbersCookiesAndLookups) {
  constexpr int kNames = 300;
  auto name_of = [](int i) { return "packed-entry-" + std::to_string(i); };
  std::vector<uint32_t> numbers, cookies;
  for (int i = 0; i < kNames; ++i) {
    numbers.push_back(number(name_of(i).c_str(), kFile));
    cookies.push_back(cookie_in(dir_, static_cast<uint32_t>(i)));
  }
  for (int i = 0; i < kNames; ++i) {
    if (i % 3 != 0) drop_entry(dir_, name_of(i).c_str());
  }
  ASSERT_TRUE(entry_list_pack(&dir_->names, false));
  EXPECT_EQ(entry_count(dir_), static_cast<uint32_t>(kNames / 3));
  for (int i = 0; i < kNames; ++i) {
    SCOPED_TRACE(name_of(i));
    uint32_t next_kept = cookies[(i / 3 + 1) * 3 < kNames ? (i / 3 + 1) * 3 : 0];
    if (i % 3 == 0) {
      EXPECT_EQ(find_entry(dir_, name_of(i).c_str()), numbers[i]);
      EXPECT_EQ(entry_name(dir_, numbers[i]), name_of(i));
      EXPECT_EQ(cookie_in(dir_, static_cast<uint32_t>(i / 3)), cookies[i]);
    } else {
      EXPECT_EQ(find_entry(dir_, name_of(i).c_str()), 0u);
      EXPECT_EQ(entry_name(dir_, numbers[i]), nullptr);
    }
    uint32_t after = position_after_cookie(dir_, cookies[i]);
    if (i / 3 + 1 < kNames / 3) {
      EXPECT_EQ(cookie_in(dir_, after), next_kept);
    } else {
      EXPECT_EQ(after, entry_count(dir_));
    }
  }
  // A new name comes after every cookie given.
  number("after-packing", kFile);
  EXPECT_GT(cookie_in(dir_, entry_count(dir_) - 1), cookies.back());
}

// The list that holds an object as a live entry, found from a handle's
// (directory, number): a file in the handle's directory, a directory
// through its node.
TEST_F(EntryListTest, ObjectDirectoryFindsTheListHoldingTheObject) {
  uint32_t file = number("f", kFile);
  uint32_t sub = number("d", kDir);
  struct Case {
    uint32_t dir;
    uint32_t number;
    inode_node* found;
    const char* name;
  };
  const Case cases[] = {
      {dir_inode_, sub, dir_, "d"},
      {dir_inode_, file, dir_, "f"},
      {dir_inode_, 16999, nullptr, nullptr},
      {77, sub, nullptr, nullptr},  // no such directory
      {77, file, nullptr, nullptr},
      {8000, file, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dir) + "/" + std::to_string(c.number));
    const char* name = nullptr;
    EXPECT_EQ(object_directory(c.dir, c.number, &name), c.found);
    if (c.name != nullptr) {
      EXPECT_STREQ(name, c.name);
    }
  }
}

TEST_F(EntryListTest, EntryNameGivesTheFirstEntryWithTheNumber) {
  uint32_t a = number("a", kFile);
  // Two names for one number happen when a listing appends a kept number.
  EXPECT_EQ(entry_name(dir_, a), std::string("a"));
  EXPECT_EQ(entry_name(dir_, 3), nullptr);
  EXPECT_EQ(entry_name(nullptr, a), nullptr);
  EXPECT_EQ(entry_name(node_of(1), 2), std::string("USERS"));
}

TEST_F(EntryListTest, GrowthFailureLeavesTheListAndReportsIt) {
  number("old", kFile);
  TraceCapture trace;
  // The list keeps room for a few names; the first one past it must grow it.
  memory_fail_allocations(0, 0xFFFFFFFFu);
  Entries before;
  std::string name;
  uint32_t counter = 0;
  uint32_t got = 1;
  for (int i = 0; got != 0 && i < 100; ++i) {
    before = entries(dir_->names);
    counter = file_number_counter;
    name = "new" + std::to_string(i);
    got = number(name.c_str(), kFile);
  }
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(trace.lines(), std::vector<std::string>{"Error : Global Memory Realloc failed "});
  EXPECT_EQ(entries(dir_->names), before);
  EXPECT_EQ(file_number_counter, counter);  // no number was taken
  memory_fail_none();
  EXPECT_EQ(number(name.c_str(), kFile), counter + 1);
}

TEST_F(EntryListTest, DirectoryWhoseNodeCannotBeMadeIsStoredAsZero) {
  uint32_t first = number("first", kFile);  // the list now has room for another name
  TraceCapture trace;
  memory_fail_allocations(0, 1);  // the new node's name cannot be stored
  EXPECT_EQ(number("SUB", kDir), 0u);
  memory_fail_none();
  EXPECT_EQ(trace.lines(), std::vector<std::string>{"Fatal error: Global Alloc failed"});
  EXPECT_EQ(entries(dir_->names), (Entries{{"first", first}, {"SUB", 0}}));
  EXPECT_EQ(dir_->first_child, 0);
  EXPECT_EQ(used_slots(), (std::vector<uint32_t>{0, 1, 2}));
  // The entry list of a new node failing is reported the same way.
  memory_fail_allocations(1, 1);  // the name is stored, the entry list is not
  EXPECT_EQ(add_path("X", dir_), 0u);
  memory_fail_none();
  EXPECT_EQ(trace.lines(), (std::vector<std::string>{"Fatal error: Global Alloc failed",
                                                     "Fatal error: Global Alloc failed"}));
  EXPECT_EQ(used_slots(), (std::vector<uint32_t>{0, 1, 2}));
}

TEST_F(EntryListTest, ExportRootStopsWhenAComponentCannotBeEntered) {
  memory_fail_allocations(0, 0xFFFFFFFFu);
  EXPECT_EQ(add_export_root(4, "\\DATA"), 0u);
  memory_fail_none();
  EXPECT_EQ(root()->drive, 0);
  EXPECT_EQ(used_slots(), (std::vector<uint32_t>{0, 1, 2}));
}

}  // namespace

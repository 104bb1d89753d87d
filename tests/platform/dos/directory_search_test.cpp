// Directory search: the attribute mask, hidden and system attributes from
// user.DOSATTRIB, names DOS cannot hold, wildcards and packed stamps.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/xattr.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/dos/aliases.hpp"
#include "platform/dos/dos.hpp"
#include "platform/dos/host.hpp"
#include "support/temp_drive.hpp"

namespace {

// Each test lays out files on the host side of a temporary drive, runs DOS searches over it and
// compares the names and attributes found with what it expects. The names() helper drives a search
// to its end and returns a set, so order plays no part and a name listed twice would look like
// one. It also notes the attribute byte of each entry in attrib_, which a test can check once its
// searches are done. Tests that need extended attributes skip themselves where the host file
// system keeps none.
class DirectorySearch : public temp_drive_test {
 protected:
  std::set<std::string> names(const char* pattern, uint16_t mask) {
    std::set<std::string> out;
    dos::find_record f;
    // Any non-zero result ends the loop, so a search that fails at once and one that matches
    // nothing both give an empty set. Tests that care about the error call findfirst themselves.
    for (int16_t r = dos::findfirst(pattern, mask, &f); r == 0; r = dos::findnext(&f)) {
      out.insert(f.name);
      attrib_[f.name] = f.attrib;
    }
    return out;
  }
  // Filled by names() and not cleared between calls: a later search overwrites the entries it
  // meets and leaves the rest as they were.
  std::map<std::string, uint8_t> attrib_;
};

TEST_F(DirectorySearch, TheMaskAdmitsHiddenSystemAndDirectoryEntries) {
  drive.write_file("c/plain.txt", "p");
  drive.write_file("c/ro.txt", "r");
  ::chmod(drive.host("c/ro.txt").c_str(), 0444);
  drive.write_file("c/.dotfile", "d");
  drive.make_dir("c/sub");
  drive.write_file("c/hidden.txt", "h");
  drive.write_file("c/system.txt", "s");
  drive.write_file("c/both.txt", "b");
  drive.make_dir("c/hiddendir");
  // The values are attribute bits in hexadecimal: 0x02 hidden, 0x04 system, 0x10 directory, 0x20
  // archive. So 0x26 makes both.txt hidden, system and archive at once.
  if (!drive.set_dos_attrib("c/hidden.txt", "0x22") || !drive.set_dos_attrib("c/system.txt", "0x4") ||
      !drive.set_dos_attrib("c/both.txt", "0x26") || !drive.set_dos_attrib("c/hiddendir", "0x12")) {
    GTEST_SKIP() << "this file system keeps no user.* extended attributes";
  }
  using S = std::set<std::string>;
  struct row {
    uint16_t mask;
    S expected;
  };
  // An entry is listed when the mask holds each of its hidden, system and directory bits. both.txt
  // carries 0x02 and 0x04, so masks 0x02 and 0x04 alone miss it and 0x06 finds it. Read-only and
  // archive bits keep nothing out: ro.txt appears even under mask 0, and hidden.txt (0x22) needs
  // no more than 0x02.
  const row rows[] = {
      {0x00, S{"plain.txt", "ro.txt"}},
      {0x02, S{"plain.txt", "ro.txt", ".dotfile", "hidden.txt"}},
      {0x04, S{"plain.txt", "ro.txt", "system.txt"}},
      {0x06, S{"plain.txt", "ro.txt", ".dotfile", "hidden.txt", "system.txt", "both.txt"}},
      {0x10, S{"plain.txt", "ro.txt", "sub"}},
      {0x12, S{"plain.txt", "ro.txt", ".dotfile", "hidden.txt", "sub", "hiddendir"}},
      {0x16, S{"plain.txt", "ro.txt", ".dotfile", "hidden.txt", "system.txt", "both.txt", "sub",
               "hiddendir"}},
  };
  for (const auto& r : rows) EXPECT_EQ(names("c:\\*.*", r.mask), r.expected) << r.mask;
  // A file with no stored attribute reports 0, without the archive bit; read-only comes from the
  // host's permission bits.
  EXPECT_EQ(attrib_["plain.txt"], 0);
  EXPECT_EQ(attrib_["ro.txt"], dos::ATTR_READ_ONLY);
  EXPECT_EQ(attrib_["sub"], dos::ATTR_DIRECTORY);
  EXPECT_EQ(attrib_["hidden.txt"], dos::ATTR_HIDDEN | dos::ATTR_ARCHIVE);
  EXPECT_EQ(attrib_["system.txt"], dos::ATTR_SYSTEM);
  EXPECT_EQ(attrib_["hiddendir"], dos::ATTR_HIDDEN | dos::ATTR_DIRECTORY);
  // The leading dot alone makes this file hidden, as it was given no attribute.
  EXPECT_EQ(attrib_[".dotfile"], dos::ATTR_HIDDEN);
}

// A name DOS cannot hold is listed under its alias (aliases.hpp); an object
// DOS cannot hold (a named pipe) not at all.
TEST_F(DirectorySearch, NamesDosCannotHoldAreListedUnderTheirAliasesObjectsNot) {
  drive.write_file("c/good name.txt", "");
  std::vector<std::string> bad{"star*", "colon:x", "back\\slash", "del\x7f", "high\xc3\xa9", "q?",
                               "con.txt", "Aux", "tab\tname"};
  for (const std::string& b : bad) drive.write_file("c/" + b, "");
  ASSERT_EQ(::mkfifo(drive.host("c/pipe").c_str(), 0644), 0);
  std::vector<std::string> aliases = dos::shown_names(bad);
  std::set<std::string> expected(aliases.begin(), aliases.end());
  EXPECT_EQ(expected.size(), bad.size());
  expected.insert("good name.txt");
  EXPECT_EQ(names("c:\\*.*", 0x16), expected);
}

TEST_F(DirectorySearch, WildcardsMatchWithoutRegardToCase) {
  for (const char* n : {"plain.txt", "Other.TXT", "readme", "data.bin"}) drive.write_file(std::string("c/") + n, "");
  using S = std::set<std::string>;
  struct row {
    const char* pattern;
    S expected;
  };
  // "*.*" also matches "readme", which has no dot, and "*" also matches names with an extension. A
  // pattern without wildcards finds the one name, whatever its case on the host.
  const row rows[] = {
      {"c:\\*.*", S{"plain.txt", "Other.TXT", "readme", "data.bin"}},
      {"c:\\*", S{"plain.txt", "Other.TXT", "readme", "data.bin"}},
      {"c:\\*.txt", S{"plain.txt", "Other.TXT"}},
      {"c:\\?LAIN.*", S{"plain.txt"}},
      {"c:\\README", S{"readme"}},
      {"c:\\*.exe", S{}},
  };
  for (const auto& r : rows) EXPECT_EQ(names(r.pattern, 0x16), r.expected) << r.pattern;
}

TEST_F(DirectorySearch, EntriesCarrySizeAndPackedStamp) {
  drive.write_file("c/f.txt", "12345");
  struct timespec t[2] = {{788979600, 0}, {788979600, 0}};  // 1995-01-01 12:00:00 EST
  ::utimensat(AT_FDCWD, drive.host("c/f.txt").c_str(), t, 0);
  dos::find_record f;
  ASSERT_EQ(dos::findfirst("c:\\F.TXT", 0, &f), 0);
  EXPECT_EQ(f.size, 5);
  // The date packs years since 1980, month and day: 15 << 9 is 7680, plus 32 for January and 1 for
  // the day, gives 7713. The hour sits in the top five bits of the time. It is the local hour: the
  // same instant is 17:00 in UTC.
  EXPECT_EQ(f.wr_date, (15 << 9) | (1 << 5) | 1);
  EXPECT_EQ(f.wr_time, 12 << 11);
  // Running off the end releases the search by itself, leaving a null pointer and no need for
  // findclose.
  EXPECT_EQ(dos::findnext(&f), dos::ERROR_NO_FILE);
  EXPECT_EQ(f.search, nullptr);
}

// A search for names keeps what it learnt of each entry while the host
// reports no change to it: after every change made on the host between two
// searches, it finds the same entries with the same attributes as a full
// search, which asks the host about every entry.
TEST_F(DirectorySearch, ANamesSearchSeesEveryChangeMadeBehindIt) {
  drive.make_dir("c/other");
  for (const char* n : {"a.txt", "b.txt", "c.txt", "linked", "gone", "kind", "ro.txt"}) {
    drive.write_file(std::string("c/") + n, "x");
  }
  // This file lies beside the drive's directory, so the later link to it leads off the drive.
  drive.write_file("outside/target", "");
  ::link(drive.host("c/linked").c_str(), drive.host("c/other/alias").c_str());
  if (!drive.set_dos_attrib("c/a.txt", "0x20")) GTEST_SKIP() << "this file system keeps no user.* extended attributes";
  auto host = [&](const char* n) { return drive.host(std::string("c/") + n); };
  struct row {
    const char* change;
    std::function<void()> run;
  };
  // The changes build on one another and must stay in this order: "made again" needs "gone"
  // removed first, and the link replaces the directory that "kind" has become by then. The hard
  // link matters because a change through c/other/alias alters "linked" without touching the
  // directory being searched.
  const row rows[] = {
      {"none", [] {}},
      {"hidden by attribute", [&] { drive.set_dos_attrib("c/a.txt", "0x22"); }},
      {"system by attribute", [&] { drive.set_dos_attrib("c/b.txt", "0x04"); }},
      {"attribute removed", [&] { ::removexattr(host("a.txt").c_str(), "user.DOSATTRIB"); }},
      {"read-only", [&] { ::chmod(host("ro.txt").c_str(), 0444); }},
      {"hidden through another name", [&] { drive.set_dos_attrib("c/other/alias", "0x02"); }},
      {"removed", [&] { ::unlink(host("gone").c_str()); }},
      {"made again, system", [&] {
         drive.write_file("c/gone", "");
         drive.set_dos_attrib("c/gone", "0x04");
       }},
      {"file became a directory", [&] {
         ::unlink(host("kind").c_str());
         ::mkdir(host("kind").c_str(), 0755);
       }},
      {"renamed over another", [&] { ::rename(host("c.txt").c_str(), host("b.txt").c_str()); }},
      {"a link off the drive", [&] {
         ::unlink(host("kind").c_str());
         ::rmdir(host("kind").c_str());
         ::symlink(drive.host("outside/target").c_str(), host("kind").c_str());
       }},
      {"hidden directory", [&] { drive.set_dos_attrib("c/other", "0x12"); }},
  };
  auto search = [&](bool names_only, uint16_t mask) {
    std::map<std::string, uint8_t> out;
    dos::find_record f;
    // Both kinds of search go on with the same findnext; just the first call differs.
    int16_t r = names_only ? dos::findfirst_names("c:\\*.*", mask, &f) : dos::findfirst("c:\\*.*", mask, &f);
    for (; r == 0; r = dos::findnext(&f)) out[f.name] = f.attrib;
    return out;
  };
  for (const row& r : rows) {
    r.run();
    // Masks 0x10 and 0x12 leave out system entries, and 0x10 hidden ones too, so a stale attribute
    // shows up as a wrong set of names as well as a wrong value.
    for (uint16_t mask : {0x16, 0x10, 0x12}) {
      EXPECT_EQ(search(true, mask), search(false, mask)) << r.change << " " << mask;
    }
  }
}

// A names search watches its directory; the watches are bounded: past
// kMostWatches the directory listed longest ago loses its watch, and its
// next listing, read from the disk, still sees what changed meanwhile.
TEST_F(DirectorySearch, WatchesAreBoundedAndAListingWithoutOneIsRight) {
  auto listed = [](const std::string& dir) {
    std::set<std::string> out;
    dos::find_record f;
    std::string pattern = "c:\\" + dir + "\\*.*";
    for (int16_t r = dos::findfirst_names(pattern.c_str(), 0x16, &f); r == 0; r = dos::findnext(&f)) {
      out.insert(f.name);
    }
    return out;
  };
  const size_t dirs = dos::kMostWatches + 20;
  for (size_t i = 0; i < dirs; ++i) {
    std::string dir = "D" + std::to_string(i);
    drive.make_dir("c/" + dir);
    drive.write_file("c/" + dir + "/F.TXT", "x");
    ASSERT_EQ(listed(dir), (std::set<std::string>{"F.TXT"})) << dir;
  }
  EXPECT_LE(dos::watch_count(), dos::kMostWatches);
  // D0's watch went first; a change to it is seen all the same.
  drive.write_file("c/D0/G.TXT", "y");
  EXPECT_EQ(listed("D0"), (std::set<std::string>{"F.TXT", "G.TXT"}));
  EXPECT_LE(dos::watch_count(), dos::kMostWatches);
}

// A names search read to its end leaves a mark; a search for changes from
// it gives the names changed since (and the links, whose changes no watch
// sees), each examined, and renews the mark. It cannot tell them from a
// mark another listing renewed, or once the path leads to another directory.
TEST_F(DirectorySearch, ChangesSinceAListing) {
  drive.make_dir("c/SUB");
  for (const char* name : {"a", "b", "c"}) drive.write_file(std::string("c/SUB/") + name, name);
  ASSERT_EQ(::symlink("a", drive.host("c/SUB/link").c_str()), 0);
  const char* pattern = "c:\\SUB\\*.*";
  auto listed = [&] {
    dos::find_record f;
    for (int16_t r = dos::findfirst_names(pattern, 0x16, &f); r == 0; r = dos::findnext(&f)) {
    }
    return f.mark;
  };
  using changes = std::map<std::string, bool>;  // name: gone
  auto changed = [&](dos::change_mark* mark, changes* out) {
    dos::find_record f;
    int16_t r = dos::findchanges(pattern, 0x16, mark, &f);
    if (r != 0) return r;
    out->clear();
    while (dos::findnext(&f) == 0) (*out)[f.name] = f.gone;
    dos::findclose(&f);
    return r;
  };
  dos::change_mark mark = listed();
  ASSERT_GE(mark.watch, 0);
  changes got;
  ASSERT_EQ(changed(&mark, &got), 0);
  EXPECT_EQ(got, (changes{{"link", false}}));
  drive.write_file("c/SUB/d", "d");
  ::unlink(drive.host("c/SUB/a").c_str());
  ::rename(drive.host("c/SUB/b").c_str(), drive.host("c/SUB/bb").c_str());
  dos::change_mark before = mark;
  ASSERT_EQ(changed(&mark, &got), 0);
  EXPECT_EQ(got, (changes{{"d", false}, {"a", true}, {"b", true}, {"bb", false}, {"link", true}}));
  ASSERT_EQ(changed(&mark, &got), 0);
  EXPECT_EQ(got, (changes{{"link", true}}));
  EXPECT_EQ(changed(&before, &got), dos::CHANGES_UNKNOWN);
  // Another directory in its place.
  ::rename(drive.host("c/SUB").c_str(), drive.host("c/OLD").c_str());
  drive.make_dir("c/SUB");
  EXPECT_EQ(changed(&mark, &got), dos::CHANGES_UNKNOWN);
  mark = listed();
  ASSERT_EQ(changed(&mark, &got), 0);
  EXPECT_EQ(got, changes{});
}

TEST_F(DirectorySearch, FailuresAndSearchesLeftUnfinished) {
  dos::find_record f;
  EXPECT_EQ(dos::findfirst("c:\\NODIR\\*.*", 0x16, &f), dos::ERROR_NO_PATH);
  EXPECT_EQ(dos::get_errno(), dos::ERROR_NO_PATH);
  // The drive must still be empty here: an existing directory with no match gives "no file", while
  // a missing directory gives "no path".
  EXPECT_EQ(dos::findfirst("c:\\*.*", 0x16, &f), dos::ERROR_NO_FILE);
  EXPECT_EQ(dos::findfirst("q:\\*.*", 0x16, &f), dos::ERROR_INVALID_DRIVE);
  for (int i = 0; i < 200; ++i) drive.write_file("c/f" + std::to_string(i), "");
  // Two of the 200 entries are taken before the close, so the search is abandoned with most of the
  // directory unread.
  ASSERT_EQ(dos::findfirst("c:\\*.*", 0x16, &f), 0);
  ASSERT_EQ(dos::findnext(&f), 0);
  dos::findclose(&f);  // leaves nothing behind (the fixture counts descriptors, ASan memory)
  EXPECT_EQ(names("c:\\*.*", 0).size(), 200u);
}

}  // namespace

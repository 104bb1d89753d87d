// Host names as clients see them: the alias maker, a directory's aliases
// (unique, whatever order the host lists the names in), the conversion
// between UTF-8 and each clients' set, letter case folded in the set; and
// through the DOS layer, a drive whose host names DOS cannot hold: every
// entry found once under the name clients see, every call reaching the host
// file through its alias, no file made in an alias's place, and the aliases
// following the host's changes.
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "every_path_call.hpp"
#include "platform/dos/aliases.hpp"
#include "platform/dos/code_pages.hpp"
#include "platform/dos/dos.hpp"
#include "platform/dos/names.hpp"
#include "support/temp_drive.hpp"

namespace {

using dos::charset;
using dos_test::read_all;

// Each test starts and ends with the start value's set.
class CharsetTest : public ::testing::Test {
 protected:
  void SetUp() override { dos::set_charset(charset::ascii); }
  void TearDown() override { dos::set_charset(charset::ascii); }
};

class HostNames : public CharsetTest {};

TEST_F(HostNames, EachNameDosCannotHoldGetsItsAlias) {
  struct row {
    const char* host;
    charset set;
    const char* shown;
  } const rows[] = {
      // DOS can hold them: shown as they are.
      {"plain.txt", charset::ascii, "plain.txt"},
      {"with blanks and dots.tar.gz", charset::ascii, "with blanks and dots.tar.gz"},
      // A character DOS refuses: up to six kept, the hash, the extension.
      {"a;b.txt", charset::ascii, "ab~687AF.txt"},
      {"x+y.txt", charset::ascii, "xy~RCAS4.txt"},
      {"1,2.txt", charset::ascii, "12~B0E29.txt"},
      {"[x]", charset::ascii, "x~SWCE9"},
      {"say \"hi\".txt", charset::ascii, "sayhi~666AM.txt"},
      {"a=b=c=d=e=f=g.tar.gz", charset::ascii, "abcdef~8KD5E.gz"},
      // An extension DOS refuses, or longer than eight, is left out.
      {"a;b.t;t", charset::ascii, "ab~9WPCR"},
      {"a;b.toolongext", charset::ascii, "ab~WWMSS"},
      // A leading dot (a hidden name) stays.
      {".a;b", charset::ascii, ".ab~3F3AE"},
      {".hidden;x.cfg", charset::ascii, ".hidden~9RBEA.cfg"},
      // Device names.
      {"con.txt", charset::ascii, "con~D557H.txt"},
      {"NUL", charset::ascii, "NUL~KPEN1"},
      // Characters the set lacks; in a set that has them, the name itself.
      {"Müller.txt", charset::ascii, "Mller~246KW.txt"},
      {"Ünïcödé dir", charset::ascii, "ncddir~2BH6M"},
      {"Müller.txt", charset::latin1, "M\xfcller.txt"},
      {"Ünïcödé dir", charset::latin1, "\xdcn\xef" "c\xf6" "d\xe9 dir"},
      {"Größe.txt", charset::cp437, "Gr\x94\xe1" "e.txt"},
      {"Größe.txt", charset::cp850, "Gr\x94\xe1" "e.txt"},
      {"€uro.txt", charset::latin1, "uro~RAG88.txt"},
      {"日本語.txt", charset::cp437, "~YKB62.txt"},
      // A decomposed letter (u and a combining diaeresis) has no character
      // of an 8-bit set.
      {"Mu\xcc\x88ller.txt", charset::latin1, "Muller~8BNCM.txt"},
      // Not UTF-8: an alias in every set, a Latin-1 byte never taken as one.
      {"caf\xe9.txt", charset::ascii, "caf~KDEA3.txt"},
      {"caf\xe9.txt", charset::latin1, "caf~KDEA3.txt"},
      {"\xc3\x28.txt", charset::latin1, "(~YG6A3.txt"},
      {"over\xc0\xaflong", charset::latin1, "overlo~XJW1X"},
      // Latin-1's C1 controls are no name characters.
      {"a\xc2\x85" "b", charset::latin1, "ab~YCCXM"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.host) + " in " + dos::charset_word(r.set));
    dos::set_charset(r.set);
    std::vector<std::string> shown = dos::shown_names({r.host});
    EXPECT_EQ(shown[0], r.shown);
    EXPECT_TRUE(dos::dos_can_hold(shown[0].c_str()));
    // Only a name that needs one is given an alias.
    char alias[dos::kAliasMax + 1];
    dos::make_alias(r.host, 0, alias);
    EXPECT_EQ(dos::alias_shaped(shown[0].c_str()), shown[0] == alias);
  }
}

TEST_F(HostNames, ALongNameKeepsSixCharactersAndItsExtension) {
  std::string host = std::string(240, 'n') + ";.txt";
  char alias[dos::kAliasMax + 1];
  dos::make_alias(host.c_str(), 0, alias);
  EXPECT_EQ(std::string(alias).substr(0, 7), "nnnnnn~");
  EXPECT_EQ(std::string(alias).substr(12), ".txt");
  // Each attempt gives the next hash; the rest stays.
  char next[dos::kAliasMax + 1];
  dos::make_alias(host.c_str(), 1, next);
  EXPECT_NE(std::string(next), alias);
  EXPECT_EQ(std::string(next).substr(0, 7), "nnnnnn~");
  EXPECT_TRUE(dos::alias_shaped(next));
}

TEST_F(HostNames, AliasesAreUniqueInTheirDirectoryWhateverTheOrder) {
  // The two first names share their first alias, abcdef~A5MPS.txt: the
  // first in byte order keeps it. The third is another name's alias spelt
  // out on the host (in other letters): shown as it is, it pushes a;b.txt
  // on to its next alias.
  std::vector<std::string> hosts{"abcdef;3990.txt", "abcdef;11182.txt", "AB~687af.TXT", "a;b.txt", "plain"};
  std::vector<std::string> shown = dos::shown_names(hosts);
  EXPECT_EQ(shown[1], "abcdef~A5MPS.txt");
  EXPECT_NE(shown[0], shown[1]);
  EXPECT_TRUE(dos::alias_shaped(shown[0].c_str()));
  EXPECT_EQ(shown[0].substr(0, 7), "abcdef~");
  EXPECT_EQ(shown[2], "AB~687af.TXT");
  EXPECT_NE(shown[3], "ab~687AF.txt");
  EXPECT_EQ(shown[3].substr(0, 3), "ab~");
  EXPECT_EQ(shown[4], "plain");
  std::set<std::string> folded;
  for (const std::string& s : shown) {
    std::string f;
    for (char c : s) f += dos::fold_char(c);
    folded.insert(f);
  }
  EXPECT_EQ(folded.size(), shown.size());
  // Listed in another order, each name keeps its alias.
  std::vector<std::string> reversed(hosts.rbegin(), hosts.rend());
  std::vector<std::string> again = dos::shown_names(reversed);
  std::reverse(again.begin(), again.end());
  EXPECT_EQ(again, shown);
  // The table finds each host name by its alias, in any letter case.
  dos::directory_aliases aliases;
  for (const std::string& h : hosts) aliases.add(h.c_str());
  aliases.finish();
  EXPECT_STREQ(aliases.host_of("ABCDEF~a5mps.TXT"), "abcdef;11182.txt");
  EXPECT_STREQ(aliases.host_of(shown[0].c_str()), "abcdef;3990.txt");
  EXPECT_EQ(aliases.host_of("AB~687af.TXT"), nullptr);  // a host name of its own, no alias
  EXPECT_EQ(aliases.alias_of("plain"), nullptr);
}

class CodePages : public CharsetTest {};

TEST_F(CodePages, NamesConvertBothWays) {
  struct row {
    charset set;
    const char* host;    // UTF-8
    const char* client;  // the set's bytes
  } const rows[] = {
      {charset::ascii, "plain.txt", "plain.txt"},
      {charset::latin1, "Müller.txt", "M\xfcller.txt"},
      {charset::latin1, "ÿ½\xc2\xa0ßÀ", "\xff\xbd\xa0\xdf\xc0"},  // U+00A0, the no-break space
      {charset::cp437, "Müller.txt", "M\x81ller.txt"},
      {charset::cp437, "ΣσπÅ▓", "\xe4\xe5\xe3\x8f\xb2"},
      {charset::cp437, "₧ƒ", "\x9e\x9f"},
      {charset::cp850, "ØøÁı", "\x9d\x9b\xb5\xd5"},
      {charset::cp850, "Þ®", "\xe8\xa9"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(dos::charset_word(r.set)) + " " + r.host);
    dos::set_charset(r.set);
    char out[256];
    ASSERT_TRUE(dos::client_spelling(r.host, out, sizeof out));
    EXPECT_EQ(std::string(out), r.client);
    ASSERT_TRUE(dos::host_name_of(r.client, out, sizeof out));
    EXPECT_EQ(std::string(out), r.host);
  }
  // What a set lacks has no client's spelling.
  struct lacking {
    charset set;
    const char* host;
  } const lacks[] = {{charset::ascii, "é"},       {charset::latin1, "€"}, {charset::latin1, "Σ"},
                     {charset::cp437, "Ø"},       {charset::cp850, "Σ"}, {charset::cp850, "€"},
                     {charset::latin1, "\xe9"}};  // a Latin-1 byte, not UTF-8
  for (const lacking& l : lacks) {
    dos::set_charset(l.set);
    char out[256];
    EXPECT_FALSE(dos::client_spelling(l.host, out, sizeof out)) << dos::charset_word(l.set) << " " << l.host;
  }
  // A name longer in UTF-8 than the room given is refused, not cut.
  dos::set_charset(charset::latin1);
  char small[4];
  EXPECT_FALSE(dos::host_name_of("\xe9\xe9", small, sizeof small));
  EXPECT_TRUE(dos::host_name_of("\xe9", small, sizeof small));
}

// Every byte of each 8-bit set means the character the C library's iconv
// gives it.
TEST_F(CodePages, EveryByteIsTheCharacterIconvGivesIt) {
  struct row {
    charset set;
    const char* iconv_name;
  } const rows[] = {{charset::latin1, "ISO-8859-1"}, {charset::cp437, "IBM437"}, {charset::cp850, "IBM850"}};
  for (const row& r : rows) {
    iconv_t cd = iconv_open("UTF-32LE", r.iconv_name);
    if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no iconv module for " << r.iconv_name;
    for (int b = 0x80; b < 0x100; ++b) {
      char in = static_cast<char>(b);
      uint32_t code_point = 0;
      char* inp = &in;
      char* outp = reinterpret_cast<char*>(&code_point);
      size_t in_left = 1, out_left = sizeof code_point;
      ASSERT_NE(iconv(cd, &inp, &in_left, &outp, &out_left), static_cast<size_t>(-1)) << b;
      uint32_t ours = dos::unicode_of(r.set, static_cast<uint8_t>(b));
      // Latin-1's C1 controls are no characters of a name.
      if (r.set == charset::latin1 && b < 0xA0) {
        EXPECT_EQ(ours, 0u) << b;
        continue;
      }
      EXPECT_EQ(ours, code_point) << r.iconv_name << " byte " << b;
      uint8_t back = 0;
      EXPECT_TRUE(dos::byte_of(r.set, code_point, &back));
      EXPECT_EQ(back, b);
    }
    iconv_close(cd);
  }
}

TEST_F(CodePages, LetterCaseIsFoldedInTheSet) {
  struct row {
    charset set;
    const char* a;
    const char* b;
    bool same;
  } const rows[] = {
      {charset::ascii, "MIXED.Txt", "mixed.tXT", true},
      {charset::latin1, "M\xfcLLER", "m\xdcller", true},       // ü and Ü
      {charset::latin1, "\xff", "\xdf", false},                 // ÿ and ß have no capital in the set
      {charset::latin1, "\xf7", "\xd7", false},                 // ÷ and × are no letters
      {charset::cp437, "\x81", "\x9a", true},                   // ü and Ü
      {charset::cp437, "\xe5", "\xe4", true},                   // σ and Σ
      {charset::cp437, "\xa0", "A", false},                     // á has no capital in 437
      {charset::cp850, "\xa0", "\xb5", true},                   // á and Á
      {charset::cp850, "\xd5", "I", false},                     // the dotless i stays itself
  };
  for (const row& r : rows) {
    dos::set_charset(r.set);
    EXPECT_EQ(dos::same_name(r.a, r.b), r.same) << dos::charset_word(r.set) << " " << r.a << " " << r.b;
  }
}

TEST_F(CodePages, TheSetsAreNamedByTheirWords) {
  for (const char* word : {"ascii", "latin1", "cp437", "cp850"}) {
    charset set;
    ASSERT_TRUE(dos::charset_named(word, &set)) << word;
    EXPECT_STREQ(dos::charset_word(set), word);
  }
  charset set;
  for (const char* word : {"", "LATIN1", "utf8", "iso-8859-1", "cp1252"}) EXPECT_FALSE(dos::charset_named(word, &set)) << word;
}

// ---- through the DOS layer ---------------------------------------------

class AliasedDrive : public temp_drive_test {
 protected:
  void SetUp() override {
    temp_drive_test::SetUp();
    dos::set_charset(charset::ascii);
    drive.make_dir("c/n");
    for (const auto& [host, bytes] : kFiles) drive.write_file("c/n/" + host, bytes);
    drive.make_dir("c/n/Ünïcödé dir");
    drive.write_file("c/n/Ünïcödé dir/inner.txt", "inner");
  }
  void TearDown() override {
    dos::set_charset(charset::ascii);
    temp_drive_test::TearDown();
  }
  // The names a search of the directory finds.
  std::vector<std::string> listed(const char* pattern = "C:\\N\\*.*") {
    std::vector<std::string> out;
    dos::find_record f;
    for (int16_t r = dos::findfirst_names(pattern, 0x16, &f); r == 0; r = dos::findnext(&f)) out.push_back(f.name);
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<std::string> host_names() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(drive.host("c/n"))) out.push_back(e.path().filename());
    return out;
  }
  // The name clients see for a host name of C:\N now.
  std::string shown(const std::string& host) {
    std::vector<std::string> hosts = host_names();
    std::vector<std::string> names = dos::shown_names(hosts);
    for (size_t i = 0; i < hosts.size(); ++i) {
      if (hosts[i] == host) return names[i];
    }
    return "";
  }
  const std::vector<std::pair<std::string, std::string>> kFiles{
      {"Müller.txt", "mueller"}, {"a;b.txt", "semicolon"}, {"x+y.txt", "plus"},
      {"plain.txt", "plain"},    {"caf\xe9.txt", "latin-1 bytes"}, {"con.txt", "device name"}};
};

TEST_F(AliasedDrive, EveryEntryIsFoundOnceUnderTheNameClientsSee) {
  std::vector<std::string> expected = dos::shown_names(host_names());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed(), expected);
  EXPECT_EQ(std::set<std::string>(expected.begin(), expected.end()).size(), kFiles.size() + 1);
  // A plain search finds the same names, and a wildcard matches the alias.
  std::vector<std::string> plain;
  dos::find_record f;
  for (int16_t r = dos::findfirst("C:\\N\\*.*", 0x16, &f); r == 0; r = dos::findnext(&f)) plain.push_back(f.name);
  std::sort(plain.begin(), plain.end());
  EXPECT_EQ(plain, expected);
  EXPECT_EQ(listed("C:\\N\\MLLER~*.TXT"), std::vector<std::string>{"Mller~246KW.txt"});
  // Each file reads as itself through its alias, in any letter case.
  for (const auto& [host, bytes] : kFiles) {
    std::string name = shown(host);
    EXPECT_EQ(read_all(("C:\\N\\" + name).c_str()), bytes) << host << " as " << name;
    std::string upper;
    for (char c : name) upper += dos::ascii_upper(c);
    EXPECT_EQ(read_all(("C:\\N\\" + upper).c_str()), bytes) << host << " as " << upper;
  }
  EXPECT_EQ(read_all(("C:\\N\\" + shown("Ünïcödé dir") + "\\INNER.TXT").c_str()), "inner");
}

TEST_F(AliasedDrive, EveryCallReachesTheHostFileThroughItsAlias) {
  std::string mueller = "C:\\N\\" + shown("Müller.txt");
  dos::utimbuf stamp{946684800, 946684800};  // 2000-01-01 00:00 UTC
  EXPECT_EQ(dos::utime(mueller.c_str(), &stamp), 0);
  EXPECT_EQ(dos::chmod(mueller.c_str(), dos::MODE_READ), 0);
  struct stat st;
  ASSERT_EQ(::stat(drive.host("c/n/Müller.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_EQ(dos::chmod(mueller.c_str(), dos::MODE_READ | dos::MODE_WRITE), 0);
  int16_t h = dos::open(mueller.c_str(), dos::OPEN_WRITE);
  ASSERT_GE(h, 0);
  EXPECT_EQ(dos::write(h, "MU", 2), 2);
  dos::close(h);
  EXPECT_EQ(drive.read_file("c/n/Müller.txt"), "MUeller");
  // A rename from the alias moves the host file; one onto another case of
  // its own alias leaves its host name.
  std::string semicolon = "C:\\N\\" + shown("a;b.txt");
  EXPECT_EQ(dos::rename(semicolon.c_str(), "C:\\N\\AB~687af.TXT"), 0);
  EXPECT_TRUE(drive.exists("c/n/a;b.txt"));
  EXPECT_EQ(dos::rename(semicolon.c_str(), "C:\\N\\SEMI.TXT"), 0);
  EXPECT_FALSE(drive.exists("c/n/a;b.txt"));
  EXPECT_EQ(drive.read_file("c/n/SEMI.TXT"), "semicolon");
  // A rename onto an alias replaces that host file, as onto any file.
  EXPECT_EQ(dos::rename("C:\\N\\SEMI.TXT", ("C:\\N\\" + shown("x+y.txt")).c_str()), 0);
  EXPECT_EQ(drive.read_file("c/n/x+y.txt"), "semicolon");
  EXPECT_EQ(dos::unlink(("C:\\N\\" + shown("caf\xe9.txt")).c_str()), 0);
  EXPECT_FALSE(drive.exists("c/n/caf\xe9.txt"));
  std::string dir = "C:\\N\\" + shown("Ünïcödé dir");
  EXPECT_EQ(dos::unlink((dir + "\\inner.txt").c_str()), 0);
  EXPECT_EQ(dos::rmdir(dir.c_str()), 0);
  EXPECT_FALSE(drive.exists("c/n/Ünïcödé dir"));
}

// Without a watch (as on FUSE and network file systems, where the host
// would not report other machines' changes) nothing is kept, and the names
// are still right: a search makes its directory's aliases once, not once
// for each name that needs one.
TEST_F(AliasedDrive, WithoutAWatchASearchMakesTheAliasesOnce) {
  for (int i = 0; i < 200; ++i) drive.write_file("c/n/f;" + std::to_string(i), "");
  std::vector<std::string> expected = dos::shown_names(host_names());
  std::sort(expected.begin(), expected.end());
  dos::close_drives();
  dos::refuse_host_calls(dos::REFUSE_WATCHES);
  uint64_t before = dos::directory_entries_read();
  std::vector<std::string> names = listed();
  uint64_t read = dos::directory_entries_read() - before;
  std::string through_alias = read_all(("C:\\N\\" + shown("f;7")).c_str());
  dos::refuse_host_calls(0);
  EXPECT_EQ(names, expected);
  EXPECT_LE(read, 2 * (expected.size() + 2)) << "the search and one reading of its aliases";
  EXPECT_EQ(through_alias, "");
}

TEST_F(AliasedDrive, NoFileIsMadeInTheAliasOfAnother) {
  std::string alias = shown("Müller.txt");
  std::string before = drive.snapshot("c/n");
  for (const std::string& name : {alias, std::string("MLLER~246kw.TXT")}) {
    std::string path = "C:\\N\\" + name;
    EXPECT_EQ(dos::creat(path.c_str(), dos::MODE_READ | dos::MODE_WRITE), -1) << name;
    EXPECT_EQ(dos::get_errno(), dos::ERROR_EXISTS);
    EXPECT_EQ(dos::mkdir(path.c_str()), -1) << name;
    EXPECT_EQ(dos::get_errno(), dos::ERROR_EXISTS);
  }
  EXPECT_EQ(drive.snapshot("c/n"), before);
  // A name of the shape that no file has as its alias is made as spelt.
  int16_t h = dos::creat("C:\\N\\Mller~00000.txt", dos::MODE_READ | dos::MODE_WRITE);
  ASSERT_GE(h, 0);
  dos::close(h);
  EXPECT_TRUE(drive.exists("c/n/Mller~00000.txt"));
}

// The aliases follow the directory: a host name spelt like an alias takes
// that alias's place at once, and the file that had it moves on to its next.
TEST_F(AliasedDrive, AnAliasMovesWhenTheHostTakesItsName) {
  std::string alias = shown("Müller.txt");
  EXPECT_EQ(read_all(("C:\\N\\" + alias).c_str()), "mueller");
  std::vector<std::string> before = listed();
  drive.write_file("c/n/" + alias, "on the host");
  std::string moved = shown("Müller.txt");
  EXPECT_NE(moved, alias);
  EXPECT_EQ(read_all(("C:\\N\\" + alias).c_str()), "on the host");
  EXPECT_EQ(read_all(("C:\\N\\" + moved).c_str()), "mueller");
  std::vector<std::string> after = listed();
  EXPECT_EQ(after.size(), before.size() + 1);
  EXPECT_TRUE(std::count(after.begin(), after.end(), moved) == 1);
  // Gone again, the file has its first alias back.
  ::unlink(drive.host("c/n/" + alias).c_str());
  EXPECT_EQ(listed(), before);
  EXPECT_EQ(read_all(("C:\\N\\" + alias).c_str()), "mueller");
}

// A search for changes since a listing hands up the names clients see, as
// a listing does: a changed entry under its alias, one gone from the host
// under the alias it had; an alias that moves to another file is handed up
// gone before anything is met under it. A name a call entered, given as
// clients spell it, is examined through its host name.
TEST_F(AliasedDrive, ChangesSinceAListingAreHandedUpUnderTheNamesClientsSee) {
  const char* pattern = "C:\\N\\*.*";
  auto mark_of_listing = [&] {
    dos::find_record f;
    for (int16_t r = dos::findfirst_names(pattern, 0x16, &f); r == 0; r = dos::findnext(&f)) {
    }
    return f.mark;
  };
  struct seen {
    std::vector<std::string> gone;  // in the order handed up
    std::set<std::string> met;
    bool gone_first = true;
  };
  auto changes = [&](dos::change_mark* mark, seen* out, const char* entered = nullptr) {
    dos::find_record f;
    int16_t r = dos::findchanges(pattern, 0x16, mark, &f);
    if (r != 0) return r;
    *out = seen{};
    auto take = [&] {
      if (f.gone) {
        out->gone.push_back(f.name);
        if (!out->met.empty()) out->gone_first = false;
      } else {
        out->met.insert(f.name);
      }
    };
    while (dos::findnext(&f) == 0) take();
    if (entered != nullptr) {
      dos::findname(&f, entered);
      take();
    }
    dos::findclose(&f);
    return r;
  };
  dos::change_mark mark = mark_of_listing();
  ASSERT_GE(mark.watch, 0);
  std::string mueller = shown("Müller.txt");
  std::string plus = shown("x+y.txt");
  std::string semicolon = shown("a;b.txt");
  seen got;
  // Attributes changed; a name made; a name removed.
  ASSERT_EQ(::chmod(drive.host("c/n/Müller.txt").c_str(), 0444), 0);
  drive.write_file("c/n/p=q.txt", "new");
  ::unlink(drive.host("c/n/a;b.txt").c_str());
  ASSERT_EQ(changes(&mark, &got), 0);
  EXPECT_EQ(got.gone, std::vector<std::string>{semicolon});
  EXPECT_EQ(got.met, (std::set<std::string>{mueller, shown("p=q.txt")}));
  // A host name spelt like x+y.txt's alias takes it: the alias goes first,
  // then both are met, x+y.txt under its next alias.
  drive.write_file("c/n/" + plus, "on the host");
  std::string moved = shown("x+y.txt");
  ASSERT_NE(moved, plus);
  ASSERT_EQ(changes(&mark, &got), 0);
  EXPECT_EQ(got.gone, std::vector<std::string>{plus});
  EXPECT_EQ(got.met, (std::set<std::string>{plus, moved}));
  EXPECT_TRUE(got.gone_first);
  // Gone again: both names go, and x+y.txt is met under its first alias.
  ::unlink(drive.host("c/n/" + plus).c_str());
  ASSERT_EQ(changes(&mark, &got), 0);
  EXPECT_EQ(std::set<std::string>(got.gone.begin(), got.gone.end()), (std::set<std::string>{plus, moved}));
  EXPECT_EQ(got.met, std::set<std::string>{plus});
  EXPECT_TRUE(got.gone_first);
  // Renamed on the host: the old alias goes, the new name is met.
  ::rename(drive.host("c/n/Müller.txt").c_str(), drive.host("c/n/Mü.txt").c_str());
  ASSERT_EQ(changes(&mark, &got), 0);
  EXPECT_EQ(got.gone, std::vector<std::string>{mueller});
  EXPECT_EQ(got.met, std::set<std::string>{shown("Mü.txt")});
  // A name a call entered, as a client spelt it: the alias in another case
  // is met under the alias; one no file has is gone as given.
  std::string lower;
  for (char c : shown("Mü.txt")) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  ASSERT_EQ(changes(&mark, &got, lower.c_str()), 0);
  EXPECT_EQ(got.met, std::set<std::string>{shown("Mü.txt")});
  ASSERT_EQ(changes(&mark, &got, "Mx~00000.txt"), 0);
  EXPECT_EQ(got.gone, std::vector<std::string>{"Mx~00000.txt"});
  // A new character set shows other names: the changes are not known.
  dos::set_charset(charset::latin1);
  EXPECT_EQ(changes(&mark, &got), dos::CHANGES_UNKNOWN);
}

TEST_F(AliasedDrive, NamesInTheClientsSetAreMadeInUtf8) {
  dos::set_charset(charset::latin1);
  EXPECT_EQ(read_all("C:\\N\\M\xdcLLER.TXT"), "mueller");
  EXPECT_EQ(read_all("C:\\N\\\xdcN\xcf" "C\xd6" "D\xc9 DIR\\INNER.TXT"), "inner");
  int16_t h = dos::creat("C:\\N\\\xe9t\xe9.txt", dos::MODE_READ | dos::MODE_WRITE);
  ASSERT_GE(h, 0);
  dos::close(h);
  EXPECT_TRUE(drive.exists("c/n/été.txt"));
  EXPECT_EQ(dos::mkdir("C:\\N\\Gr\xf6\xdf" "e"), 0);
  EXPECT_TRUE(drive.exists("c/n/Größe"));
  // A change of letter case is made in UTF-8 too.
  EXPECT_EQ(dos::rename("C:\\N\\\xc9T\xc9.TXT", "C:\\N\\\xc9t\xe9.txt"), 0);
  EXPECT_TRUE(drive.exists("c/n/Été.txt"));
  std::vector<std::string> names = listed();
  EXPECT_EQ(std::count(names.begin(), names.end(), "M\xfcller.txt"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "\xc9t\xe9.txt"), 1);
  // The exports file's spelling of a path, as clients name it.
  char path[256];
  ASSERT_EQ(dos::client_path("C:\\N\\Ünïcödé dir", path, sizeof path), 0);
  EXPECT_STREQ(path, "C:\\N\\\xdcn\xef" "c\xf6" "d\xe9 dir");
  dos::set_charset(charset::ascii);
  ASSERT_EQ(dos::client_path("C:\\N\\Ünïcödé dir", path, sizeof path), 0);
  EXPECT_STREQ(path, "C:\\N\\ncddir~2BH6M");
  ASSERT_EQ(dos::client_path("C:/Missing;dir/x", path, sizeof path), 0);
  EXPECT_STREQ(path, "C:/Missin~91XV6/x") << "the first alias of a name no directory holds";
}

}  // namespace

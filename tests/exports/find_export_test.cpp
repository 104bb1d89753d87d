// The access check of mount requests: mount paths, client lists and the
// order of lines.
#include "exports_fixture.hpp"

namespace {

// A path is held by the export whose mount path is its longest beginning
// by whole names, letters compared without case; what follows is the part
// beneath the export.
TEST_F(ExportsTest, MountPathsMatchByWholeNamesWithoutCase) {
  // c 1; d 2, Users 3; q 4, DATA 5 (a drive that does not exist is accepted).
  ASSERT_EQ(read("C:\\\nD:\\Users\\\nq:/DATA\n"), 0);
  struct Case {
    const char* path;
    int64_t result;
    const char* rest;
  };
  const Case cases[] = {
      {"\\c", 1, ""},
      {"\\c\\", 1, "\\"},
      {"\\C", 1, ""},
      {"\\d\\Users", 3, ""},
      {"\\d\\users", 3, ""},
      {"\\d\\Users\\", 3, "\\"},
      {"\\d\\USERS\\joe\\docs", 3, "\\joe\\docs"},
      {"\\d", -2, nullptr},
      {"\\d\\Usersx", -2, nullptr},  // not a whole name
      {"\\q\\DATA", 5, ""},
      {"\\Q\\DATA", 5, ""},
      {"\\c\\Users", 1, "\\Users"},  // beneath the whole drive
      {"", -2, nullptr},
      {"\\", -2, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    uint8_t read_only = 0xEE;
    int16_t status = 0;
    const char* rest = nullptr;
    const export_record* granted = find_export(c.path, ip("127.0.0.9"), &read_only, &status, &rest);
    EXPECT_EQ(granted != nullptr ? int64_t{granted->root_inode} : -int64_t{status}, c.result);
    if (c.rest != nullptr) {
      ASSERT_NE(rest, nullptr);
      EXPECT_STREQ(rest, c.rest);
    }
    if (c.result > 0) {
      EXPECT_EQ(read_only, 0);  // no clients: everyone, read-write
    }
  }
}

TEST_F(ExportsTest, ClientListDecidesAccess) {
  ASSERT_EQ(read("d:/users/public 192.168.1.20 (RO) 192.168.1.21 hosta hosta(RO)\n"), 0);
  struct Case {
    const char* from;
    int64_t result;
    uint8_t read_only;
  };
  const Case cases[] = {
      {"192.168.1.20", 3, 1},
      {"192.168.1.21", 3, 0},
      {"127.0.1.1", 3, 0},  // hosta
      {"127.0.1.2", -13, 0},
      {"192.168.1.22", -13, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    uint8_t read_only = 0xEE;
    EXPECT_EQ(mount("\\d\\users\\public", ip(c.from), &read_only), c.result);
    // The flag counts only with a grant; the 0 in the refused rows is not compared.
    if (c.result > 0) {
      EXPECT_EQ(read_only, c.read_only);
    }
  }
}

TEST_F(ExportsTest, UnresolvableClientClosesTheExport) {
  // Both names fail to resolve but stay in their lists. Were they dropped, the lists would be
  // empty and the drives open to everyone.
  ASSERT_EQ(read("C:\\ hosta(RO)\nD:\\ nosuchhost (RO)\n"), 0);
  for (const char* from : {"127.0.1.1", "127.0.0.1", "10.0.0.1"}) {
    SCOPED_TRACE(from);
    EXPECT_EQ(mount("\\c", ip(from)), -13);
    EXPECT_EQ(mount("\\d", ip(from)), -13);
  }
}

TEST_F(ExportsTest, LaterLineForTheSamePathDecides) {
  ASSERT_EQ(read("C:\\ 127.0.0.5\nC:\\ 127.0.0.6 (RO)\n"), 0);
  ASSERT_EQ(records().size(), 2u);
  EXPECT_EQ(mount("\\c", ip("127.0.0.5")), -13);
  uint8_t read_only = 0;
  EXPECT_EQ(mount("\\c", ip("127.0.0.6"), &read_only), 1);
  EXPECT_EQ(read_only, 1);
  EXPECT_EQ(records()[0]->root_inode, records()[1]->root_inode);  // one node for both lines
}

}  // namespace

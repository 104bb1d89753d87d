// The string table: every id the services use has its exact text, and
// reading a text is bounded by the caller's buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/windows/string_resource.hpp"
#include "shell/string_table.hpp"

namespace {

TEST(StringTable, HoldsEveryIdWithItsExactText) {
  struct Case {
    uint16_t id;
    const char* text;
  } cases[] = {
      {1, "Velmor NFS-Server \nVersion 2.0b"},
      {3, "%-20s  %s"},
      {4, "client addr          directory"},
      {5, "No clients!"},
      {17, "pmap>>>  register program:  program, prog=%lu, vers=%lu, port=%lu"},
      {19, "pmap>>> dump: procedure ignored"},
      {26, "pmap>>>  cannot do async select, reason %d"},
      {32, "nfs   >>>  proc null"},
      {38, "nfs   >>> create: %Fs/%s"},
      {48, "nfs   >>>   cannot set sock option"},
      {51, "nfs   >>>  cannot bind socket, reason: %d"},
      {65, "mount >>>  mounted:   %-15s  client: %s"},
      {71, "mount >>> fatal error: null memory pointer"},
  };
  for (const auto& c : cases) {
    // The id is streamed into both checks so that a failure names its row. A missing id ends the
    // test at once.
    const char* t = FindString(halvex_strings, c.id);
    ASSERT_NE(t, nullptr) << c.id;
    EXPECT_STREQ(t, c.text) << c.id;
  }
  // The whole set of ids, no more and no fewer.
  std::string ids;
  // Joins the ids in stored order, so a missing, extra, repeated or reordered entry makes the
  // strings differ.
  for (size_t i = 0; i < halvex_strings.count; ++i) ids += std::to_string(halvex_strings.entries[i].id) + " ";
  EXPECT_EQ(ids,
            "1 3 4 5 16 17 18 19 20 21 22 23 24 25 26 32 33 34 35 36 37 38 39 40 41 42 43 44 45 46 47 "
            "48 49 50 51 65 66 67 68 69 70 71 ");
}

TEST(StringTable, LoadStringIsBoundedAndMissingIdsAreEmpty) {
  // Eight bytes hold seven characters and the terminator, so the eleven characters of "No
  // clients!" are cut to "No clie" and the result is 7, not 11.
  char buf[8];
  EXPECT_EQ(LoadString(halvex_strings, 5, buf, sizeof buf), 7);
  EXPECT_STREQ(buf, "No clie");
  // Id 2 lies in a gap of the table. The buffer still holds "No clie", so the empty string below
  // shows that a missing id overwrites old contents.
  EXPECT_EQ(LoadString(halvex_strings, 2, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  char big[1000];
  // With room to spare the result is the full length, terminator not counted.
  int16_t n = LoadString(halvex_strings, 4, big, sizeof big);
  EXPECT_EQ(n, static_cast<int16_t>(std::strlen(big)));
  EXPECT_STREQ(big, "client addr          directory");
}

}  // namespace

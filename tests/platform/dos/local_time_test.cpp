// Local time under the DOS run-time's TZ rules, independent of the host's
// zone files.
#include <cstdlib>

#include "platform/dos/dos.hpp"
#include "support/temp_drive.hpp"

namespace {

// Sets TZ, has the layer read it with tzset, and compares the zone and the converted times with
// fixed tables. Table rows set or unset TZ before their own tzset call, so none leans on the row
// before it. The last test takes the one hour that local clocks show twice.
class LocalTime : public temp_drive_test {};

// timezone is the number of seconds to add to local standard time to get UTC, so it is positive to
// the west: EST5EDT gives 5 * 3600 = 18000, CET-1 gives -3600.
struct zone_row {
  const char* tz;  // null: unset
  int32_t timezone;
  int16_t daylight;
  const char* std_name;
  const char* dst_name;
};

TEST_F(LocalTime, TzIsReadAsDosReadsIt) {
  // A value without three letters and then a number falls back to EST5EDT as a whole: "EST" has no
  // number, "ABCD" has a fourth letter in its place.
  const zone_row rows[] = {
      {nullptr, 18000, 1, "EST", "EDT"},   {"EST5EDT", 18000, 1, "EST", "EDT"},
      {"PST8PDT", 28800, 1, "PST", "PDT"}, {"GMT0", 0, 0, "GMT", ""},
      {"CET-1", -3600, 0, "CET", ""},      {"XYZ+3ABC", 10800, 1, "XYZ", "ABC"},
      {"", 18000, 1, "EST", "EDT"},        {"EST", 18000, 1, "EST", "EDT"},
      {"12345", 18000, 1, "EST", "EDT"},   {"ABCD", 18000, 1, "EST", "EDT"},
  };
  for (const auto& r : rows) {
    if (r.tz == nullptr) {
      ::unsetenv("TZ");
    } else {
      ::setenv("TZ", r.tz, 1);
    }
    dos::time_zone z = dos::tzset();
    EXPECT_EQ(z.timezone, r.timezone) << (r.tz ? r.tz : "unset");
    EXPECT_EQ(z.daylight, r.daylight) << (r.tz ? r.tz : "unset");
    EXPECT_STREQ(z.std_name, r.std_name) << (r.tz ? r.tz : "unset");
    EXPECT_STREQ(z.dst_name, r.dst_name) << (r.tz ? r.tz : "unset");
  }
}

struct time_row {
  const char* tz;
  uint32_t utc;
  dos::local_time local;
};

TEST_F(LocalTime, ConversionBothWays) {
  const time_row rows[] = {
      // With TZ unset: EST5EDT.
      {nullptr, 788979600, {1995, 1, 1, 12, 0, 0, 0, 0}},
      {nullptr, 315550800, {1980, 1, 1, 0, 0, 0, 2, 0}},
      // Daylight saving from the first Sunday in April (1995-04-02) ...
      {nullptr, 796805999, {1995, 4, 2, 1, 59, 59, 0, 0}},
      {nullptr, 796806000, {1995, 4, 2, 3, 0, 0, 0, 1}},
      // ... to the last Sunday in October (1995-10-29).
      {nullptr, 814946398, {1995, 10, 29, 1, 59, 58, 0, 1}},
      // DOS's rules, not today's: 2010-03-20 is standard time here.
      {"EST5EDT", 1269104400, {2010, 3, 20, 12, 0, 0, 6, 0}},
      {"PST8PDT", 804625200, {1995, 7, 1, 12, 0, 0, 6, 1}},
      {"PST8PDT", 788990400, {1995, 1, 1, 12, 0, 0, 0, 0}},
      {"GMT0", 804625200, {1995, 7, 1, 19, 0, 0, 6, 0}},
      {"CET-1", 804625200, {1995, 7, 1, 20, 0, 0, 6, 0}},
  };
  for (const auto& r : rows) {
    if (r.tz == nullptr) {
      ::unsetenv("TZ");
    } else {
      ::setenv("TZ", r.tz, 1);
    }
    // localtime is given no zone, so the changed TZ has to be read in before the conversion.
    dos::tzset();
    dos::local_time t = dos::localtime(r.utc);
    EXPECT_EQ(t.year, r.local.year) << r.utc;
    EXPECT_EQ(t.month, r.local.month) << r.utc;
    EXPECT_EQ(t.day, r.local.day) << r.utc;
    EXPECT_EQ(t.hour, r.local.hour) << r.utc;
    EXPECT_EQ(t.minute, r.local.minute) << r.utc;
    EXPECT_EQ(t.second, r.local.second) << r.utc;
    EXPECT_EQ(t.weekday, r.local.weekday) << r.utc;
    EXPECT_EQ(t.is_dst, r.local.is_dst) << r.utc;
    // The row's is_dst goes in too and settles the repeated hour: 1995-10-29 01:59:58 with 1 is
    // 814946398, while the same reading in standard time lies 3600 seconds later.
    EXPECT_EQ(dos::mktime(r.local), r.utc) << r.utc;
  }
}

TEST_F(LocalTime, TheHourAfterDaylightEndsReadsAsStandardTime) {
  // 1995-10-29 01:00 EDT happens twice; 06:00 UTC is the second, standard one.
  dos::local_time t = dos::localtime(814946400);
  // The hour reads 1 in both passes, so only is_dst tells them apart.
  EXPECT_EQ(t.hour, 1);
  EXPECT_EQ(t.is_dst, 0);
}

}  // namespace

// Local time as the DOS run-time computes it from TZ (read once, and again
// at each tzset): a fixed offset west of
// UTC and, when a daylight zone is named, the United States rules of the
// time (first Sunday in April 02:00 standard time to last Sunday in October
// 01:00 standard time, one hour ahead). Host zone files are not read, so
// results are the same on every host.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/dos/host.hpp"

namespace dos {

namespace {

constexpr int64_t kDay = 86400;

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civil_from_days(int64_t z, int64_t* y, int64_t* m, int64_t* d) {
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp + (mp < 10 ? 3 : -9);
  *y = yoe + era * 400 + (*m <= 2);
}

int64_t weekday_of(int64_t days) { return ((days % 7) + 11) % 7; }  // 1970-01-01 was a Thursday

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Whether a local standard time (seconds on the local clock without
// daylight saving) falls in daylight saving time.
bool in_daylight(int64_t standard) {
  int64_t y, m, d;
  civil_from_days(floor_div(standard, kDay), &y, &m, &d);
  int64_t april1 = days_from_civil(y, 4, 1);
  int64_t first_sunday = april1 + (7 - weekday_of(april1)) % 7;
  int64_t october31 = days_from_civil(y, 10, 31);
  int64_t last_sunday = october31 - weekday_of(october31);
  int64_t start = first_sunday * kDay + 2 * 3600;
  int64_t end = last_sunday * kDay + 1 * 3600;
  return standard >= start && standard < end;
}

bool is_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

uint32_t clamp_seconds(int64_t s) {
  if (s < 0) return 0;
  if (s > 0xFFFFFFFFll) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(s);
}

int64_t local_clock(const local_time& t) {
  return days_from_civil(t.year, t.month, t.day) * kDay + t.hour * 3600 + t.minute * 60 + t.second;
}

int64_t to_utc(int64_t wall, const time_zone& zone) {
  if (zone.daylight && in_daylight(wall - 3600)) return wall - 3600 + zone.timezone;
  return wall + zone.timezone;
}

local_time breakdown(int64_t wall, int16_t is_dst) {
  local_time t{};
  int64_t days = floor_div(wall, kDay);
  int64_t rest = wall - days * kDay;
  int64_t y, m, d;
  civil_from_days(days, &y, &m, &d);
  t.year = static_cast<int16_t>(y);
  t.month = static_cast<int16_t>(m);
  t.day = static_cast<int16_t>(d);
  t.hour = static_cast<int16_t>(rest / 3600);
  t.minute = static_cast<int16_t>(rest / 60 % 60);
  t.second = static_cast<int16_t>(rest % 60);
  t.weekday = static_cast<int16_t>(weekday_of(days));
  t.is_dst = is_dst;
  return t;
}

// The local clock reading of a UTC time, and whether daylight saving applies.
int64_t wall_clock(int64_t utc, const time_zone& zone, int16_t* is_dst) {
  int64_t standard = utc - zone.timezone;
  *is_dst = (zone.daylight && in_daylight(standard)) ? 1 : 0;
  return standard + (*is_dst ? 3600 : 0);
}

// TZ as DOS reads it.
time_zone read_tz() {
  time_zone zone{18000, 1, "EST", "EDT"};
  const char* tz = std::getenv("TZ");
  if (tz == nullptr || std::strlen(tz) < 4 || !is_alpha(tz[0]) || !is_alpha(tz[1]) ||
      !is_alpha(tz[2])) {
    return zone;
  }
  const char* p = tz + 3;
  int sign = 1;
  if (*p == '-' || *p == '+') {
    sign = (*p == '-') ? -1 : 1;
    ++p;
  }
  if (!is_digit(*p)) return zone;
  int hours = 0;
  while (is_digit(*p) && hours < 100) hours = hours * 10 + (*p++ - '0');
  if (hours > 24) return zone;
  zone.timezone = sign * hours * 3600;
  std::memcpy(zone.std_name, tz, 3);
  zone.std_name[3] = 0;
  if (is_alpha(p[0]) && is_alpha(p[1]) && is_alpha(p[2])) {
    zone.daylight = 1;
    std::memcpy(zone.dst_name, p, 3);
  } else {
    zone.daylight = 0;
    zone.dst_name[0] = 0;
  }
  zone.dst_name[3] = 0;
  return zone;
}

// The rules in force: TZ as read at the first conversion or the last tzset.
bool zone_read = false;
time_zone zone_in_force;

const time_zone& rules() {
  if (!zone_read) tzset();
  return zone_in_force;
}

}  // namespace

time_zone tzset() {
  zone_in_force = read_tz();
  zone_read = true;
  return zone_in_force;
}

local_time localtime(uint32_t seconds) {
  const time_zone& zone = rules();
  int16_t is_dst;
  int64_t wall = wall_clock(seconds, zone, &is_dst);
  return breakdown(wall, is_dst);
}

uint32_t mktime(const local_time& time) { return clamp_seconds(to_utc(local_clock(time), rules())); }

uint32_t earliest_stamp() { return mktime(local_time{1980, 1, 1, 0, 0, 0, 0, 0}); }

uint32_t dos_stamp(int64_t host_seconds) {
  const time_zone& zone = rules();
  int16_t is_dst;
  int64_t wall = wall_clock(host_seconds, zone, &is_dst);
  int64_t earliest = days_from_civil(1980, 1, 1) * kDay;
  int64_t latest = days_from_civil(2107, 12, 31) * kDay + 23 * 3600 + 59 * 60 + 58;
  if (wall < earliest) wall = earliest;
  if (wall > latest) wall = latest;
  wall -= (wall - earliest) % 2;
  return clamp_seconds(to_utc(wall, zone));
}

void host_stamp(const utimbuf* times, struct timespec stamp[2]) {
  int64_t when = (times != nullptr) ? times->modtime : static_cast<int64_t>(::time(nullptr));
  stamp[0].tv_sec = dos_stamp(when);
  stamp[0].tv_nsec = 0;
  stamp[1] = stamp[0];
}

void pack_stamp(uint32_t stamp, uint16_t* wr_time, uint16_t* wr_date) {
  local_time t = localtime(stamp);
  if (t.year < 1980) t = local_time{1980, 1, 1, 0, 0, 0, 0, 0};
  if (t.year > 2107) t = local_time{2107, 12, 31, 23, 59, 58, 0, 0};
  *wr_time = static_cast<uint16_t>((t.hour << 11) | (t.minute << 5) | (t.second / 2));
  *wr_date = static_cast<uint16_t>(((t.year - 1980) << 9) | (t.month << 5) | t.day);
}

}  // namespace dos

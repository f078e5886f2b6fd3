// GPS time conversions on arbitrary field values: no undefined behaviour for any int or double,
// the unnormalised calendar sum behaves linearly, normalised dates agree with the platform's
// calendar where the every-fourth-year rule holds (1970 to 2099), and dates from 1980 to 2079
// survive calendar -> GPS -> calendar unchanged.
//
// Input: six int32 tm fields (year, mon, mday, hour, min, sec), a double sec and an int32 week,
// little-endian, 36 bytes.
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "elevcut/gpstime.hpp"
#include "tests/support/gps_calendar.hpp"

#include "fuzz/fuzz_support.hpp"

namespace {

namespace gpstime = elvkit::elevcut::gpstime;

constexpr std::size_t input_size = 6 * 4 + 8 + 4;
constexpr std::int64_t week_s = gpstime::seconds_per_week;
constexpr std::int64_t epoch_s = gpstime::gps_epoch_unix_s;
constexpr std::int64_t day_s = 86400;
constexpr std::int64_t year_2100_s = 4102444800;  // 2100-01-01, where the leap rules part
constexpr int thursday = 4;                       // 1970-01-01

constexpr elvkit::fuzzsupport::Require require{"fuzz_gpstime"};

template <typename T>
T take(const std::uint8_t*& p) {
  T v{};
  std::memcpy(&v, p, sizeof v);
  p += sizeof v;
  return v;
}

bool same_fields(const std::tm& a, const std::tm& b) {
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
         a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0 && a < 0) ? 1 : 0);
}

// Days of month mon (0 to 11) in a year on the every-fourth-year rule.
int month_length(int mon, int tm_year) {
  constexpr int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return lengths[mon] + (mon == 1 && tm_year % 4 == 0 ? 1 : 0);
}

int fold(int v, int n) {
  return static_cast<int>(static_cast<std::uint32_t>(v) % static_cast<std::uint32_t>(n));
}

// calendar_to_seconds and calendar_to_gps on the raw fields.
void check_calendar(const std::tm& c) {
  const std::int64_t s = gpstime::calendar_to_seconds(c);

  // The time of day and the day of month enter as a plain sum.
  std::tm day_start = c;
  day_start.tm_mday = 1;
  day_start.tm_hour = 0;
  day_start.tm_min = 0;
  day_start.tm_sec = 0;
  const std::int64_t within =
      ((static_cast<std::int64_t>(c.tm_mday - 1LL) * 24 + c.tm_hour) * 60 + c.tm_min) * 60 +
      c.tm_sec;
  require(s - gpstime::calendar_to_seconds(day_start) == within, "day and time add linearly");

  // Months past December run on into the following years (from 1970 on, where whole years
  // count); negative months add none.
  if (c.tm_mon >= 12 && c.tm_year >= 70 && c.tm_year <= INT_MAX - c.tm_mon / 12) {
    std::tm folded = c;
    folded.tm_year = c.tm_year + c.tm_mon / 12;
    folded.tm_mon = c.tm_mon % 12;
    require(gpstime::calendar_to_seconds(folded) == s, "months past December fold into years");
  }
  if (c.tm_mon < 0) {
    std::tm january = c;
    january.tm_mon = 0;
    require(gpstime::calendar_to_seconds(january) == s, "negative months add none");
  }

  const elvkit::elevcut::GpsTime g = gpstime::calendar_to_gps(c);
  if (g.week != INT_MAX && g.week != INT_MIN) {
    const std::int64_t d = s - epoch_s;
    require(std::fabs(g.sec) < static_cast<double>(week_s), "sec within one week");
    require(g.sec == std::trunc(g.sec), "whole seconds");
    const auto sec = static_cast<std::int64_t>(g.sec);
    require(g.week * week_s + sec == d, "week and sec give the instant");
    require(sec == 0 || (sec > 0) == (d > 0), "sec has the sign of the offset");
  }
}

// Normalised dates: against the platform's calendar, and the round trip through GPS time.
void check_normalised(const std::tm& raw) {
  std::tm c{};
  c.tm_year = 70 + fold(raw.tm_year, 130);  // 1970 to 2099
  c.tm_mon = fold(raw.tm_mon, 12);
  c.tm_mday = 1 + fold(raw.tm_mday, month_length(c.tm_mon, c.tm_year));
  c.tm_hour = fold(raw.tm_hour, 24);
  c.tm_min = fold(raw.tm_min, 60);
  c.tm_sec = fold(raw.tm_sec, 60);
  std::tm copy = c;
  require(gpstime::calendar_to_seconds(c) == static_cast<std::int64_t>(timegm(&copy)),
          "seconds as the platform's calendar, 1970 to 2099");

  // Two-digit RINEX years give 1980 to 2079.
  c.tm_year = 80 + fold(raw.tm_year, 100);
  c.tm_mday = 1 + fold(raw.tm_mday, month_length(c.tm_mon, c.tm_year));
  const elvkit::elevcut::GpsTime g = gpstime::calendar_to_gps(c);
  const std::tm back = elvkit::testsupport::gps_to_calendar(g);
  require(same_fields(back, c), "calendar -> GPS -> calendar round trip");
  require(back.tm_isdst == 0, "tm_isdst 0");
  const bool from_epoch = c.tm_year > 80 || c.tm_mon > 0 || c.tm_mday >= 6;
  if (from_epoch)
    require(g.week >= 0 && g.sec >= 0.0 && g.sec < 604800.0, "sec of week 0 to 604799");
}

// gps_to_calendar on a raw week and sec.
void check_gps(elvkit::elevcut::GpsTime t) {
  const std::tm c = elvkit::testsupport::gps_to_calendar(t);
  if (std::isnan(t.sec)) {
    // NaN counts as 0.
    const std::tm zero = elvkit::testsupport::gps_to_calendar({t.week, 0.0});
    require(same_fields(c, zero), "NaN sec as 0");
    return;
  }
  const double v = t.sec > 0.0 ? t.sec + 0.5 : t.sec - 0.5;
  if (!(std::fabs(v) < 4.0e18)) return;         // clamped: no exact instant to compare with
  const auto n = static_cast<std::int64_t>(v);  // halves away from zero, cut toward zero
  const std::int64_t s = t.week * week_s + n + epoch_s;
  if (s < 0 || s >= year_2100_s) return;
  require(gpstime::calendar_to_seconds(c) == s, "calendar fields of the instant");
  require(c.tm_wday == static_cast<int>((floor_div(s, day_s) + thursday) % 7), "week day");
  const elvkit::elevcut::GpsTime g = gpstime::calendar_to_gps(c);
  require(g.week * week_s + static_cast<std::int64_t>(g.sec) == s - epoch_s,
          "GPS -> calendar -> GPS keeps the instant");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < input_size) return 0;
  const std::uint8_t* p = data;
  std::tm c{};
  c.tm_year = take<std::int32_t>(p);
  c.tm_mon = take<std::int32_t>(p);
  c.tm_mday = take<std::int32_t>(p);
  c.tm_hour = take<std::int32_t>(p);
  c.tm_min = take<std::int32_t>(p);
  c.tm_sec = take<std::int32_t>(p);
  const auto sec = take<double>(p);
  const auto week = take<std::int32_t>(p);
  // Members the conversion must not read.
  c.tm_wday = INT_MIN;
  c.tm_yday = INT_MAX;
  c.tm_isdst = -1;

  check_calendar(c);
  check_normalised(c);
  check_gps({week, sec});
  return 0;
}

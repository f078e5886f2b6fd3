#pragma once
// Instants on the GPS time scale, kept as whole seconds and a fraction so that a day of
// epochs at any step never drifts, UTC instants in a type of their own, and the
// conversions between them and calendar fields. Every function is pure: thread-safe, no
// state kept between calls.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace elvkit::gnss {

// An instant of GPS time: sec whole seconds since 1980-01-06T00:00:00 GPS plus frac in
// [0, 1) seconds. Build with the functions below, which keep frac normalised.
struct Time {
  std::int64_t sec = 0;
  double frac = 0.0;

  friend constexpr bool operator==(const Time&, const Time&) = default;
  friend constexpr auto operator<=>(const Time&, const Time&) = default;
};

inline constexpr std::int64_t seconds_per_day = 86400;
// Unix time (seconds since 1970-01-01T00:00:00 UTC, no leap seconds counted, 3657 days) at
// 1980-01-06T00:00:00, where both Time and UtcTime count from.
inline constexpr std::int64_t unix_s_at_gps_epoch = 315964800;
inline constexpr std::int64_t seconds_per_week = 604800;
// BeiDou time: BDT = GPST - 14 s, BDT week 0 starts at GPS week 1356 (2006-01-01).
inline constexpr std::int64_t bdt_minus_gpst_s = -14;
inline constexpr int bdt_week0_in_gps_weeks = 1356;
// Galileo system time is steered to GPST; its week number counts from GPS week 1024.
inline constexpr int gst_week0_in_gps_weeks = 1024;

// t + dt seconds, normalised. dt is meant finite; a NaN adds nothing and steps beyond
// +-1e16 s are cut to that.
[[nodiscard]] Time add(Time t, double dt);
// a - b in seconds: exact to the double's 53 bits, so to about 1e-16 of the difference
// (better than 1 ns for a century apart). Inline: the selection and the orbits call it
// several times per position.
[[nodiscard]] inline double diff(Time a, Time b) {
  return static_cast<double>(a.sec - b.sec) + (a.frac - b.frac);
}

// GPS week (continuous from 1980-01-06, not folded at 1024; negative before it) and
// seconds of week in [0, 604800). The week is meant to fit in int (any instant within
// 40 million years); beyond that it wraps.
[[nodiscard]] int gps_week(Time t);
[[nodiscard]] double gps_seconds_of_week(Time t);
// The instant at seconds sow of GPS week week (sow may lie outside one week; a NaN adds
// nothing, as in add).
[[nodiscard]] Time from_week_seconds(int week, double sow);

// Day numbers of the proleptic Gregorian calendar, any year, no time scale: days since
// 1970-01-01 of a date (month 1-12, day 1-31) and back.
struct CivilDate {
  std::int64_t year = 1970;
  int month = 1, day = 1;
};
[[nodiscard]] constexpr std::int64_t days_from_civil(std::int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}
[[nodiscard]] constexpr CivilDate civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}
[[nodiscard]] constexpr bool is_leap_year(std::int64_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}
// Days in month m (1-12) of year y.
[[nodiscard]] constexpr int days_in_month(std::int64_t y, int m) {
  constexpr int len[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap_year(y) ? 29 : len[m - 1];
}

// Calendar date and time, proleptic Gregorian, on whatever scale the function taking or
// giving it names (GPS time unless it says otherwise).
struct Calendar {
  int year = 1980, month = 1, day = 6, hour = 0, minute = 0;
  double second = 0.0;
};
// The GPS time instant written as calendar fields on the GPS scale (no leap seconds);
// fields must be in range (month 1-12, day 1 to the month's length, hour 0-23, minute 0-59,
// second in [0, 61)), else nullopt.
[[nodiscard]] std::optional<Time> from_calendar(const Calendar& c);
// The calendar fields of a GPS time instant, on the GPS scale.
[[nodiscard]] Calendar to_calendar(Time t);
// ISO 8601 text of t on the GPS scale, rounded to whole seconds (halves up):
// "2023-01-01T00:15:00". Years outside 0-9999 are written with as many digits as needed.
[[nodiscard]] std::string to_iso(Time t);
// Reads "YYYY-MM-DDThh:mm:ss[.fff]" as GPS time; a trailing 'Z' marks UTC, turned into
// GPS time with the leap-second table (ss may then be 60, a leap second). nullopt for
// anything else (fields out of range included). Any number of fraction digits is read.
// The result is GPS time in both cases.
[[nodiscard]] std::optional<Time> parse_iso(std::string_view text);

// An instant of UTC, counted as Time counts GPS time: whole seconds since
// 1980-01-06T00:00:00 UTC with every day 86400 s long (a leap second is not counted, so
// 23:59:60 has no count of its own), plus frac in [0, 1) s. A type of its own, so that UTC
// is never taken for GPS time: utc_to_gps makes it GPS time.
struct UtcTime {
  std::int64_t sec = 0;
  double frac = 0.0;

  friend constexpr bool operator==(const UtcTime&, const UtcTime&) = default;
  friend constexpr auto operator<=>(const UtcTime&, const UtcTime&) = default;
};
// The UTC instant of calendar fields on the UTC scale; ranges as from_calendar, second
// below 60 (a leap second is the second after 23:59:59 of its day: add 1 s to the GPS time).
[[nodiscard]] std::optional<UtcTime> utc_from_calendar(const Calendar& c);
[[nodiscard]] Calendar to_calendar(UtcTime t);
// t + dt seconds of the UTC count, normalised, as add does for GPS time (a name of its
// own, so that add({sec, frac}, dt) still means GPS time).
[[nodiscard]] UtcTime add_utc(UtcTime t, double dt);
// The UTC instant whose calendar fields are those of t on the GPS scale: for epochs that a
// file writes on a UTC-based scale and that were read with from_calendar.
[[nodiscard]] UtcTime same_fields_as_utc(Time t);

// GPS - UTC in whole seconds at the UTC instant utc, from the built-in table of leap
// seconds: 0 before 1981-07-01, 18 from 2017-01-01. The table is known good up to
// leap_table_valid_until (UTC); later instants get the last value.
[[nodiscard]] int gps_minus_utc_s(UtcTime utc);
inline constexpr Calendar leap_table_valid_until{2026, 6, 30, 23, 59, 59.0};
// The UTC instant as GPS time, with leap seconds from the table, or the given GPS - UTC
// count when a file's header states it.
[[nodiscard]] Time utc_to_gps(UtcTime utc, std::optional<int> gps_minus_utc = std::nullopt);
// The GPS time instant as UTC, by the table; inside a leap second (23:59:60, which has no
// count) the count of the next day's first second.
[[nodiscard]] UtcTime gps_to_utc(Time t);

}  // namespace elvkit::gnss

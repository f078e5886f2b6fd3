#include "elevcut/gpstime.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace elvkit::elevcut::gpstime {
namespace {

inline constexpr std::int64_t calendar_epoch_year = 1970;  // second 0 of the count
inline constexpr std::int64_t tm_year_base = 1900;         // tm_year counts from here
inline constexpr int months_per_year = 12;
inline constexpr std::int64_t days_per_common_year = 365;

// Days of January to December of a common year.
inline constexpr std::array<std::int64_t, months_per_year> month_days = {31, 28, 31, 30, 31, 30,
                                                                         31, 31, 30, 31, 30, 31};

// Quotient rounded toward minus infinity (divisor > 0), for leap-year counts over negative years.
[[nodiscard]] constexpr std::int64_t floor_div(std::int64_t num, std::int64_t den) {
  const std::int64_t q = num / den;
  return (num % den != 0 && num < 0) ? q - 1 : q;
}

// Years in [lo, hi] divisible by 4 (every fourth year is a leap year, no century rule).
[[nodiscard]] constexpr std::int64_t leap_years_between(std::int64_t lo, std::int64_t hi) {
  if (hi < lo) return 0;
  return floor_div(hi, 4) - floor_div(lo - 1, 4);
}

[[nodiscard]] constexpr bool is_leap(std::int64_t year) {
  return year % 4 == 0;
}

// Days of the whole years from 1970 up to but not including year; none for years before 1970.
[[nodiscard]] constexpr std::int64_t days_before_year(std::int64_t year) {
  if (year <= calendar_epoch_year) return 0;
  return (year - calendar_epoch_year) * days_per_common_year +
         leap_years_between(calendar_epoch_year, year - 1);
}

// Days of the first months months counted from January of tm_year; months past December run
// on into the following years, each February with its leap day when its year is divisible by 4.
[[nodiscard]] constexpr std::int64_t days_of_months(std::int64_t tm_year, std::int64_t months) {
  if (months <= 0) return 0;
  const std::int64_t whole_years = months / months_per_year;
  const std::int64_t rest = months % months_per_year;
  // tm_year and the year itself are divisible by 4 together, as 1900 is.
  std::int64_t days =
      whole_years * days_per_common_year + leap_years_between(tm_year, tm_year + whole_years - 1);
  const std::int64_t last_year = tm_year + whole_years;
  for (std::int64_t m = 0; m < rest; ++m)
    days += month_days[static_cast<std::size_t>(m)];
  if (rest >= 2 && is_leap(last_year)) days += 1;
  return days;
}

}  // namespace

std::int64_t calendar_to_seconds(const std::tm& c) {
  // Every field is at most 2^31 in size, so the whole sum stays far inside int64.
  const std::int64_t tm_year = c.tm_year;
  std::int64_t days = days_before_year(tm_year + tm_year_base);
  days += days_of_months(tm_year, c.tm_mon);
  days += static_cast<std::int64_t>(c.tm_mday) - 1;
  return ((days * 24 + c.tm_hour) * 60 + c.tm_min) * 60 + c.tm_sec;
}

GpsTime calendar_to_gps(const std::tm& c) {
  const std::int64_t d = calendar_to_seconds(c) - gps_epoch_unix_s;
  std::int64_t week = d / seconds_per_week;  // cut toward zero: sec has the sign of d
  // A week beyond int clamps; sec then carries the rest of the same instant.
  constexpr std::int64_t week_max = std::numeric_limits<int>::max();
  constexpr std::int64_t week_min = std::numeric_limits<int>::min();
  if (week > week_max) week = week_max;
  if (week < week_min) week = week_min;
  const std::int64_t rest = d - week * seconds_per_week;
  return GpsTime{static_cast<int>(week), static_cast<double>(rest)};
}

}  // namespace elvkit::elevcut::gpstime

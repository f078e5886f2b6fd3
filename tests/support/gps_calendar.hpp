// elevcut's GPS time back to calendar fields, which only the tests and fuzz targets need
// (elevcut itself prints no dates).
#pragma once

#include <cmath>
#include <cstdint>
#include <ctime>
#include <limits>

#include "elevcut/gpstime.hpp"

namespace elvkit::testsupport {

// elevcut's modules (navfile, orbit, sweep, ...) by their own names.
using namespace elvkit::elevcut;

namespace detail {

// time_t must be wide enough for instants after 2038-01-19 03:14:07.
static_assert(sizeof(std::time_t) >= sizeof(std::int64_t), "64-bit time_t needed");

// Nearest whole second, halves away from zero; NaN gives 0, values beyond int64 clamp.
[[nodiscard]] inline std::int64_t round_seconds(double sec) {
  if (std::isnan(sec)) return 0;
  const double v = sec > 0.0 ? sec + 0.5 : sec - 0.5;
  constexpr double two_pow_63 = 9223372036854775808.0;
  if (v >= two_pow_63) return std::numeric_limits<std::int64_t>::max();
  if (v < -two_pow_63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);  // cut toward zero
}

[[nodiscard]] inline std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) {
    return b > 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
  }
  return r;
}

}  // namespace detail

// Calendar fields of the instant t, to the nearest whole second (halves away from zero),
// broken down by gmtime_r on a 64-bit count from 1970, so years after 2038 work; tm_isdst 0.
// A NaN sec counts as 0 and a sec beyond the int64 range clamps. An instant whose year does
// not fit in tm_year gives a record with every member zero.
[[nodiscard]] inline std::tm gps_to_calendar(GpsTime t) {
  const std::int64_t n = detail::round_seconds(t.sec);
  // |week| * 604800 < 2^51: only the two additions can overflow.
  std::int64_t s = static_cast<std::int64_t>(t.week) * gpstime::seconds_per_week;
  s = detail::saturating_add(s, n);
  s = detail::saturating_add(s, gpstime::gps_epoch_unix_s);

  std::tm out{};
  const std::time_t tt = static_cast<std::time_t>(s);
  std::tm broken{};
  if (gmtime_r(&tt, &broken) == nullptr) return out;  // year beyond int: zeroed record
  out.tm_sec = broken.tm_sec;
  out.tm_min = broken.tm_min;
  out.tm_hour = broken.tm_hour;
  out.tm_mday = broken.tm_mday;
  out.tm_mon = broken.tm_mon;
  out.tm_year = broken.tm_year;
  out.tm_wday = broken.tm_wday;
  out.tm_yday = broken.tm_yday;
  out.tm_isdst = 0;
  return out;
}

}  // namespace elvkit::testsupport

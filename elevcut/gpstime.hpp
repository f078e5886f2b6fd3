#pragma once
// elevcut's GPS time (week and seconds of week) and its conversion from calendar time on the
// GPS time scale (no leap seconds anywhere). Its own arithmetic, not the multi-GNSS
// library's (elvkit/gnss/time.hpp): elevcut's printed digits and its handling of
// unnormalised fields depend on it. Its every-fourth-year calendar agrees with the Gregorian
// one from 1901 to 2099, which holds every year a RINEX 2 file can name (1980-2079).
#include <cstdint>
#include <ctime>

namespace elvkit::elevcut {

// An instant of GPS time. sec outside [0, 604800) means that many seconds from the start
// of week; weeks are counted continuously from 1980-01-06, never folded at 1024.
struct GpsTime {
  int week;
  double sec;
};

namespace gpstime {

inline constexpr int seconds_per_week = 604800;              // 7 * 86400
inline constexpr std::int64_t gps_epoch_unix_s = 315964800;  // 1970-01-01 to 1980-01-06, 3657 days

// GPS week and seconds of week of the calendar time c (whole seconds): week is the count of
// whole weeks from 1980-01-06 cut toward zero, so sec has the sign of the offset (one second
// before the epoch is week 0, sec -1). A week beyond the int range clamps to it and sec
// carries the rest of the same instant.
[[nodiscard]] GpsTime calendar_to_gps(const std::tm& c);

// Seconds from 1970-01-01 00:00:00 to c, on a calendar where every fourth year is a leap
// year. Reads tm_year, tm_mon, tm_mday, tm_hour, tm_min and tm_sec as they are, unnormalised:
// tm_sec 60 is the next minute, tm_mday 0 the last day of the month before, a tm_mon past 11
// runs on into the following years, a negative tm_mon adds no months, and years before 1970
// add no whole years. Any int fields fit: the count never overflows.
[[nodiscard]] std::int64_t calendar_to_seconds(const std::tm& c);

}  // namespace gpstime
}  // namespace elvkit::elevcut

#pragma once
// Choice of the ephemeris that applies to a satellite at a GPS time, and lookup of its values.
#include "elvkit/gpstime.hpp"

namespace elvkit::ephemeris {

inline constexpr double window_half_width_s = 7200.0;  // two hours either side of toc
inline constexpr double time_tolerance_s = 0.1;        // slack on the window and transmission test

// Chooses the record of prn (1 to 32) that applies at t and remembers it in
// nav_store.selected. iode >= 0 asks for that issue of data; iode < 0 for the record
// transmitted last by t. Returns 1 when a record was chosen, 0 when none qualified (and
// selected is then -1). A prn outside 1 to 32 returns 0 and leaves the store alone.
[[nodiscard]] int select_ephemeris(int prn, GpsTime t, int iode);

// Value k (0 to 31) of the record selected for prn. Without a selected record it writes
// "Missing ephemeris: PRN=<prn>." to stderr and exits with status 2; so does a prn outside
// 1 to 32 or a k outside 0 to 31.
[[nodiscard]] double eph_value(int prn, int k);

}  // namespace elvkit::ephemeris

#pragma once
// Satellite position and clock from the selected broadcast ephemeris (IS-GPS-200 user
// algorithm).
#include "elvkit/gpstime.hpp"
#include "elvkit/wgs84.hpp"

namespace elvkit::orbit {

inline constexpr double gm_m3_s2 = 3.986005e14;                  // mu, WGS-84 as broadcast
inline constexpr double earth_rotation_rad_s = 7.2921151467e-5;  // WGS-84
inline constexpr double speed_of_light_m_s = 299792458.0;
inline constexpr int kepler_iterations = 10;  // fixed count, no convergence test

// Both functions need a selected ephemeris for prn (1 to 32): ephemeris::select_ephemeris
// returned 1 for it, at or near t. Without one, the first value lookup writes
// "Missing ephemeris: PRN=<prn>." to stderr and ends the program with status 2; they never
// return a value from no ephemeris.

// ECEF position (m) of prn at reception time t for a signal path of range metres.
[[nodiscard]] EcefPos sat_position(int prn, GpsTime t, double range);

// Satellite clock correction (s) for single-frequency L1 use: polynomial, relativistic
// term and group delay, evaluated range / c before t.
[[nodiscard]] double sat_clock_bias(int prn, GpsTime t, double range);

}  // namespace elvkit::orbit

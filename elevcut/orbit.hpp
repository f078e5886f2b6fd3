#pragma once
// Satellite position and clock from the selected broadcast ephemeris (IS-GPS-200 user
// algorithm).
#include "elvkit/gpstime.hpp"
#include "elvkit/wgs84.hpp"

namespace elvkit::orbit {

inline constexpr double gm_m3_s2 = 3.986005e14;                // mu, WGS-84 as broadcast
inline constexpr double earth_rotation_rad_s = 7.2921151467e-5;  // WGS-84
inline constexpr double speed_of_light_m_s = 299792458.0;
inline constexpr int kepler_iterations = 10;  // fixed count, no convergence test

// ECEF position (m) of prn at reception time t for a signal path of range metres.
[[nodiscard]] EcefPos sat_position(int prn, GpsTime t, double range);

// Satellite clock correction (s) for single-frequency L1 use: polynomial, relativistic
// term and group delay, evaluated range / c before t.
[[nodiscard]] double sat_clock_bias(int prn, GpsTime t, double range);

}  // namespace elvkit::orbit

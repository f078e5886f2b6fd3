#pragma once
// Satellite position and clock from the selected broadcast ephemeris (IS-GPS-200 user
// algorithm).
#include "elevcut/gpstime.hpp"
#include "elevcut/navfile.hpp"
#include "elvkit/wgs84.hpp"

namespace elvkit::elevcut::orbit {

inline constexpr double gm_m3_s2 = 3.986005e14;                  // mu, WGS-84 as broadcast
inline constexpr double earth_rotation_rad_s = 7.2921151467e-5;  // WGS-84
inline constexpr double speed_of_light_m_s = 299792458.0;
// Steps of Kepler's equation: ten, as the printed digits depend on; the loop leaves early only
// at an exact fixed point, where further steps would change nothing.
inline constexpr int kepler_iterations = 10;

// The parts of one record's orbit formula that do not change with time, formed with the
// same expressions sat_position uses, so that a position from them has the same bits.
struct OrbitTerms {
  double gps_week;     // week of toe, as the record holds it
  double toe;          // s of that week
  double mean_motion;  // n = sqrt(mu) / sqrt(A)^3 + delta n, rad/s
  double m0;           // rad
  double ecc;
  double sqrt_a;     // sqrt(m)
  double a;          // semi-major axis sqrt(A) * sqrt(A), m
  double sqrt_1_e2;  // sqrt(1 - e * e)
  double omega;      // argument of perigee, rad
  double cus;        // rad
  double cuc;        // rad
  double crs;        // m
  double crc;        // m
  double cis;        // rad
  double cic;        // rad
  double i0;         // rad
  double idot;       // rad/s
  double omega0;     // rad
  double node_rate;  // OMEGA dot - earth rotation, rad/s
  double node_toe;   // earth rotation * toe, rad
};

// The time-independent terms of rec's orbit.
[[nodiscard]] OrbitTerms orbit_terms(const navfile::NavRecord& rec);

// sat_position for the record of terms: ECEF position (m) at reception time t for a signal
// path of range metres.
[[nodiscard]] EcefPos position_at(const OrbitTerms& terms, GpsTime t, double range);

// Both functions need a selected ephemeris for prn (1 to 32): ephemeris::select_ephemeris
// returned 1 for it, at or near t. Without one, the first value lookup writes
// "Missing ephemeris: PRN=<prn>." to stderr and ends the program with status 2; they never
// return a value from no ephemeris.

// ECEF position (m) of prn at reception time t for a signal path of range metres.
[[nodiscard]] EcefPos sat_position(int prn, GpsTime t, double range);

// Satellite clock correction (s) for single-frequency L1 use: polynomial, relativistic
// term and group delay, evaluated range / c before t.
[[nodiscard]] double sat_clock_bias(int prn, GpsTime t, double range);

}  // namespace elvkit::elevcut::orbit

#pragma once
// Broadcast orbit and clock models: the Keplerian user algorithms with each system's
// constants, the GLONASS state-vector integration and the SBAS polynomial.
#include <cmath>
#include <vector>
#include "elvkit/gnss/time.hpp"
#include "elvkit/gnss/types.hpp"

#include "ephemeris.hpp"

namespace elvkit::gnss {

inline constexpr double speed_of_light_m_s = 299792458.0;

// Gravitational constant (m^3/s^2) and Earth rotation rate (rad/s) of a system's user
// algorithm, as its interface document gives them.
struct EarthModel {
  double gm_m3_s2;
  double rotation_rad_s;
};
inline constexpr EarthModel gps_earth{3.986005e14, 7.2921151467e-5};         // WGS-84 (GPS ICD)
inline constexpr EarthModel galileo_earth{3.986004418e14, 7.2921151467e-5};  // GTRF (Galileo ICD)
inline constexpr EarthModel beidou_earth{3.986004418e14, 7.292115e-5};       // CGCS2000
inline constexpr EarthModel glonass_earth{3.986004418e14, 7.292115e-5};      // PZ-90
// QZSS and NavIC take the GPS values.
[[nodiscard]] constexpr EarthModel earth_model(System s) {
  switch (s) {
    case System::galileo:
      return galileo_earth;
    case System::beidou:
      return beidou_earth;
    case System::glonass:
      return glonass_earth;
    default:
      return gps_earth;
  }
}
// PZ-90 equatorial radius (m) and second zonal harmonic for the GLONASS force model.
inline constexpr double glonass_radius_m = 6378136.0;
inline constexpr double glonass_j2 = 1.0826257e-3;
// BeiDou GEO orbits are computed in a frame tilted by -5 degrees about x, then rotated to
// Earth-fixed.
inline constexpr double beidou_geo_tilt_rad = -5.0 * 3.14159265358979323846 / 180.0;
// Newton steps of Kepler's equation: from M, converged to 1e-14 rad in at most 4 for e < 0.1;
// 10 leaves room for an eccentricity up to 0.9.
inline constexpr int kepler_max_iterations = 10;

// Eccentric anomaly (rad) for mean anomaly m (rad) and eccentricity ecc < 0.9, by Newton's
// method; the broadcast and almanac orbits both solve Kepler's equation here.
[[nodiscard]] inline double eccentric_anomaly(double m, double ecc) {
  double ea = m;
  for (int i = 0; i < kepler_max_iterations; ++i) {
    const double step = (ea - ecc * std::sin(ea) - m) / (1.0 - ecc * std::cos(ea));
    ea -= step;
    if (std::fabs(step) < 1e-14) break;
  }
  return ea;
}

struct OrbitPoint {
  Ecef pos;                   // m, the system's Earth-fixed frame at t
  double clock_s = 0.0;       // clock polynomial (s), no relativistic term, no group delay
  double relativity_s = 0.0;  // periodic relativistic term (s); 0 where the broadcast clock
                              // already holds it (GLONASS, SBAS)
};

// The satellite's position and clock from e at GPS time t. t should lie within the
// record's validity; outside it the models extrapolate.
[[nodiscard]] OrbitPoint evaluate(const Ephemeris& e, Time t);

// Fills the terms of a Keplerian record that do not depend on the epoch (e.sat, the elements
// and toe_sow set); evaluate takes them as they are.
void prepare_kepler(Ephemeris& e);

// Fills e.nodes (GLONASS records): the states on the integration grid about tb.
void build_glonass_nodes(Ephemeris& e);

// One fourth-order Runge-Kutta step of h seconds of the GLONASS equations of motion in the
// rotating PZ-90 frame (central body, J2, centrifugal and Coriolis terms, the broadcast
// luni-solar acceleration acc in m/s^2).
[[nodiscard]] State6 glonass_rk4_step(const State6& s, const std::array<double, 3>& acc, double h);

// ---- GLONASS past its record's half hour --------------------------------------------------
// Over days the broadcast luni-solar accelerations (constant, fitted for +-15 min) do not
// hold: the long-term model integrates the central body, J2 and the Sun's and Moon's
// attraction from their analytic positions, in the rotating PZ-90 frame.

// Sun and Moon positions (m), Earth-fixed, at GPS time t: low-precision analytic series
// (Sun about 0.01 degree, Moon about 0.1 degree), ample for their pull on a satellite.
[[nodiscard]] Ecef sun_position(Time t);
[[nodiscard]] Ecef moon_position(Time t);

// Integration of the long-term model: RK4 steps of at most glonass_long_step_s; states
// kept every glonass_long_node_s so that any epoch is at most half a node step from one.
inline constexpr double glonass_long_step_s = 120.0;
inline constexpr double glonass_long_node_s = 600.0;

// The states on the long-term grid from e's tb: node k at tb + direction * k *
// glonass_long_node_s, for k in [0, nodes]; direction +1 or -1.
[[nodiscard]] std::vector<State6> glonass_long_nodes(const Ephemeris& e, int direction, int nodes);
// e's position and clock at GPS time t by the long-term model, from the grid built by
// glonass_long_nodes (direction as built; empty: integrated from tb).
[[nodiscard]] OrbitPoint glonass_long_point(const Ephemeris& e, const std::vector<State6>& grid,
                                            int direction, Time t);

}  // namespace elvkit::gnss

#include "elevcut/orbit.hpp"

#include <cmath>

#include "elevcut/ephemeris.hpp"
#include "elevcut/navfile.hpp"

namespace elvkit::orbit {
namespace {

namespace idx = navfile::idx;
using ephemeris::eph_value;

// The two times both computations start from, seconds: tr from toe at reception, tk from toe
// at transmission. Neither is brought into +-302400 s: the whole-week difference keeps them
// continuous across week boundaries.
struct EphTimes {
  double week_s;  // (t.week - ephemeris week) * 604800
  double tr;
  double tk;
};

// Fetches the GPS week first: without a selected record that fetch ends the program.
EphTimes eph_times(int prn, GpsTime t, double range) {
  const double week_s = (t.week - eph_value(prn, idx::gps_week)) * 604800.0;
  const double tr = week_s + t.sec - eph_value(prn, idx::toe);
  const double tau = range / speed_of_light_m_s;  // signal travel time, s
  return {week_s, tr, tr - tau};
}

// Eccentric anomaly at tk, radians. Fixed iteration count and no reduction of M to one turn:
// the printed results depend on exactly this sequence.
double eccentric_anomaly(int prn, double tk) {
  const double sqrt_a = eph_value(prn, idx::sqrt_a);
  const double n0 = std::sqrt(gm_m3_s2) / sqrt_a / sqrt_a / sqrt_a;  // rad/s
  const double n = n0 + eph_value(prn, idx::delta_n);
  const double m = eph_value(prn, idx::m0) + n * tk;
  const double e = eph_value(prn, idx::ecc);
  double ea = m;
  for (int i = 0; i < kepler_iterations; ++i) {
    ea = m + e * std::sin(ea);
  }
  return ea;
}

}  // namespace

EcefPos sat_position(int prn, GpsTime t, double range) {
  const EphTimes times = eph_times(prn, t, range);
  const double tk = times.tk;
  const double ea = eccentric_anomaly(prn, tk);

  // Radius and true anomaly in the orbital plane.
  const double sqrt_a = eph_value(prn, idx::sqrt_a);
  const double e = eph_value(prn, idx::ecc);
  const double a = sqrt_a * sqrt_a;  // m
  const double r0 = a * (1.0 - e * std::cos(ea));
  const double nu = std::atan2(std::sqrt(1.0 - e * e) * std::sin(ea), std::cos(ea) - e);
  const double phi = nu + eph_value(prn, idx::omega);  // argument of latitude, rad

  // Second-harmonic corrections.
  const double sin2phi = std::sin(2.0 * phi);
  const double cos2phi = std::cos(2.0 * phi);
  const double du = eph_value(prn, idx::cus) * sin2phi + eph_value(prn, idx::cuc) * cos2phi;  // rad
  const double dr = eph_value(prn, idx::crs) * sin2phi + eph_value(prn, idx::crc) * cos2phi;  // m
  const double di = eph_value(prn, idx::cis) * sin2phi + eph_value(prn, idx::cic) * cos2phi;  // rad

  const double u = phi + du;
  const double r = r0 + dr;
  const double inc = eph_value(prn, idx::i0) + di + eph_value(prn, idx::idot) * tk;

  const double xp = r * std::cos(u);  // orbital plane, m
  const double yp = r * std::sin(u);

  // Node longitude in the Earth-fixed frame at reception: tr, not tk, so the frame is the one
  // of the reception time.
  const double node = eph_value(prn, idx::omega0) +
                      (eph_value(prn, idx::omega_dot) - earth_rotation_rad_s) * times.tr -
                      earth_rotation_rad_s * eph_value(prn, idx::toe);

  const double cos_node = std::cos(node);
  const double sin_node = std::sin(node);
  const double cos_inc = std::cos(inc);
  return {xp * cos_node - yp * cos_inc * sin_node, xp * sin_node + yp * cos_inc * cos_node,
          yp * std::sin(inc)};
}

double sat_clock_bias(int prn, GpsTime t, double range) {
  const EphTimes times = eph_times(prn, t, range);
  const double ea = eccentric_anomaly(prn, times.tk);

  // Relativistic term, s; the factor -2 sqrt(mu) / c^2 is formed as written at each call.
  const double dtr = (std::sqrt(gm_m3_s2) * (-2.0) / speed_of_light_m_s / speed_of_light_m_s) *
                     eph_value(prn, idx::ecc) * eph_value(prn, idx::sqrt_a) * std::sin(ea);

  // Clock time from toc at transmission, s; the polynomial is evaluated once, uncorrected.
  const double tau = range / speed_of_light_m_s;
  const double dt = times.week_s + t.sec - eph_value(prn, idx::toc) - tau;

  const double af2 = eph_value(prn, idx::af2);
  return eph_value(prn, idx::af0) + eph_value(prn, idx::af1) * dt + af2 * dt * dt + dtr -
         eph_value(prn, idx::tgd);
}

}  // namespace elvkit::orbit

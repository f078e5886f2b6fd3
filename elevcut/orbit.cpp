#include "elevcut/orbit.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

#include "elevcut/ephemeris.hpp"
#include "elevcut/gpstime.hpp"
#include "elevcut/navfile.hpp"

namespace elvkit::elevcut::orbit {
namespace {

namespace idx = navfile::idx;

// The two times both computations start from, seconds: tr from toe at reception, tk from toe
// at transmission. Neither is brought into +-302400 s: the whole-week difference keeps them
// continuous across week boundaries.
struct EphTimes {
  double week_s;  // (t.week - ephemeris week) * 604800
  double tr;
  double tk;
};

EphTimes eph_times(const OrbitTerms& terms, GpsTime t, double range) {
  const double week_s = (t.week - terms.gps_week) * static_cast<double>(gpstime::seconds_per_week);
  const double tr = week_s + t.sec - terms.toe;
  const double tau = range / speed_of_light_m_s;  // signal travel time, s
  return {week_s, tr, tr - tau};
}

// The eccentric anomaly, radians, and its sine.
struct Anomaly {
  double ea;
  double sin_ea;
};

// Eccentric anomaly at tk: kepler_iterations steps of E <- M + e sin E from E = M, with no
// reduction of M to one turn; the printed results depend on exactly this sequence. A step
// that gives back the same double bit for bit gives it back ever after, so the loop stops
// there with the same result (the bits, not ==, so that -0.0 and NaN stop only when
// nothing can change).
Anomaly eccentric_anomaly(const OrbitTerms& terms, double tk) {
  const double m = terms.m0 + terms.mean_motion * tk;
  const double e = terms.ecc;
  double ea = m;
  for (int i = 0; i < kepler_iterations; ++i) {
    const double s = std::sin(ea);
    const double next = m + e * s;
    if (std::bit_cast<std::uint64_t>(next) == std::bit_cast<std::uint64_t>(ea)) return {ea, s};
    ea = next;
  }
  return {ea, std::sin(ea)};
}

}  // namespace

OrbitTerms orbit_terms(const navfile::NavRecord& rec) {
  const auto v = [&rec](int k) { return rec.value[static_cast<std::size_t>(k)]; };
  const double sqrt_a = v(idx::sqrt_a);
  const double e = v(idx::ecc);
  OrbitTerms terms{};
  terms.gps_week = v(idx::gps_week);
  terms.toe = v(idx::toe);
  terms.mean_motion = std::sqrt(gm_m3_s2) / sqrt_a / sqrt_a / sqrt_a + v(idx::delta_n);
  terms.m0 = v(idx::m0);
  terms.ecc = e;
  terms.sqrt_a = sqrt_a;
  terms.a = sqrt_a * sqrt_a;
  terms.sqrt_1_e2 = std::sqrt(1.0 - e * e);
  terms.omega = v(idx::omega);
  terms.cus = v(idx::cus);
  terms.cuc = v(idx::cuc);
  terms.crs = v(idx::crs);
  terms.crc = v(idx::crc);
  terms.cis = v(idx::cis);
  terms.cic = v(idx::cic);
  terms.i0 = v(idx::i0);
  terms.idot = v(idx::idot);
  terms.omega0 = v(idx::omega0);
  terms.node_rate = v(idx::omega_dot) - earth_rotation_rad_s;
  terms.node_toe = earth_rotation_rad_s * v(idx::toe);
  return terms;
}

EcefPos position_at(const OrbitTerms& terms, GpsTime t, double range) {
  const EphTimes times = eph_times(terms, t, range);
  const double tk = times.tk;
  const Anomaly anomaly = eccentric_anomaly(terms, tk);
  const double e = terms.ecc;
  const double cos_ea = std::cos(anomaly.ea);

  // Radius and true anomaly in the orbital plane.
  const double r0 = terms.a * (1.0 - e * cos_ea);  // m
  const double nu = std::atan2(terms.sqrt_1_e2 * anomaly.sin_ea, cos_ea - e);
  const double phi = nu + terms.omega;  // argument of latitude, rad

  // Second-harmonic corrections.
  const double sin2phi = std::sin(2.0 * phi);
  const double cos2phi = std::cos(2.0 * phi);
  const double du = terms.cus * sin2phi + terms.cuc * cos2phi;  // rad
  const double dr = terms.crs * sin2phi + terms.crc * cos2phi;  // m
  const double di = terms.cis * sin2phi + terms.cic * cos2phi;  // rad

  const double u = phi + du;
  const double r = r0 + dr;
  const double inc = terms.i0 + di + terms.idot * tk;

  const double xp = r * std::cos(u);  // orbital plane, m
  const double yp = r * std::sin(u);

  // Node longitude in the Earth-fixed frame at reception: tr, not tk, so the frame is the one
  // of the reception time.
  const double node = terms.omega0 + terms.node_rate * times.tr - terms.node_toe;

  const double cos_node = std::cos(node);
  const double sin_node = std::sin(node);
  const double cos_inc = std::cos(inc);
  return {xp * cos_node - yp * cos_inc * sin_node, xp * sin_node + yp * cos_inc * cos_node,
          yp * std::sin(inc)};
}

EcefPos sat_position(int prn, GpsTime t, double range) {
  // Without a selected record the fetch ends the program.
  return position_at(orbit_terms(ephemeris::selected_record(prn)), t, range);
}

double sat_clock_bias(int prn, GpsTime t, double range) {
  const navfile::NavRecord& rec = ephemeris::selected_record(prn);
  const OrbitTerms terms = orbit_terms(rec);
  const EphTimes times = eph_times(terms, t, range);
  const Anomaly anomaly = eccentric_anomaly(terms, times.tk);
  const auto v = [&rec](int k) { return rec.value[static_cast<std::size_t>(k)]; };

  // Relativistic term, s; the factor -2 sqrt(mu) / c^2 is formed as written at each call.
  const double dtr = (std::sqrt(gm_m3_s2) * (-2.0) / speed_of_light_m_s / speed_of_light_m_s) *
                     terms.ecc * terms.sqrt_a * anomaly.sin_ea;

  // Clock time from toc at transmission, s; the polynomial is evaluated once, uncorrected.
  const double tau = range / speed_of_light_m_s;
  const double dt = times.week_s + t.sec - v(idx::toc) - tau;

  const double af2 = v(idx::af2);
  return v(idx::af0) + v(idx::af1) * dt + af2 * dt * dt + dtr - v(idx::tgd);
}

}  // namespace elvkit::elevcut::orbit

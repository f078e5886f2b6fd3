#include "orbits/broadcast_models.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace elvkit::gnss {
namespace {

// F = -2 sqrt(GM) / c^2 (s/m^0.5), the relativistic clock term's factor.
double relativity_factor(const EarthModel& em) {
  return -2.0 * std::sqrt(em.gm_m3_s2) / (speed_of_light_m_s * speed_of_light_m_s);
}

OrbitPoint kepler_point(const Ephemeris& e, Time t) {
  const EarthModel em = earth_model(e.sat.system);
  const double tk = diff(t, e.ref);  // s from toe

  // Semi-major axis and mean motion; the civil messages let both drift.
  double a = e.a0;
  double n = e.n0 + e.delta_n;
  if (e.civil_elements) {
    a = e.a0 + e.a_dot * tk;
    n += 0.5 * e.delta_n_dot * tk;
  }
  const double ea = eccentric_anomaly(e.m0 + n * tk, e.ecc);
  const double sin_e = std::sin(ea);
  const double cos_e = std::cos(ea);

  // Argument of latitude, radius and inclination with the second-harmonic corrections.
  const double nu = std::atan2(e.sqrt_1_e2 * sin_e, cos_e - e.ecc);
  const double phi = nu + e.omega;
  const double s2 = std::sin(2.0 * phi);
  const double c2 = std::cos(2.0 * phi);
  const double u = phi + e.cus * s2 + e.cuc * c2;
  const double r = a * (1.0 - e.ecc * cos_e) + e.crs * s2 + e.crc * c2;
  const double inc = e.i0 + e.idot * tk + e.cis * s2 + e.cic * c2;
  const double xp = r * std::cos(u);  // orbital plane, m
  const double yp = r * std::sin(u);

  OrbitPoint p;
  const double cos_i = std::cos(inc);
  const double sin_i = std::sin(inc);
  if (e.beidou_geo) {
    // Node in the inertial frame of toe, then the -5 degree tilt and the Earth's turn since.
    const double node = e.omega0 + e.omega_dot * tk - e.node_turn;
    const double cn = std::cos(node);
    const double sn = std::sin(node);
    const double xg = xp * cn - yp * cos_i * sn;
    const double yg = xp * sn + yp * cos_i * cn;
    const double zg = yp * sin_i;
    const double ct = std::cos(beidou_geo_tilt_rad);
    const double st = std::sin(beidou_geo_tilt_rad);
    const double y1 = ct * yg + st * zg;
    const double z1 = -st * yg + ct * zg;
    const double turn = em.rotation_rad_s * tk;
    const double cz = std::cos(turn);
    const double sz = std::sin(turn);
    p.pos = {cz * xg + sz * y1, -sz * xg + cz * y1, z1};
  } else {
    const double node = e.omega0 + e.node_rate * tk - e.node_turn;
    const double cn = std::cos(node);
    const double sn = std::sin(node);
    p.pos = {xp * cn - yp * cos_i * sn, xp * sn + yp * cos_i * cn, yp * sin_i};
  }

  const double dt = diff(t, e.toc);
  p.clock_s = e.af0 + e.af1 * dt + e.af2 * dt * dt;
  // F e sqrt(A) sin E; A is a0 but for the civil messages.
  p.relativity_s =
      e.civil_elements ? relativity_factor(em) * e.ecc * std::sqrt(a) * sin_e : e.rel_coeff * sin_e;
  return p;
}

State6 glonass_rate(const State6& s, const std::array<double, 3>& acc) {
  const double gm = glonass_earth.gm_m3_s2;
  const double w = glonass_earth.rotation_rad_s;
  const double x = s[0], y = s[1], z = s[2], vx = s[3], vy = s[4];
  const double r2 = x * x + y * y + z * z;
  const double r = std::sqrt(r2);
  const double gm_r3 = gm / (r2 * r);
  const double j2_term = 1.5 * glonass_j2 * gm * glonass_radius_m * glonass_radius_m /
                         (r2 * r2 * r);  // 3/2 J2 GM ae^2 / r^5
  const double z2 = 5.0 * z * z / r2;
  return {s[3],
          s[4],
          s[5],
          -gm_r3 * x - j2_term * x * (1.0 - z2) + w * w * x + 2.0 * w * vy + acc[0],
          -gm_r3 * y - j2_term * y * (1.0 - z2) + w * w * y - 2.0 * w * vx + acc[1],
          -gm_r3 * z - j2_term * z * (3.0 - z2) + acc[2]};
}

State6 axpy(const State6& s, const State6& k, double h) {
  State6 out;
  for (std::size_t i = 0; i < 6; ++i)
    out[i] = s[i] + h * k[i];
  return out;
}

// Integrates from s over dt seconds in steps of at most one node step.
State6 glonass_integrate(State6 s, const std::array<double, 3>& acc, double dt) {
  const int steps = static_cast<int>(std::ceil(std::abs(dt) / glonass_node_step_s));
  const double h = steps > 0 ? dt / steps : 0.0;
  for (int i = 0; i < steps; ++i)
    s = glonass_rk4_step(s, acc, h);
  return s;
}

OrbitPoint glonass_point(const Ephemeris& e, Time t) {
  const double dt = diff(t, e.ref);
  State6 s = e.state;
  double rest = dt;
  if (!e.nodes.empty()) {
    // The nearest grid node, then one short step: the same answer whatever came before.
    const double k_real = std::round(dt / glonass_node_step_s);
    const double k_max = glonass_nodes_each_side;
    const double k = k_real > k_max ? k_max : k_real < -k_max ? -k_max : k_real;
    s = e.nodes[static_cast<std::size_t>(k + k_max)];
    rest = dt - k * glonass_node_step_s;
  }
  s = glonass_integrate(s, e.acc, rest);
  OrbitPoint p;
  p.pos = {s[0], s[1], s[2]};
  p.clock_s = e.af0 + e.af1 * dt;  // -tau_n + gamma_n (t - tb)
  return p;
}

OrbitPoint sbas_point(const Ephemeris& e, Time t) {
  const double dt = diff(t, e.ref);
  OrbitPoint p;
  const auto& s = e.state;
  p.pos = {s[0] + s[3] * dt + 0.5 * e.acc[0] * dt * dt, s[1] + s[4] * dt + 0.5 * e.acc[1] * dt * dt,
           s[2] + s[5] * dt + 0.5 * e.acc[2] * dt * dt};
  p.clock_s = e.af0 + e.af1 * dt;
  return p;
}

}  // namespace

State6 glonass_rk4_step(const State6& s, const std::array<double, 3>& acc, double h) {
  const State6 k1 = glonass_rate(s, acc);
  const State6 k2 = glonass_rate(axpy(s, k1, 0.5 * h), acc);
  const State6 k3 = glonass_rate(axpy(s, k2, 0.5 * h), acc);
  const State6 k4 = glonass_rate(axpy(s, k3, h), acc);
  State6 out;
  for (std::size_t i = 0; i < 6; ++i)
    out[i] = s[i] + h / 6.0 * (k1[i] + 2.0 * k2[i] + 2.0 * k3[i] + k4[i]);
  return out;
}

void prepare_kepler(Ephemeris& e) {
  const EarthModel em = earth_model(e.sat.system);
  e.a0 = e.sqrt_a * e.sqrt_a;
  e.n0 = std::sqrt(em.gm_m3_s2 / (e.a0 * e.a0 * e.a0));
  e.sqrt_1_e2 = std::sqrt(1.0 - e.ecc * e.ecc);
  e.node_rate = e.omega_dot - em.rotation_rad_s;
  e.node_turn = em.rotation_rad_s * e.toe_sow;
  e.rel_coeff = relativity_factor(em) * e.ecc * std::sqrt(e.a0);
}

void build_glonass_nodes(Ephemeris& e) {
  const auto n = static_cast<std::size_t>(glonass_nodes_each_side);
  e.nodes.assign(2 * n + 1, e.state);
  for (std::size_t k = 1; k <= n; ++k) {
    e.nodes[n + k] = glonass_rk4_step(e.nodes[n + k - 1], e.acc, glonass_node_step_s);
    e.nodes[n - k] = glonass_rk4_step(e.nodes[n - k + 1], e.acc, -glonass_node_step_s);
  }
}

namespace {

constexpr double deg = 3.14159265358979323846 / 180.0;
constexpr double gm_sun_m3_s2 = 1.32712440018e20;  // IERS conventions
constexpr double gm_moon_m3_s2 = 4.902800e12;
constexpr double au_m = 1.495978707e11;
// Julian date of the GPS epoch 1980-01-06 00:00; GPS time is taken for TT and UT1 alike
// (a minute off at most: a hundredth of a degree of the Moon's or the Earth's turn).
constexpr double jd_gps_epoch = 2444244.5;
constexpr double jd_j2000 = 2451545.0;

double days_since_j2000(Time t) {
  return jd_gps_epoch - jd_j2000 + (static_cast<double>(t.sec) + t.frac) / 86400.0;
}

// Inertial (equator and equinox of date, near enough) to Earth-fixed by the sidereal angle.
Ecef to_earth_fixed(double x, double y, double z, double d) {
  const double gmst = (280.46061837 + 360.98564736629 * d) * deg;
  const double c = std::cos(gmst), sn = std::sin(gmst);
  return {c * x + sn * y, -sn * x + c * y, z};
}

// Ecliptic longitude, latitude (rad) and distance (m) to Earth-fixed.
Ecef from_ecliptic(double lon, double lat, double r, double d) {
  const double eps = 23.43929111 * deg;
  const double xe = r * std::cos(lat) * std::cos(lon);
  const double ye = r * std::cos(lat) * std::sin(lon);
  const double ze = r * std::sin(lat);
  const double ce = std::cos(eps), se = std::sin(eps);
  return to_earth_fixed(xe, ce * ye - se * ze, se * ye + ce * ze, d);
}

// Acceleration (m/s^2) on a satellite at r from a body of gm at b (both Earth-centred).
void third_body(const State6& s, const Ecef& b, double gm, std::array<double, 3>& acc) {
  const double dx = b.x - s[0], dy = b.y - s[1], dz = b.z - s[2];
  const double d3 = std::pow(dx * dx + dy * dy + dz * dz, 1.5);
  const double b3 = std::pow(b.x * b.x + b.y * b.y + b.z * b.z, 1.5);
  acc[0] += gm * (dx / d3 - b.x / b3);
  acc[1] += gm * (dy / d3 - b.y / b3);
  acc[2] += gm * (dz / d3 - b.z / b3);
}

// One RK4 step of h s of the long-term model from state s at GPS time t; the Sun and Moon
// are taken at the step's middle (they move a tenth of a degree in a step at most).
State6 glonass_long_step(const State6& s, Time t, double h) {
  const Time mid = add(t, 0.5 * h);
  const Ecef sun = sun_position(mid), moon = moon_position(mid);
  const auto rate = [&](const State6& x) {
    std::array<double, 3> acc{};
    third_body(x, sun, gm_sun_m3_s2, acc);
    third_body(x, moon, gm_moon_m3_s2, acc);
    return glonass_rate(x, acc);
  };
  const State6 k1 = rate(s);
  const State6 k2 = rate(axpy(s, k1, 0.5 * h));
  const State6 k3 = rate(axpy(s, k2, 0.5 * h));
  const State6 k4 = rate(axpy(s, k3, h));
  State6 out;
  for (std::size_t i = 0; i < 6; ++i)
    out[i] = s[i] + h / 6.0 * (k1[i] + 2.0 * k2[i] + 2.0 * k3[i] + k4[i]);
  return out;
}

// From state s at t over dt seconds in steps of at most glonass_long_step_s.
State6 glonass_long_integrate(State6 s, Time t, double dt) {
  const int steps = static_cast<int>(std::ceil(std::abs(dt) / glonass_long_step_s));
  const double h = steps > 0 ? dt / steps : 0.0;
  for (int i = 0; i < steps; ++i)
    s = glonass_long_step(s, add(t, i * h), h);
  return s;
}

}  // namespace

Ecef sun_position(Time t) {
  const double d = days_since_j2000(t);
  const double l = (280.460 + 0.9856474 * d) * deg;  // mean longitude
  const double g = (357.528 + 0.9856003 * d) * deg;  // mean anomaly
  const double lon = l + (1.915 * std::sin(g) + 0.020 * std::sin(2.0 * g)) * deg;
  const double r = (1.00014 - 0.01671 * std::cos(g) - 0.00014 * std::cos(2.0 * g)) * au_m;
  return from_ecliptic(lon, 0.0, r, d);
}

Ecef moon_position(Time t) {
  const double d = days_since_j2000(t);
  const double tc = d / 36525.0;  // Julian centuries
  // Mean elements (degrees): longitude, anomalies of Moon and Sun, argument of latitude,
  // elongation.
  const double l0 = (218.31617 + 481267.88088 * tc - 1.3972 * tc) * deg;
  const double l = (134.96292 + 477198.86753 * tc) * deg;
  const double lp = (357.52543 + 35999.04944 * tc) * deg;
  const double f = (93.27283 + 483202.01873 * tc) * deg;
  const double dd = (297.85027 + 445267.11135 * tc) * deg;
  const double arcsec = deg / 3600.0;
  const double lon =
      l0 + (22640 * std::sin(l) + 769 * std::sin(2 * l) - 4586 * std::sin(l - 2 * dd) +
            2370 * std::sin(2 * dd) - 668 * std::sin(lp) - 412 * std::sin(2 * f) -
            212 * std::sin(2 * l - 2 * dd) - 206 * std::sin(l + lp - 2 * dd) +
            192 * std::sin(l + 2 * dd) - 165 * std::sin(lp - 2 * dd) + 148 * std::sin(l - lp) -
            125 * std::sin(dd) - 110 * std::sin(l + lp) - 55 * std::sin(2 * f - 2 * dd)) *
               arcsec;
  const double lat =
      (18520 * std::sin(f + lon - l0 + (412 * std::sin(2 * f) + 541 * std::sin(lp)) * arcsec) -
       526 * std::sin(f - 2 * dd) + 44 * std::sin(l + f - 2 * dd) - 31 * std::sin(-l + f - 2 * dd) -
       25 * std::sin(-2 * l + f) - 23 * std::sin(lp + f - 2 * dd) + 21 * std::sin(-l + f) +
       11 * std::sin(-lp + f - 2 * dd)) *
      arcsec;
  const double r_km = 385000 - 20905 * std::cos(l) - 3699 * std::cos(2 * dd - l) -
                      2956 * std::cos(2 * dd) - 570 * std::cos(2 * l) +
                      246 * std::cos(2 * l - 2 * dd) - 205 * std::cos(lp - 2 * dd) -
                      171 * std::cos(l + 2 * dd) - 152 * std::cos(l + lp - 2 * dd);
  return from_ecliptic(lon, lat, r_km * 1e3, d);
}

std::vector<State6> glonass_long_nodes(const Ephemeris& e, int direction, int nodes) {
  std::vector<State6> out;
  out.reserve(static_cast<std::size_t>(nodes) + 1);
  out.push_back(e.state);
  const double h = direction * glonass_long_node_s;
  for (int k = 1; k <= nodes; ++k)
    out.push_back(glonass_long_integrate(out.back(), add(e.ref, (k - 1) * h), h));
  return out;
}

OrbitPoint glonass_long_point(const Ephemeris& e, const std::vector<State6>& grid, int direction,
                              Time t) {
  const double dt = diff(t, e.ref);
  State6 s = e.state;
  double from = 0.0;  // s from tb of the node started from
  if (!grid.empty() && dt * direction > 0.0) {
    const double k_real = std::round(std::abs(dt) / glonass_long_node_s);
    const double k = std::min(k_real, static_cast<double>(grid.size() - 1));
    s = grid[static_cast<std::size_t>(k)];
    from = direction * k * glonass_long_node_s;
  }
  s = glonass_long_integrate(s, add(e.ref, from), dt - from);
  OrbitPoint p;
  p.pos = {s[0], s[1], s[2]};
  p.clock_s = e.af0 + e.af1 * dt;
  return p;
}

OrbitPoint evaluate(const Ephemeris& e, Time t) {
  switch (e.model) {
    case OrbitModel::glonass:
      return glonass_point(e, t);
    case OrbitModel::sbas:
      return sbas_point(e, t);
    case OrbitModel::kepler:
      break;
  }
  return kepler_point(e, t);
}

}  // namespace elvkit::gnss

/*
 * Turns one broadcast record into a satellite's position and clock at a given time. The orbit
 * model decides the way: Kepler elements are solved directly, a GLONASS state is integrated
 * numerically, and an SBAS state is extended as a quadratic in time. A GLONASS record may carry a
 * grid of states computed beforehand about its reference time, from which evaluation starts;
 * without the grid it integrates all the way from the reference state. Evaluation does not change
 * the record.
 */
#include "orbit.hpp"

#include <cmath>
#include <cstdlib>

namespace elvkit::gnss {
namespace {

// Eccentric anomaly (rad) for mean anomaly m and eccentricity ecc, by Newton's method.
double eccentric_anomaly(double m, double ecc) {
  // The mean anomaly is a close first guess for a nearly circular orbit. With m = 1 and ecc = 0.01
  // the first step is about -0.00846, giving 1.00846.
  double ea = m;
  for (int i = 0; i < kepler_max_iterations; ++i) {
    const double step = (ea - ecc * std::sin(ea) - m) / (1.0 - ecc * std::cos(ea));
    ea -= step;
    // If the step never gets this small, the loop ends at kepler_max_iterations and the last
    // estimate is returned without any sign of it.
    if (std::abs(step) < 1e-14) break;
  }
  return ea;
}

OrbitPoint kepler_point(const Ephemeris& e, Time t) {
  const EarthModel em = earth_model(e.sat.system);
  const double tk = diff(t, e.ref);  // s from toe

  // Semi-major axis and mean motion; the civil messages let both drift.
  const double a0 = e.sqrt_a * e.sqrt_a;  // m
  // Kepler's third law, taken with the axis at the reference time even where the axis drifts.
  const double n0 = std::sqrt(em.gm_m3_s2 / (a0 * a0 * a0));
  double a = a0;
  double n = n0 + e.delta_n;
  if (e.civil_elements) {
    a = a0 + e.a_dot * tk;
    // The half comes from integrating a rate that changes linearly: n * tk below must gain
    // delta_n_dot * tk^2 / 2.
    n += 0.5 * e.delta_n_dot * tk;
  }
  const double ea = eccentric_anomaly(e.m0 + n * tk, e.ecc);
  const double sin_e = std::sin(ea);
  const double cos_e = std::cos(ea);

  // Argument of latitude, radius and inclination with the second-harmonic corrections.
  const double nu = std::atan2(std::sqrt(1.0 - e.ecc * e.ecc) * sin_e, cos_e - e.ecc);
  const double phi = nu + e.omega;
  const double s2 = std::sin(2.0 * phi);
  const double c2 = std::cos(2.0 * phi);
  // The corrections to latitude, radius and inclination all use the uncorrected phi; they are not
  // iterated.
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
    const double node = e.omega0 + e.omega_dot * tk - em.rotation_rad_s * e.toe_sow;
    const double cn = std::cos(node);
    const double sn = std::sin(node);
    const double xg = xp * cn - yp * cos_i * sn;
    const double yg = xp * sn + yp * cos_i * cn;
    const double zg = yp * sin_i;
    const double ct = std::cos(beidou_geo_tilt_rad);
    const double st = std::sin(beidou_geo_tilt_rad);
    // The tilt is a rotation about the x axis, so xg passes unchanged to the next step.
    const double y1 = ct * yg + st * zg;
    const double z1 = -st * yg + ct * zg;
    // The Earth's turn since toe was left out of the node above and is applied here, after the
    // tilt. Rotations about different axes do not commute, so the order matters.
    const double turn = em.rotation_rad_s * tk;
    const double cz = std::cos(turn);
    const double sz = std::sin(turn);
    p.pos = {cz * xg + sz * y1, -sz * xg + cz * y1, z1};
  } else {
    // Here the Earth's turn over tk goes straight into the node, which gives Earth-fixed
    // coordinates with a single rotation.
    const double node =
        e.omega0 + (e.omega_dot - em.rotation_rad_s) * tk - em.rotation_rad_s * e.toe_sow;
    const double cn = std::cos(node);
    const double sn = std::sin(node);
    p.pos = {xp * cn - yp * cos_i * sn, xp * sn + yp * cos_i * cn, yp * sin_i};
  }

  // The clock polynomial counts from toc, which is held apart from the orbit's reference time.
  const double dt = diff(t, e.toc);
  p.clock_s = e.af0 + e.af1 * dt + e.af2 * dt * dt;
  // F e sqrt(A) sin E with F = -2 sqrt(GM) / c^2.
  p.relativity_s = -2.0 * std::sqrt(em.gm_m3_s2) / (speed_of_light_m_s * speed_of_light_m_s) *
                   e.ecc * std::sqrt(a) * sin_e;
  return p;
}

// Time derivative of position and velocity in the frame turning with the Earth. The w terms are
// the centrifugal and Coriolis accelerations, absent from z because that is the rotation axis. acc
// is added as a constant over the step.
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
  // Rounding up gives equal steps that end exactly at dt: 2.5 node steps become three of 5/6 each.
  // A negative dt makes h negative and runs backwards, and zero returns s unchanged.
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
    // Past the ends of the grid the outermost node is used, and the longer rest is then covered in
    // several steps.
    const double k_max = glonass_nodes_each_side;
    const double k = k_real > k_max ? k_max : k_real < -k_max ? -k_max : k_real;
    // Index 0 holds the node k_max steps before the reference time and index k_max the reference
    // state itself, so k = -3 reads k_max - 3.
    s = e.nodes[static_cast<std::size_t>(k + k_max)];
    rest = dt - k * glonass_node_step_s;
  }
  s = glonass_integrate(s, e.acc, rest);
  OrbitPoint p;
  p.pos = {s[0], s[1], s[2]};
  // The clock needs the whole time from the reference, not the rest left after the node.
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

// One classical fourth-order Runge-Kutta step: slopes at the start, twice at the middle and at the
// end, the middle ones weighted double. h may be negative.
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

void build_glonass_nodes(Ephemeris& e) {
  const auto n = static_cast<std::size_t>(glonass_nodes_each_side);
  // Every entry starts as the reference state, which leaves the centre, index n, already right.
  e.nodes.assign(2 * n + 1, e.state);
  for (std::size_t k = 1; k <= n; ++k) {
    // Each node is one step from its neighbour nearer the centre, so the loop must work outwards.
    e.nodes[n + k] = glonass_rk4_step(e.nodes[n + k - 1], e.acc, glonass_node_step_s);
    e.nodes[n - k] = glonass_rk4_step(e.nodes[n - k + 1], e.acc, -glonass_node_step_s);
  }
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
  // Kepler is also the fallback for a model value that matches no case.
  return kepler_point(e, t);
}

}  // namespace elvkit::gnss

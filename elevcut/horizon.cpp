#include "elevcut/horizon.hpp"

#include <algorithm>
#include <cmath>

namespace elvkit::elevcut::horizon {
namespace {

// Limits of the records the bound is used for. Broadcast values are far inside them (GPS: e
// below 0.03, A near 2.66e7 m, harmonic terms below 1e-4 rad and 1e3 m, rates below 1e-8
// rad/s); beyond them the rounding of the position could grow towards the slack.
constexpr double max_ecc = 0.5;
constexpr double min_semi_major_axis_m = 1e7;
constexpr double max_semi_major_axis_m = 1e8;
constexpr double max_mean_motion_rad_s = 1e-3;
constexpr double max_angle_term_rad = 1e-3;  // Cus, Cuc, Cis, Cic
constexpr double max_radius_term_m = 1e4;    // Crs, Crc
constexpr double max_rate_rad_s = 1e-3;      // IDOT, OMEGA dot - earth rotation
constexpr double max_angle_rad = 100.0;      // M0, omega, OMEGA0, i0
constexpr double max_time_from_toe_s = 1e7;  // tk, and toe itself
constexpr double max_epoch_s = 1e9;          // the times of the window

// Added to the along- and cross-track rates: covers their rounding where terms cancel.
constexpr double rate_rounding_rad_s = 1e-12;

bool within(double value, double limit) {
  return std::fabs(value) <= limit;
}

}  // namespace

bool receiver_in_bounds(EcefPos receiver) {
  return within(receiver.x, max_receiver_radius_m) && within(receiver.y, max_receiver_radius_m) &&
         within(receiver.z, max_receiver_radius_m) &&
         std::hypot(receiver.x, receiver.y, receiver.z) <= max_receiver_radius_m;
}

double speed_bound(const orbit::OrbitTerms& terms, int week, double first, double last) {
  const double e = terms.ecc;
  const double n = terms.mean_motion;
  const double a = terms.a;
  // Negated tests, so that NaN fails them too.
  if (!(e >= 0.0 && e <= max_ecc)) return 0.0;
  if (!(a >= min_semi_major_axis_m && a <= max_semi_major_axis_m)) return 0.0;
  if (!(n > 0.0 && n <= max_mean_motion_rad_s)) return 0.0;
  for (const double c : {terms.cus, terms.cuc, terms.cis, terms.cic}) {
    if (!within(c, max_angle_term_rad)) return 0.0;
  }
  if (!within(terms.crs, max_radius_term_m) || !within(terms.crc, max_radius_term_m)) return 0.0;
  if (!within(terms.idot, max_rate_rad_s) || !within(terms.node_rate, max_rate_rad_s)) return 0.0;
  for (const double angle : {terms.m0, terms.omega, terms.omega0, terms.i0}) {
    if (!within(angle, max_angle_rad)) return 0.0;
  }
  if (!within(terms.toe, max_time_from_toe_s) || !within(first, max_epoch_s) ||
      !within(last, max_epoch_s) || !(first <= last) || !std::isfinite(terms.gps_week) ||
      !std::isfinite(terms.sqrt_1_e2) || !std::isfinite(terms.node_toe)) {
    return 0.0;
  }
  const double week_s = (week - terms.gps_week) * 604800.0;
  const double tk_first = week_s + first - terms.toe;
  const double tk_last = week_s + last - terms.toe;
  if (!within(tk_first, max_time_from_toe_s) || !within(tk_last, max_time_from_toe_s)) return 0.0;

  // Rates of the anomalies. Each Kepler step E <- M + e sin E has dE/dM = 1 + e cos E dE/dM
  // of the step before, so after any number of steps (1 - 2e) / (1 - e) <= dE/dM <= 1 / (1 - e);
  // dnu/dE = sqrt(1 - e^2) / (1 - e cos E) lies between sqrt((1 - e) / (1 + e)) and its inverse.
  const double de_max = n / (1.0 - e);
  const double dnu_max = de_max * std::sqrt((1.0 + e) / (1.0 - e));
  const double dnu_min = n * (1.0 - 2.0 * e) / (1.0 - e) * std::sqrt((1.0 - e) / (1.0 + e));
  const double cu = std::fabs(terms.cus) + std::fabs(terms.cuc);
  const double cr = std::fabs(terms.crs) + std::fabs(terms.crc);
  const double ci = std::fabs(terms.cis) + std::fabs(terms.cic);
  // u = phi + du: u' = nu' (1 + 2 (Cus cos 2phi - Cuc sin 2phi)).
  const double du_max = dnu_max * (1.0 + 2.0 * cu);
  const double du_min = dnu_min * (1.0 - 2.0 * cu);
  const double di_max = 2.0 * dnu_max * ci + std::fabs(terms.idot);
  const double radial = a * e * de_max + 2.0 * dnu_max * cr;  // |r'|, m/s
  const double r_max = a * (1.0 + e) + cr;

  // Inclination over the span: i0 + di + IDOT tk, within w of its value at the middle.
  const double i_mid = terms.i0 + terms.idot * (0.5 * (tk_first + tk_last));
  const double w = ci + std::fabs(terms.idot) * (0.5 * (tk_last - tk_first)) + 1e-9;
  const double cos_lo = std::max(-1.0, std::cos(i_mid) - w);
  const double cos_hi = std::min(1.0, std::cos(i_mid) + w);
  const double sin_max = std::min(1.0, std::fabs(std::sin(i_mid)) + w);

  // Velocity on the radial, along-track and cross-track directions:
  // r' e_r + r (u' + node' cos i) e_t + r (i' sin u - node' sin i cos u) e_n. The along-track
  // rate is linear in u' and cos i, so its extremes lie at the corners.
  const double node_rate = terms.node_rate;
  double along = 0.0;
  for (const double du : {du_min, du_max}) {
    for (const double c : {cos_lo, cos_hi})
      along = std::max(along, std::fabs(du + node_rate * c));
  }
  along += rate_rounding_rad_s;
  const double cross = di_max + std::fabs(node_rate) * sin_max + rate_rounding_rad_s;
  const double speed = std::sqrt(radial * radial + (r_max * along) * (r_max * along) +
                                 (r_max * cross) * (r_max * cross));
  return std::isfinite(speed) ? speed * speed_margin : 0.0;
}

double time_below(double up_m, double speed_m_s) {
  if (!(up_m < -slack_m) || !(speed_m_s > 0.0)) return 0.0;
  return (-up_m - slack_m) / speed_m_s;
}

double time_between(double elevation_rad, double below_rad, double above_rad, double distance_m,
                    double speed_m_s) {
  // The elevation moves at most speed / distance rad/s, and the distance shrinks at most at
  // the speed: over a hold of h seconds by at most ln(d / (d - v h)) <= v h / (d - v h),
  // which is margin for h = margin d / (v (1 + margin)).
  const double margin =
      std::min(elevation_rad - below_rad, above_rad - elevation_rad) - hold_slack_rad;
  if (!(margin > 0.0) || !(distance_m >= min_hold_distance_m) || !(speed_m_s > 0.0)) return 0.0;
  const double hold = margin * distance_m / (speed_m_s * (1.0 + margin));
  return std::isfinite(hold) ? hold : 0.0;
}

}  // namespace elvkit::elevcut::horizon

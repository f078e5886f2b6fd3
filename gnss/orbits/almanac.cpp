// Almanac orbits: the systems' almanac equations, and the set of a run's almanacs.
#include "elvkit/gnss/almanac.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>

#include "orbits/broadcast_models.hpp"

namespace elvkit::gnss {
namespace {

// WGS-84 equatorial radius (m) and second zonal harmonic, for the drift of the systems
// other than GLONASS (which takes PZ-90's, broadcast_models.hpp).
constexpr double wgs84_radius_m = 6378137.0;
constexpr double wgs84_j2 = 1.08262998905e-3;

std::string iso_of(Time t) {
  return to_iso(t);
}

// Orders two entries of one satellite and toa so that keeping the smaller does not depend
// on which came first: unhealthy before healthy, then by the elements.
bool preferred(const AlmanacEntry& a, const AlmanacEntry& b) {
  return std::make_tuple(a.healthy, a.sqrt_a, a.e, a.i, a.omega0, a.omega_dot, a.w, a.m0, a.af0,
                         a.af1) < std::make_tuple(b.healthy, b.sqrt_a, b.e, b.i, b.omega0,
                                                  b.omega_dot, b.w, b.m0, b.af0, b.af1);
}

}  // namespace

SatState almanac_state(const AlmanacEntry& a, Time t) {
  const EarthModel em = earth_model(a.sat.system);
  const double tk = diff(t, a.toa);
  const double sma = a.sqrt_a * a.sqrt_a;
  const double n = std::sqrt(em.gm_m3_s2 / (sma * sma * sma));

  // Secular J2 drifts of perigee and mean anomaly (rad/s), first order in J2.
  double w_rate = 0.0, m_rate = 0.0;
  if (a.j2_drift) {
    const bool glo = a.sat.system == System::glonass;
    const double re = glo ? glonass_radius_m : wgs84_radius_m;
    const double j2 = glo ? glonass_j2 : wgs84_j2;
    const double p = sma * (1.0 - a.e * a.e);
    const double k = 0.75 * n * j2 * (re / p) * (re / p);
    const double c2 = std::cos(a.i) * std::cos(a.i);
    w_rate = k * (5.0 * c2 - 1.0);
    m_rate = k * std::sqrt(1.0 - a.e * a.e) * (3.0 * c2 - 1.0);
  }

  const double m = a.m0 + (n + m_rate) * tk;
  const double ea = eccentric_anomaly(m, a.e);
  const double nu = std::atan2(std::sqrt(1.0 - a.e * a.e) * std::sin(ea), std::cos(ea) - a.e);
  const double u = nu + a.w + w_rate * tk;
  const double r = sma * (1.0 - a.e * std::cos(ea));
  // Node in the Earth-fixed frame: its own drift, less the Earth's turn since the weekly
  // epoch omega0 refers to.
  const double node = a.omega0 + a.omega_dot * tk - em.rotation_rad_s * diff(t, a.week_start);

  const double xp = r * std::cos(u), yp = r * std::sin(u);
  const double ci = std::cos(a.i), si = std::sin(a.i);
  const double cn = std::cos(node), sn = std::sin(node);
  SatState s;
  s.pos = {xp * cn - yp * ci * sn, xp * sn + yp * ci * cn, yp * si};
  s.clock_s = a.af0 + a.af1 * tk;
  s.relativity_s = -2.0 * std::sqrt(em.gm_m3_s2) / (speed_of_light_m_s * speed_of_light_m_s) * a.e *
                   a.sqrt_a * std::sin(ea);
  s.clock_valid = true;
  s.healthy = a.healthy;
  s.source = Source::almanac;
  s.message = Message::unknown;
  s.ref = a.toa;
  s.age_s = tk;
  return s;
}

void AlmanacSet::add(const Almanac& alm, std::vector<Problem>& problems) {
  std::map<System, Time> newest;
  for (const AlmanacEntry& a : alm.entries) {
    auto [it, fresh] = newest.try_emplace(a.sat.system, a.toa);
    if (!fresh && it->second < a.toa) it->second = a.toa;
  }
  const double stale_after_s =
      alm.format == AlmanacFormat::multi ? almanac_table_stale_after_s : almanac_stale_after_s;
  for (const AlmanacEntry& a : alm.entries) {
    const double behind = diff(newest.at(a.sat.system), a.toa);
    if (behind > stale_after_s) {
      char days[32];
      std::snprintf(days, sizeof days, "%.1f", behind / 86400.0);
      add_problem(problems, {alm.name, a.line,
                             to_string(a.sat) + " entry of " + iso_of(a.toa) + " is " + days +
                                 " days older than the almanac's newest (" +
                                 iso_of(newest.at(a.sat.system)) + "): left out as stale"});
      continue;
    }
    std::vector<AlmanacEntry>& v = by_sat_[a.sat];
    const auto at = std::lower_bound(v.begin(), v.end(), a.toa,
                                     [](const AlmanacEntry& x, Time t) { return x.toa < t; });
    if (at != v.end() && at->toa == a.toa) {
      if (preferred(a, *at)) *at = a;
    } else {
      v.insert(at, a);
    }
  }
}

std::vector<SatId> AlmanacSet::satellites() const {
  std::vector<SatId> out;
  out.reserve(by_sat_.size());
  for (const auto& [sat, v] : by_sat_)
    out.push_back(sat);
  return out;
}

std::optional<std::pair<Time, Time>> AlmanacSet::span() const {
  std::optional<std::pair<Time, Time>> out;
  for (const auto& [sat, v] : by_sat_) {
    if (v.empty()) continue;
    if (!out) out = {v.front().toa, v.back().toa};
    out->first = std::min(out->first, v.front().toa);
    out->second = std::max(out->second, v.back().toa);
  }
  return out;
}

std::size_t AlmanacSet::size() const {
  std::size_t n = 0;
  for (const auto& [sat, v] : by_sat_)
    n += v.size();
  return n;
}

const std::vector<AlmanacEntry>& AlmanacSet::entries(SatId sat) const {
  static const std::vector<AlmanacEntry> none;
  const auto it = by_sat_.find(sat);
  return it == by_sat_.end() ? none : it->second;
}

std::optional<SatState> AlmanacSet::state(SatId sat, Time t, double max_age_s) const {
  const auto it = by_sat_.find(sat);
  if (it == by_sat_.end() || it->second.empty()) return std::nullopt;
  const std::vector<AlmanacEntry>& v = it->second;
  // First entry with toa > t; the nearest is it or the one before (a tie to the later).
  auto after = std::upper_bound(v.begin(), v.end(), t,
                                [](Time x, const AlmanacEntry& e) { return x < e.toa; });
  const AlmanacEntry* best = nullptr;
  if (after == v.end()) {
    best = &v.back();
  } else if (after == v.begin()) {
    best = &*after;
  } else {
    const AlmanacEntry& before = *(after - 1);
    best = diff(t, before.toa) < diff(after->toa, t) ? &before : &*after;
  }
  if (!(std::fabs(diff(t, best->toa)) <= max_age_s)) return std::nullopt;
  return almanac_state(*best, t);
}

}  // namespace elvkit::gnss

#include "elvkit/gnss/precise.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "orbits/broadcast_models.hpp"

namespace elvkit::gnss {
namespace {

// TAI - GPS, and GLONASS time - UTC(SU) (s).
constexpr double tai_minus_gps_s = 19.0;
constexpr double glonass_minus_utc_s = 10800.0;

// The instant t of a file on time scale ts as GPS time; nullopt for a scale not known.
std::optional<Time> to_gps(Time t, const std::string& ts) {
  // Galileo and QZSS system time are steered to GPS time; NavIC's too.
  if (ts == "GPS" || ts == "GAL" || ts == "QZS" || ts == "IRN") return t;
  if (ts == "BDT") return add(t, static_cast<double>(-bdt_minus_gpst_s));
  if (ts == "TAI") return add(t, -tai_minus_gps_s);
  if (ts == "UTC") return utc_to_gps(same_fields_as_utc(t));
  if (ts == "GLO") return utc_to_gps(add_utc(same_fields_as_utc(t), -glonass_minus_utc_s));
  return std::nullopt;
}

// The least positive step between the file's epochs (s), 0 when there is none.
double least_step(const Sp3File& f) {
  double step = 0.0;
  for (std::size_t k = 1; k < f.epochs.size(); ++k) {
    const double d = diff(f.epochs[k].t, f.epochs[k - 1].t);
    if (d > 0.0 && (step == 0.0 || d < step)) step = d;
  }
  return step;
}

}  // namespace

void PreciseOrbits::add(const Sp3File& f, std::vector<Problem>& problems) {
  std::string ts = f.header.time_system;
  if (!to_gps(Time{}, ts)) {
    add_problem(problems,
                {f.name, 1, "time system '" + ts + "' not known, epochs read as GPS time"});
    ts = "GPS";
  }
  const double interval = f.header.interval_s > 0.0 && std::isfinite(f.header.interval_s)
                              ? f.header.interval_s
                              : least_step(f);
  std::vector<SatId> touched;
  for (const Sp3Epoch& e : f.epochs) {
    const Time t = *to_gps(e.t, ts);
    for (const Sp3Entry& s : e.sats) {
      Node n{t, std::nullopt, std::nullopt, interval};
      if (s.pos) n.pos = Ecef{s.pos->x_km * 1000.0, s.pos->y_km * 1000.0, s.pos->z_km * 1000.0};
      if (s.clock_us) n.clock_s = *s.clock_us * 1e-6;
      by_sat_[s.sat].nodes.push_back(n);
      touched.push_back(s.sat);
    }
  }
  std::sort(touched.begin(), touched.end());
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  for (const SatId sat : touched) {
    Series& s = by_sat_[sat];
    // Stable: of two nodes at one instant the one added first comes first and wins.
    std::stable_sort(s.nodes.begin(), s.nodes.end(),
                     [](const Node& a, const Node& b) { return a.t < b.t; });
    std::vector<Node> merged;
    for (const Node& n : s.nodes) {
      if (!merged.empty() && merged.back().t == n.t) {
        Node& m = merged.back();
        if (!m.pos) m.pos = n.pos;
        if (!m.clock_s) m.clock_s = n.clock_s;
        m.interval_s = std::max(m.interval_s, n.interval_s);
        continue;
      }
      merged.push_back(n);
    }
    s.nodes = std::move(merged);
    index(s);
  }
}

void PreciseOrbits::index(Series& s) {
  s.pos.clear();
  s.clock.clear();
  s.pos_run_first.clear();
  s.pos_run_last.clear();
  s.clock_run.clear();
  // A gap: a node without the value between two with it, or two nodes further apart than
  // sp3_gap_factor of their intervals.
  const auto gap = [&s](std::size_t a, std::size_t b) {
    const double limit = sp3_gap_factor * std::max(s.nodes[a].interval_s, s.nodes[b].interval_s);
    return b != a + 1 || diff(s.nodes[b].t, s.nodes[a].t) > limit;
  };
  for (std::size_t k = 0; k < s.nodes.size(); ++k) {
    if (s.nodes[k].pos) {
      if (s.pos.empty() || gap(s.pos.back(), k))
        s.pos_run_first.push_back(s.pos.size());
      else
        s.pos_run_first.push_back(s.pos_run_first.back());
      s.pos.push_back(k);
    }
    if (s.nodes[k].clock_s) {
      const bool next = s.clock.empty() || gap(s.clock.back(), k);
      s.clock_run.push_back(s.clock.empty() ? 0 : s.clock_run.back() + (next ? 1 : 0));
      s.clock.push_back(k);
    }
  }
  s.pos_run_last.resize(s.pos.size());
  for (std::size_t k = s.pos.size(); k-- > 0;)
    s.pos_run_last[k] = k + 1 == s.pos.size() || s.pos_run_first[k + 1] != s.pos_run_first[k]
                            ? k
                            : s.pos_run_last[k + 1];
}

std::vector<SatId> PreciseOrbits::satellites() const {
  std::vector<SatId> v;
  for (const auto& [sat, s] : by_sat_)
    if (!s.pos.empty()) v.push_back(sat);
  return v;
}

std::optional<std::pair<Time, Time>> PreciseOrbits::span(SatId sat) const {
  const auto it = by_sat_.find(sat);
  if (it == by_sat_.end() || it->second.pos.empty()) return std::nullopt;
  const Series& s = it->second;
  return std::pair{s.nodes[s.pos.front()].t, s.nodes[s.pos.back()].t};
}

std::optional<std::pair<Time, Time>> PreciseOrbits::span() const {
  std::optional<std::pair<Time, Time>> all;
  for (const auto& [sat, s] : by_sat_) {
    const auto one = span(sat);
    if (!one) continue;
    if (!all)
      all = one;
    else
      all = std::pair{std::min(all->first, one->first), std::max(all->second, one->second)};
  }
  return all;
}

std::size_t PreciseOrbits::size() const {
  std::size_t n = 0;
  for (const auto& [sat, s] : by_sat_)
    n += s.pos.size();
  return n;
}

std::optional<SatState> PreciseOrbits::state(SatId sat, Time t) const {
  const auto it = by_sat_.find(sat);
  if (it == by_sat_.end() || it->second.pos.empty()) return std::nullopt;
  const Series& s = it->second;
  const auto node_t = [&s](std::size_t k) { return s.nodes[k].t; };

  // The position entries around t: t at entry a exactly, or strictly between a and a + 1.
  const auto up = std::upper_bound(s.pos.begin(), s.pos.end(), t,
                                   [&](Time x, std::size_t k) { return x < node_t(k); });
  if (up == s.pos.begin()) return std::nullopt;
  const std::size_t a = static_cast<std::size_t>(up - s.pos.begin()) - 1;
  const bool at_node = node_t(s.pos[a]) == t;
  if (!at_node && (a + 1 == s.pos.size() || s.pos_run_first[a + 1] != s.pos_run_first[a]))
    return std::nullopt;
  const std::size_t first = s.pos_run_first[a], last = s.pos_run_last[a];
  const std::size_t run = last - first + 1;
  if (!at_node && run < sp3_min_interpolation_nodes) return std::nullopt;

  SatState st;
  st.source = Source::sp3;
  st.healthy = true;
  // Nearest node: the reference and the age.
  std::size_t nearest = s.pos[a];
  if (!at_node && std::fabs(diff(t, node_t(s.pos[a + 1]))) < std::fabs(diff(t, node_t(s.pos[a]))))
    nearest = s.pos[a + 1];
  st.ref = node_t(nearest);
  st.age_s = diff(t, st.ref);

  Ecef vel{};
  bool have_vel = false;
  if (run >= sp3_min_interpolation_nodes) {
    // The window of n entries centred on t, kept inside the run.
    const std::size_t n = std::min(sp3_interpolation_nodes, run);
    const std::size_t lo = a >= first + (n / 2 - 1) ? a - (n / 2 - 1) : first;
    const std::size_t from = std::min(lo, last + 1 - n);
    std::array<double, sp3_interpolation_nodes> dt{};  // t - node time (s)
    for (std::size_t j = 0; j < n; ++j)
      dt[j] = diff(t, node_t(s.pos[from + j]));
    // Lagrange weights w_j and their time derivatives dw_j; node differences as dt[m] - dt[j]
    // (= T_j - T_m).
    std::array<double, sp3_interpolation_nodes> w{}, dw{};
    for (std::size_t j = 0; j < n; ++j) {
      double wj = 1.0;
      for (std::size_t m = 0; m < n; ++m)
        if (m != j) wj *= dt[m] / (dt[m] - dt[j]);
      w[j] = wj;
      double d = 0.0;
      for (std::size_t l = 0; l < n; ++l) {
        if (l == j) continue;
        double p = 1.0 / (dt[l] - dt[j]);
        for (std::size_t m = 0; m < n; ++m)
          if (m != j && m != l) p *= dt[m] / (dt[m] - dt[j]);
        d += p;
      }
      dw[j] = d;
    }
    Ecef p{};
    for (std::size_t j = 0; j < n; ++j) {
      const Ecef& q = *s.nodes[s.pos[from + j]].pos;
      p.x += w[j] * q.x;
      p.y += w[j] * q.y;
      p.z += w[j] * q.z;
      vel.x += dw[j] * q.x;
      vel.y += dw[j] * q.y;
      vel.z += dw[j] * q.z;
    }
    st.pos = p;
    have_vel = true;
  }
  // At a node the file's own values, not the polynomial's.
  if (at_node) st.pos = *s.nodes[s.pos[a]].pos;
  if (have_vel)
    st.relativity_s = -2.0 * (st.pos.x * vel.x + st.pos.y * vel.y + st.pos.z * vel.z) /
                      (speed_of_light_m_s * speed_of_light_m_s);

  // Clock: at a node holding one, else linear between neighbouring clock nodes of one run.
  st.clock_valid = false;
  const auto cup = std::upper_bound(s.clock.begin(), s.clock.end(), t,
                                    [&](Time x, std::size_t k) { return x < node_t(k); });
  if (cup != s.clock.begin()) {
    const std::size_t c = static_cast<std::size_t>(cup - s.clock.begin()) - 1;
    const Node& c0 = s.nodes[s.clock[c]];
    if (c0.t == t) {
      st.clock_s = *c0.clock_s;
      st.clock_valid = true;
    } else if (c + 1 < s.clock.size() && s.clock_run[c + 1] == s.clock_run[c]) {
      const Node& c1 = s.nodes[s.clock[c + 1]];
      const double u = diff(t, c0.t) / diff(c1.t, c0.t);
      st.clock_s = *c0.clock_s + u * (*c1.clock_s - *c0.clock_s);
      st.clock_valid = true;
    }
  }
  return st;
}

}  // namespace elvkit::gnss

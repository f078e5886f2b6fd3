// Prediction: which records the store carries past their windows, planned once after each
// add, and a satellite's state from the chosen record or a carried one.
#include <cmath>
#include <string>

#include "elvkit/gnss/navdata.hpp"
#include "orbits/broadcast_models.hpp"
#include "orbits/ephemeris.hpp"
#include "store/carry.hpp"
#include "store/record_rules.hpp"

namespace elvkit::gnss {
using store::km_text;
using store::max_validity_s;
using store::preference;
using store::run_key;
using store::when;

const std::vector<Problem>& NavData::prediction_problems() const {
  return carrying().problems;
}

// Threads that ask at once wait for a single planning run. NavData::add replaces the whole cache,
// so a reference obtained here, or from prediction_problems, must not be kept across an add.
const CarryCache& NavData::carrying() const {
  static const CarryCache nothing;  // a moved-from store
  if (!carry_) return nothing;
  std::call_once(carry_->once, [this] { plan_carrying(*carry_); });
  return *carry_;
}

void NavData::plan_carrying(CarryCache& cache) const {
  const auto main = orbit_span();
  const double day = 86400.0;
  // Offsets (s) at which a carried orbit is checked: it must keep the radius its elements
  // describe. Kepler: within 20 % of A (wider than any eccentricity in use); GLONASS:
  // within 5 % of the radius at tb (eccentricities about 0.001).
  const double checks[] = {day, 3 * day, 7 * day, max_predict_s};
  for (const auto& entry : by_sat_) {
    // Named, not bound: the lambdas below capture them.
    const SatId sat = entry.first;
    const std::vector<Ephemeris>& recs = entry.second;
    if (sat.system == System::sbas) continue;
    std::vector<CarryPlan> plans;
    for (std::size_t i = 0; i < recs.size();) {
      // Store order keeps one message's records adjacent and in time order, so [i, j) is that
      // message's run and good comes out earliest first.
      std::size_t j = i;
      while (j < recs.size() && recs[j].message == recs[i].message)
        ++j;
      CarryPlan plan;
      plan.message = recs[i].message;
      // Candidates, latest first and earliest first.
      std::vector<std::size_t> good;
      for (std::size_t k = i; k < j; ++k) {
        const Ephemeris& e = recs[k];
        if (!e.healthy || e.implausible) continue;
        // Only a window wholly outside the main span is refused; one that overlaps an end still
        // qualifies.
        if (main && (gnss::add(e.ref, e.valid_after_s) < main->first ||
                     gnss::add(e.ref, -e.valid_before_s) > main->last)) {
          add_problem(cache.problems,
                      {e.file, e.line, when(e) + " lies far from the other records; not carried"});
          continue;
        }
        // k indexes the satellite's whole record list, not the run, because state_from looks plans
        // up in that list directly.
        good.push_back(k);
      }
      // Tries candidates from the chosen end inwards and returns the first that passes every
      // check, filling grid only for that one. A rejected candidate is reported and the next
      // tried; none is returned when they run out.
      const auto pick = [&](int direction, std::vector<State6>& grid) -> std::size_t {
        const int nodes = static_cast<int>(max_predict_s / glonass_long_node_s);
        for (std::size_t n = 0; n < good.size(); ++n) {
          const std::size_t k = direction > 0 ? good[good.size() - 1 - n] : good[n];
          const Ephemeris& e = recs[k];
          std::vector<State6> g;
          if (e.model == OrbitModel::glonass) g = glonass_long_nodes(e, direction, nodes);
          const auto radius = [](const Ecef& p) { return std::hypot(p.x, p.y, p.z); };
          const double r0 =
              e.model == OrbitModel::glonass ? radius(evaluate(e, e.ref).pos) : e.sqrt_a * e.sqrt_a;
          const double tol = e.model == OrbitModel::glonass ? 0.05 : 0.2;
          std::string bad;
          for (const double dt : checks) {
            const Time t = gnss::add(e.ref, direction * dt);
            const Ecef p = e.model == OrbitModel::glonass
                               ? glonass_long_point(e, g, direction, t).pos
                               : evaluate(e, t).pos;
            const double r = radius(p);
            // Written as a negated <= so that a NaN radius is rejected too. With sqrt_a 5000, r0
            // is 25,000 km, and a Kepler orbit passes from 20,000 to 30,000 km.
            if (!(std::abs(r / r0 - 1.0) <= tol)) {
              bad = when(e) + ": carried " + std::to_string(static_cast<long long>(dt / day)) +
                    " days its orbit radius is " + km_text(r) + "; not carried";
              break;
            }
          }
          if (bad.empty()) {
            grid = std::move(g);
            return k;
          }
          add_problem(cache.problems, {e.file, e.line, bad});
        }
        return CarryPlan::none;
      };
      plan.latest = pick(1, plan.forward);
      plan.earliest = pick(-1, plan.backward);
      // A kept plan thus has a valid latest, which state_from uses unchecked; earliest may still
      // be none and is tested there.
      if (plan.latest != CarryPlan::none) plans.push_back(std::move(plan));
      i = j;
    }
    if (!plans.empty()) cache.plans[sat] = std::move(plans);
  }
}

bool NavData::state_from(SatId sat, std::span<const Ephemeris> recs, const Ephemeris* chosen,
                         Time t, const SelectOptions& opt, SatState& s) const {
  const Ephemeris* best = chosen;
  OrbitPoint p;
  bool predicted = false;
  if (best == nullptr && opt.predict) {
    const CarryCache& cache = carrying();
    const auto c = cache.plans.find(sat);
    if (c == cache.plans.end()) return false;
    int best_pref = 0;
    const std::vector<State6>* grid = nullptr;
    int direction = 0;
    for (const CarryPlan& plan : c->second) {
      const Ephemeris& last = recs[plan.latest];
      const Ephemeris* e = nullptr;
      const std::vector<State6>* g = nullptr;
      int dir = 0;
      // Three cases: after the latest carried record, before the earliest, or between them, where
      // t equal to last.ref also falls.
      if (t > last.ref) {
        e = &last;
        g = &plan.forward;
        dir = 1;
      } else if (plan.earliest != CarryPlan::none && t < recs[plan.earliest].ref) {
        e = &recs[plan.earliest];
        g = &plan.backward;
        dir = -1;
      } else {
        // In a gap: the nearest healthy record of the message.
        for (const Ephemeris& r : recs) {
          if (r.message != plan.message || !r.healthy || r.implausible) continue;
          // The strict comparison keeps the first of two equally near records: at 04:00, between
          // 02:00 and 06:00, the 02:00 one stays.
          if (e == nullptr || std::abs(diff(t, r.ref)) < std::abs(diff(t, e->ref))) e = &r;
        }
        // g stays null in a gap, so a GLONASS record is used here without a long-term grid, and
        // only within this shorter limit.
        if (e != nullptr && e->model == OrbitModel::glonass &&
            std::abs(diff(t, e->ref)) > max_glonass_gap_s)
          e = nullptr;
        dir = e != nullptr && t > e->ref ? 1 : -1;
      }
      if (e == nullptr || std::abs(diff(t, e->ref)) > max_predict_s) continue;
      const int pref = preference(e->message, opt);
      // Preference decides before nearness, the lower number winning: a record of preference 1
      // five days away beats one of preference 2 an hour away. Distance only settles equal
      // preferences. The null test comes first because best_pref means nothing until a record is
      // held.
      if (best == nullptr || pref < best_pref ||
          (pref == best_pref && std::abs(diff(t, e->ref)) < std::abs(diff(t, best->ref)))) {
        best = e;
        best_pref = pref;
        grid = g;
        direction = dir;
      }
    }
    if (best == nullptr) return false;
    predicted = true;
    const std::vector<State6> no_grid;
    p = best->model == OrbitModel::glonass
            ? glonass_long_point(*best, grid != nullptr ? *grid : no_grid, direction, t)
            : evaluate(*best, t);
  } else {
    if (best == nullptr) return false;
    p = evaluate(*best, t);
  }
  s.source = predicted ? Source::predicted : Source::broadcast;
  s.clock_valid = true;
  s.pos = p.pos;
  s.clock_s = p.clock_s;
  s.relativity_s = p.relativity_s;
  s.healthy = best->healthy;
  s.message = best->message;
  s.ref = best->ref;
  // Signed: a state carried back to an hour before the reference time has age -3600.
  s.age_s = diff(t, best->ref);
  return true;
}

}  // namespace elvkit::gnss

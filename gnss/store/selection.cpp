// Selection: the record a satellite's state comes from at an epoch, and the cursors that
// keep it while it cannot change (navdata.hpp states the rules).
#include <algorithm>
#include <cmath>
#include <span>
#include <tuple>

#include "elvkit/gnss/navdata.hpp"
#include "orbits/ephemeris.hpp"
#include "store/record_rules.hpp"

namespace elvkit::gnss {
using store::km_text;
using store::max_validity_s;
using store::preference;
using store::run_key;
using store::when;

namespace {

// The health policy of one pass of the selection: healthy records only, or any.
bool usable(const Ephemeris& e, Time t, bool any_health) {
  if (e.implausible || (!e.healthy && !any_health)) return false;
  const double age = diff(t, e.ref);
  return age >= -e.valid_before_s && age <= e.valid_after_s;
}

// The record of one message's run nearest t that may be used, nullptr if none: the first
// usable one on each side of t, the nearer of the two (a tie to the later).
const Ephemeris* nearest_in_run(std::span<const Ephemeris> run, Time t, bool any_health) {
  const auto split = std::lower_bound(run.begin(), run.end(), t,
                                      [](const Ephemeris& e, Time x) { return e.ref < x; });
  const Ephemeris* before = nullptr;
  for (auto k = split; k != run.begin();) {
    --k;
    if (diff(t, k->ref) > max_validity_s) break;
    if (usable(*k, t, any_health)) {
      before = &*k;
      break;
    }
  }
  const Ephemeris* after = nullptr;
  for (auto k = split; k != run.end(); ++k) {
    if (diff(k->ref, t) > max_validity_s) break;
    if (usable(*k, t, any_health)) {
      after = &*k;
      break;
    }
  }
  if (before == nullptr) return after;
  if (after == nullptr) return before;
  return diff(t, before->ref) < diff(after->ref, t) ? before : after;
}

// One pass of the selection (rules 3-5 of state()), healthy records only or any. Runs are
// visited in preference order (store order among equals, as the tie rule wants), so the
// search stops at the first preference worse than a record found; run ends by binary search,
// since the runs are sorted by run_key.
const Ephemeris* select(std::span<const Ephemeris> recs, Time t, const SelectOptions& opt,
                        bool any_health) {
  struct Run {
    std::size_t begin, end;
    int pref;
  };
  std::array<Run, static_cast<std::size_t>(Message::unknown) + 1> runs;  // the first n set
  std::size_t n = 0;
  for (std::size_t i = 0; i < recs.size() && n < runs.size();) {
    const int key = run_key(recs[i]);
    const auto end = std::partition_point(recs.begin() + static_cast<std::ptrdiff_t>(i), recs.end(),
                                          [key](const Ephemeris& e) { return run_key(e) == key; });
    const auto j = static_cast<std::size_t>(end - recs.begin());
    runs[n++] = {i, j, preference(recs[i].message, opt)};
    i = j;
  }
  // Insertion sort by preference, stable: a handful of runs.
  for (std::size_t a = 1; a < n; ++a)
    for (std::size_t b = a; b > 0 && runs[b - 1].pref > runs[b].pref; --b)
      std::swap(runs[b - 1], runs[b]);
  const Ephemeris* best = nullptr;
  int best_pref = 0;
  for (std::size_t r = 0; r < n; ++r) {
    if (best != nullptr && runs[r].pref > best_pref) break;
    const Ephemeris* e =
        nearest_in_run(recs.subspan(runs[r].begin, runs[r].end - runs[r].begin), t, any_health);
    if (e != nullptr &&
        (best == nullptr || std::abs(diff(t, e->ref)) < std::abs(diff(t, best->ref)))) {
      best = e;
      best_pref = runs[r].pref;
    }
  }
  return best;
}

// Rules 3-5 under opt's health policy (rules 1-2 in usable).
const Ephemeris* choose(std::span<const Ephemeris> recs, Time t, const SelectOptions& opt) {
  const Ephemeris* best = select(recs, t, opt, opt.health == HealthPolicy::any);
  if (best == nullptr && opt.health == HealthPolicy::healthy_preferred)
    best = select(recs, t, opt, true);
  return best;
}

// How far about the epoch a cursor's stretch reaches (s), and how far it keeps from any
// instant where a rule may flip (s): far above diff's rounding, far below any step.
constexpr double cursor_reach_s = 3600.0;
constexpr double cursor_margin_s = 1e-6;

// The stretch [lo, hi] (s from t) where choose gives the same record as at t, or lo > hi
// when t is at an instant where a rule may flip. A record takes part in the search where
// it is usable and within max_validity_s of t (the scan stops beyond); between the ends of
// those windows, its reference time and the midpoints between reference times (where two
// records are equally near) the choice cannot change. refs: scratch space.
std::pair<double, double> steady_stretch(std::span<const Ephemeris> recs, Time t,
                                         std::vector<double>& refs) {
  double lo = -cursor_reach_s, hi = cursor_reach_s;
  bool at_flip = false;
  const auto flip = [&](double x) {
    if (std::fabs(x) <= cursor_margin_s)
      at_flip = true;
    else if (x < 0.0)
      lo = std::max(lo, x + cursor_margin_s);
    else
      hi = std::min(hi, x - cursor_margin_s);
  };
  const auto relevant = [&](const Ephemeris& e) {
    if (e.implausible) return;
    const double d = diff(e.ref, t);
    const double from = d - std::min(e.valid_before_s, max_validity_s);
    const double to = d + std::min(e.valid_after_s, max_validity_s);
    if (!(to >= -cursor_reach_s && from <= cursor_reach_s)) return;  // never searched
    for (const double x : {from, to, d - e.valid_before_s, d + e.valid_after_s, d})
      flip(x);
    refs.push_back(d);
  };
  refs.clear();
  // Only records whose reference time lies within the reach and the search's of t can be
  // searched in the stretch: each run of one message is in time order.
  const Time from_t = add(t, -(cursor_reach_s + max_validity_s));
  const Time to_t = add(t, cursor_reach_s + max_validity_s);
  for (std::size_t i = 0; i < recs.size();) {
    const int key = run_key(recs[i]);
    const auto begin = recs.begin() + static_cast<std::ptrdiff_t>(i);
    const auto end = std::partition_point(begin, recs.end(),
                                          [key](const Ephemeris& e) { return run_key(e) == key; });
    i = static_cast<std::size_t>(end - recs.begin());
    const auto first =
        std::lower_bound(begin, end, from_t, [](const Ephemeris& e, Time x) { return e.ref < x; });
    const auto last =
        std::upper_bound(first, end, to_t, [](Time x, const Ephemeris& e) { return x < e.ref; });
    for (auto k = first; k != last; ++k)
      relevant(*k);
  }
  std::sort(refs.begin(), refs.end());
  // For each reference time a, the midpoints nearest t on each side: with b the least
  // reference time above -a and the greatest at or below it.
  for (const double a : refs) {
    const auto above = std::upper_bound(refs.begin(), refs.end(), -a);
    if (above != refs.end()) flip(0.5 * (a + *above));
    if (above != refs.begin()) flip(0.5 * (a + *(above - 1)));
  }
  if (at_flip || !(lo <= hi)) return {1.0, -1.0};
  return {lo, hi};
}

bool same_options(const SelectOptions& a, const SelectOptions& b) {
  return a.health == b.health && a.galileo_fnav_first == b.galileo_fnav_first &&
         a.predict == b.predict;
}

}  // namespace

std::optional<SatState> NavData::state(SatId sat, Time t, const SelectOptions& opt) const {
  const auto it = by_sat_.find(sat);
  if (it == by_sat_.end()) return std::nullopt;
  const std::span<const Ephemeris> recs = it->second;
  SatState s;
  if (!state_from(sat, recs, choose(recs, t, opt), t, opt, s)) return std::nullopt;
  return s;
}

const SatState* NavData::state(SatId sat, Time t, const SelectOptions& opt,
                               SelectionCursor& cursor) const {
  SelectionCursor& c = cursor;
  if (c.store_ != this || c.sat_ != sat || !same_options(c.opt_, opt)) {
    c.store_ = this;
    c.sat_ = sat;
    c.opt_ = opt;
    const auto it = by_sat_.find(sat);
    c.recs_ = it == by_sat_.end() ? nullptr : &it->second;
    c.chosen_ = nullptr;
    c.lo_s_ = 1.0;
    c.hi_s_ = -1.0;
  }
  if (c.recs_ == nullptr) return nullptr;
  const std::span<const Ephemeris> recs = *c.recs_;
  const double d = diff(t, c.base_);
  if (d >= c.lo_s_ && d <= c.hi_s_) {
    c.unused_ = 0;
  } else {
    c.chosen_ = choose(recs, t, opt);
    c.base_ = t;
    // Epochs further apart than the stretches (steps of minutes): a stretch only now and
    // then, in case the steps shorten.
    if (c.unused_ < 2 || ++c.skipped_ % 8 == 0) {
      std::tie(c.lo_s_, c.hi_s_) = steady_stretch(recs, t, c.scratch_);
      ++c.unused_;
    } else {
      c.lo_s_ = 1.0;
      c.hi_s_ = -1.0;
    }
  }
  return state_from(sat, recs, c.chosen_, t, opt, c.state_) ? &c.state_ : nullptr;
}

}  // namespace elvkit::gnss

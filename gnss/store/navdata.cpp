// The store and the selection; the rules are stated in navdata.hpp.
#include "elvkit/gnss/navdata.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>
#include <tuple>

#include "orbits/broadcast_models.hpp"
#include "orbits/ephemeris.hpp"

namespace elvkit::gnss {
namespace {

// The longest validity of any system (Galileo), bounding the search about t.
constexpr double max_validity_s = 14400.0;

// Which message a satellite's position comes from when several are valid: the legacy
// messages first (the precise products' clocks refer to their signals), Galileo I/NAV
// before F/NAV unless asked otherwise.
int preference(Message m, const SelectOptions& opt) {
  switch (m) {
    case Message::lnav:
    case Message::d1:
    case Message::d2:
    case Message::fdma:
    case Message::sbas:
      return 0;
    case Message::inav:
      return opt.galileo_fnav_first ? 1 : 0;
    case Message::fnav:
      return opt.galileo_fnav_first ? 0 : 1;
    case Message::cnav:
    case Message::cnv1:
    case Message::l1nv:
      return 1;
    case Message::cnv2:
      return 2;
    case Message::cnv3:
      return 3;
    case Message::unknown:
      break;
  }
  return 4;
}

// Runs of one message in a fixed order (the store's layout, not the preference).
int run_key(const Ephemeris& e) {
  return static_cast<int>(e.message);
}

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

bool same_record(const Ephemeris& a, const Ephemeris& b) {
  return a.ref == b.ref && a.message == b.message && a.iod == b.iod;
}

// The fields two copies of one set may differ in, for a choice that does not depend on
// which was read first.
std::array<double, 10> content(const Ephemeris& e) {
  return {e.health, e.af0,      e.af1,      e.af2,      e.sqrt_a,
          e.m0,     e.state[0], e.state[1], e.state[2], e.valid_after_s};
}

// Whether copy a of a set should stand for it rather than copy b: the later transmission
// (one whose time is written before one without); else the one flagged unhealthy (a
// warning is not to be lost); else the larger fields; else the first by file and line. A
// strict weak order, so a sort puts the copy that stands first whatever the order read.
bool better_copy(const Ephemeris& a, const Ephemeris& b) {
  const auto key = [](const Ephemeris& e) {
    return std::tuple(e.transmitted.has_value(), e.transmitted.value_or(Time{}), !e.healthy,
                      content(e));
  };
  if (key(a) != key(b)) return key(a) > key(b);
  // Equal copies: the one met first in file name and line order, for messages that do not
  // depend on the order read.
  return std::tie(a.file, a.line) < std::tie(b.file, b.line);
}

// The store's order of one satellite's records: runs of one message, each in time order,
// sets of one reference time by issue of data, copies of one set the standing one first.
bool store_order(const Ephemeris& a, const Ephemeris& b) {
  if (run_key(a) != run_key(b)) return run_key(a) < run_key(b);
  if (a.ref != b.ref) return a.ref < b.ref;
  if (a.iod != b.iod) return a.iod < b.iod;
  return better_copy(a, b);
}

double distance_m(const Ecef& a, const Ecef& b) {
  return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z);
}

bool covers(const Ephemeris& e, Time t) {
  const double age = diff(t, e.ref);
  return age >= -e.valid_before_s && age <= e.valid_after_s;
}

// A distance (m) as whole km for a message; "an undefined number of" where it is not finite.
std::string km_text(double m) {
  if (!std::isfinite(m)) return "an undefined number of km";
  return std::to_string(static_cast<long long>(std::clamp(m / 1e3, -1e15, 1e15))) + " km";
}

std::string when(const Ephemeris& e) {
  return to_string(e.sat) + " record of " + to_iso(e.ref);
}

}  // namespace

NavData::NavData() : carry_(std::make_unique<CarryCache>()) {}
NavData::~NavData() = default;
NavData::NavData(NavData&&) noexcept = default;
NavData& NavData::operator=(NavData&&) noexcept = default;

void NavData::add(const NavFile& file, std::vector<Problem>& problems, const ForEach& each) {
  // The records of each satellite in file order; its entry made here, so that the
  // satellites' records are then interpreted and sorted at once.
  std::map<SatId, std::vector<std::size_t>> of_sat;
  for (std::size_t i = 0; i < file.records.size(); ++i)
    of_sat[file.records[i].sat].push_back(i);
  struct Job {
    std::vector<Ephemeris>* recs;
    const std::vector<std::size_t>* fresh;  // indices into file.records, none when old only
  };
  std::vector<Job> jobs;
  for (auto& [sat, recs] : by_sat_)
    if (!of_sat.count(sat)) jobs.push_back({&recs, nullptr});
  for (const auto& [sat, indices] : of_sat)
    jobs.push_back({&by_sat_[sat], &indices});
  std::vector<char> failed(file.records.size(), 0);
  std::vector<std::string> why(file.records.size());  // of the records that made no sense
  for_each_index(each, jobs.size(), [&](std::size_t k) {
    std::vector<Ephemeris>& recs = *jobs[k].recs;
    if (jobs[k].fresh != nullptr)
      for (const std::size_t i : *jobs[k].fresh) {
        const RawRecord& raw = file.records[i];
        auto e = interpret(raw, file.header.leap_seconds, why[i]);
        if (!e) {
          failed[i] = 1;
          continue;
        }
        e->file = raw.file.empty() ? file.name : raw.file;
        e->line = raw.line;
        recs.push_back(std::move(*e));
      }
    // Copies of one set are adjacent in store order, the standing one first: keep it.
    std::sort(recs.begin(), recs.end(), store_order);
    const auto last = std::unique(recs.begin(), recs.end(), same_record);
    recs.erase(last, recs.end());
  });
  // The GLONASS grids, the longest part, record by record at once: a satellite's share
  // would leave the threads waiting for the GLONASS ones.
  std::vector<Ephemeris*> grids;
  for (auto& entry : by_sat_)
    for (Ephemeris& e : entry.second)
      if (e.model == OrbitModel::glonass && e.nodes.empty()) grids.push_back(&e);
  constexpr std::size_t grids_per_job = 16;
  for_each_index(each, (grids.size() + grids_per_job - 1) / grids_per_job, [&](std::size_t job) {
    const std::size_t end = std::min(grids.size(), (job + 1) * grids_per_job);
    for (std::size_t i = job * grids_per_job; i < end; ++i)
      build_glonass_nodes(*grids[i]);
  });
  // Problems in file order; no entry for a satellite without a record that made sense.
  for (std::size_t i = 0; i < file.records.size(); ++i)
    if (failed[i] != 0) {
      const RawRecord& raw = file.records[i];
      add_problem(problems, {raw.file.empty() ? file.name : raw.file, raw.line, std::move(why[i])});
    }
  std::erase_if(by_sat_, [](const auto& entry) { return entry.second.empty(); });
  check_plausibility(problems, each);
  carry_ = std::make_unique<CarryCache>();
}

const std::vector<Problem>& NavData::prediction_problems() const {
  return carrying().problems;
}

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
        if (main && (gnss::add(e.ref, e.valid_after_s) < main->first ||
                     gnss::add(e.ref, -e.valid_before_s) > main->last)) {
          add_problem(cache.problems,
                      {e.file, e.line, when(e) + " lies far from the other records; not carried"});
          continue;
        }
        good.push_back(k);
      }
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
      if (plan.latest != CarryPlan::none) plans.push_back(std::move(plan));
      i = j;
    }
    if (!plans.empty()) cache.plans[sat] = std::move(plans);
  }
}

void NavData::check_plausibility(std::vector<Problem>& problems, const ForEach& each) {
  struct Neighbour {
    std::size_t at;  // index into items
    double gap_m;    // its position at the record's reference time against the record's
  };
  struct Item {
    Ephemeris* e;
    Ecef pos;                            // at its own reference time
    const Ephemeris* copy_of = nullptr;  // another satellite's record at the same place
    std::vector<Neighbour> neighbours;
    bool cleared = false;    // not a copy, or a copy its own satellite's records agree with
    bool confirmed = false;  // a cleared neighbour agrees with it
  };
  std::size_t total = 0;
  for (const auto& entry : by_sat_)
    total += entry.second.size();
  std::vector<Item> items;
  items.reserve(total);
  std::vector<std::size_t> firsts;  // each satellite's first item
  for (auto& [sat, recs] : by_sat_) {
    firsts.push_back(items.size());
    for (Ephemeris& e : recs) {
      e.implausible = false;
      items.push_back({&e, {}, nullptr, {}, false, false});
    }
  }
  firsts.push_back(items.size());
  constexpr std::size_t items_per_job = 256;
  for_each_index(each, (items.size() + items_per_job - 1) / items_per_job, [&](std::size_t job) {
    const std::size_t end = std::min(items.size(), (job + 1) * items_per_job);
    for (std::size_t i = job * items_per_job; i < end; ++i)
      items[i].pos = evaluate(*items[i].e, items[i].e->ref).pos;
  });
  const auto by_time = [&](std::size_t a, std::size_t b) {
    return items[a].e->ref < items[b].e->ref || (items[a].e->ref == items[b].e->ref && a < b);
  };

  // Two satellites are never within a metre of each other: one record is a copy.
  constexpr double same_place_m = 1.0;
  std::vector<std::size_t> order(items.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  // by_time is a total order: pieces sorted at once and merged give the one sorted order.
  constexpr std::size_t sort_pieces = 16;
  const auto piece_end = [&](std::size_t k) {
    return order.begin() + static_cast<std::ptrdiff_t>(order.size() * k / sort_pieces);
  };
  for_each_index(each, sort_pieces,
                 [&](std::size_t k) { std::sort(piece_end(k), piece_end(k + 1), by_time); });
  for (std::size_t width = 1; width < sort_pieces; width *= 2)
    for_each_index(each, sort_pieces / (2 * width), [&](std::size_t m) {
      const std::size_t k = 2 * width * m;
      std::inplace_merge(piece_end(k), piece_end(k + width), piece_end(k + 2 * width), by_time);
    });
  std::vector<std::size_t> groups;  // where each reference time's items start in order
  for (std::size_t lo = 0; lo < order.size(); ++lo)
    if (lo == 0 || items[order[lo]].e->ref != items[order[lo - 1]].e->ref) groups.push_back(lo);
  groups.push_back(order.size());
  // Each group's items are its own: groups at once.
  for_each_index(each, groups.size() - 1, [&](std::size_t g) {
    const std::size_t lo = groups[g], hi = groups[g + 1];
    for (std::size_t a = lo; a < hi; ++a)
      for (std::size_t b = a + 1; b < hi; ++b) {
        Item& x = items[order[a]];
        Item& y = items[order[b]];
        if (x.e->sat == y.e->sat || distance_m(x.pos, y.pos) > same_place_m) continue;
        x.copy_of = y.e;
        y.copy_of = x.e;
      }
  });

  // Each record's neighbours: the nearest of its satellite each side whose validity covers
  // its reference time.
  constexpr int neighbours_each_side = 2;
  // Each satellite's items are its own: satellites at once.
  for_each_index(each, firsts.size() - 1, [&](std::size_t sat) {
    const std::size_t first = firsts[sat];
    const std::size_t n = firsts[sat + 1] - first;
    std::vector<std::size_t> own(n);
    for (std::size_t i = 0; i < n; ++i)
      own[i] = first + i;
    std::sort(own.begin(), own.end(), by_time);
    for (std::size_t k = 0; k < n; ++k) {
      Item& x = items[own[k]];
      const auto look = [&](std::size_t j) {
        const Item& y = items[j];
        if (!covers(*y.e, x.e->ref)) return false;
        x.neighbours.push_back({j, distance_m(evaluate(*y.e, x.e->ref).pos, x.pos)});
        return true;
      };
      int found = 0;
      for (std::size_t m = k; m-- > 0 && found < neighbours_each_side;) {
        if (diff(x.e->ref, items[own[m]].e->ref) > max_validity_s) break;
        if (look(own[m])) ++found;
      }
      found = 0;
      for (std::size_t m = k + 1; m < n && found < neighbours_each_side; ++m) {
        if (diff(items[own[m]].e->ref, x.e->ref) > max_validity_s) break;
        if (look(own[m])) ++found;
      }
    }
  });

  // Records that are not copies vouch for their neighbours; a copy that one of them agrees
  // with is cleared and vouches in turn, until nothing changes.
  const auto agreed = [&](const Item& x) {
    return std::any_of(x.neighbours.begin(), x.neighbours.end(), [&](const Neighbour& nb) {
      return items[nb.at].cleared && nb.gap_m <= implausible_gap_m;
    });
  };
  for (Item& x : items)
    x.cleared = x.copy_of == nullptr;
  for (bool changed = true; changed;) {
    changed = false;
    for (Item& x : items)
      if (!x.cleared && agreed(x)) x.cleared = changed = true;
  }
  for (Item& x : items)
    x.confirmed = agreed(x);

  for (Item& x : items) {
    std::string why;
    if (!x.cleared) {
      why = when(*x.e) + " puts it where " + to_string(x.copy_of->sat) +
            " is, a copy of that satellite's record; left out";
    } else if (!x.confirmed) {
      // Out only when a record it disagrees with is vouched for by another.
      for (const Neighbour& nb : x.neighbours) {
        const Item& y = items[nb.at];
        if (nb.gap_m <= implausible_gap_m || !y.cleared || !y.confirmed) continue;
        why = when(*x.e) + " is " + km_text(nb.gap_m) + " from the satellite's record of " +
              to_iso(y.e->ref) + "; left out";
        break;
      }
    }
    if (why.empty()) continue;
    x.e->implausible = true;
    if (!x.e->reported) {
      x.e->reported = true;
      add_problem(problems, {x.e->file, x.e->line, why});
    }
  }
}

std::vector<SatId> NavData::satellites() const {
  std::vector<SatId> out;
  out.reserve(by_sat_.size());
  for (const auto& [sat, recs] : by_sat_)
    if (std::any_of(recs.begin(), recs.end(), [](const Ephemeris& e) { return !e.implausible; }))
      out.push_back(sat);
  return out;
}

std::optional<std::pair<Time, Time>> NavData::span() const {
  std::optional<std::pair<Time, Time>> out;
  for (const auto& [sat, recs] : by_sat_)
    for (const Ephemeris& e : recs) {
      if (e.implausible) continue;
      if (!out) {
        out = {e.ref, e.ref};
      } else {
        out->first = std::min(out->first, e.ref);
        out->second = std::max(out->second, e.ref);
      }
    }
  return out;
}

std::size_t NavData::size() const {
  std::size_t n = 0;
  for (const auto& [sat, recs] : by_sat_)
    n += static_cast<std::size_t>(
        std::count_if(recs.begin(), recs.end(), [](const Ephemeris& e) { return !e.implausible; }));
  return n;
}

std::optional<OrbitSpan> NavData::orbit_span(const SelectOptions& opt,
                                             const std::vector<System>& systems) const {
  struct Window {
    Time lo, hi;
    const Ephemeris* e;
  };
  std::vector<Window> ws;
  for (const auto& [sat, recs] : by_sat_) {
    if (!systems.empty() && std::find(systems.begin(), systems.end(), sat.system) == systems.end())
      continue;
    for (const Ephemeris& e : recs)
      if (!e.implausible && (e.healthy || opt.health != HealthPolicy::healthy_only))
        ws.push_back({gnss::add(e.ref, -e.valid_before_s), gnss::add(e.ref, e.valid_after_s), &e});
  }
  if (ws.empty()) return std::nullopt;
  std::sort(ws.begin(), ws.end(), [](const Window& a, const Window& b) {
    return a.lo < b.lo ||
           (a.lo == b.lo && (a.e->ref < b.e->ref || (a.e->ref == b.e->ref && a.e->sat < b.e->sat)));
  });
  // Clusters: [begin, end) ranges of ws whose windows chain within the gap.
  std::vector<std::pair<std::size_t, std::size_t>> clusters;
  Time reach = ws[0].hi;
  std::size_t begin = 0;
  for (std::size_t i = 1; i < ws.size(); ++i) {
    if (diff(ws[i].lo, reach) > orbit_cluster_gap_s) {
      clusters.push_back({begin, i});
      begin = i;
    }
    reach = std::max(reach, ws[i].hi);
  }
  clusters.push_back({begin, ws.size()});
  std::size_t largest = 0;
  for (const auto& [b, e] : clusters)
    largest = std::max(largest, e - b);
  const auto kept = [&](const std::pair<std::size_t, std::size_t>& c) {
    return (c.second - c.first) * 10 >= largest;
  };

  OrbitSpan out;
  bool any = false;
  for (const auto& c : clusters) {
    if (!kept(c)) continue;
    for (std::size_t i = c.first; i < c.second; ++i) {
      const Window& w = ws[i];
      if (!any) {
        out.first = w.lo;
        out.last = w.hi;
        out.first_ref = out.last_ref = w.e->ref;
        any = true;
      }
      out.first = std::min(out.first, w.lo);
      out.last = std::max(out.last, w.hi);
      out.first_ref = std::min(out.first_ref, w.e->ref);
      out.last_ref = std::max(out.last_ref, w.e->ref);
    }
  }
  for (const auto& c : clusters) {
    if (kept(c)) continue;
    for (std::size_t i = c.first; i < c.second; ++i) {
      const Window& w = ws[i];
      const double away_s = w.hi < out.first ? diff(out.first, w.hi) : diff(w.lo, out.last);
      const bool days = away_s >= 2 * 86400.0;
      const auto n = static_cast<long long>(away_s / (days ? 86400.0 : 3600.0));
      out.outliers.push_back({w.e->file, w.e->line,
                              when(*w.e) + " lies " + std::to_string(n) + (days ? " days" : " h") +
                                  " from the other records' validity; left out of the span"});
    }
  }
  return out;
}

namespace {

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
          if (e == nullptr || std::abs(diff(t, r.ref)) < std::abs(diff(t, e->ref))) e = &r;
        }
        if (e != nullptr && e->model == OrbitModel::glonass &&
            std::abs(diff(t, e->ref)) > max_glonass_gap_s)
          e = nullptr;
        dir = e != nullptr && t > e->ref ? 1 : -1;
      }
      if (e == nullptr || std::abs(diff(t, e->ref)) > max_predict_s) continue;
      const int pref = preference(e->message, opt);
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
  s.age_s = diff(t, best->ref);
  return true;
}

}  // namespace elvkit::gnss

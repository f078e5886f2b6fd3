// The store and the selection. Health rules, per system (a record that fails is used only
// with SelectOptions::all_health):
//   GPS, QZSS (LNAV, CNAV-2), BeiDou (D1, D2: SatH1; B-CNAV), NavIC: health field 0.
//   GPS, QZSS CNAV: the L1 and L2 bits clear (the L5 bit, value 1, flags a signal not yet
//     declared operational and is ignored).
//   Galileo: no health or data-validity bit set for the signals of the message: E1-B and E5b
//     (bits 0-2, 6-8) for I/NAV, E5a (bits 3-5) for F/NAV; and an accuracy (SISA) given, not
//     -1 (no accuracy prediction available).
//   GLONASS: Bn (the health field of the first orbit line) 0.
//   SBAS: bit 5 (accuracy index 15, do not use) clear, and bits 0-2 (ranging, corrections,
//     integrity off) clear unless bit 4 says the GEO's health is not known.
// Validity, |t - reference time|: GPS LNAV half the fit interval (4 h when the field is 0);
// QZSS LNAV half its fit (2 h for flag 0, 4 h for flag 1); GPS and QZSS CNAV, CNAV-2 1.5 h;
// Galileo from 30 min before toe to 4 h after (its sets are fitted forward); BeiDou 1 h; NavIC 2 h;
// GLONASS 30 min about tb; SBAS 360 s.
#include "elvkit/gnss/navdata.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "ephemeris.hpp"
#include "orbit.hpp"

namespace elvkit::gnss {
namespace {

// The longest validity of any system (Galileo), bounding the search about t.
constexpr double max_validity_s = 14400.0;

// Which message a satellite's position comes from when several are valid: the legacy
// messages first (the precise products' clocks refer to their signals), Galileo I/NAV
// before F/NAV.
int preference(Message m) {
  switch (m) {
    case Message::lnav:
    case Message::inav:
    case Message::d1:
    case Message::d2:
    case Message::fdma:
    case Message::sbas:
      return 0;
    case Message::fnav:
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

// Runs of one message, the preferred first.
std::pair<int, Message> group_key(const Ephemeris& e) {
  return {preference(e.message), e.message};
}

bool usable(const Ephemeris& e, Time t, const SelectOptions& opt) {
  if (!e.healthy && !opt.all_health) return false;
  const double age = diff(t, e.ref);
  return age >= -e.valid_before_s && age <= e.valid_after_s;
}

// The record of one message's run nearest t that may be used, nullptr if none: the first
// usable one on each side of t, the nearer of the two (a tie to the later).
const Ephemeris* nearest_in_run(std::span<const Ephemeris> run, Time t, const SelectOptions& opt) {
  const auto split = std::lower_bound(run.begin(), run.end(), t,
                                      [](const Ephemeris& e, Time x) { return e.ref < x; });
  const Ephemeris* before = nullptr;
  for (auto k = split; k != run.begin();) {
    --k;
    if (diff(t, k->ref) > max_validity_s) break;
    if (usable(*k, t, opt)) {
      before = &*k;
      break;
    }
  }
  const Ephemeris* after = nullptr;
  for (auto k = split; k != run.end(); ++k) {
    if (diff(k->ref, t) > max_validity_s) break;
    if (usable(*k, t, opt)) {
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

}  // namespace

NavData::NavData() = default;
NavData::~NavData() = default;
NavData::NavData(NavData&&) noexcept = default;
NavData& NavData::operator=(NavData&&) noexcept = default;

void NavData::add(const NavFile& file, std::vector<Problem>& problems) {
  std::string why;
  for (const RawRecord& raw : file.records) {
    why.clear();
    auto e = interpret(raw, file.header.leap_seconds, why);
    if (!e) {
      add_problem(problems, {raw.file.empty() ? file.name : raw.file, raw.line, why});
      continue;
    }
    by_sat_[e->sat].push_back(std::move(*e));
  }
  // Per satellite one run per message, in the order of preference, each in time order;
  // then duplicates once: the first read stays.
  for (auto& [sat, recs] : by_sat_) {
    std::stable_sort(recs.begin(), recs.end(), [](const Ephemeris& a, const Ephemeris& b) {
      return group_key(a) < group_key(b) || (group_key(a) == group_key(b) && a.ref < b.ref);
    });
    auto last = recs.begin();
    for (auto it = recs.begin(); it != recs.end(); ++it) {
      bool dup = false;
      for (auto k = last; k != recs.begin();) {
        --k;
        if (k->ref != it->ref) break;
        if (same_record(*k, *it)) {
          dup = true;
          break;
        }
      }
      if (!dup) {
        if (last != it) *last = std::move(*it);
        ++last;
      }
    }
    recs.erase(last, recs.end());
    for (Ephemeris& e : recs)
      if (e.model == OrbitModel::glonass && e.nodes.empty()) build_glonass_nodes(e);
  }
}

std::vector<SatId> NavData::satellites() const {
  std::vector<SatId> out;
  out.reserve(by_sat_.size());
  for (const auto& [sat, recs] : by_sat_)
    if (!recs.empty()) out.push_back(sat);
  return out;
}

std::optional<std::pair<Time, Time>> NavData::span() const {
  std::optional<std::pair<Time, Time>> out;
  for (const auto& [sat, recs] : by_sat_) {
    if (recs.empty()) continue;
    const auto [lo, hi] =
        std::minmax_element(recs.begin(), recs.end(),
                            [](const Ephemeris& a, const Ephemeris& b) { return a.ref < b.ref; });
    const Time first = lo->ref;
    const Time last = hi->ref;
    if (!out) {
      out = {first, last};
    } else {
      out->first = std::min(out->first, first);
      out->second = std::max(out->second, last);
    }
  }
  return out;
}

std::size_t NavData::size() const {
  std::size_t n = 0;
  for (const auto& [sat, recs] : by_sat_)
    n += recs.size();
  return n;
}

std::optional<SatState> NavData::state(SatId sat, Time t, const SelectOptions& opt) const {
  const auto it = by_sat_.find(sat);
  if (it == by_sat_.end()) return std::nullopt;
  const std::span<const Ephemeris> recs = it->second;
  // The preferred message with a usable record; among messages of equal preference the
  // nearest record.
  const Ephemeris* best = nullptr;
  for (std::size_t i = 0; i < recs.size();) {
    const auto key = group_key(recs[i]);
    const auto end = std::partition_point(recs.begin() + static_cast<std::ptrdiff_t>(i), recs.end(),
                                          [&](const Ephemeris& e) { return group_key(e) == key; });
    const auto j = static_cast<std::size_t>(end - recs.begin());
    if (best != nullptr && preference(recs[i].message) > preference(best->message)) break;
    const Ephemeris* e = nearest_in_run(recs.subspan(i, j - i), t, opt);
    if (e != nullptr &&
        (best == nullptr || std::abs(diff(t, e->ref)) < std::abs(diff(t, best->ref))))
      best = e;
    i = j;
  }
  if (best == nullptr) return std::nullopt;
  const OrbitPoint p = evaluate(*best, t);
  SatState s;
  s.pos = p.pos;
  s.clock_s = p.clock_s;
  s.relativity_s = p.relativity_s;
  s.healthy = best->healthy;
  s.message = best->message;
  s.ref = best->ref;
  s.age_s = diff(t, best->ref);
  return s;
}

}  // namespace elvkit::gnss

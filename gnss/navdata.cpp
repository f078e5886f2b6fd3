// The store and the selection. Health rules, per system (a record that fails is used only
// with SelectOptions::all_health):
//   GPS, QZSS (LNAV, CNAV, CNAV-2), BeiDou (D1, D2: SatH1; B-CNAV), NavIC: health field 0.
//   Galileo: no health or data-validity bit set for the signals of the message: E1-B and E5b
//     (bits 0-2, 6-8) for I/NAV, E5a (bits 3-5) for F/NAV.
//   GLONASS: Bn (the health field of the first orbit line) 0.
//   SBAS: bits 0-3 of the health field clear.
// Validity, |t - reference time|: GPS LNAV half the fit interval (4 h when the field is 0);
// QZSS LNAV half its fit (2 h for flag 0, 4 h for flag 1); GPS and QZSS CNAV, CNAV-2 1.5 h;
// Galileo from 30 min before toe to 4 h after (its sets are fitted forward); BeiDou 1 h; NavIC 2 h;
// GLONASS 30 min about tb; SBAS 360 s.
#include "elvkit/gnss/navdata.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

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
    auto e = interpret(raw, file.header.version, file.header.leap_seconds, why);
    if (!e) {
      problems.push_back({raw.file.empty() ? file.name : raw.file, raw.line, why});
      continue;
    }
    if (e->file.empty()) e->file = file.name;
    by_sat_[e->sat].push_back(std::move(*e));
  }
  // Time order (message order at one time), then duplicates once: the first read stays.
  for (auto& [sat, recs] : by_sat_) {
    std::stable_sort(recs.begin(), recs.end(), [](const Ephemeris& a, const Ephemeris& b) {
      return std::tie(a.ref, a.message) < std::tie(b.ref, b.message);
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
    const Time first = recs.front().ref;
    const Time last = recs.back().ref;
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
  const auto& recs = it->second;
  const Time from = gnss::add(t, -max_validity_s);
  const Time to = gnss::add(t, max_validity_s);
  auto k = std::lower_bound(recs.begin(), recs.end(), from,
                            [](const Ephemeris& e, Time x) { return e.ref < x; });
  const Ephemeris* best = nullptr;
  int best_rank = 0;
  double best_age = 0.0;
  for (; k != recs.end() && k->ref <= to; ++k) {
    if (!k->healthy && !opt.all_health) continue;
    const double signed_age = diff(t, k->ref);
    if (!(signed_age >= -k->valid_before_s && signed_age <= k->valid_after_s)) continue;
    const double age = std::abs(signed_age);
    const int rank = preference(k->message);
    // Ties in age go to the later record (newer data, or the later of two sets at one time).
    if (best == nullptr || rank < best_rank || (rank == best_rank && age <= best_age)) {
      best = &*k;
      best_rank = rank;
      best_age = age;
    }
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

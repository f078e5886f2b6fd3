// The store: adding records (their order and copies) and the spans they cover; the rules are
// stated in navdata.hpp. Selection, plausibility and prediction are in files of their own.
#include "elvkit/gnss/navdata.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <string>
#include <tuple>

#include "orbits/broadcast_models.hpp"
#include "orbits/ephemeris.hpp"
#include "store/carry.hpp"
#include "store/job_order.hpp"
#include "store/record_rules.hpp"

namespace elvkit::gnss {
using store::km_text;
using store::max_validity_s;
using store::preference;
using store::run_key;
using store::when;

namespace {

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

}  // namespace

NavData::NavData() : carry_(std::make_unique<CarryCache>()) {}
NavData::~NavData() = default;
NavData::NavData(NavData&&) noexcept = default;
NavData& NavData::operator=(NavData&&) noexcept = default;

void NavData::add(const NavFile& file, std::vector<Problem>& problems, const ForEach& each) {
  // The records of each satellite in file order; its entry made here, so that the
  // satellites' records are then interpreted and sorted at once.
  std::map<SatId, std::vector<std::size_t>> of_sat;
  // Files list a satellite's records together, mostly: its entry looked up once a run.
  std::vector<std::size_t>* run = nullptr;
  for (std::size_t i = 0; i < file.records.size(); ++i) {
    const SatId sat = file.records[i].sat;
    if (run == nullptr || file.records[i - 1].sat != sat) run = &of_sat[sat];
    run->push_back(i);
  }
  struct Job {
    std::vector<Ephemeris>* recs;
    const std::vector<std::size_t>* fresh;  // indices into file.records, none when old only
  };
  std::vector<Job> jobs;
  for (auto& [sat, recs] : by_sat_)
    if (!of_sat.count(sat)) jobs.push_back({&recs, nullptr});
  for (const auto& [sat, indices] : of_sat)
    jobs.push_back({&by_sat_[sat], &indices});
  // The satellites with the most records first.
  largest_first(jobs,
                [](const Job& j) { return j.recs->size() + (j.fresh ? j.fresh->size() : 0); });
  std::vector<char> failed(file.records.size(), 0);
  std::vector<std::string> why(file.records.size());  // of the records that made no sense
  for_each_index(each, jobs.size(), [&](std::size_t k) {
    std::vector<Ephemeris>& recs = *jobs[k].recs;
    if (jobs[k].fresh != nullptr) recs.reserve(recs.size() + jobs[k].fresh->size());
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
  // Only GLONASS records take the GLONASS model (interpret): the other satellites' records,
  // most of the store, are not walked.
  for (auto it = by_sat_.lower_bound(SatId{System::glonass, std::numeric_limits<int>::min()});
       it != by_sat_.end() && it->first.system == System::glonass; ++it)
    for (Ephemeris& e : it->second)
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

}  // namespace elvkit::gnss

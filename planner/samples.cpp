// The one place the planner asks the orbit sources for positions.
#include "planner/samples.hpp"

#include <cmath>
#include <optional>

#include "planner/plan.hpp"

namespace elvkit::skyplan {

namespace {

// One NaN or infinite coordinate is enough for the state to count as no position at all.
bool finite(const gnss::Ecef& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// A state as the planner's sample, none where there is no position.
std::optional<SatSample> sample_of(gnss::SatId id, const gnss::SatState* st) {
  if (st == nullptr || !finite(st->pos)) return std::nullopt;
  return SatSample{id, st->pos, st->healthy, st->age_s, st->source};
}
std::optional<SatSample> sample_of(gnss::SatId id, const std::optional<gnss::SatState>& st) {
  return sample_of(id, st ? &*st : nullptr);
}

// Satellites without a usable state are skipped, so the result may be shorter than sats but keeps
// its order, on which orbit_gaps relies.
template <typename Store, typename Options>
std::vector<SatSample> samples_of(const Store& store, std::span<const gnss::SatId> sats,
                                  gnss::Time t, const Options& opt) {
  std::vector<SatSample> out;
  out.reserve(sats.size());
  for (const gnss::SatId id : sats)
    if (const auto s = sample_of(id, store.state(id, t, opt))) out.push_back(*s);
  return out;
}

// Works on a copy and keeps the other options. What is found with these options but not with the
// original ones was left out by choice, not for want of an orbit.
gnss::OrbitOptions of_any_health(gnss::OrbitOptions opt) {
  opt.select.health = gnss::HealthPolicy::any;
  opt.exclude = {};  // a satellite left out by the user is no gap in the orbits
  return opt;
}

}  // namespace

std::vector<SatSample> satellites_at(const gnss::Orbits& orbits, std::span<const gnss::SatId> sats,
                                     gnss::Time t, const gnss::OrbitOptions& opt) {
  return samples_of(orbits, sats, t, opt);
}

std::vector<SatSample> satellites_at(const gnss::NavData& nav, std::span<const gnss::SatId> sats,
                                     gnss::Time t, const gnss::SelectOptions& opt) {
  return samples_of(nav, sats, t, opt);
}

int orbit_gaps(const gnss::Orbits& orbits, std::span<const gnss::SatId> sats,
               std::span<const SatSample> samples, gnss::Time t, const gnss::OrbitOptions& opt,
               std::span<std::atomic<bool>> lacking) {
  // Equal sizes mean that every satellite has its sample, which spares the second lookups.
  if (samples.size() == sats.size()) return 0;
  const gnss::OrbitOptions any = of_any_health(opt);
  int gaps = 0;
  std::size_t j = 0;  // samples are in the order of sats
  for (std::size_t i = 0; i < sats.size(); ++i) {
    const gnss::SatId id = sats[i];
    // Walks both lists together. With sats G01, G02, G03 and samples G01, G03, the sample G03
    // waits at j = 1 while G02 is looked up again, then matches.
    if (j < samples.size() && samples[j].sat == id) {
      ++j;
      continue;
    }
    if (!sample_of(id, orbits.state(id, t, any))) {
      ++gaps;
      // Flags are only ever set here, so epochs may run in any order; relaxed is enough because no
      // other data is published through them.
      if (!lacking.empty()) lacking[i].store(true, std::memory_order_relaxed);
    }
  }
  return gaps;
}

// Copies sats but only refers to orbits, which must outlive this object. Each satellite has one
// cursor per set of options, so the two kinds of lookup do not disturb each other's place.
SampleSource::SampleSource(const gnss::Orbits& orbits, std::span<const gnss::SatId> sats,
                           const gnss::OrbitOptions& opt)
    : orbits_(orbits),
      sats_(sats.begin(), sats.end()),
      opt_(opt),
      any_(of_any_health(opt)),
      cursor_(sats.size()),
      any_cursor_(sats.size()),
      lacked_(sats.size(), 0) {}

std::vector<gnss::SatId> SampleSource::lacking() const {
  std::vector<gnss::SatId> out;
  for (std::size_t j = 0; j < sats_.size(); ++j)
    if (lacked_[j]) out.push_back(sats_[j]);
  return out;
}

// Works in two passes: jobs per satellite fill the table, then one sweep gathers it per epoch. The
// table and cursors are members, so two fills of one object must not overlap.
void SampleSource::fill(const EpochSpan& span, std::int64_t k0,
                        std::span<std::vector<SatSample>> out, std::span<int> gaps,
                        ThreadPool& pool) {
  const std::size_t n = out.size(), m = sats_.size();
  const bool want_gaps = !gaps.empty();
  column_.resize(sats_.size() * n);
  // Zeroed for each block, since the jobs only write ones. column_ needs no clearing, as every
  // element is assigned, and lacked_ is kept on purpose to add up over the fills.
  gap_.assign(want_gaps ? sats_.size() * n : 0, 0);
  times_.resize(n);
  for (std::size_t i = 0; i < n; ++i)
    times_[i] = span.epoch(k0 + static_cast<std::int64_t>(i));
  // One satellite per job, its epochs in time order: its cursors stay with it.
  pool.run(sats_.size(), [&](std::size_t j) {
    const gnss::SatId id = sats_[j];
    for (std::size_t i = 0; i < n; ++i) {
      const gnss::Time t = times_[i];
      // Epoch i, satellite j: with 30 satellites, epoch 2 and satellite 5 share element 65. No two
      // jobs touch the same element, so no lock is needed; gap_ holds bytes because the packed
      // bits of a vector<bool> would be shared between jobs.
      std::optional<SatSample>& s = column_[i * m + j];
      s = sample_of(id, orbits_.state(id, t, opt_, cursor_[j]));
      if (want_gaps && !s && !sample_of(id, orbits_.state(id, t, any_, any_cursor_[j]))) {
        gap_[i * m + j] = 1;
        lacked_[j] = 1;  // this job's satellite alone
      }
    }
  });
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<SatSample>& v = out[i];
    v.clear();
    int g = 0;
    for (std::size_t j = 0; j < sats_.size(); ++j) {
      // Going through j in ascending order gives the samples the order of sats, whichever job
      // finished first.
      if (const auto& s = column_[i * m + j]) v.push_back(*s);
      if (want_gaps) g += gap_[i * m + j];
    }
    if (want_gaps) gaps[i] = g;
  }
}

}  // namespace elvkit::skyplan

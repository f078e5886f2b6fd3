// The one place the planner asks the orbit sources for positions.
#include <cmath>

#include "skyplan/plan.hpp"

namespace elvkit::skyplan {

namespace {

// Satellites with no state at t, or with a non-finite position, are left out, so the result may be
// shorter than sats but keeps its order, which orbit_gaps relies on.
template <typename Store, typename Options>
std::vector<SatSample> samples_of(const Store& store, std::span<const gnss::SatId> sats,
                                  gnss::Time t, const Options& opt) {
  std::vector<SatSample> out;
  out.reserve(sats.size());
  for (const gnss::SatId id : sats) {
    const auto st = store.state(id, t, opt);
    if (!st) continue;
    if (!std::isfinite(st->pos.x) || !std::isfinite(st->pos.y) || !std::isfinite(st->pos.z))
      continue;
    out.push_back({id, st->pos, st->healthy, st->age_s, st->source});
  }
  return out;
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

// Expects samples to come from satellites_at with the same sats, t and opt.
int orbit_gaps(const gnss::Orbits& orbits, std::span<const gnss::SatId> sats,
               std::span<const SatSample> samples, gnss::Time t, const gnss::OrbitOptions& opt) {
  if (samples.size() == sats.size()) return 0;
  gnss::OrbitOptions any = opt;
  // A satellite that gets a state under this policy was dropped for its health alone, so it is no
  // gap.
  any.select.health = gnss::HealthPolicy::any;
  int gaps = 0;
  std::size_t j = 0;  // samples are in the order of sats
  for (const gnss::SatId id : sats) {
    // With sats A, B, C and samples A, C, j stops at C while B is looked up again, then C matches.
    if (j < samples.size() && samples[j].sat == id) {
      ++j;
      continue;
    }
    const auto st = orbits.state(id, t, any);
    // The same finiteness test as in samples_of, or a satellite dropped there for its position
    // would go uncounted.
    if (!st || !std::isfinite(st->pos.x) || !std::isfinite(st->pos.y) || !std::isfinite(st->pos.z))
      ++gaps;
  }
  return gaps;
}

}  // namespace elvkit::skyplan

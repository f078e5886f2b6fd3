// The one place the planner asks the ephemeris store for positions.
#include <cmath>

#include "skyplan/plan.hpp"

namespace elvkit::skyplan {

std::vector<SatSample> satellites_at(const gnss::NavData& nav, std::span<const gnss::SatId> sats,
                                     gnss::Time t, const gnss::SelectOptions& opt) {
  std::vector<SatSample> out;
  out.reserve(sats.size());
  for (const gnss::SatId id : sats) {
    const auto st = nav.state(id, t, opt);
    if (!st) continue;
    if (!std::isfinite(st->pos.x) || !std::isfinite(st->pos.y) || !std::isfinite(st->pos.z))
      continue;
    out.push_back({id, st->pos, st->healthy, st->age_s});
  }
  return out;
}

}  // namespace elvkit::skyplan

#pragma once
// The store's prediction plans: which records it carries past their windows.
#include <cstddef>
#include <map>
#include <mutex>
#include <vector>

#include "elvkit/gnss/navdata.hpp"
#include "orbits/broadcast_models.hpp"
#include "orbits/ephemeris.hpp"

namespace elvkit::gnss {

// Which records of one satellite's message the store carries past their windows (indices
// into its records, none where there is none), with the GLONASS long-term grids of the
// latest (forward) and earliest (backward) ones.
struct CarryPlan {
  static constexpr std::size_t none = static_cast<std::size_t>(-1);
  Message message = Message::unknown;
  std::size_t latest = none, earliest = none;
  std::vector<State6> forward, backward;
};

// The store's prediction plans, built on first use (std::call_once) after each add.
struct CarryCache {
  std::once_flag once;
  std::map<SatId, std::vector<CarryPlan>> plans;  // per satellite, per message
  std::vector<Problem> problems;
};

}  // namespace elvkit::gnss

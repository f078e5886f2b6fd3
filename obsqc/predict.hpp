#pragma once
// Where the orbits put each satellite at the check's epochs, seen from the receiver: the
// planner's sky (the best orbit source per satellite and epoch, its health policy, its
// east/north/up frame) laid out as the check's arrays.
#include <optional>
#include <span>
#include <vector>

#include "elvkit/gnss/orbits.hpp"
#include "elvkit/gnss/types.hpp"
#include "elvkit/internal/thread_pool.hpp"
#include "obsqc/analysis.hpp"
#include "planner/domain.hpp"
#include "planner/geometry.hpp"

namespace elvkit::obsqc {

// Fills in.elevation_rad and in.azimuth_rad (grid epochs x in.sats) from orbits under opt
// for the receiver rx: NaN where no source gives the satellite (of the health opt takes).
// The satellites are shared out over pool.
void predict(const gnss::Orbits& orbits, const gnss::OrbitOptions& opt, const skyplan::Receiver& rx,
             Input& in, ThreadPool& pool);

// in.mask_rad and in.horizon_rad from the planner's visibility rule.
void set_limits(const skyplan::Visibility& vis, Input& in);

}  // namespace elvkit::obsqc

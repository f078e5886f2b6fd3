/*
 * Looks up each satellite's orbit state at the grid's epochs, turns it into elevation and azimuth
 * at the receiver, and samples the horizon into a table of fixed spacing.
 */
#include "obsqc/predict.hpp"

#include <cmath>
#include <numbers>

namespace elvkit::obsqc {

void predict(const gnss::Orbits& orbits, const gnss::OrbitOptions& opt, const skyplan::Receiver& rx,
             Input& in, ThreadPool& pool) {
  const std::size_t n = in.grid.count, m = in.sats.size();
  // Cells start as NaN and stay so where no state is found. Jobs write separate columns, k * m +
  // j, so they need no lock.
  in.elevation_rad.assign(n * m, std::nan(""));
  in.azimuth_rad.assign(n * m, std::nan(""));
  // One satellite per job, its epochs in time order with a cursor of its own.
  pool.run(m, [&](std::size_t j) {
    gnss::OrbitCursor cursor;
    for (std::size_t k = 0; k < n; ++k) {
      const gnss::SatState* s = orbits.state(in.sats[j], in.grid.epoch(k), opt, cursor);
      if (!s) continue;
      const skyplan::Look l = skyplan::look_at(rx, s->pos);
      in.elevation_rad[k * m + j] = l.elevation_rad();
      in.azimuth_rad[k * m + j] = l.azimuth_rad();
    }
  });
}

void set_limits(const skyplan::Visibility& vis, Input& in) {
  in.mask_rad = vis.mask_rad();
  in.horizon_rad.clear();
  if (!vis.horizon()) return;
  // Entries lie 0.1 degree apart: entry 905 is the horizon at azimuth 90.5. Without a horizon the
  // table stays empty.
  in.horizon_rad.resize(3600);
  for (std::size_t i = 0; i < in.horizon_rad.size(); ++i)
    in.horizon_rad[i] =
        vis.horizon()->elevation_at(static_cast<double>(i) * 0.1 * std::numbers::pi / 180.0);
}

}  // namespace elvkit::obsqc

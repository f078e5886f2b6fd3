/*
 * Stores each epoch's result and sorts its satellites into tracks; nothing reorders them, so add
 * epochs in order.
 */
#include "skyplan/pictures.hpp"

namespace elvkit::skyplan {

void Picture::add(std::int64_t k, const EpochResult& r, const std::vector<InView>& in_view) {
  epochs.push_back(r);
  for (const InView& v : in_view) {
    Track& t = tracks[v.sat];
    t.sat = v.sat;
    t.points.push_back({k, v.azimuth_rad, v.elevation_rad});
  }
}

}  // namespace elvkit::skyplan

#include "planner/domain.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "elvkit/localframe.hpp"

namespace elvkit::skyplan {

namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;

}  // namespace

Horizon::Horizon(std::vector<Point> points) : points_(std::move(points)) {
  for (auto& p : points_) {
    p.azimuth_rad = std::fmod(p.azimuth_rad, two_pi);
    if (p.azimuth_rad < 0.0) p.azimuth_rad += two_pi;
  }
  std::stable_sort(points_.begin(), points_.end(),
                   [](const Point& a, const Point& b) { return a.azimuth_rad < b.azimuth_rad; });
}

double Horizon::elevation_at(double az) const {
  if (points_.empty()) return -std::numbers::pi / 2.0;
  if (points_.size() == 1 || !std::isfinite(az)) return points_.front().elevation_rad;
  az = std::fmod(az, two_pi);
  if (az < 0.0) az += two_pi;
  // The first point beyond az; before the first or after the last point the segment runs
  // from the last point round through north to the first one.
  const auto hi = std::upper_bound(points_.begin(), points_.end(), az,
                                   [](double a, const Point& p) { return a < p.azimuth_rad; });
  Point a, b;
  if (hi == points_.begin() || hi == points_.end()) {
    a = points_.back();
    b = points_.front();
    b.azimuth_rad += two_pi;
    if (az < a.azimuth_rad) az += two_pi;
  } else {
    a = *(hi - 1);
    b = *hi;
  }
  const double span = b.azimuth_rad - a.azimuth_rad;
  if (span <= 0.0) return b.elevation_rad;
  return a.elevation_rad + (b.elevation_rad - a.elevation_rad) * ((az - a.azimuth_rad) / span);
}

int column_of(gnss::System s) {
  for (std::size_t i = 0; i < column_systems.size(); ++i)
    if (column_systems[i] == s) return static_cast<int>(i);
  return -1;
}

gnss::Time EpochSpan::epoch(std::int64_t k) const {
  // From start each time, so a day of epochs does not accumulate rounding.
  return gnss::add(start, static_cast<double>(k) * step_s);
}

EpochSpan make_span(gnss::Time start, gnss::Time stop, double step_s) {
  EpochSpan s;
  s.start = start;
  s.step_s = step_s;
  const double length = gnss::diff(stop, start);
  if (!(step_s > 0.0) || length < -1e-3) return s;
  s.count = static_cast<std::int64_t>(std::floor((length + 1e-3) / step_s)) + 1;
  return s;
}

Visibility::Visibility(double mask_rad, std::optional<Horizon> horizon)
    : mask_rad_(mask_rad), horizon_(std::move(horizon)) {
  double high = mask_rad_;
  if (horizon_)
    for (const auto& p : horizon_->points())
      high = std::max(high, p.elevation_rad);
  sin_low_ = std::sin(mask_rad_);
  sin_high_ = std::sin(high);
}

double Visibility::limit_rad(double az) const {
  if (!horizon_) return mask_rad_;
  return std::max(mask_rad_, horizon_->elevation_at(az));
}

bool Visibility::visible(double e, double n, double u) const {
  // The up component of the unit line of sight is the sine of the elevation to within a
  // few units in the last place: outside this band around a limit the answer is the one
  // the angles give, and only inside it are the angles computed.
  if (u < sin_low_ - band) return false;
  if (u > sin_high_ + band) return true;
  const double el = localframe::elevation_of({e, n, u});
  if (!(el > mask_rad_)) return false;
  return !horizon_ || el > horizon_->elevation_at(localframe::azimuth_of(
                               {e, n, u}, localframe::AzimuthRange::whole_turn));
}

}  // namespace elvkit::skyplan

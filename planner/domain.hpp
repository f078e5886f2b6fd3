#pragma once
// The planner's domain: a receiver's site, the horizon around it, the span of epochs, when a
// satellite counts as in view, and the report's columns of systems.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "elvkit/gnss/time.hpp"
#include "elvkit/gnss/types.hpp"
#include "planner/geometry.hpp"

namespace elvkit::skyplan {

// One receiver: geodetic latitude and longitude (degrees, north and east positive) and
// height above the WGS-84 ellipsoid (m).
struct Site {
  std::string name;
  double lat_deg = 0.0;
  double lon_deg = 0.0;
  double hgt_m = 0.0;
};

// A horizon mask: the elevation of the skyline against azimuth, from points linearly
// interpolated in azimuth and wrapping at 360 degrees.
class Horizon {
 public:
  struct Point {
    double azimuth_rad;    // [0, 2 pi), from north towards east
    double elevation_rad;  // [-pi/2, pi/2]
  };
  Horizon() = default;
  // points in any order, at least one; azimuths are taken modulo 2 pi.
  explicit Horizon(std::vector<Point> points);

  // The skyline's elevation (radians) at azimuth az (radians, any value).
  [[nodiscard]] double elevation_at(double azimuth_rad) const;
  // The points sorted by azimuth (equal azimuths in the order given).
  [[nodiscard]] const std::vector<Point>& points() const { return points_; }
  [[nodiscard]] bool empty() const { return points_.empty(); }

 private:
  std::vector<Point> points_;
};

// The systems of the report's columns, in column order.
inline constexpr std::array<gnss::System, 7> column_systems{
    gnss::System::gps,  gnss::System::glonass, gnss::System::galileo, gnss::System::beidou,
    gnss::System::qzss, gnss::System::navic,   gnss::System::sbas};
// The column of a system, -1 for one without a column.
[[nodiscard]] int column_of(gnss::System s);

// The epochs start, start + step, ... up to stop (an epoch within 1 ms past stop counts).
struct EpochSpan {
  gnss::Time start;
  double step_s = 60.0;    // > 0
  std::int64_t count = 0;  // number of epochs
  [[nodiscard]] gnss::Time epoch(std::int64_t k) const;
};
[[nodiscard]] EpochSpan make_span(gnss::Time start, gnss::Time stop, double step_s);

// When a satellite counts as in view: elevation strictly above the mask and above the
// horizon at its azimuth.
class Visibility {
 public:
  explicit Visibility(double mask_rad = 0.0, std::optional<Horizon> horizon = std::nullopt);
  [[nodiscard]] bool visible(const Look& l) const { return visible(l.e, l.n, l.u); }
  // The same for a unit line of sight e, n, u (east/north/up).
  [[nodiscard]] bool visible(double e, double n, double u) const;
  // Sines of the lowest and the highest limit: a unit line of sight whose up component is
  // below sin_low() - band is out of view and one above sin_high() + band in view, whatever
  // its azimuth; only between them are the angles needed.
  static constexpr double band = 1e-9;
  [[nodiscard]] double sin_low() const { return sin_low_; }
  [[nodiscard]] double sin_high() const { return sin_high_; }
  // The mask at azimuth az (radians): the larger of mask and horizon.
  [[nodiscard]] double limit_rad(double azimuth_rad) const;
  [[nodiscard]] double mask_rad() const { return mask_rad_; }
  [[nodiscard]] const std::optional<Horizon>& horizon() const { return horizon_; }

 private:
  double mask_rad_;
  std::optional<Horizon> horizon_;
  double sin_low_, sin_high_;
};

}  // namespace elvkit::skyplan

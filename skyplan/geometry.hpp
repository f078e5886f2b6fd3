#pragma once
// Where a satellite is seen from a receiver: the receiver's east/north/up frame on the
// WGS-84 ellipsoid, azimuth, elevation and range; and the dilution of precision of the
// satellites in view.
#include <optional>
#include <span>

#include "elvkit/gnss/types.hpp"

namespace elvkit::skyplan {

// A receiver's position and its local frame, converted once for all its satellites.
struct Receiver {
  gnss::Ecef origin;  // ECEF (m)
  double east[3]{};   // unit vectors of the local frame in ECEF
  double north[3]{};
  double up[3]{};  // the ellipsoid normal
};

// The receiver at geodetic latitude lat and longitude lon (radians) and height hgt (m
// above the WGS-84 ellipsoid).
[[nodiscard]] Receiver make_receiver(double lat_rad, double lon_rad, double hgt_m);

// A satellite seen from a receiver.
struct Look {
  double e = 0.0, n = 0.0, u = 0.0;            // unit line of sight, east/north/up
  double range_m = 0.0;                        // geometric distance (m), no light time
  [[nodiscard]] double elevation_rad() const;  // [-pi/2, pi/2]
  [[nodiscard]] double azimuth_rad() const;    // [0, 2 pi), from north towards east
};

// The line of sight from rx to the satellite at sat (ECEF, m). A satellite at the receiver
// itself gives range 0 and the zenith.
[[nodiscard]] Look look_at(const Receiver& rx, const gnss::Ecef& sat);

// Dilution of precision: dimensionless factors from the geometry alone.
struct Dop {
  double gdop = 0.0, pdop = 0.0, hdop = 0.0, vdop = 0.0, tdop = 0.0;
};

// One satellite in a DOP solution: its line of sight and the receiver clock it shares
// (one clock per system, numbered 0, 1, ... in the order the systems were asked for).
struct DopRow {
  double e = 0.0, n = 0.0, u = 0.0;  // unit line of sight, east/north/up
  int clock = 0;                     // 0 .. max_clocks - 1
};
inline constexpr int max_clocks = 7;  // one per system

// The DOP of rows: unknowns are the three position components and one clock per system
// present. HDOP and VDOP in the local frame; TDOP is the clock of the lowest-numbered
// system present; GDOP = sqrt(PDOP^2 + TDOP^2), so adding a system's clock does not count
// its inter-system term twice. nullopt when there are fewer rows than unknowns or the
// geometry is degenerate.
[[nodiscard]] std::optional<Dop> dop(std::span<const DopRow> rows);

}  // namespace elvkit::skyplan

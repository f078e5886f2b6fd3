#pragma once
// Where a satellite is seen from a receiver, in the library's east/north/up frame on the
// WGS-84 ellipsoid; and the dilution of precision of the satellites in view, from the
// normal matrix accumulated satellite by satellite.
#include <array>
#include <optional>
#include <span>

#include "elvkit/gnss/types.hpp"
#include "elvkit/localframe.hpp"

namespace elvkit::skyplan {

// A receiver's local frame and its axes, converted once for all its satellites.
struct Receiver {
  localframe::LocalFrame frame;  // origin: the receiver, ECEF (m)
  localframe::Axes axes;         // unit east/north/up vectors in ECEF
};

// The receiver at geodetic latitude lat and longitude lon (radians) and height hgt (m
// above the WGS-84 ellipsoid).
[[nodiscard]] Receiver make_receiver(double lat_rad, double lon_rad, double hgt_m);
// The same receiver from the terms of its latitude and longitude, shared by receivers on one
// parallel or meridian.
[[nodiscard]] Receiver make_receiver(const wgs84::LatitudeTerms& lat,
                                     const wgs84::LongitudeTerms& lon, double hgt_m);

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

inline constexpr int max_clocks = 7;  // one per system

// Smallest pivot accepted in the Cholesky factor of the normal matrix: below it the
// geometry leaves an unknown undetermined (all satellites in one plane, a clock with no
// position information left). The diagonal is at least of order one per satellite.
inline constexpr double dop_min_pivot = 1e-10;

// The normal matrix H^T H of a DOP solution, accumulated one satellite at a time without
// storing the rows: H's row for a satellite is (-e, -n, -u, 1 in its clock's column), so the
// matrix is the 3x3 sum of line-of-sight products, per clock the sum of the lines of sight
// and the number of satellites.
struct NormalSums {
  double ee = 0.0, en = 0.0, eu = 0.0, nn = 0.0, nu = 0.0, uu = 0.0;
  std::array<double, max_clocks> se{}, sn{}, su{};  // per clock: sums of e, n, u
  std::array<int, max_clocks> count{};              // per clock: satellites
  int rows = 0;
  // One satellite with unit line of sight e, n, u (east/north/up) and receiver clock
  // clock in [0, max_clocks).
  void add(double e, double n, double u, int clock) {
    ee += e * e, en += e * n, eu += e * u, nn += n * n, nu += n * u, uu += u * u;
    const auto c = static_cast<std::size_t>(clock);
    se[c] += e, sn[c] += n, su[c] += u;
    ++count[c];
    ++rows;
  }
};

// The DOP of the accumulated satellites: unknowns are the three position components and
// one clock per clock present. HDOP and VDOP in the local frame; TDOP is the clock of the
// lowest-numbered clock present; GDOP = sqrt(PDOP^2 + TDOP^2), so adding a system's clock
// does not count its inter-system term twice. nullopt when there are fewer satellites than
// unknowns or the geometry is degenerate.
[[nodiscard]] std::optional<Dop> dop(const NormalSums& sums);

// One satellite in a DOP solution: its line of sight and the receiver clock it shares
// (one clock per system, numbered 0, 1, ... in the order the systems were asked for).
struct DopRow {
  double e = 0.0, n = 0.0, u = 0.0;  // unit line of sight, east/north/up
  int clock = 0;                     // 0 .. max_clocks - 1
};

// The DOP of rows, as dop(NormalSums) of them; nullopt also for a clock out of range.
[[nodiscard]] std::optional<Dop> dop(std::span<const DopRow> rows);

}  // namespace elvkit::skyplan

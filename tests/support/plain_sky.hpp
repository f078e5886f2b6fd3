#pragma once
// The tests' plain model of the planner, nothing shared with the code under test: the
// east/north/up rotation written out, angles from atan2 for every satellite, the mask
// compared in angles, and the DOP from the whole normal matrix inverted by Gauss-Jordan
// elimination.
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

namespace skyplan_test {

// A unit line of sight, east/north/up, and the receiver clock its system shares.
struct RefRow {
  double e, n, u;
  int clock;
};

// The diagonal of the inverse of H^T H, H's rows (-e, -n, -u, 1 in the clock's column):
// east, north, up, then one entry per clock present in ascending clock order.
inline std::vector<double> normal_inverse_diagonal(const std::vector<RefRow>& rows) {
  std::map<int, std::size_t> col;
  for (const auto& r : rows)
    col[r.clock] = 0;
  std::size_t n = 3;
  for (auto& [clock, c] : col)
    c = n++;
  std::vector<std::vector<double>> m(n, std::vector<double>(2 * n, 0.0));
  for (const auto& r : rows) {
    std::vector<double> h(n, 0.0);
    h[0] = -r.e, h[1] = -r.n, h[2] = -r.u, h[col[r.clock]] = 1.0;
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j)
        m[i][j] += h[i] * h[j];
  }
  for (std::size_t i = 0; i < n; ++i)
    m[i][n + i] = 1.0;
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t p = c;
    for (std::size_t i = c + 1; i < n; ++i)
      if (std::fabs(m[i][c]) > std::fabs(m[p][c])) p = i;
    std::swap(m[c], m[p]);
    const double d = m[c][c];
    for (auto& v : m[c])
      v /= d;
    for (std::size_t i = 0; i < n; ++i)
      if (i != c) {
        const double k = m[i][c];
        for (std::size_t j = 0; j < 2 * n; ++j)
          m[i][j] -= k * m[c][j];
      }
  }
  std::vector<double> q(n);
  for (std::size_t i = 0; i < n; ++i)
    q[i] = m[i][n + i];
  return q;
}

// A satellite as the plain model takes it: ECEF (m), its report column and its clock.
struct PlainSat {
  double x, y, z;
  int column;
  int clock;
};

// A satellite in view: azimuth [0, 360) and elevation in degrees, range in metres.
struct PlainLook {
  double az_deg, el_deg, range_m;
};

struct PlainEpoch {
  int in_view = 0;
  std::array<int, 7> per_system{};  // G R E C J I S
  std::vector<PlainLook> looks;     // in the order of the satellites
  // gdop, pdop, hdop, vdop, tdop; none with fewer satellites than unknowns.
  std::optional<std::array<double, 5>> dop;
};

// The receiver at lat, lon (radians) with ECEF origin o sees sats; a satellite is in view
// when its elevation is above mask_rad and above horizon(azimuth) (radians, both).
inline PlainEpoch plain_epoch(double lat, double lon, const std::array<double, 3>& o,
                              const std::vector<PlainSat>& sats, double mask_rad,
                              const std::function<double(double)>& horizon) {
  PlainEpoch out;
  std::vector<RefRow> rows;
  const double sl = std::sin(lat), cl = std::cos(lat), so = std::sin(lon), co = std::cos(lon);
  for (const PlainSat& s : sats) {
    const double dx = s.x - o[0], dy = s.y - o[1], dz = s.z - o[2];
    const double e = -so * dx + co * dy;
    const double n = -sl * co * dx - sl * so * dy + cl * dz;
    const double u = cl * co * dx + cl * so * dy + sl * dz;
    const double el = std::atan2(u, std::hypot(e, n));
    double az = std::atan2(e, n);
    if (az < 0) az += 2 * std::numbers::pi;
    if (!(el > mask_rad) || (horizon && !(el > horizon(az)))) continue;
    const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
    ++out.in_view;
    ++out.per_system[static_cast<std::size_t>(s.column)];
    out.looks.push_back({az * 180 / std::numbers::pi, el * 180 / std::numbers::pi, r});
    rows.push_back({e / r, n / r, u / r, s.clock});
  }
  std::map<int, int> clocks;
  for (const auto& r : rows)
    clocks[r.clock] = 0;
  if (clocks.empty() || rows.size() < 3 + clocks.size()) return out;
  const auto q = normal_inverse_diagonal(rows);
  const double qe = q[0], qn = q[1], qu = q[2], qt = q[3];
  // A singular matrix shows as non-finite or non-positive variances.
  for (const double v : q)
    if (!(v > 0.0) || !std::isfinite(v)) return out;
  out.dop = std::array<double, 5>{std::sqrt(qe + qn + qu + qt), std::sqrt(qe + qn + qu),
                                  std::sqrt(qe + qn), std::sqrt(qu), std::sqrt(qt)};
  return out;
}

}  // namespace skyplan_test

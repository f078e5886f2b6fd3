#include "skyplan/geometry.hpp"

#include "elvkit/wgs84.hpp"

#include <array>
#include <cmath>
#include <numbers>

namespace elvkit::skyplan {
namespace {

// Smallest pivot accepted in the Cholesky factor of the normal matrix: below it the
// geometry leaves an unknown undetermined (all satellites in one plane, a clock with no
// position information left). The diagonal is at least of order one per satellite.
constexpr double min_pivot = 1e-10;

}  // namespace

Receiver make_receiver(double lat, double lon, double hgt) {
  const double sl = std::sin(lat), cl = std::cos(lat);
  const double so = std::sin(lon), co = std::cos(lon);
  const EcefPos o = wgs84::geo_to_ecef({lat, lon, hgt});
  Receiver r;
  r.origin = {o.x, o.y, o.z};
  r.east[0] = -so;
  r.east[1] = co;
  r.east[2] = 0.0;
  r.north[0] = -sl * co;
  r.north[1] = -sl * so;
  r.north[2] = cl;
  r.up[0] = cl * co;
  r.up[1] = cl * so;
  r.up[2] = sl;
  return r;
}

double Look::elevation_rad() const {
  return std::atan2(u, std::hypot(e, n));
}

double Look::azimuth_rad() const {
  double a = std::atan2(e, n);
  if (a < 0.0) a += 2.0 * std::numbers::pi;
  // -0.0 and tiny negatives that round to 2 pi both mean north.
  if (a >= 2.0 * std::numbers::pi) a = 0.0;
  return a;
}

Look look_at(const Receiver& rx, const gnss::Ecef& sat) {
  const double dx = sat.x - rx.origin.x, dy = sat.y - rx.origin.y, dz = sat.z - rx.origin.z;
  Look l;
  l.range_m = std::sqrt(dx * dx + dy * dy + dz * dz);
  if (!(l.range_m > 0.0)) {
    l.u = 1.0;
    l.range_m = 0.0;
    return l;
  }
  const double inv = 1.0 / l.range_m;
  l.e = (rx.east[0] * dx + rx.east[1] * dy) * inv;
  l.n = (rx.north[0] * dx + rx.north[1] * dy + rx.north[2] * dz) * inv;
  l.u = (rx.up[0] * dx + rx.up[1] * dy + rx.up[2] * dz) * inv;
  return l;
}

std::optional<Dop> dop(std::span<const DopRow> rows) {
  // Columns: e, n, u, then one per clock present, in clock order.
  std::array<int, max_clocks> column{};
  column.fill(-1);
  for (const DopRow& r : rows)
    if (r.clock >= 0 && r.clock < max_clocks) column[static_cast<std::size_t>(r.clock)] = 0;
  int n = 3;
  for (int& c : column)
    if (c == 0) c = n++;
  if (rows.size() < static_cast<std::size_t>(n) || n == 3) return std::nullopt;
  const auto un = static_cast<std::size_t>(n);

  // Normal matrix A = H^T H with rows (-e, -n, -u, 1 in the satellite's clock column).
  constexpr std::size_t cap = 3 + max_clocks;
  double a[cap][cap]{};
  for (const DopRow& r : rows) {
    if (r.clock < 0 || r.clock >= max_clocks) return std::nullopt;
    const double h[3] = {-r.e, -r.n, -r.u};
    const auto c = static_cast<std::size_t>(column[static_cast<std::size_t>(r.clock)]);
    for (std::size_t i = 0; i < 3; ++i) {
      for (std::size_t j = 0; j <= i; ++j)
        a[i][j] += h[i] * h[j];
      a[c][i] += h[i];
    }
    a[c][c] += 1.0;
  }
  // Cholesky A = L L^T in the lower triangle.
  for (std::size_t j = 0; j < un; ++j) {
    double d = a[j][j];
    for (std::size_t k = 0; k < j; ++k)
      d -= a[j][k] * a[j][k];
    if (!(d > min_pivot)) return std::nullopt;
    a[j][j] = std::sqrt(d);
    for (std::size_t i = j + 1; i < un; ++i) {
      double s = a[i][j];
      for (std::size_t k = 0; k < j; ++k)
        s -= a[i][k] * a[j][k];
      a[i][j] = s / a[j][j];
    }
  }
  // Diagonal of A^-1 = L^-T L^-1: with W = L^-1, (A^-1)_ii = sum over k of W_ki^2.
  double w[cap][cap]{};
  for (std::size_t i = 0; i < un; ++i) {
    w[i][i] = 1.0 / a[i][i];
    for (std::size_t r = i + 1; r < un; ++r) {
      double s = 0.0;
      for (std::size_t k = i; k < r; ++k)
        s -= a[r][k] * w[k][i];
      w[r][i] = s / a[r][r];
    }
  }
  const auto q = [&](std::size_t i) {
    double s = 0.0;
    for (std::size_t k = i; k < un; ++k)
      s += w[k][i] * w[k][i];
    return s;
  };
  const double qe = q(0), qn = q(1), qu = q(2), qt = q(3);
  Dop d;
  d.hdop = std::sqrt(qe + qn);
  d.vdop = std::sqrt(qu);
  d.pdop = std::sqrt(qe + qn + qu);
  d.tdop = std::sqrt(qt);
  d.gdop = std::sqrt(qe + qn + qu + qt);
  return d;
}

}  // namespace elvkit::skyplan

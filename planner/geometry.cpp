#include "planner/geometry.hpp"

#include <cmath>

namespace elvkit::skyplan {
Receiver make_receiver(double lat, double lon, double hgt) {
  Receiver r;
  r.frame = localframe::local_frame(GeoPos{lat, lon, hgt});
  r.axes = localframe::axes_of(r.frame);
  return r;
}

Receiver make_receiver(const wgs84::LatitudeTerms& lat, const wgs84::LongitudeTerms& lon,
                       double hgt) {
  Receiver r;
  r.frame = localframe::local_frame(lat, lon, hgt);
  r.axes = localframe::axes_of(r.frame);
  return r;
}

double Look::elevation_rad() const {
  return localframe::elevation_of({e, n, u});
}

double Look::azimuth_rad() const {
  return localframe::azimuth_of({e, n, u}, localframe::AzimuthRange::whole_turn);
}

Look look_at(const Receiver& rx, const gnss::Ecef& sat) {
  const EnuVec v = localframe::enu_in_frame({sat.x, sat.y, sat.z}, rx.frame);
  Look l;
  l.range_m = std::sqrt(v.e * v.e + v.n * v.n + v.u * v.u);
  if (!(l.range_m > 0.0)) {
    l.u = 1.0;
    l.range_m = 0.0;
    return l;
  }
  const double inv = 1.0 / l.range_m;
  l.e = v.e * inv;
  l.n = v.n * inv;
  l.u = v.u * inv;
  return l;
}

std::optional<Dop> dop(const NormalSums& s) {
  // With the clocks ordered first their block of the normal matrix is diagonal (the
  // satellite counts), and eliminating them leaves the 3x3 position block
  //   M = P - sum over clocks c of s_c s_c^T / n_c,
  // P the line-of-sight products and s_c a clock's sum of rows (-e, -n, -u). Then
  //   Q_position = M^-1 and Q_first_clock = 1/n_0 + v^T M^-1 v, v = s_0 / n_0,
  // from the factor M = L L^T: a Cholesky of fixed size 3 instead of one of up to 10.
  int clocks = 0, first = -1;
  double m[3][3] = {{s.ee, s.en, s.eu}, {s.en, s.nn, s.nu}, {s.eu, s.nu, s.uu}};
  for (int c = 0; c < max_clocks; ++c) {
    const auto i = static_cast<std::size_t>(c);
    if (s.count[i] == 0) continue;
    if (first < 0) first = c;
    ++clocks;
    const double k = 1.0 / s.count[i];
    const double v[3] = {s.se[i], s.sn[i], s.su[i]};  // signs cancel in the products
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b <= a; ++b)
        m[a][b] -= v[a] * v[b] * k;
  }
  if (clocks == 0 || s.rows < 3 + clocks) return std::nullopt;
  // Cholesky M = L L^T in the lower triangle.
  double l[3][3]{};
  for (int j = 0; j < 3; ++j) {
    double d = m[j][j];
    for (int k = 0; k < j; ++k)
      d -= l[j][k] * l[j][k];
    if (!(d > dop_min_pivot)) return std::nullopt;
    l[j][j] = std::sqrt(d);
    for (int i = j + 1; i < 3; ++i) {
      double t = m[i][j];
      for (int k = 0; k < j; ++k)
        t -= l[i][k] * l[j][k];
      l[i][j] = t / l[j][j];
    }
  }
  // W = L^-1 (lower); (M^-1)_ii = sum over k of W_ki^2.
  double w[3][3]{};
  for (int i = 0; i < 3; ++i) {
    w[i][i] = 1.0 / l[i][i];
    for (int r = i + 1; r < 3; ++r) {
      double t = 0.0;
      for (int k = i; k < r; ++k)
        t -= l[r][k] * w[k][i];
      w[r][i] = t / l[r][r];
    }
  }
  const auto q = [&](int i) {
    double t = 0.0;
    for (int k = i; k < 3; ++k)
      t += w[k][i] * w[k][i];
    return t;
  };
  const double qe = q(0), qn = q(1), qu = q(2);
  // v^T M^-1 v = |W v|^2, v the first clock's mean row (its sign does not matter).
  const auto f = static_cast<std::size_t>(first);
  const double k = 1.0 / s.count[f];
  const double v[3] = {s.se[f] * k, s.sn[f] * k, s.su[f] * k};
  double wv2 = 0.0;
  for (int r = 0; r < 3; ++r) {
    double t = 0.0;
    for (int c = 0; c <= r; ++c)
      t += w[r][c] * v[c];
    wv2 += t * t;
  }
  const double qt = k + wv2;
  Dop d;
  d.hdop = std::sqrt(qe + qn);
  d.vdop = std::sqrt(qu);
  d.pdop = std::sqrt(qe + qn + qu);
  d.tdop = std::sqrt(qt);
  d.gdop = std::sqrt(qe + qn + qu + qt);
  return d;
}

std::optional<Dop> dop(std::span<const DopRow> rows) {
  NormalSums s;
  for (const DopRow& r : rows) {
    if (r.clock < 0 || r.clock >= max_clocks) return std::nullopt;
    s.add(r.e, r.n, r.u, r.clock);
  }
  return dop(s);
}

}  // namespace elvkit::skyplan

#include "elvkit/wgs84.hpp"

#include <algorithm>
#include <cmath>

namespace elvkit::wgs84 {

namespace {

constexpr double a = semi_major_axis_m;
constexpr double b = semi_minor_axis_m;
constexpr double e2 = eccentricity_sq;
constexpr double d = axes_sq_diff_m2;

// Prime-vertical radius of curvature at geodetic latitude lat (radians), metres.
double prime_vertical_radius(double lat) {
  const double sin_lat = std::sin(lat);
  return a / std::sqrt(1.0 - sin_lat * (e2 * sin_lat));
}

}  // namespace

GeoPos ecef_to_geo(EcefPos pos) {
  const double x = pos.x;
  const double y = pos.y;
  const double z = pos.z;

  // The centre has no direction; -0.0 compares equal to 0.0 here.
  if (x == 0.0 && y == 0.0 && z == 0.0) return {0.0, 0.0, -a};

  // On the polar axis p is 0 and the single step would give a height of -N whatever z is.
  // NaN fails both comparisons and takes the general path, so it propagates.
  if (x == 0.0 && y == 0.0 && (z > 0.0 || z < 0.0)) {
    const double half_pi = gps_pi / 2.0;
    return {z > 0.0 ? half_pi : -half_pi, std::atan2(y, x), std::fabs(z) - b};
  }

  // Bowring's single step: one auxiliary angle theta, one closed-form latitude.
  // The products are kept in this order; the printed digits depend on it.
  const double p = std::sqrt(x * x + y * y);
  const double theta = std::atan2(z * a, p * b);
  const double s = std::sin(theta);
  const double c = std::cos(theta);
  const double lat = std::atan2(z + (d / b) * s * s * s, p - (d / a) * c * c * c);
  const double n = prime_vertical_radius(lat);
  const double lon = std::atan2(y, x);
  const double hgt = p / std::cos(lat) - n;
  return {lat, lon, hgt};
}

GeoPos ecef_to_geo_any_scale(EcefPos pos) {
  const double x = pos.x;
  const double y = pos.y;
  const double z = pos.z;
  const double p2 = x * x + y * y;
  // Where the squares neither overflow nor lose digits below the normal range, the single
  // step itself, to the last bit.
  // On the axis ecef_to_geo's own branch holds for any z.
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) || (x == 0.0 && y == 0.0) ||
      (std::isfinite(p2) && std::fabs(z) < 1e300 && p2 >= 1e-290))
    return ecef_to_geo(pos);
  // The same step on coordinates divided by a power of two near the largest (exact), so
  // that the squares stay in range: theta depends only on their ratios, the latitude on p
  // and z.
  const double big = std::max({std::fabs(x), std::fabs(y), std::fabs(z)});
  const double scale = std::ldexp(1.0, std::ilogb(big));
  const double xs = x / scale;
  const double ys = y / scale;
  const double zs = z / scale;
  const double ps = std::sqrt(xs * xs + ys * ys);
  const double p = ps * scale;
  const double theta = std::atan2(zs * a, ps * b);
  const double s = std::sin(theta);
  const double c = std::cos(theta);
  const double lat = std::atan2(z + (d / b) * s * s * s, p - (d / a) * c * c * c);
  const double n = prime_vertical_radius(lat);
  // The height along the normal, which p / cos(lat) - N is only away from the axis: these
  // points may lie next to it (1e-200 m off at z = 1e305 m).
  const double hgt = p * std::cos(lat) + z * std::sin(lat) - (a / n) * a;
  return {lat, std::atan2(y, x), hgt};
}

namespace {

// geo_to_ecef's one formula, of internal linkage so that both callers inline it (a filter
// calls geo_to_ecef per line).
EcefPos ecef_of(const LatitudeTerms& lat, const LongitudeTerms& lon, double hgt) {
  const double r = (lat.n + hgt) * lat.cos_lat;  // distance from the polar axis, m
  return {r * lon.cos_lon, r * lon.sin_lon, ((1.0 - e2) * lat.n + hgt) * lat.sin_lat};
}

}  // namespace

EcefPos geo_to_ecef(GeoPos pos) {
  return ecef_of({std::sin(pos.lat), std::cos(pos.lat), prime_vertical_radius(pos.lat)},
                 {std::sin(pos.lon), std::cos(pos.lon)}, pos.hgt);
}

LatitudeTerms latitude_terms(double lat) {
  return {std::sin(lat), std::cos(lat), prime_vertical_radius(lat)};
}

LongitudeTerms longitude_terms(double lon) {
  return {std::sin(lon), std::cos(lon)};
}

EcefPos geo_to_ecef(const LatitudeTerms& lat, const LongitudeTerms& lon, double hgt) {
  return ecef_of(lat, lon, hgt);
}

}  // namespace elvkit::wgs84

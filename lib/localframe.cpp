/*
 * Turns ECEF positions into east/north/up vectors and back, and such vectors into elevation and
 * azimuth. Each local_frame overload reduces a site to its ECEF origin and the sines and cosines
 * of its longitude and latitude. enu_in_frame subtracts that origin and rotates the difference,
 * and the angle functions apply atan2 to the result, so one frame can serve many targets.
 */
#include "elvkit/localframe.hpp"

#include <cmath>
#include <numbers>

namespace elvkit::localframe {

LocalFrame local_frame(EcefPos reference) {
  // Converted afresh on every call; nothing is cached between calls.
  const GeoPos geo = wgs84::ecef_to_geo(reference);
  return LocalFrame{reference, std::sin(geo.lon), std::cos(geo.lon), std::sin(geo.lat),
                    std::cos(geo.lat)};
}

LocalFrame local_frame(GeoPos site) {
  return LocalFrame{wgs84::geo_to_ecef(site), std::sin(site.lon), std::cos(site.lon),
                    std::sin(site.lat), std::cos(site.lat)};
}

LocalFrame local_frame(const wgs84::LatitudeTerms& lat, const wgs84::LongitudeTerms& lon,
                       double hgt) {
  return LocalFrame{wgs84::geo_to_ecef(lat, lon, hgt), lon.sin_lon, lon.cos_lon, lat.sin_lat,
                    lat.cos_lat};
}

// Unit east, north and up vectors in ECEF components, the rows of the rotation enu_in_frame
// applies: at latitude and longitude 0 they are (0, 1, 0), (0, 0, 1) and (1, 0, 0).
Axes axes_of(const LocalFrame& f) {
  return Axes{{-f.sin_lam, f.cos_lam, 0.0},
              {-f.sin_phi * f.cos_lam, -f.sin_phi * f.sin_lam, f.cos_phi},
              {f.cos_phi * f.cos_lam, f.cos_phi * f.sin_lam, f.sin_phi}};
}

EnuVec enu_in_frame(EcefPos point, const LocalFrame& frame) {
  const double dx = point.x - frame.origin.x;
  const double dy = point.y - frame.origin.y;
  const double dz = point.z - frame.origin.z;
  // Products left to right, as written: the printed digits depend on the order.
  const double e = (-dx) * frame.sin_lam + dy * frame.cos_lam;
  const double n = (-dx) * frame.cos_lam * frame.sin_phi - dy * frame.sin_lam * frame.sin_phi +
                   dz * frame.cos_phi;
  const double u =
      dx * frame.cos_lam * frame.cos_phi + dy * frame.sin_lam * frame.cos_phi + dz * frame.sin_phi;
  return EnuVec{e, n, u};
}

double elevation_of(EnuVec v) {
  // The horizontal length is never negative, so the angle stays within a quarter turn of the
  // horizon: e 3, n 4, u 5 gives atan2(5, 5), pi/4.
  return std::atan2(v.u, std::sqrt(v.e * v.e + v.n * v.n));
}

double azimuth_of(EnuVec v) {
  return std::atan2(v.e, v.n);  // not normalised: west is negative
}

double azimuth_of(EnuVec v, AzimuthRange range) {
  // Straight up or down has no azimuth; atan2 could give pi here for a negative zero n.
  if (v.e == 0.0 && v.n == 0.0) return 0.0;
  double a = std::atan2(v.e, v.n);
  if (range == AzimuthRange::signed_half_turns) return a;
  // West, e -1 and n 0, comes as -pi/2 and leaves as 3 pi/2.
  if (a < 0.0) a += 2.0 * std::numbers::pi;
  // -0.0 and tiny negatives that round to 2 pi both mean north.
  if (a >= 2.0 * std::numbers::pi || a == 0.0) a = 0.0;
  return a;
}

EnuVec ecef_to_enu(EcefPos point, EcefPos reference) {
  return enu_in_frame(point, local_frame(reference));
}

EcefPos enu_to_ecef(EnuVec local, EcefPos reference) {
  const LocalFrame f = local_frame(reference);
  // Transposed rotation, products left to right.
  const double x =
      (-local.e) * f.sin_lam - local.n * f.cos_lam * f.sin_phi + local.u * f.cos_lam * f.cos_phi;
  const double y =
      local.e * f.cos_lam - local.n * f.sin_lam * f.sin_phi + local.u * f.sin_lam * f.cos_phi;
  const double z = local.n * f.cos_phi + local.u * f.sin_phi;
  // The rotated vector is only an offset until the reference's coordinates are added.
  return EcefPos{x + reference.x, y + reference.y, z + reference.z};
}

double elevation_angle(EcefPos target, EcefPos reference) {
  return elevation_of(ecef_to_enu(target, reference));
}

double azimuth_angle(EcefPos target, EcefPos reference) {
  return azimuth_of(ecef_to_enu(target, reference));
}

double elevation_in_frame(EcefPos target, const LocalFrame& frame) {
  return elevation_of(enu_in_frame(target, frame));
}

}  // namespace elvkit::localframe

#include "localframe.hpp"

#include <cmath>

namespace elvkit::localframe {
namespace {

// Sines and cosines of the reference's geodetic latitude phi and longitude lambda.
struct FrameAngles {
  double sin_lam;
  double cos_lam;
  double sin_phi;
  double cos_phi;
};

// The reference is converted on every call; nothing is cached between calls.
[[nodiscard]] FrameAngles frame_of(EcefPos reference) {
  const GeoPos geo = wgs84::ecef_to_geo(reference);
  return FrameAngles{std::sin(geo.lon), std::cos(geo.lon), std::sin(geo.lat), std::cos(geo.lat)};
}

}  // namespace

EnuVec ecef_to_enu(EcefPos point, EcefPos reference) {
  const double dx = point.x - reference.x;
  const double dy = point.y - reference.y;
  const double dz = point.z - reference.z;
  const FrameAngles f = frame_of(reference);
  // Products left to right, as written: the printed digits depend on the order.
  const double e = (-dx) * f.sin_lam + dy * f.cos_lam;
  const double n = (-dx) * f.cos_lam * f.sin_phi - dy * f.sin_lam * f.sin_phi + dz * f.cos_phi;
  const double u = dx * f.cos_lam * f.cos_phi + dy * f.sin_lam * f.cos_phi + dz * f.sin_phi;
  return EnuVec{e, n, u};
}

EcefPos enu_to_ecef(EnuVec local, EcefPos reference) {
  const FrameAngles f = frame_of(reference);
  // Transposed rotation, products left to right.
  const double x =
      (-local.e) * f.sin_lam - local.n * f.cos_lam * f.sin_phi + local.u * f.cos_lam * f.cos_phi;
  const double y =
      local.e * f.cos_lam - local.n * f.sin_lam * f.sin_phi + local.u * f.sin_lam * f.cos_phi;
  const double z = local.n * f.cos_phi + local.u * f.sin_phi;
  return EcefPos{x + reference.x, y + reference.y, z + reference.z};
}

double elevation_angle(EcefPos target, EcefPos reference) {
  return elevation_of(ecef_to_enu(target, reference));
}

double azimuth_angle(EcefPos target, EcefPos reference) {
  const EnuVec v = ecef_to_enu(target, reference);
  return std::atan2(v.e, v.n);  // not normalised: west is negative
}

LocalFrame local_frame(EcefPos reference) {
  const FrameAngles f = frame_of(reference);
  return LocalFrame{reference, f.sin_lam, f.cos_lam, f.sin_phi, f.cos_phi};
}

EnuVec enu_in_frame(EcefPos target, const LocalFrame& frame) {
  // ecef_to_enu with the frame's angles: keep both in step.
  const double dx = target.x - frame.origin.x;
  const double dy = target.y - frame.origin.y;
  const double dz = target.z - frame.origin.z;
  const double e = (-dx) * frame.sin_lam + dy * frame.cos_lam;
  const double n = (-dx) * frame.cos_lam * frame.sin_phi - dy * frame.sin_lam * frame.sin_phi +
                   dz * frame.cos_phi;
  const double u =
      dx * frame.cos_lam * frame.cos_phi + dy * frame.sin_lam * frame.cos_phi + dz * frame.sin_phi;
  return EnuVec{e, n, u};
}

double elevation_of(EnuVec v) {
  return std::atan2(v.u, std::sqrt(v.e * v.e + v.n * v.n));
}

double elevation_in_frame(EcefPos target, const LocalFrame& frame) {
  return elevation_of(enu_in_frame(target, frame));
}

}  // namespace elvkit::localframe

#pragma once
// The local east/north/up frame of a reference position on the WGS-84 ellipsoid, and the
// elevation and azimuth under which a target is seen from it.
#include "wgs84.hpp"

namespace elvkit {

// A vector in the east/north/up frame of a reference position, metres.
struct EnuVec {
  double e;
  double n;
  double u;
};

namespace localframe {

// point relative to reference, in the reference's east/north/up frame (metres). The axes
// follow the reference's geodetic latitude and longitude from wgs84::ecef_to_geo, converted
// afresh on every call; the reference's height plays no part in them.
[[nodiscard]] EnuVec ecef_to_enu(EcefPos point, EcefPos reference);

// The ECEF point (metres) that lies at the local vector (metres, east/north/up of reference)
// from reference: the inverse of ecef_to_enu up to rounding.
[[nodiscard]] EcefPos enu_to_ecef(EnuVec local, EcefPos reference);

// Elevation of target seen from reference, radians in [-pi/2, pi/2]; negative below the
// local horizon. A target that coincides with reference gives a signed zero.
[[nodiscard]] double elevation_angle(EcefPos target, EcefPos reference);

// Azimuth of target seen from reference, radians in [-pi, pi], from north towards east, not
// normalised: east pi/2, west -pi/2, due south +-pi with the sign of the east component.
// A target that coincides with reference gives atan2 of two signed zeros, as the platform
// has it: +-0 or +-pi depending on the signs of the zero components.
[[nodiscard]] double azimuth_angle(EcefPos target, EcefPos reference);

// The axes of a reference position's east/north/up frame, converted once: the reference
// itself (ECEF, m) and the sines and cosines of its geodetic longitude lambda and latitude
// phi from wgs84::ecef_to_geo. For many targets seen from one reference.
struct LocalFrame {
  EcefPos origin;
  double sin_lam;
  double cos_lam;
  double sin_phi;
  double cos_phi;
};

// The frame of reference, as ecef_to_enu and elevation_angle form it on every call.
[[nodiscard]] LocalFrame local_frame(EcefPos reference);

// ecef_to_enu(target, frame.origin) without converting the reference again: the same
// operations in the same order, so the same bits (metres).
[[nodiscard]] EnuVec enu_in_frame(EcefPos target, const LocalFrame& frame);

// Elevation of the local vector v (metres, east/north/up), radians in [-pi/2, pi/2]: the
// last step of elevation_angle.
[[nodiscard]] double elevation_of(EnuVec v);

// elevation_angle(target, frame.origin) without converting the reference again: the same
// operations in the same order, so the same bits. Radians in [-pi/2, pi/2].
[[nodiscard]] double elevation_in_frame(EcefPos target, const LocalFrame& frame);

}  // namespace localframe
}  // namespace elvkit

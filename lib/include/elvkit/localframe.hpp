#pragma once
// The local east/north/up frame of a reference position on the WGS-84 ellipsoid, and the
// elevation and azimuth under which a target is seen from it.
#include "elvkit/wgs84.hpp"

namespace elvkit {

// A vector in the east/north/up frame of a reference position, metres.
struct EnuVec {
  double e;
  double n;
  double u;
};

namespace localframe {

// The axes of a reference position's east/north/up frame: the reference itself (ECEF, m) and
// the sines and cosines of its geodetic longitude lambda and latitude phi from
// wgs84::ecef_to_geo; its height plays no part in them.
struct LocalFrame {
  EcefPos origin;
  double sin_lam;
  double cos_lam;
  double sin_phi;
  double cos_phi;
};

// The frame of reference (ECEF, m). Convert once for many targets seen from one reference.
[[nodiscard]] LocalFrame local_frame(EcefPos reference);

// The frame of a geodetic position (lat, lon in radians, hgt in m above the WGS-84
// ellipsoid): origin wgs84::geo_to_ecef(site), sines and cosines of the given lat and lon
// themselves, not of a round trip through ECEF.
[[nodiscard]] LocalFrame local_frame(GeoPos site);
// The same frame from the terms of the latitude and the longitude (see wgs84::LatitudeTerms).
[[nodiscard]] LocalFrame local_frame(const wgs84::LatitudeTerms& lat,
                                     const wgs84::LongitudeTerms& lon, double hgt);

// The frame's unit axes as ECEF row vectors, for loops that project many targets: east,
// north and up components of an ECEF difference d are dot(east, d), dot(north, d),
// dot(up, d). They agree with enu_in_frame to rounding, not bit for bit.
struct Axes {
  double east[3];
  double north[3];
  double up[3];  // the ellipsoid normal
};
[[nodiscard]] Axes axes_of(const LocalFrame& frame);

// point (ECEF, m) relative to the frame's origin, along its east/north/up axes, metres.
[[nodiscard]] EnuVec enu_in_frame(EcefPos point, const LocalFrame& frame);

// Elevation of a local vector above the horizontal plane, radians in [-pi/2, pi/2]; the zero
// vector gives a zero with the sign of u.
[[nodiscard]] double elevation_of(EnuVec v);

// Azimuth of a local vector, radians in [-pi, pi], from north towards east, not normalised:
// east pi/2, west -pi/2, due south +-pi with the sign of e. A zero e and n give atan2 of two
// signed zeros, as the platform has it: +-0 or +-pi depending on their signs.
[[nodiscard]] double azimuth_of(EnuVec v);

// The two ranges an azimuth is given in: signed, [-pi, pi] with west negative and due
// south +-pi with the sign of e, as azimuth_of(v) returns it; or a whole turn, [0, 2 pi).
enum class AzimuthRange { signed_half_turns, whole_turn };

// Azimuth of a local vector from north towards east, radians, in the range asked for. In
// whole turns, a direction that rounds to 2 pi and the signed zeros are north, 0; a zero
// e and n give 0 in both ranges.
[[nodiscard]] double azimuth_of(EnuVec v, AzimuthRange range);

// point relative to reference, in the reference's east/north/up frame (metres):
// enu_in_frame(point, local_frame(reference)), the reference converted on every call.
[[nodiscard]] EnuVec ecef_to_enu(EcefPos point, EcefPos reference);

// The ECEF point (metres) that lies at the local vector (metres, east/north/up of reference)
// from reference: the inverse of ecef_to_enu up to rounding.
[[nodiscard]] EcefPos enu_to_ecef(EnuVec local, EcefPos reference);

// Elevation of target seen from reference (both ECEF, m): elevation_of(ecef_to_enu(...)),
// radians in [-pi/2, pi/2], negative below the local horizon. A target that coincides with
// reference gives a signed zero.
[[nodiscard]] double elevation_angle(EcefPos target, EcefPos reference);

// Azimuth of target seen from reference: azimuth_of(ecef_to_enu(...)), radians in [-pi, pi].
[[nodiscard]] double azimuth_angle(EcefPos target, EcefPos reference);

// elevation_angle(target, frame.origin) without converting the reference again: the same
// bits, radians in [-pi/2, pi/2].
[[nodiscard]] double elevation_in_frame(EcefPos target, const LocalFrame& frame);

}  // namespace localframe
}  // namespace elvkit

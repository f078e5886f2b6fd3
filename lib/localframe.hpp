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

// point relative to reference, in the reference's east/north/up frame (metres).
[[nodiscard]] EnuVec ecef_to_enu(EcefPos point, EcefPos reference);

// The ECEF point that lies at the local vector from reference.
[[nodiscard]] EcefPos enu_to_ecef(EnuVec local, EcefPos reference);

// Elevation of target seen from reference, radians in [-pi/2, pi/2].
[[nodiscard]] double elevation_angle(EcefPos target, EcefPos reference);

// Azimuth of target seen from reference, radians in [-pi, pi], from north towards east.
[[nodiscard]] double azimuth_angle(EcefPos target, EcefPos reference);

}  // namespace localframe
}  // namespace elvkit

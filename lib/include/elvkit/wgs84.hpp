#pragma once
// WGS-84 conversions between geodetic latitude/longitude/height and Earth-centred,
// Earth-fixed Cartesian coordinates.

namespace elvkit {

// The value of pi that the GPS interface documents prescribe for the broadcast orbit
// arithmetic: 3.1415926535898, a shade above pi. elevcut, geo2ecf and ecf2geo use it for
// their degree/radian conversions because their printed digits depend on it; everything
// else uses std::numbers::pi.
inline constexpr double gps_pi = 3.1415926535898;

// Degrees to radians with gps_pi, as elevcut, geo2ecf and ecf2geo convert: divide first,
// then multiply (the order is part of the result). Named for its pi: not the generic
// conversion (deg * std::numbers::pi / 180 differs in the last digits).
[[nodiscard]] inline double gps_deg_to_rad(double deg) {
  return deg / 180.0 * gps_pi;
}
// Radians to degrees with gps_pi: divide first, then multiply.
[[nodiscard]] inline double gps_rad_to_deg(double rad) {
  return rad / gps_pi * 180.0;
}
// The former names of the two, kept for one release.
[[nodiscard, deprecated("use gps_deg_to_rad")]] inline double deg_to_rad(double deg) {
  return gps_deg_to_rad(deg);
}
[[nodiscard, deprecated("use gps_rad_to_deg")]] inline double rad_to_deg(double rad) {
  return gps_rad_to_deg(rad);
}

// Earth-centred, Earth-fixed position, metres; z along the polar axis, x towards lat 0, lon 0.
// The frame of gnss::Ecef too; this one is the WGS-84 conversions' own, kept apart so that
// the specified programs need not the multi-GNSS library. Zero unless given.
struct EcefPos {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

// Geodetic position: lat and lon in radians, hgt in metres above the WGS-84 ellipsoid.
// Zero unless given.
struct GeoPos {
  double lat = 0.0;
  double lon = 0.0;
  double hgt = 0.0;
};

namespace wgs84 {

inline constexpr double semi_major_axis_m = 6378137.0;       // a, WGS-84
inline constexpr double inverse_flattening = 298.257223563;  // 1/f, WGS-84

// Derived ellipsoid quantities, each the double that the stated expression rounds to.
inline constexpr double flattening = 1.0 / inverse_flattening;                       // f
inline constexpr double semi_minor_axis_m = (1.0 - flattening) * semi_major_axis_m;  // b
// e = sqrt((2 - f) * f), written out because sqrt is not constexpr; a test checks it.
inline constexpr double eccentricity = 0.08181919084262149;
// e * e: one unit in the last place below (2 - f) * f, and that is the value the formulas use.
inline constexpr double eccentricity_sq = eccentricity * eccentricity;
// a * a - b * b, square metres.
inline constexpr double axes_sq_diff_m2 =
    semi_major_axis_m * semi_major_axis_m - semi_minor_axis_m * semi_minor_axis_m;

// Geodetic position of an ECEF point, by Bowring's single step (no iteration).
// The origin gives lat 0, lon 0, hgt -a. On the polar axis (x = y = 0, z != 0) the
// latitude is +-pi/2 with the sign of z and the height |z| - b.
// Accuracy against the exact inverse of geo_to_ecef falls with the height: from -10 km to
// 10 km within 2e-13 rad of latitude and 2e-6 m of height, up to 100 km 2e-11 rad and
// 2e-4 m, up to 1000 km 1e-9 rad and 1 cm, up to 20000 km 1e-8 rad and 0.3 m, and out to
// 100000 km 1e-8 rad and 0.4 m. Near the polar axis the height is p / cos(lat) - N and loses
// about 4e-3 m^2 / p, p the distance from the axis (m): 0.4 mm at 10 m, 0.4 m at 1 cm.
// Longitude is atan2(y, x), exact to rounding.
[[nodiscard]] GeoPos ecef_to_geo(EcefPos pos);
// The same step for points of any size: the same doubles as ecef_to_geo wherever
// x * x + y * y neither overflows nor falls below 1e-290 m^2 and |z| < 1e300 m; beyond, the
// coordinates are scaled by a power of two before squaring, so that a point 1e160 m out
// keeps its direction (ecef_to_geo gives it latitude 0), and the height is taken along the
// normal (p cos(lat) + z sin(lat) - a^2 / N). ecf2geo keeps ecef_to_geo.
[[nodiscard]] GeoPos ecef_to_geo_any_scale(EcefPos pos);

// ECEF position of a geodetic point, closed form through the prime-vertical radius.
[[nodiscard]] EcefPos geo_to_ecef(GeoPos pos);

// The parts of geo_to_ecef that hang on one angle alone, for many points that share a
// latitude or a longitude (a grid's rows and columns): the sine and cosine of the latitude
// and the prime-vertical radius (m), the sine and cosine of the longitude.
struct LatitudeTerms {
  double sin_lat = 0.0, cos_lat = 1.0, n = semi_major_axis_m;
};
struct LongitudeTerms {
  double sin_lon = 0.0, cos_lon = 1.0;
};
[[nodiscard]] LatitudeTerms latitude_terms(double lat);
[[nodiscard]] LongitudeTerms longitude_terms(double lon);
// geo_to_ecef({lat, lon, hgt}) from the terms of lat and lon: the same doubles.
[[nodiscard]] EcefPos geo_to_ecef(const LatitudeTerms& lat, const LongitudeTerms& lon, double hgt);

}  // namespace wgs84
}  // namespace elvkit

// Converts one geodetic position to ECEF and back with the installed elvkit library.
#include <cstdio>

#include <elvkit/wgs84.hpp>

int main() {
  // 35 deg N, 139 deg E, 50 m above the WGS-84 ellipsoid.
  const elvkit::GeoPos start{elvkit::gps_deg_to_rad(35.0), elvkit::gps_deg_to_rad(139.0), 50.0};
  const elvkit::EcefPos ecef = elvkit::wgs84::geo_to_ecef(start);
  const elvkit::GeoPos back = elvkit::wgs84::ecef_to_geo(ecef);
  std::printf("ecef %.4f %.4f %.4f m\n", ecef.x, ecef.y, ecef.z);
  std::printf("geo %.9f %.9f deg %.4f m\n", elvkit::gps_rad_to_deg(back.lat),
              elvkit::gps_rad_to_deg(back.lon), back.hgt);
  return 0;
}

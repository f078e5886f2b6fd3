// Writes n realistic filter input lines, the same on every machine: with "geo" lines of
// "t,lat,lon,h" (3/9/9/4 decimals: seconds, degrees, degrees, metres), with "ecf" the same
// points as "t,X,Y,Z" (3/4/4/4 decimals, ECEF metres on WGS-84).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "elvkit/wgs84.hpp"
#include "tests/support/random.hpp"

using elvkit::testsupport::Rng;

int main(int argc, char** argv) {
  if (argc < 3 || (std::strcmp(argv[1], "geo") != 0 && std::strcmp(argv[1], "ecf") != 0)) {
    std::fputs("usage: gen_lines geo|ecf <count> [seed]\n", stderr);
    return 2;
  }
  const bool ecf = std::strcmp(argv[1], "ecf") == 0;
  const long count = std::atol(argv[2]);
  Rng rng{argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1590U};
  double t = 345600.0;  // a GPS week's Thursday, 1 Hz with some jitter
  for (long i = 0; i < count; ++i) {
    t += rng.uniform(0.5, 1.5);
    const double lat = rng.uniform(-89.9, 89.9);
    const double lon = rng.uniform(-180.0, 180.0);
    const double hgt = rng.uniform(-100.0, 9000.0);
    // Round through the printed text, so both files hold exactly the same points.
    char geo[128];
    std::snprintf(geo, sizeof geo, "%.3f,%.9f,%.9f,%.4f", t, lat, lon, hgt);
    if (!ecf) {
      std::puts(geo);
      continue;
    }
    char* p = geo;
    const double tt = std::strtod(p, &p);
    const double la = std::strtod(p + 1, &p);
    const double lo = std::strtod(p + 1, &p);
    const double h = std::strtod(p + 1, &p);
    const elvkit::EcefPos xyz =
        elvkit::wgs84::geo_to_ecef({elvkit::gps_deg_to_rad(la), elvkit::gps_deg_to_rad(lo), h});
    std::printf("%.3f,%.4f,%.4f,%.4f\n", tt, xyz.x, xyz.y, xyz.z);
  }
  return 0;
}

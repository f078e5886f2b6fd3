// elevcut written the straightforward way, as the yardstick for the one-pass sweep: 51
// passes over the epochs, each recomputing every selection, satellite position and
// elevation, and comparing it with its one mask. Same arguments and report as elevcut.
#include <cstdio>
#include <cstdlib>

#include "ephemeris.hpp"
#include "localframe.hpp"
#include "navfile.hpp"
#include "orbit.hpp"
#include "wgs84.hpp"

int main(int argc, char** argv) {
  namespace ev = elvkit;
  if (argc < 8) {
    std::fputs("elevcut <RINEX-NAV> <lat> <lon> <hgt> <start> <stop> <step>\n", stderr);
    return 0;
  }
  std::FILE* in = std::fopen(argv[1], "r");
  if (in == nullptr) {
    std::perror(argv[1]);
    return 2;
  }
  ev::navfile::read_rinex_nav(in);
  std::fclose(in);

  const ev::GeoPos site{std::atof(argv[2]) / 180 * ev::pi, std::atof(argv[3]) / 180 * ev::pi,
                        std::atof(argv[4])};
  const ev::EcefPos receiver = ev::wgs84::geo_to_ecef(site);
  const double start = std::atof(argv[5]);
  const double stop = std::atof(argv[6]);
  const double step = std::atof(argv[7]);
  if (!(step > 0)) return 2;  // the yardstick runs well-formed spans only

  for (double mask = 0.0; mask - 50.0 < 0.001; mask += 1.0) {
    int epochs = 0;
    int visible_total = 0;
    int well_covered = 0;
    for (double t = start; t - stop < 0.001; t += step) {
      const ev::GpsTime epoch{ev::navfile::nav_store.current_week, t};
      int visible = 0;
      for (int prn = 1; prn <= 32; ++prn) {
        if (ev::ephemeris::select_ephemeris(prn, epoch, -1) == 0) continue;
        const ev::EcefPos sat = ev::orbit::sat_position(prn, epoch, 0);
        if (ev::localframe::elevation_angle(sat, receiver) > mask / 180 * ev::pi) ++visible;
      }
      ++epochs;
      if (visible >= 4) ++well_covered;
      visible_total += visible;
    }
    const double n = epochs;
    std::printf("%.2f,%d,%.6f,%.6f\n", mask, epochs, epochs ? visible_total / n : 0.0,
                epochs ? well_covered / n : 0.0);
  }
  return 0;
}

// elevcut written the straightforward way, as the yardstick for the one-pass sweep: 51
// passes over the epochs, each recomputing every selection, satellite position and
// elevation, and comparing it with its one mask. Same arguments and report as elevcut.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "elevcut/navfile.hpp"
#include "elevcut/sweep.hpp"
#include "elvkit/wgs84.hpp"
#include "tests/support/reference_models.hpp"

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
  ev::elevcut::navfile::read_rinex_nav(in);
  std::fclose(in);

  const ev::GeoPos site{std::atof(argv[2]) / 180 * ev::gps_pi,
                        std::atof(argv[3]) / 180 * ev::gps_pi, std::atof(argv[4])};
  const ev::EcefPos receiver = ev::wgs84::geo_to_ecef(site);
  const double start = std::atof(argv[5]);
  const double stop = std::atof(argv[6]);
  const double step = std::atof(argv[7]);
  if (!(step > 0)) return 2;  // the yardstick runs well-formed spans only

  for (const ev::elevcut::sweep::MaskLine& line :
       ev::testsupport::sweep_51_passes(receiver, start, stop, step)) {
    const auto n = static_cast<double>(line.epochs);
    std::printf("%.2f,%" PRId64 ",%.6f,%.6f\n", line.mask_deg, line.epochs,
                line.epochs ? static_cast<double>(line.visible_total) / n : 0.0,
                line.epochs ? static_cast<double>(line.well_covered) / n : 0.0);
  }
  return 0;
}

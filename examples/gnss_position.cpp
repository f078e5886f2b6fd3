// Reads a navigation file with the installed elvkit::gnss library, fills the ephemeris store
// and prints one satellite's position and clock at a GPS time.
//   gnss_position NAVFILE SATELLITE TIME    (e.g. brdc.rnx.gz G05 2022-06-08T10:30:00)
#include <cstdio>
#include <exception>
#include <vector>

#include <elvkit/gnss/navdata.hpp>
#include <elvkit/gnss/rinex_nav.hpp>
#include <elvkit/gnss/time.hpp>
#include <elvkit/gnss/types.hpp>

namespace gnss = elvkit::gnss;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: gnss_position NAVFILE SATELLITE YYYY-MM-DDThh:mm:ss\n");
    return 2;
  }
  const auto sat = gnss::parse_sat_id(argv[2]);
  const auto t = gnss::parse_iso(argv[3]);
  if (!sat || !t) {
    std::fprintf(stderr, "gnss_position: a satellite such as G05 and a GPS time, please\n");
    return 2;
  }
  gnss::NavData store;
  std::vector<gnss::Problem> problems;
  try {
    store.add(gnss::read_nav_file(argv[1]), problems);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gnss_position: %s\n", e.what());
    return 2;
  }
  for (const gnss::Problem& p : problems)
    std::fprintf(stderr, "gnss_position: warning: %s\n", gnss::to_string(p).c_str());
  const auto s = store.state(*sat, *t);
  if (!s) {
    std::fprintf(stderr, "gnss_position: no usable record of %s at %s\n", argv[2], argv[3]);
    return 1;
  }
  // ECEF metres in the system's frame; clock in seconds without the relativistic term.
  std::printf("%s %s x %.3f y %.3f z %.3f m clock %.12f s\n", gnss::to_string(*sat).c_str(),
              gnss::to_iso(*t).c_str(), s->pos.x, s->pos.y, s->pos.z, s->clock_s);
  return 0;
}

// elevcut: satellites visible above each elevation mask from 0 to 50 degrees over a span of
// GPS time, from the broadcast ephemerides of a RINEX 2 navigation file.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "elevcut/navfile.hpp"
#include "elevcut/sweep.hpp"
#include "elvkit/internal/progexit.hpp"
#include "elvkit/wgs84.hpp"

namespace {

namespace ev = elvkit;

// <RINEX-NAV> <lat deg> <lon deg> <hgt m> <start s> <stop s> <step s>; more are ignored.
constexpr int required_args = 7;

// Too few arguments end with the failure status too, not with 0: a script must not take a
// mistyped command line, which prints nothing on standard output, for an empty report.
constexpr int failure_status = ev::progexit::failure_status;

// Opens name for reading; a stream that opens but cannot be read (a directory) counts as
// one that cannot be opened. On failure writes "<name>: <reason>" to stderr.
std::FILE* open_nav_file(const char* name) {
  std::FILE* in = std::fopen(name, "r");
  int err = errno;
  if (in != nullptr) {
    const int c = std::getc(in);
    if (c == EOF && std::ferror(in) != 0) {
      err = errno;
      std::fclose(in);
      in = nullptr;
    } else if (c != EOF) {
      std::ungetc(c, in);
    }
  }
  if (in == nullptr) {
    std::fprintf(stderr, "%s: %s\n", name, std::strerror(err));
  }
  return in;
}

// The whole program but the final flush: report on stdout, messages on stderr. Returns the
// exit status.
int run(int argc, char** argv) {
  if (argc - 1 < required_args) {
    std::fputs("elevcut <RINEX-NAV> <lat> <lon> <hgt> <start> <stop> <step>\n", stderr);
    return failure_status;
  }
  std::FILE* in = open_nav_file(argv[1]);
  if (in == nullptr) return failure_status;
  ev::elevcut::navfile::read_rinex_nav(in);
  std::fclose(in);

  const ev::GeoPos site{ev::gps_deg_to_rad(std::atof(argv[2])),
                        ev::gps_deg_to_rad(std::atof(argv[3])), std::atof(argv[4])};
  const ev::EcefPos receiver = ev::wgs84::geo_to_ecef(site);
  const double start = std::atof(argv[5]);
  const double stop = std::atof(argv[6]);
  const double step = std::atof(argv[7]);
  switch (ev::elevcut::sweep::check_span(start, stop, step)) {
    case ev::elevcut::sweep::SpanCheck::walkable:
      break;
    case ev::elevcut::sweep::SpanCheck::stalls:
      std::fputs("Step does not advance the epoch time from start to stop.\n", stderr);
      return failure_status;
    case ev::elevcut::sweep::SpanCheck::too_many_epochs:
      std::fputs("Too many epochs from start to stop: more than 2^52.\n", stderr);
      return failure_status;
  }
  ev::elevcut::sweep::print_report(stdout,
                                   ev::elevcut::sweep::sweep_masks(receiver, start, stop, step));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return elvkit::progexit::run("elevcut", [&] { return run(argc, argv); });
}

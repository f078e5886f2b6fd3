// The filters written the straightforward way, as the yardstick for geo2ecf and ecf2geo:
// fgets into the line buffer, then the plain splitter, atof and printf of the shared plain
// model. Built twice: with PLAIN_ECF2GEO 0 as plain_geo2ecf, with 1 as plain_ecf2geo.
#include <cstdio>

#include "elvkit/internal/textin.hpp"
#include "filters/filter_loop.hpp"
#include "tests/support/reference_models.hpp"

#ifndef PLAIN_ECF2GEO
#define PLAIN_ECF2GEO 0
#endif

namespace {
char line_buf[elvkit::textin::buf_size];
}  // namespace

int main(int argc, char**) {
  constexpr bool to_geo = PLAIN_ECF2GEO != 0;
  if (argc > 1) {
    for (const char* line :
         to_geo ? elvkit::filters::ecf2geo_help : elvkit::filters::geo2ecf_help) {
      std::fputs(line, stdout);
    }
    return 0;
  }
  while (std::fgets(line_buf, sizeof line_buf, stdin) != nullptr) {
    elvkit::testsupport::plain_convert_line(stdout, line_buf, to_geo);
  }
  return 0;
}

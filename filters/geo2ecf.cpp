// geo2ecf: latitude/longitude/height lines on stdin to ECEF X/Y/Z lines on stdout.
#include "filters/filter_loop.hpp"

int main(int argc, char**) {
  namespace filters = elvkit::filters;
  return filters::run_program(argc, "geo2ecf", filters::geo2ecf_help, filters::run_geo2ecf);
}

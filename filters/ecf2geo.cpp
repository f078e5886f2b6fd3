// ecf2geo: ECEF X/Y/Z lines on stdin to latitude/longitude/height lines on stdout.
#include "filters/filter_loop.hpp"

int main(int argc, char**) {
  namespace filters = elvkit::filters;
  return filters::run_program(argc, "ecf2geo", filters::ecf2geo_help, filters::run_ecf2geo);
}

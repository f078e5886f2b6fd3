// Reads navigation files as a program would, for timing against zcat: prints the number of
// records and problems of each.
#include <cstdio>

#include "elvkit/gnss/rinex_nav.hpp"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    try {
      const elvkit::gnss::NavFile f = elvkit::gnss::read_nav_file(argv[i]);
      std::printf("%s: %zu records, %zu others, %zu problems\n", argv[i], f.records.size(),
                  f.others.size(), f.problems.size());
    } catch (const elvkit::gnss::InputError& e) {
      std::fprintf(stderr, "read_nav: %s\n", e.what());
      return 1;
    }
  }
  return 0;
}

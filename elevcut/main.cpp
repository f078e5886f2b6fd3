// elevcut: satellites visible above each elevation mask from 0 to 50 degrees over a span of
// GPS time, from the broadcast ephemerides of a RINEX 2 navigation file.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sweep.hpp"

int main(int argc, char** argv) {
  const int status = elvkit::sweep::run_elevcut(argc, argv);
  // A report that could not be written must not pass for success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fprintf(stderr, "elevcut: cannot write standard output: %s\n", std::strerror(errno));
    return 2;
  }
  return status;
}

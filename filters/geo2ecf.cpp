// geo2ecf: latitude/longitude/height lines on stdin to ECEF X/Y/Z lines on stdout.
#include <array>
#include <cstdio>

#include "filter_loop.hpp"

namespace {
// Output is streamed through one large buffer rather than written line by line.
std::array<char, 1 << 16> stdout_buffer;
}  // namespace

int main(int argc, char**) {
  if (argc > 1) {
    elvkit::filters::print_geo2ecf_help(stdout);
    return 0;
  }
  std::setvbuf(stdout, stdout_buffer.data(), _IOFBF, stdout_buffer.size());
  elvkit::filters::run_geo2ecf(stdin, stdout);
  std::fflush(stdout);
  return 0;
}

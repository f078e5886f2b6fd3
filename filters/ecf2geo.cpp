// ecf2geo: ECEF X/Y/Z lines on stdin to latitude/longitude/height lines on stdout.
#include <array>
#include <cstdio>

#include "filter_loop.hpp"

namespace {
// Output is streamed through one large buffer rather than written line by line.
std::array<char, 1 << 16> stdout_buffer;
}  // namespace

int main(int argc, char**) {
  if (argc > 1) {
    elvkit::filters::print_ecf2geo_help(stdout);
    return 0;
  }
  std::setvbuf(stdout, stdout_buffer.data(), _IOFBF, stdout_buffer.size());
  elvkit::filters::run_ecf2geo(stdin, stdout);
  std::fflush(stdout);
  return 0;
}

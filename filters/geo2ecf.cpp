// geo2ecf: latitude/longitude/height lines on stdin to ECEF X/Y/Z lines on stdout.
#include <array>
#include <cstdio>

#include "filters/filter_loop.hpp"

namespace {
// Input and output go through large buffers: far fewer system calls than the defaults.
std::array<char, 1 << 16> stdin_buffer;
std::array<char, 1 << 16> stdout_buffer;
}  // namespace

int main(int argc, char**) {
  if (argc > 1) {
    elvkit::filters::print_geo2ecf_help(stdout);
    return elvkit::filters::finish_output("geo2ecf");
  }
  std::setvbuf(stdin, stdin_buffer.data(), _IOFBF, stdin_buffer.size());
  std::setvbuf(stdout, stdout_buffer.data(), _IOFBF, stdout_buffer.size());
  elvkit::filters::run_geo2ecf(stdin, stdout);
  return elvkit::filters::finish_output("geo2ecf");
}

// ecf2geo: ECEF X/Y/Z lines on stdin to latitude/longitude/height lines on stdout.
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "filter_loop.hpp"

namespace {

// Input and output go through large buffers: far fewer system calls than the defaults.
std::array<char, 1 << 16> stdin_buffer;
std::array<char, 1 << 16> stdout_buffer;

// A full disk or a failed device must not pass for success: say so and exit 2.
int finish_output() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fprintf(stderr, "ecf2geo: cannot write standard output: %s\n", std::strerror(errno));
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char**) {
  if (argc > 1) {
    elvkit::filters::print_ecf2geo_help(stdout);
    return finish_output();
  }
  std::setvbuf(stdin, stdin_buffer.data(), _IOFBF, stdin_buffer.size());
  std::setvbuf(stdout, stdout_buffer.data(), _IOFBF, stdout_buffer.size());
  elvkit::filters::run_ecf2geo(stdin, stdout);
  return finish_output();
}

// nav2sp3: broadcast orbits and clocks of RINEX navigation files written as an SP3 file.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cmdline/cmdline.hpp"
#include "elvkit/internal/progexit.hpp"
#include "elvkit/internal/thread_pool.hpp"
#include "nav2sp3/cli.hpp"

int main(int argc, char** argv) {
  elvkit::grow_heaps_in_large_steps();
  std::ios::sync_with_stdio(false);
  // An orbit file that could not be written must not pass for success.
  return elvkit::progexit::run("nav2sp3", std::cout, elvkit::cmdline::exit_nothing, [&] {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return elvkit::nav2sp3::run(args, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1,
                                ::isatty(STDOUT_FILENO) == 1);
  });
}

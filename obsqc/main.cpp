// obsqc: the quality check of GNSS observation files against the orbits: completeness,
// signal strength, multipath, slips, clock jumps, gaps and the observed horizon.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cmdline/cmdline.hpp"
#include "elvkit/internal/progexit.hpp"
#include "elvkit/internal/thread_pool.hpp"
#include "obsqc/cli.hpp"

int main(int argc, char** argv) {
  elvkit::grow_heaps_in_large_steps();
  std::ios::sync_with_stdio(false);
  // A report that could not be written must not pass for success.
  return elvkit::progexit::run("obsqc", std::cout, elvkit::cmdline::exit_nothing, [&] {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return elvkit::obsqc::cli::run(args, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1,
                                   ::isatty(STDOUT_FILENO) == 1);
  });
}

// skyplan: multi-GNSS observation planning: satellites in view and DOP over a span of time
// for one receiver or many, with elevation and horizon masks, as reports and pictures.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cmdline/cmdline.hpp"
#include "elvkit/internal/progexit.hpp"
#include "elvkit/internal/thread_pool.hpp"
#include "skyplan/cli.hpp"

int main(int argc, char** argv) {
  elvkit::grow_heaps_in_large_steps();
  std::ios::sync_with_stdio(false);
  // A report that could not be written must not pass for success.
  return elvkit::progexit::run("skyplan", std::cout, elvkit::cmdline::exit_nothing, [&] {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return elvkit::skyplan::cli::run(args, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1,
                                     ::isatty(STDOUT_FILENO) == 1);
  });
}

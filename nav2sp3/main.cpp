// nav2sp3: broadcast orbits and clocks of RINEX navigation files written as an SP3 file.
#include <iostream>
#include <string>
#include <vector>

#include "nav2sp3/cli.hpp"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  int status = elvkit::nav2sp3::run(args, std::cout, std::cerr);
  // An orbit file that could not be written must not pass for success.
  std::cout.flush();
  if (!std::cout && status == 0) {
    std::cerr << "nav2sp3: cannot write standard output\n";
    status = 1;
  }
  return status;
}

// Running a program's command line in-process: its status and what it wrote to each stream.
#pragma once

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace elvkit::testsupport {

struct Outcome {
  int status;
  std::string out, err;
};

// A program's run(args, out, err, err_is_terminal, out_is_terminal); the streams here are
// no terminal.
using CliRun = int (*)(const std::vector<std::string>&, std::ostream&, std::ostream&, bool, bool);

inline Outcome run_cli(CliRun run, const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = run(args, out, err, false, false);
  return {status, out.str(), err.str()};
}

}  // namespace elvkit::testsupport

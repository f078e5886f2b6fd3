#pragma once
// obsqc's command line: the options it takes, their checks and the exit status, apart from
// main so that tests reach every check without a process.
#include <ostream>
#include <string>
#include <vector>

#include "obsqc/run.hpp"

namespace elvkit::obsqc::cli {

// What a command line asks for: a run with opt, or the help or version text.
struct Command {
  enum class Kind { run, help, version } kind = Kind::run;
  Options opt;
  std::string text;    // the help or version text to print
  std::string output;  // the report's file, empty for standard output
  bool quiet = false;
};

// The command of args (without the program name). Throws skyplan::InputError or
// cmdline::UsageError naming the option and what is wrong with it.
[[nodiscard]] Command parse(const std::vector<std::string>& args);

// The whole program: args without the program name; the report on out, warnings and errors
// on err. Returns the exit status: 0 done, 1 nothing to write or an output file that could
// not be written, 2 a usage error or an unreadable input. With err_is_terminal a progress
// bar and a summary line go to err (--quiet: neither); the bar is left out when
// out_is_terminal and the report goes to out, where it would cut its rows.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        bool err_is_terminal = false, bool out_is_terminal = false);

}  // namespace elvkit::obsqc::cli

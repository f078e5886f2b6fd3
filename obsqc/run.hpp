#pragma once
// One run of the check from its options to its outputs: every input read and checked first,
// then the work, then the report and the pictures, each written whole or not at all.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cmdline/cmdline.hpp"
#include "elvkit/gnss/exclusions.hpp"
#include "elvkit/gnss/time.hpp"
#include "elvkit/gnss/types.hpp"
#include "obsqc/reports.hpp"
#include "planner/input.hpp"

namespace elvkit::obsqc {

struct Options {
  std::vector<std::string> obs_files, orbit_files;
  std::optional<skyplan::Site> site;      // default: the header's approximate position
  std::optional<gnss::Time> start, stop;  // default: the files' first and last epochs
  bool stop_open = false;                 // stop itself is not an epoch (a date's end)
  cmdline::TimeScale scale;               // of every time printed
  std::optional<double> step_s;           // default: the header's interval, else the data's
  std::vector<gnss::System> systems;      // empty: every system of the files
  double mask_deg = 10.0;
  std::string horizon_file;
  double horizon_step_deg = 5.0;
  std::string write_horizon;  // --write-horizon: the observed horizon as a horizon file
  gnss::Exclusions exclude;
  bool all_health = false;
  Report report = Report::summary;
  skyplan::Format format = skyplan::Format::csv;
  // Every report into a file of its own as well (--summary FILE, ...), in the format asked
  // for; empty: not written.
  std::string summary_file, satellites_file, signals_file, passes_file;
  std::string html_file;
  std::string completeness_file, counts_file, skyplot_file, strength_file, multipath_file,
      horizon_chart_file;  // the charts alone (SVG)
  bool to_rinex = false;   // write the plain RINEX text of the one input instead
  unsigned threads = 1;
  bool progress = false;  // a progress bar of the run's steps on warn (a terminal)
  bool summary = false;   // a summary line on warn at the end (a terminal)
  std::string destination = "standard output";
};

// Runs the check: the report (or the plain RINEX text) on out, warnings on warn. Throws
// skyplan::InputError for a bad or unreadable input, cmdline::UsageError for a span with no
// epochs, cmdline::OutputError when an output cannot be written or there is nothing to
// check; nothing is written before every input has been read.
void run(const Options& opt, std::ostream& out, std::ostream& warn);

}  // namespace elvkit::obsqc

#pragma once
// One run of the planner from its options to its report: read and check every input first,
// then compute and write, so a bad input leaves nothing behind.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "elvkit/gnss/time.hpp"
#include "elvkit/gnss/types.hpp"
#include "skyplan/input.hpp"
#include "skyplan/report.hpp"

namespace elvkit::skyplan {

struct Options {
  std::optional<Site> site;               // one receiver (--site)
  std::string sites_file;                 // or many (--sites)
  std::optional<gnss::Time> start, stop;  // default: the span the files cover
  double step_s = 60.0;
  std::vector<gnss::System> systems;  // in the order asked for: TDOP is the first one's clock
  double mask_deg = 10.0;
  std::string horizon_file;
  bool all_health = false;
  Report report = Report::epochs;
  Format format = Format::csv;
  std::string skyplot_file, timeline_file, html_file;
  std::vector<std::string> nav_files;
  unsigned threads = 1;  // workers, the calling thread included
};

// The systems of a --systems argument ("GRECJI", any order, each once). Throws InputError.
[[nodiscard]] std::vector<gnss::System> parse_systems(std::string_view letters);

// Runs the planner: the report on out, warnings (records skipped) on warn. Throws
// InputError for a bad or unreadable input and for an output file that cannot be written;
// nothing is written to out before every input has been read and checked.
void run(const Options& opt, std::ostream& out, std::ostream& warn);

}  // namespace elvkit::skyplan

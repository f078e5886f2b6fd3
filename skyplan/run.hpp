#pragma once
// One run of the planner from its options to its report: read and check every input first,
// then compute and write, so a bad input leaves nothing behind.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "elvkit/gnss/exclusions.hpp"
#include "elvkit/gnss/time.hpp"
#include "elvkit/gnss/types.hpp"
#include "planner/grid.hpp"
#include "planner/input.hpp"
#include "planner/report.hpp"
#include "planner/terrain.hpp"
#include "skyplan/metric.hpp"

namespace elvkit::skyplan {

struct Options {
  std::optional<Site> site;  // one receiver (--site)
  std::string sites_file;    // or many (--sites)
  std::optional<Grid> grid;  // or a grid of them (--grid, --grid-height)
  std::string map_file;      // --map: the grid's map (PNG if named .png, else SVG)
  Metric map_metric = Metric::mean_in_view;
  bool merge = false;  // --merge: nav_files are grid summaries to merge, not navigation files
  std::optional<gnss::Time> start, stop;  // default: the span the files cover
  bool stop_open = false;                 // stop itself is not an epoch (a date's end)
  cmdline::TimeScale scale;               // of every time printed
  double step_s = 60.0;
  std::vector<gnss::System> systems;  // in the order asked for: TDOP is the first one's clock
  bool systems_chosen = false;        // asked for by name: each one absent is warned of
  bool mask_chosen = false;           // given (--merge: named in the map's title)
  double mask_deg = 10.0;
  std::string horizon_file;
  std::vector<std::string> dem_files;  // --dem: elevation models whose terrain is a horizon
  TerrainOptions terrain;              // --dem-azimuth-step, --dem-radius, --antenna-height
  std::string write_horizon_file;      // --write-horizon: the horizon the run used (--site)
  // How a grid's cells get their terrain: by the sweep of the model when it is cheaper than
  // a cell's own rays (nullopt), or always (true) or never (false), for tests.
  std::optional<bool> terrain_sweep;
  bool all_health = false;
  bool predict = false;      // records carried past their windows where none is valid
  gnss::Exclusions exclude;  // satellites left out (--exclude, --outages)
  Thresholds usable;         // what counts as a usable epoch
  Report report = Report::epochs;
  Format format = Format::csv;
  std::string skyplot_file, timeline_file, html_file;
  std::string dop_file, elevation_file, visibility_file;  // the other charts (SVG)
  std::vector<std::string> nav_files;
  unsigned threads = 1;                         // workers, the calling thread included
  bool progress = false;                        // a progress bar on warn (a terminal)
  bool summary = false;                         // a summary line on warn at the end (a terminal)
  std::string destination = "standard output";  // where out goes, for the summary line
};

// The systems of a --systems argument (letters of GRECJIS, any order, each once). Throws
// cmdline::UsageError.
[[nodiscard]] std::vector<gnss::System> parse_systems(std::string_view letters);

// Runs the planner: the report on out, warnings (records skipped, systems absent) on warn.
// Throws InputError for a bad or unreadable input, cmdline::UsageError for a span with no
// epochs or too many, cmdline::OutputError when an output file cannot be written or there
// is no satellite to report; nothing is written to out before every input has been read
// and checked.
void run(const Options& opt, std::ostream& out, std::ostream& warn);

}  // namespace elvkit::skyplan

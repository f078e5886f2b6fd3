/*
 * Turns a command line into checked Options and runs the planner with them. parse declares the
 * options into a Typed, lets CLI11 fill it with raw text, notes which options were given, and
 * hands it to checked, whose check functions each convert one group of options. The order matters:
 * the time scale and the grid set by earlier checks are read by later ones. Bad input is thrown as
 * an exception that names the option, before the planner starts. run then sends the report to
 * standard output or to a file that is replaced on success, and turns the errors it knows into an
 * exit code.
 */
#include "skyplan/cli.hpp"

#include <sys/stat.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <new>
#include <set>
#include <sstream>
#include <thread>

#include "cmdline/cmdline.hpp"
#include "cmdline/exclude.hpp"
#include "cmdline/help.hpp"
#include "elvkit/internal/atomicfile.hpp"
#include "planner/dem.hpp"
#include "skyplan/map.hpp"
#include "skyplan/svgpng.hpp"

#ifndef SKYPLAN_VERSION
// Used where the build does not define the version itself; --version prints it after the program's
// name.
#define SKYPLAN_VERSION "unknown"
#endif

namespace elvkit::skyplan::cli {
namespace {

// The longest step (s): a week, for a coarse look at a long span.
constexpr double max_step_s = 7.0 * 86400.0;

// The options as typed, before any check: declared in one place, checked in another.
struct Typed {
  // Values stay text so that a message can quote them as typed. An empty string means the option
  // was not given. Those that start with a default, such as step, mask and grid_height, cannot
  // show this, and checked_merge looks them up in given instead.
  std::string grid, grid_height = "0", map, map_metric;
  bool merge = false;
  std::string site, sites, start, stop, step = "60", systems, mask = "10", horizon;
  std::string time_scale, utc_offset, min_sats, max_pdop;
  std::string report, format = "csv", skyplot, timeline, html, threads;
  std::string dop, elevation, visibility, output;
  bool quiet = false;
  bool all_health = false;
  bool predict = false;
  bool force = false;
  std::string exclude, outages;
  std::vector<std::string> dem;
  std::string dem_step, dem_radius, antenna_height, write_horizon;
  std::vector<std::string> nav_files;
  std::set<std::string> given;  // the options typed ("--step"), whatever their value
};

// The options of the help's group "Orbit files".
void declare_orbit_files(CLI::App& app, cmdline::Help& h, Typed& t) {
  h.group("Orbit files");
  // h.add records the help line and its result is the name CLI11 gets, so the help and the parser
  // cannot disagree about an option's name.
  app.add_option(h.add("FILE", "",
                       "navigation, SP3 or almanac files, told apart by content, plain or gzip "
                       "('-' for standard input)"),
                 t.nav_files);
}

// The options of the help's group "Receivers".
void declare_receivers(CLI::App& app, cmdline::Help& h, Typed& t) {
  h.group("Receivers");
  app.add_option(
      h.add("--site", "LAT,LON,HGT", "receiver: latitude, longitude (degrees), height (m, WGS-84)"),
      t.site);
  app.add_option(
      h.add("--sites", "FILE", "many receivers, lines 'name,lat,lon,hgt': summary per site"),
      t.sites);
  app.add_option(
      h.add("--grid", "CELLS",
            "cells of a grid: D degrees over the Earth, or lat0:lat1:dlat,lon0:lon1:dlon"),
      t.grid);
  app.add_option(h.add("--grid-height", "M", "the grid's height, m above WGS-84; default: 0"),
                 t.grid_height);
  app.add_flag(h.add("--merge", "",
                     "merge --grid summaries of pieces, given instead of FILEs (--map draws them)"),
               t.merge);
}

// The options of the help's group "Time".
void declare_time(CLI::App& app, cmdline::Help& h, Typed& t) {
  h.group("Time");
  app.add_option(
      h.add("--start", "TIME",
            "first epoch: " + std::string(cmdline::time_forms) +
                "; on --time-scale unless given otherwise; default: where the files give orbits, "
                "rounded up to a whole step"),
      t.start);
  app.add_option(h.add("--stop", "TIME",
                       "last epoch at most, as above (a date: up to its end; +6h: from the start); "
                       "default: where the files' orbits end"),
                 t.stop);
  app.add_option(
      h.add("--step", "SECONDS", "epoch interval, seconds from 0.001 to 604800; default: 60"),
      t.step);
  app.add_option(
      h.add("--time-scale", "SCALE", "times typed and printed: gps, utc or local; default: gps"),
      t.time_scale);
  app.add_option(h.add("--utc-offset", "+HH:MM|ZONE", std::string(cmdline::utc_offset_forms)),
                 t.utc_offset);
}

// The options of the help's group "Satellites and limits".
void declare_selection(CLI::App& app, cmdline::Help& h, Typed& t) {
  h.group("Satellites and limits");
  app.add_option(h.add("--systems", "LETTERS",
                       "systems to use, letters of G R E C J I S, the first one's "
                       "clock for TDOP; default: GRECJI"),
                 t.systems);
  app.add_option(h.add("--mask", "DEG", "elevation mask, degrees; default: 10"), t.mask);
  app.add_option(h.add("--horizon", "FILE", "horizon mask, lines 'azimuth elevation' (degrees)"),
                 t.horizon);
  app.add_option(h.add("--min-sats", "N", "usable: at least N satellites in view; default: 4"),
                 t.min_sats);
  app.add_option(h.add("--max-pdop", "X", "usable: PDOP at most X; default: 6"), t.max_pdop);
  app.add_flag(h.add("--all-health", "", std::string(cmdline::all_health_help)), t.all_health);
  app.add_flag(h.add("--predict", "", std::string(cmdline::predict_help)), t.predict);
  app.add_option(h.add("--exclude", "SATS", std::string(cmdline::exclude_help)), t.exclude);
  app.add_option(h.add("--outages", "FILE", std::string(cmdline::outages_help)), t.outages);
}

// The options of the help's group "Terrain".
void declare_terrain(CLI::App& app, cmdline::Help& h, Typed& t) {
  h.group("Terrain");
  // A vector option in CLI11 would otherwise swallow the words after it: in '--dem a.tif nav.rnx'
  // the orbit file would become a tile. One value per --dem prevents that, and take_all keeps the
  // values of every repeat. Commas are split later, in check_terrain.
  app.add_option(h.add("--dem", "FILE",
                       "elevation model (GeoTIFF or any raster GDAL reads); its terrain is a "
                       "horizon, the higher with --horizon; repeat or separate tiles by commas"),
                 t.dem)
      ->expected(1)
      ->allow_extra_args(false)
      ->take_all();
  app.add_option(h.add("--dem-azimuth-step", "DEG",
                       "terrain horizon every DEG degrees of azimuth (dividing 360); default: 1"),
                 t.dem_step);
  app.add_option(h.add("--dem-radius", "M",
                       "terrain counted out to M metres (or the model's edge); default: 20000"),
                 t.dem_radius);
  app.add_option(
      h.add("--antenna-height", "M", "the antenna above the model's ground, m; default: 2"),
      t.antenna_height);
  app.add_option(h.add("--write-horizon", "FILE",
                       "write the horizon the run used (terrain and --horizon), as --horizon "
                       "reads it (--site)"),
                 t.write_horizon);
}

// The options of the help's group "Output".
void declare_outputs(CLI::App& app, cmdline::Help& h, Typed& t) {
  h.group("Output");
  app.add_option(
      h.add("--report", "KIND", "epochs, satellites, summary or windows; default: epochs"),
      t.report);
  app.add_option(
      h.add("--format", "FORMAT", "csv (header line) or json (JSON Lines); default: csv"),
      t.format);
  app.add_option(h.add("--output", "FILE",
                       "write the report to FILE, replaced only once complete ('-': standard "
                       "output); default: standard output"),
                 t.output);
  app.add_option(h.add("--skyplot", "FILE.svg",
                       "write a sky plot of the tracks (SVG, or PNG if FILE ends in .png)"),
                 t.skyplot);
  app.add_option(
      h.add("--timeline", "FILE.svg", "write satellites in view by system (SVG or .png)"),
      t.timeline);
  app.add_option(h.add("--dop", "FILE.svg", "write GDOP, PDOP, HDOP, VDOP and TDOP (SVG or .png)"),
                 t.dop);
  app.add_option(h.add("--elevation", "FILE.svg", "write each satellite's elevation (SVG or .png)"),
                 t.elevation);
  app.add_option(
      h.add("--visibility", "FILE.svg", "write a bar per satellite while in view (SVG or .png)"),
      t.visibility);
  app.add_option(
      h.add("--html", "FILE.html", "write one page: every chart, the windows, the summary"),
      t.html);
  app.add_option(h.add("--map", "FILE.svg",
                       "write the grid's world map of --map-metric: a PNG if FILE ends in .png, "
                       "else SVG"),
                 t.map);
  app.add_option(h.add("--map-metric", "NAME",
                       "mean_in_view, min/max_in_view, frac_pdop_ok, frac_sats_ok, frac_ge_8, "
                       "worst_pdop, usable_fraction or usable_hours; default: mean_in_view"),
                 t.map_metric);
  app.add_flag(h.add("--quiet", "", "no progress bar and no summary line (shown on a terminal)"),
               t.quiet);
  // Lifts the size limit in check_report and nothing else; it does not affect how existing files
  // are replaced.
  app.add_flag(h.add("--force", "", "write a --grid report past 10 GB; default: refused"), t.force);
}

// The options of the help's group "Program".
void declare_program(CLI::App& app, cmdline::Help& h, Typed& t) {
  h.group("Program");
  // No default is stored: left empty, checked takes the number of cores.
  app.add_option(h.add("--threads", "N", "worker threads; default: the machine's cores"),
                 t.threads);
}

// Every option with its help, declared once, into t; the groups in the help's order.
void declare(CLI::App& app, cmdline::Help& h, Typed& t) {
  declare_orbit_files(app, h, t);
  declare_receivers(app, h, t);
  declare_time(app, h, t);
  declare_selection(app, h, t);
  declare_terrain(app, h, t);
  declare_outputs(app, h, t);
  declare_program(app, h, t);
}

// Reads a number and holds it to a range. The upper bound belongs to the range; the lower one does
// too unless lo_open is set. The message shows this by its bracket: '--dem-azimuth-step 0' is
// reported as out of range (0, 90], while a mask of -90 passes because its range is [-90, 90].
double number(const std::string& option, const std::string& text, double lo, double hi,
              bool lo_open) {
  const auto v = parse_number(text);
  if (!v) throw InputError(option + ": bad number '" + text + "'");
  if ((lo_open ? *v <= lo : *v < lo) || *v > hi) {
    std::ostringstream m;
    m << option << ": " << text << " out of range " << (lo_open ? "(" : "[") << lo << ", " << hi
      << "]";
    throw InputError(m.str());
  }
  return *v;
}

// Two outputs named for one file (the same name, a link, "./a" and "a"): the later would
// replace the earlier without a word. Devices and other files that are not regular
// (/dev/null) take any number of outputs.
void refuse_shared_outputs(const std::vector<std::pair<std::string_view, std::string>>& outputs) {
  // option and path point into the caller's list, which outlives seen, so nothing is copied for
  // the message.
  struct Named {
    std::string_view option;
    const std::string* path;
    std::filesystem::path where;  // the folders' links resolved
    std::optional<ino_t> inode;   // an existing file's, with its device
    dev_t device = 0;
  };
  std::vector<Named> seen;
  for (const auto& [option, path] : outputs) {
    // An empty path is an output that was not asked for, or the report on standard output.
    if (path.empty()) continue;
    Named n{option, &path, {}, std::nullopt};
    struct stat st {};
    // stat follows links, so a link and its target give the same inode. A path that does not exist
    // yet has no inode and is compared by its name alone.
    if (::stat(path.c_str(), &st) == 0) {
      if (!S_ISREG(st.st_mode)) continue;
      n.inode = st.st_ino;
      n.device = st.st_dev;
    }
    std::error_code ec;
    // The weak form accepts a path whose last parts do not exist yet, which is usual for an
    // output: it resolves the part that exists and tidies the rest. So 'a' and './a' compare equal
    // before either is written.
    n.where = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    // Where the path cannot be resolved, the comparison falls back on the text with '.' and '..'
    // folded away.
    if (ec) n.where = std::filesystem::path(path).lexically_normal();
    // Either test is enough: equal paths catch files not yet written, equal inodes catch hard
    // links under different names. The device is compared as well because inode numbers are unique
    // only within one file system.
    for (const Named& m : seen)
      if (m.where == n.where ||
          (n.inode && m.inode && *n.inode == *m.inode && n.device == m.device))
        throw InputError(std::string(m.option) + " " + *m.path + " and " + std::string(option) +
                         " " + path + " name one file: give each output its own");
    seen.push_back(std::move(n));
  }
}

// A picture's file name: a PNG is written where it ends in .png (any case), only where this
// build and run can render one; the map takes .svg, .png or no extension (a map named .jpg
// or .pdf would get an SVG), the charts any other name as SVG, as they always have.
void check_picture_name(const std::string& option, const std::string& path, bool is_map) {
  if (path.empty()) return;
  // The dot must come after the last slash to start an extension: 'out.d/map' has none and is
  // accepted, while 'out/map.pdf' is refused.
  const auto dot = path.rfind('.'), slash = path.rfind('/');
  if (is_map && dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
      !png_named(path)) {
    std::string ext = path.substr(dot);
    // Lower-cased for the comparison, so '.SVG' passes; the message quotes the extension as typed.
    // The unsigned char parameter matters because tolower is undefined for negative values, which
    // a plain char can hold in a non-ASCII name.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext != ".svg")
      throw InputError(option + " " + path + ": the map is written as .svg or .png, not " +
                       path.substr(dot));
  }
  // Other names need no further check, since SVG is written without the PNG libraries. For a PNG,
  // the build is asked first and then the libraries present at run time, so that the message names
  // the right remedy.
  if (!png_named(path)) return;
  if (!png_built())
    throw InputError(option + " " + path +
                     ": PNG support was not built (librsvg2-dev was absent when skyplan was "
                     "configured); write an SVG");
  if (const std::string why = png_unavailable(); !why.empty())
    throw InputError(option + " " + path + ": cannot write a PNG: " + why +
                     " (install librsvg2-2 and libcairo2); write an SVG");
}

// --map, --map-metric and --html.
void check_map_options(const Typed& t, Options& opt) {
  // Shared by checked_merge and check_receivers, so a merged map and a map from a direct run
  // follow the same naming rules. Without --map-metric the default in Options stands.
  check_picture_name("--map", t.map, true);
  opt.map_file = t.map;
  if (!t.map_metric.empty()) opt.map_metric = parse_metric(t.map_metric);
  opt.html_file = t.html;
}

// --merge: only the merged cells' options, the map's, the format's and the pieces.
Options checked_merge(const Typed& t) {
  Options opt;
  // The pieces already contain their receivers, one cell per row, so naming others here would
  // contradict them.
  if (!t.site.empty() || !t.sites.empty() || !t.grid.empty())
    throw InputError("--merge takes grid summaries only: no --site, --sites or --grid");
  // The merged cells can be drawn and written as JSON; the rest were the pieces' options.
  const std::pair<const char*, bool> pieces_options[] = {
      {"--grid-height", t.given.count("--grid-height") > 0},
      {"--start", !t.start.empty()},
      {"--stop", !t.stop.empty()},
      {"--step", t.given.count("--step") > 0},
      {"--time-scale", !t.time_scale.empty()},
      {"--utc-offset", !t.utc_offset.empty()},
      {"--horizon", !t.horizon.empty()},
      {"--dem", !t.dem.empty()},
      {"--dem-azimuth-step", !t.dem_step.empty()},
      {"--dem-radius", !t.dem_radius.empty()},
      {"--antenna-height", !t.antenna_height.empty()},
      {"--write-horizon", !t.write_horizon.empty()},
      {"--min-sats", !t.min_sats.empty()},
      {"--max-pdop", !t.max_pdop.empty()},
      {"--all-health", t.all_health},
      {"--predict", t.predict},
      {"--exclude", !t.exclude.empty()},
      {"--outages", !t.outages.empty()},
      {"--report", !t.report.empty()},
      {"--skyplot", !t.skyplot.empty()},
      {"--timeline", !t.timeline.empty()},
      {"--dop", !t.dop.empty()},
      {"--elevation", !t.elevation.empty()},
      {"--visibility", !t.visibility.empty()},
  };
  // The options that Typed starts with a default are tested through given: '--step 60' typed out
  // is the same text as the default, yet must be refused. For the others, non-empty text or a set
  // flag is proof enough. The message names the first match in the table's order.
  for (const auto& [name, given] : pieces_options)
    if (given)
      throw InputError(std::string("--merge: ") + name +
                       " is an option of the pieces' runs, not of their merge");
  check_map_options(t, opt);
  // The summaries do not record the pieces' systems and mask: given, the map's title names
  // them.
  if (!t.systems.empty()) {
    // systems_chosen tells a typed list from none; unlike in check_selection, no default list is
    // filled in here.
    opt.systems = parse_systems(t.systems);
    opt.systems_chosen = true;
  }
  // Typed holds '10' even when no mask was typed, so the text alone would put into the map's title
  // a mask that the pieces may not have used.
  if (t.given.count("--mask") > 0) {
    opt.mask_deg = number("--mask", t.mask, -90.0, 90.0, false);
    opt.mask_chosen = true;
  }
  // Has to follow check_map_options, which has just set the metric.
  if (needs_usable_epochs(opt.map_metric))
    throw InputError("--merge: --map-metric " + t.map_metric +
                     " needs each epoch's usability, which the grid rows do not carry; "
                     "draw it in the pieces' own runs");
  if (t.format == "json") {
    opt.format = Format::json;
  } else if (t.format != "csv") {
    throw InputError("--format: unknown format '" + t.format + "' (csv or json)");
  }
  opt.merge = true;
  // In a merge these names are the grid summaries, not orbit files.
  opt.nav_files = t.nav_files;
  return opt;
}

// The orbit files and the receivers: one site, a sites file or a grid.
void check_receivers(const Typed& t, Options& opt) {
  if (t.nav_files.empty()) throw InputError("no orbit file given (skyplan --help)");
  // Each test gives 0 or 1, so the sum is the number of receiver options typed. Only 1 is
  // accepted; 0 and more than 1 get different messages.
  const int receivers = !t.site.empty() + !t.sites.empty() + !t.grid.empty();
  if (receivers != 1)
    throw InputError(receivers == 0 ? "give the receiver with --site, --sites or --grid"
                                    : "give one of --site, --sites and --grid");
  // opt.grid stays unset for --site and --sites, and check_report relies on that when it estimates
  // the size of a grid report.
  if (!t.grid.empty())
    opt.grid = parse_grid(t.grid, number("--grid-height", t.grid_height, -10000.0, 1e8, false));
  // Tests the typed metric and not opt.map_metric, which has a value even when nothing was typed.
  if ((!t.map.empty() || !t.map_metric.empty()) && t.grid.empty())
    throw InputError("--map and --map-metric draw a grid: they need --grid");
  check_map_options(t, opt);
  if (!t.site.empty()) opt.site = parse_site_arg(t.site, "site");
  opt.sites_file = t.sites;
}

// The time scale, the span and the step.
void check_span(const Typed& t, Options& opt, gnss::Time now) {
  // Comes first because the times below, and the outages read in check_selection, are interpreted
  // on this scale.
  opt.scale = cmdline::parse_time_scale(t.time_scale, t.utc_offset);
  if (!t.start.empty()) {
    const auto s = cmdline::parse_time("--start", t.start, opt.scale, now);
    opt.start = s.t;
    // A date alone is that whole day.
    if (s.day_end && t.stop.empty()) {
      // Reached when the start is a bare date and no stop was typed: the end of that day becomes
      // the stop. With '--stop +6h' added, the stop is taken from the option below instead.
      opt.stop = *s.day_end;
      opt.stop_open = true;
    }
  }
  if (!t.stop.empty()) {
    // "+6h" counts from the start where one is given; "now+6h" from now.
    const auto s = cmdline::parse_time("--stop", t.stop, opt.scale, now, opt.start);
    // A date as the stop means the end of that day, any other form the moment itself. stop_open
    // records which of the two it was, for the test below and for the planner.
    opt.stop = s.day_end ? *s.day_end : s.t;
    opt.stop_open = s.day_end.has_value();
  }
  // Can be judged only when both ends were typed. An end left out comes from the orbit files,
  // which have not been read at this point.
  if (opt.start && opt.stop && cmdline::no_epochs(*opt.start, *opt.stop, opt.stop_open))
    throw cmdline::UsageError(
        cmdline::start_after_stop(*opt.start, *opt.stop, opt.scale, opt.stop_open));
  opt.step_s = cmdline::parse_step(t.step, max_step_s);
}

// Which satellites and records count, and when an epoch is usable.
void check_selection(const Typed& t, Options& opt, gnss::Time now) {
  opt.systems = parse_systems(t.systems.empty() ? "GRECJI" : t.systems);
  // Keeps a typed 'GRECJI' distinct from the same list filled in as the default.
  opt.systems_chosen = !t.systems.empty();
  opt.mask_deg = number("--mask", t.mask, -90.0, 90.0, false);
  opt.horizon_file = t.horizon;
  opt.all_health = t.all_health;
  opt.predict = t.predict;
  if (!t.exclude.empty()) cmdline::add_excluded(opt.exclude, t.exclude);
  // Uses opt.scale, so check_span must have run. Outages are added to the same exclusions that
  // --exclude has just filled, so the two options combine.
  if (!t.outages.empty()) cmdline::read_outages(opt.exclude, t.outages, opt.scale, now);
  if (!t.min_sats.empty()) {
    const double n = number("--min-sats", t.min_sats, 1, 200, false);
    // The number is read as a double, so 4.5 lies within the range and has to be refused here; the
    // cast below would silently cut it to 4.
    if (n != std::floor(n)) throw InputError("--min-sats: bad number '" + t.min_sats + "'");
    opt.usable.min_sats = static_cast<int>(n);
  }
  if (!t.max_pdop.empty()) opt.usable.max_pdop = number("--max-pdop", t.max_pdop, 1, 1e6, false);
}

// The elevation model and how its terrain is taken (--dem and the options it shapes).
void check_terrain(const Typed& t, Options& opt) {
  // Splits each value at commas and drops empty pieces: 'a.tif,,b.tif,' gives a.tif and b.tif. The
  // tiles of repeated --dem options are appended in the order typed.
  for (const std::string& d : t.dem) {
    std::size_t b = 0;
    for (std::size_t e; (e = d.find(',', b)) != std::string::npos; b = e + 1)
      if (e > b) opt.dem_files.push_back(d.substr(b, e - b));
    if (b < d.size()) opt.dem_files.push_back(d.substr(b));
  }
  // Without a model these options would have no effect, so they are refused rather than ignored.
  // With a model, the build must be able to read it.
  if (opt.dem_files.empty()) {
    for (const auto& [name, text] :
         {std::pair<const char*, const std::string&>{"--dem-azimuth-step", t.dem_step},
          {"--dem-radius", t.dem_radius},
          {"--antenna-height", t.antenna_height}})
      if (!text.empty())
        throw InputError(std::string(name) + " shapes the terrain: it needs --dem");
  } else if (!dem_built()) {
    throw InputError(
        "--dem: this build reads no elevation models: install GDAL (apt install libgdal-dev) "
        "and build again");
  }
  // Options left out keep the defaults already in opt.terrain. A step or radius of 0 is refused by
  // the open lower bound, but an antenna at ground level, 0 m, is allowed.
  if (!t.dem_step.empty())
    opt.terrain.azimuth_step_deg = number("--dem-azimuth-step", t.dem_step, 0, 90, true);
  if (!t.dem_radius.empty())
    opt.terrain.radius_m = number("--dem-radius", t.dem_radius, 0, 200000, true);
  if (!t.antenna_height.empty())
    opt.terrain.antenna_height_m = number("--antenna-height", t.antenna_height, 0, 10000, false);
  // Runs once the typed values are in, so it sees them together with the defaults that remain.
  check_terrain_options(opt.terrain);
  if (!t.write_horizon.empty()) {
    if (t.site.empty())
      throw InputError("--write-horizon writes one receiver's horizon: it needs --site");
    // Terrain or a horizon file is enough, since either gives the run a horizon to write.
    if (opt.dem_files.empty() && t.horizon.empty())
      throw InputError("--write-horizon: no horizon to write (give --dem or --horizon)");
  }
  opt.write_horizon_file = t.write_horizon;
}

// The report and its format, and what the receivers allow of them.
void check_report(const Typed& t, Options& opt) {
  // The default is not written back into t.report, which stays empty so that the tests below can
  // tell it from a typed 'epochs'.
  if (t.report.empty() || t.report == "epochs") {
    opt.report = Report::epochs;
  } else if (t.report == "satellites") {
    opt.report = Report::satellites;
  } else if (t.report == "summary") {
    opt.report = Report::summary;
  } else if (t.report == "windows") {
    opt.report = Report::windows;
  } else {
    throw InputError("--report: unknown report '" + t.report +
                     "' (epochs, satellites, summary or windows)");
  }
  if (t.format == "csv") {
    opt.format = Format::csv;
  } else if (t.format == "json") {
    opt.format = Format::json;
  } else {
    throw InputError("--format: unknown format '" + t.format + "' (csv or json)");
  }
  // A typed report of another kind is refused, but an untyped one is not: '--sites FILE' alone
  // quietly becomes a summary below, while '--sites FILE --report epochs' is an error.
  if (!t.sites.empty() && opt.report != Report::summary && !t.report.empty())
    throw InputError("--sites gives one summary per site: --report " + t.report + " needs --site");
  if (!t.grid.empty() && opt.report != Report::summary && !t.report.empty())
    throw InputError("--grid gives one summary per cell: --report " + t.report + " needs --site");
  if (!t.sites.empty() || !t.grid.empty()) opt.report = Report::summary;
  // The estimate depends on the format as well as the number of cells, so it comes after the
  // format is set. It stops an oversized run before any computing starts.
  if (opt.grid && !t.force)
    if (const double bytes = grid_report_bytes(*opt.grid, opt.format);
        bytes > grid_report_max_bytes) {
      std::ostringstream m;
      // Three significant digits are plenty for an estimate: 12345678901 bytes is shown as 12.3
      // GB.
      m.precision(3);
      m << "--grid " << t.grid << ": " << opt.grid->cells() << " cells, about " << bytes / 1e9
        << " GB of " << (opt.format == Format::csv ? "CSV" : "JSON Lines") << ", more than the "
        << grid_report_max_bytes / 1e9
        << " GB written without --force: a coarser grid or a region, or --force";
      throw InputError(m.str());
    }
}

// The charts: their file names, and that they draw one receiver.
void check_pictures(const Typed& t, Options& opt) {
  // The pairs refer to the strings in t instead of copying them. The first one spells out its type
  // so that the compiler can deduce the list's.
  for (const auto& [option, path] :
       {std::pair<const char*, const std::string&>{"--skyplot", t.skyplot},
        {"--timeline", t.timeline},
        {"--dop", t.dop},
        {"--elevation", t.elevation},
        {"--visibility", t.visibility}})
    check_picture_name(option, path, false);
  opt.skyplot_file = t.skyplot;
  opt.timeline_file = t.timeline;
  opt.dop_file = t.dop;
  opt.elevation_file = t.elevation;
  opt.visibility_file = t.visibility;
  // --html is left out because the rules differ: with --sites both the charts and the page are
  // refused, with --grid only the charts are.
  const bool charts = !t.skyplot.empty() || !t.timeline.empty() || !t.dop.empty() ||
                      !t.elevation.empty() || !t.visibility.empty();
  if (!t.sites.empty() && (charts || !t.html.empty()))
    throw InputError("the charts and --html draw one receiver: they need --site");
  if (!t.grid.empty() && charts) throw InputError("the charts draw one receiver: they need --site");
}

// The typed options read and checked, in the order the messages name them. Throws
// InputError, cmdline::UsageError.
Options checked(const Typed& t) {
  // A merge computes no orbits, so it goes its own way and none of the checks below apply to it.
  if (t.merge) return checked_merge(t);
  Options opt;
  // Sets opt.grid, which check_report reads.
  check_receivers(t, opt);
  // Read once, so that 'now' in --start, in --stop and in the outages file is the same instant.
  const gnss::Time now = cmdline::now_gps();
  check_span(t, opt, now);
  check_selection(t, opt, now);
  check_terrain(t, opt);
  check_report(t, opt);
  check_pictures(t, opt);
  // hardware_concurrency may return 0 when the number of cores is unknown; the maximum keeps at
  // least one worker.
  opt.threads = std::max(1u, std::thread::hardware_concurrency());
  if (!t.threads.empty()) {
    const double n = number("--threads", t.threads, 1, 1024, false);
    // As with --min-sats, a fraction such as 2.5 passes the range check and is refused here.
    if (n != std::floor(n)) throw InputError("--threads: bad number '" + t.threads + "'");
    opt.threads = static_cast<unsigned>(n);
  }
  opt.nav_files = t.nav_files;
  return opt;
}

}  // namespace

// Returns a Command that either carries text to print, for help and version, or checked options to
// run. Throws on bad input, so a returned run command has passed all the checks.
Command parse(const std::vector<std::string>& args) {
  CLI::App app{"", "skyplan"};
  cmdline::Help help(
      "skyplan [OPTIONS] FILE...",
      "Multi-GNSS observation planning: satellites in view and DOP over a span of time for "
      "one receiver or many, from orbit files told apart by content (RINEX 2, 3, 4 navigation, "
      "SP3 precise orbits, almanacs; plain or gzip): the best source at each epoch.");
  Typed typed;
  declare(app, help, typed);
  // Added after the groups, so --help and --version stand at the end of the last one, 'Program'.
  app.set_help_flag(help.add("--help", "", "print this help and exit"));
  app.set_version_flag(help.add("--version", "", "print the version and exit"),
                       std::string("skyplan ") + SKYPLAN_VERSION);
  Command cmd;
  try {
    // CLI11 takes the arguments of a vector from its back, so they must be handed over in reverse
    // order.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    cmd.kind = Command::Kind::help;
    // The text comes from help, not from CLI11's own formatter. This handler and the next must
    // stay ahead of the one for ParseError, which is a base class of both exceptions and would
    // report --help as an error.
    cmd.text = help.text();
    return cmd;
  } catch (const CLI::CallForVersion&) {
    cmd.kind = Command::Kind::version;
    cmd.text = app.version() + '\n';
    return cmd;
  } catch (const CLI::ParseError& e) {
    throw InputError(std::string(e.what()) + "\nRun with --help for more information.");
  }
  // An empty value ('--start ""') is a slip, not a request for the default.
  for (const CLI::Option* o : app.get_options()) {
    // FILE is positional and has no long name, so it never enters given; options that were not
    // typed are skipped as well.
    if (o->get_lnames().empty() || o->count() == 0) continue;
    const std::string name = "--" + o->get_lnames().front();
    // Must be complete before checked runs, because checked_merge depends on it.
    typed.given.insert(name);
    // Flags take no value and have a type size of 0, so there is nothing to test for them.
    if (o->get_type_size() > 0)
      for (const std::string& v : o->results())
        if (v.empty()) throw InputError(name + ": empty value");
  }
  cmd.opt = checked(typed);
  // '-' and no option at all both become an empty name, which run reads as standard output and
  // refuse_shared_outputs skips.
  cmd.output = typed.output == "-" ? std::string() : typed.output;
  // Looks at the outputs together, which the check functions do not: each of them sees its own
  // options alone.
  refuse_shared_outputs({{"--output", cmd.output},
                         {"--skyplot", typed.skyplot},
                         {"--timeline", typed.timeline},
                         {"--dop", typed.dop},
                         {"--elevation", typed.elevation},
                         {"--visibility", typed.visibility},
                         {"--html", typed.html},
                         {"--map", typed.map},
                         {"--write-horizon", typed.write_horizon}});
  cmd.quiet = typed.quiet;
  return cmd;
}

// Returns 0 on success, help and version included, or the code that report_error gives. Errors not
// derived from cmdline::Error pass through to the caller.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        bool err_is_terminal, bool out_is_terminal) {
  try {
    Command cmd = parse(args);
    if (cmd.kind != Command::Kind::run) {
      out << cmd.text;
    } else if (cmd.output.empty()) {
      // Both are meant for a person watching, so they need a terminal on err. The bar is also
      // dropped when the report itself goes to a terminal, where the two would be mixed.
      cmd.opt.summary = err_is_terminal && !cmd.quiet;
      cmd.opt.progress = cmd.opt.summary && !out_is_terminal;
      skyplan::run(cmd.opt, out, err);
    } else {
      // The report into a file, whole or not at all, like the charts.
      if (const std::string why = AtomicFile::check(cmd.output); !why.empty())
        throw cmdline::OutputError(cmd.output + ": cannot write: " + why);
      // Opened before the planner runs, so a path that cannot be written fails at once and not
      // after a long computation.
      AtomicFile file(cmd.output);
      if (!file.error().empty())
        throw cmdline::OutputError(cmd.output + ": cannot write: " + file.error());
      // The report goes to the file here, so the bar cannot mix with it and out_is_terminal does
      // not matter.
      cmd.opt.progress = cmd.opt.summary = err_is_terminal && !cmd.quiet;
      cmd.opt.destination = cmd.output;
      skyplan::run(cmd.opt, file.stream(), err);
      // Reached only if the planner did not throw; until the commit, a file already under that
      // name keeps its content. The result must be tested, since a write can fail as late as this,
      // on a full disk for example.
      if (!file.commit())
        throw cmdline::OutputError(cmd.output + ": cannot write: " + file.error());
    }
  } catch (const cmdline::Error&) {
    return cmdline::report_error("skyplan", err);
  }
  // Out of memory and standard output that could not be written: progexit, in main.
  return 0;
}

}  // namespace elvkit::skyplan::cli

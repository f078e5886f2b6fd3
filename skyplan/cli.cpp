#include "skyplan/cli.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <new>
#include <sstream>
#include <thread>

#include "elvkit/atomicfile.hpp"

#ifndef SKYPLAN_VERSION
#define SKYPLAN_VERSION "unknown"
#endif

namespace elvkit::skyplan::cli {
namespace {

// The options as typed, before any check: declared in one place, checked in another.
struct Typed {
  std::string grid, grid_height = "0", map, map_metric;
  bool merge = false;
  std::string site, sites, start, stop, step = "60", systems, mask = "10", horizon;
  std::string time_scale, utc_offset, min_sats, max_pdop;
  std::string report, format = "csv", skyplot, timeline, html, threads;
  std::string dop, elevation, visibility, output;
  bool quiet = false;
  bool all_health = false;
  bool predict = false;
  std::vector<std::string> nav_files;
};

void declare(CLI::App& app, Typed& t) {
  app.add_option("-s,--site", t.site, "receiver: latitude, longitude (degrees), height (m, WGS-84)")
      ->type_name("LAT,LON,HGT");
  app.add_option("--sites", t.sites, "many receivers, lines 'name,lat,lon,hgt': summary per site")
      ->type_name("FILE");
  app.add_option("--grid", t.grid,
                 "cells of a grid: D degrees over the Earth, or lat0:lat1:dlat,lon0:lon1:dlon")
      ->type_name("SPEC");
  app.add_option("--grid-height", t.grid_height, "the grid's height (m above WGS-84, default 0)")
      ->type_name("M");
  app.add_option("--map", t.map, "write the grid's world map of --map-metric (SVG)")
      ->type_name("FILE.svg");
  app.add_option("--map-metric", t.map_metric,
                 "mean_in_view (default), min/max_in_view, frac_pdop_ok, frac_sats_ok, frac_ge_8, "
                 "worst_pdop")
      ->type_name("NAME");
  app.add_flag("--merge", t.merge, "merge --grid summaries of pieces, given instead of NAVFILEs");
  app.add_option("--start", t.start,
                 "first epoch: 2023-01-01T00:00:00 GPS, ...Z UTC or week:seconds")
      ->type_name("TIME");
  app.add_option("--stop", t.stop, "last epoch (default: the span of the files)")
      ->type_name("TIME");
  app.add_option("--time-scale", t.time_scale,
                 "times typed and printed: gps (default), utc or local")
      ->type_name("SCALE");
  app.add_option("--utc-offset", t.utc_offset, "local time's offset from UTC (implies local)")
      ->type_name("+HH:MM");
  app.add_option("--step", t.step, "time between epochs (s, default 60)")->type_name("SECONDS");
  app.add_option("--systems", t.systems,
                 "systems by letter (GRECJIS), first one's clock for TDOP (default GRECJI)")
      ->type_name("LETTERS");
  app.add_option("-m,--mask", t.mask, "elevation mask (degrees, default 10)")->type_name("DEG");
  app.add_option("--horizon", t.horizon, "horizon mask, lines 'azimuth elevation' (degrees)")
      ->type_name("FILE");
  app.add_option("--min-sats", t.min_sats, "usable: at least N satellites in view (default 4)")
      ->type_name("N");
  app.add_option("--max-pdop", t.max_pdop, "usable: PDOP at most X (default 6)")->type_name("X");
  app.add_flag("--all-health", t.all_health, "unhealthy records where no healthy one is valid");
  app.add_flag("--predict", t.predict,
               "where no record is valid, carry each satellite's latest healthy record past its "
               "window (at most 14 days; GLONASS by a long-term model); default: off");
  app.add_option("-r,--report", t.report, "epochs, satellites, summary or windows (default epochs)")
      ->type_name("KIND");
  app.add_option("-f,--format", t.format, "csv (header line) or json (JSON Lines), default csv")
      ->type_name("FORMAT");
  app.add_option("--skyplot", t.skyplot, "write an SVG sky plot of the tracks")
      ->type_name("FILE.svg");
  app.add_option("--timeline", t.timeline, "write an SVG of satellites in view by system")
      ->type_name("FILE.svg");
  app.add_option("--dop", t.dop, "write an SVG of GDOP, PDOP, HDOP, VDOP and TDOP")
      ->type_name("FILE.svg");
  app.add_option("--elevation", t.elevation, "write an SVG of each satellite's elevation")
      ->type_name("FILE.svg");
  app.add_option("--visibility", t.visibility, "write an SVG bar per satellite while in view")
      ->type_name("FILE.svg");
  app.add_option("--html", t.html, "write one page: every chart, the windows, the summary")
      ->type_name("FILE.html");
  app.add_option("-o,--output", t.output, "write the report to FILE ('-': standard output)")
      ->type_name("FILE");
  app.add_flag("-q,--quiet", t.quiet, "no progress bar and no summary line on a terminal");
  app.add_option("-j,--threads", t.threads, "worker threads (default: the machine's cores)")
      ->type_name("N");
  app.add_option("NAVFILE", t.nav_files,
                 "navigation, SP3 or almanac files ('-' for standard input)")
      ->type_name("FILE")
      ->required();
}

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

Options checked(const Typed& t) {
  Options opt;
  if (t.merge) {
    if (!t.site.empty() || !t.sites.empty() || !t.grid.empty())
      throw InputError("--merge takes grid summaries only: no --site, --sites or --grid");
    opt.merge = true;
    opt.nav_files = t.nav_files;
    return opt;
  }
  const int receivers = !t.site.empty() + !t.sites.empty() + !t.grid.empty();
  if (receivers != 1)
    throw InputError(receivers == 0 ? "give the receiver with --site, --sites or --grid"
                                    : "give one of --site, --sites and --grid");
  if (!t.grid.empty())
    opt.grid = parse_grid(t.grid, number("--grid-height", t.grid_height, -10000.0, 1e8, false));
  if ((!t.map.empty() || !t.map_metric.empty()) && t.grid.empty())
    throw InputError("--map and --map-metric draw a grid: they need --grid");
  opt.map_file = t.map;
  if (!t.map_metric.empty()) opt.map_metric = parse_metric(t.map_metric);
  if (!t.site.empty()) opt.site = parse_site_arg(t.site, "site");
  opt.sites_file = t.sites;
  opt.scale = cmdline::parse_time_scale(t.time_scale, t.utc_offset);
  const gnss::Time now = cmdline::now_gps();
  if (!t.start.empty()) {
    const auto s = cmdline::parse_time("--start", t.start, opt.scale, now);
    opt.start = s.t;
    // A date alone is that whole day.
    if (s.day_end && t.stop.empty()) {
      opt.stop = *s.day_end;
      opt.stop_open = true;
    }
  }
  if (!t.stop.empty()) {
    const auto s = cmdline::parse_time("--stop", t.stop, opt.scale, now);
    opt.stop = s.day_end ? *s.day_end : s.t;
    opt.stop_open = s.day_end.has_value();
  }
  if (opt.start && opt.stop && *opt.stop < *opt.start)
    throw cmdline::UsageError(cmdline::start_after_stop(*opt.start, *opt.stop));
  opt.step_s = number("--step", t.step, 0.0, 7.0 * 86400.0, true);
  opt.systems = parse_systems(t.systems.empty() ? "GRECJI" : t.systems);
  opt.systems_chosen = !t.systems.empty();
  opt.mask_deg = number("--mask", t.mask, -90.0, 90.0, false);
  opt.horizon_file = t.horizon;
  opt.all_health = t.all_health;
  opt.predict = t.predict;
  if (!t.min_sats.empty()) {
    const double n = number("--min-sats", t.min_sats, 1, 200, false);
    if (n != std::floor(n)) throw InputError("--min-sats: bad number '" + t.min_sats + "'");
    opt.usable.min_sats = static_cast<int>(n);
  }
  if (!t.max_pdop.empty()) opt.usable.max_pdop = number("--max-pdop", t.max_pdop, 1, 1e6, false);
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
  if (!t.sites.empty() && opt.report != Report::summary && !t.report.empty())
    throw InputError("--sites gives one summary per site: --report " + t.report + " needs --site");
  if (!t.grid.empty() && opt.report != Report::summary && !t.report.empty())
    throw InputError("--grid gives one summary per cell: --report " + t.report + " needs --site");
  if (!t.sites.empty() || !t.grid.empty()) opt.report = Report::summary;
  opt.skyplot_file = t.skyplot;
  opt.timeline_file = t.timeline;
  opt.html_file = t.html;
  opt.dop_file = t.dop;
  opt.elevation_file = t.elevation;
  opt.visibility_file = t.visibility;
  const bool charts = !t.skyplot.empty() || !t.timeline.empty() || !t.dop.empty() ||
                      !t.elevation.empty() || !t.visibility.empty();
  if (!t.sites.empty() && (charts || !t.html.empty()))
    throw InputError("the charts and --html draw one receiver: they need --site");
  if (!t.grid.empty() && charts) throw InputError("the charts draw one receiver: they need --site");
  opt.threads = std::max(1u, std::thread::hardware_concurrency());
  if (!t.threads.empty()) {
    const double n = number("--threads", t.threads, 1, 1024, false);
    if (n != std::floor(n)) throw InputError("--threads: bad number '" + t.threads + "'");
    opt.threads = static_cast<unsigned>(n);
  }
  opt.nav_files = t.nav_files;
  return opt;
}

}  // namespace

Command parse(const std::vector<std::string>& args) {
  CLI::App app{
      "Multi-GNSS observation planning: satellites in view and DOP over a span of GPS time for\n"
      "one receiver or many, from orbit files told apart by content (RINEX 2, 3, 4 navigation,\n"
      "SP3 precise orbits, almanacs; plain or gzip): the best source at each epoch.",
      "skyplan"};
  app.set_version_flag("--version", std::string("skyplan ") + SKYPLAN_VERSION);
  app.get_formatter()->column_width(34);
  Typed typed;
  declare(app, typed);
  Command cmd;
  try {
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    cmd.kind = Command::Kind::help;
    cmd.text = app.help();
    return cmd;
  } catch (const CLI::CallForVersion&) {
    cmd.kind = Command::Kind::version;
    cmd.text = app.version() + '\n';
    return cmd;
  } catch (const CLI::ParseError& e) {
    throw InputError(std::string(e.what()) + "\nRun with --help for more information.");
  }
  cmd.opt = checked(typed);
  cmd.output = typed.output == "-" ? std::string() : typed.output;
  cmd.quiet = typed.quiet;
  return cmd;
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        bool err_is_terminal) {
  try {
    Command cmd = parse(args);
    if (cmd.kind != Command::Kind::run) {
      out << cmd.text;
    } else if (cmd.output.empty()) {
      cmd.opt.progress = err_is_terminal && !cmd.quiet;
      skyplan::run(cmd.opt, out, err);
    } else {
      // The report into a file, whole or not at all, like the charts.
      if (const std::string why = AtomicFile::check(cmd.output); !why.empty())
        throw cmdline::OutputError(cmd.output + ": cannot write: " + why);
      AtomicFile file(cmd.output);
      if (!file.error().empty())
        throw cmdline::OutputError(cmd.output + ": cannot write: " + file.error());
      cmd.opt.progress = err_is_terminal && !cmd.quiet;
      cmd.opt.destination = cmd.output;
      skyplan::run(cmd.opt, file.stream(), err);
      if (!file.commit())
        throw cmdline::OutputError(cmd.output + ": cannot write: " + file.error());
    }
  } catch (const InputError& e) {
    err << "skyplan: " << e.what() << '\n';
    return cmdline::exit_usage;
  } catch (const cmdline::UsageError& e) {
    err << "skyplan: " << e.what() << '\n';
    return cmdline::exit_usage;
  } catch (const cmdline::OutputError& e) {
    err << "skyplan: " << e.what() << '\n';
    return cmdline::exit_nothing;
  }
  // Out of memory and standard output that could not be written: progexit, in main.
  return 0;
}

}  // namespace elvkit::skyplan::cli

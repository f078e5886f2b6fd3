// skyplan: multi-GNSS observation planning: satellites in view and DOP over a span of time
// for one receiver or many, with elevation and horizon masks, as reports and pictures.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <thread>

#include "skyplan/run.hpp"

#ifndef SKYPLAN_VERSION
#define SKYPLAN_VERSION "unknown"
#endif

namespace sp = elvkit::skyplan;

namespace {

constexpr int exit_usage = 2;

int fail(const std::string& what) {
  std::cerr << "skyplan: " << what << '\n';
  return exit_usage;
}

double number(const std::string& option, const std::string& text, double lo, double hi,
              bool lo_open) {
  const auto v = sp::parse_number(text);
  if (!v) throw sp::InputError(option + ": bad number '" + text + "'");
  if ((lo_open ? *v <= lo : *v < lo) || *v > hi) {
    std::ostringstream m;
    m << option << ": " << text << " out of range " << (lo_open ? "(" : "[") << lo << ", " << hi
      << "]";
    throw sp::InputError(m.str());
  }
  return *v;
}

elvkit::gnss::Time time_arg(const std::string& option, const std::string& text) {
  const auto t = sp::parse_time_arg(text);
  if (!t)
    throw sp::InputError(option + ": bad time '" + text +
                         "' (expected 2023-01-01T00:00:00 GPS, 2023-01-01T00:00:00Z UTC or "
                         "GPS week:seconds 2243:0)");
  return *t;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Multi-GNSS observation planning: satellites in view and DOP over a span of GPS time for\n"
      "one receiver or many, from broadcast navigation files (RINEX 2, 3, 4, plain or gzip).",
      "skyplan"};
  app.set_version_flag("--version", std::string("skyplan ") + SKYPLAN_VERSION);
  app.get_formatter()->column_width(34);

  std::string site, sites, start, stop, step = "60", systems = "GRECJI", mask = "10", horizon;
  std::string report, format = "csv", skyplot, timeline, html, threads;
  bool all_health = false;
  std::vector<std::string> nav_files;
  app.add_option("-s,--site", site, "receiver: latitude, longitude (degrees), height (m, WGS-84)")
      ->type_name("LAT,LON,HGT");
  app.add_option("--sites", sites, "many receivers, lines 'name,lat,lon,hgt': summary per site")
      ->type_name("FILE");
  app.add_option("--start", start, "first epoch: 2023-01-01T00:00:00 GPS, ...Z UTC or week:seconds")
      ->type_name("TIME");
  app.add_option("--stop", stop, "last epoch (default: the span of the files)")->type_name("TIME");
  app.add_option("--step", step, "time between epochs (s, default 60)")->type_name("SECONDS");
  app.add_option("--systems", systems,
                 "systems by letter, first one's clock for TDOP (default GRECJI)")
      ->type_name("LETTERS");
  app.add_option("-m,--mask", mask, "elevation mask (degrees, default 10)")->type_name("DEG");
  app.add_option("--horizon", horizon, "horizon mask, lines 'azimuth elevation' (degrees)")
      ->type_name("FILE");
  app.add_flag("--all-health", all_health, "unhealthy records where no healthy one is valid");
  app.add_option("-r,--report", report, "epochs, satellites or summary (default epochs)")
      ->type_name("KIND");
  app.add_option("-f,--format", format, "csv (header line) or json (JSON Lines), default csv")
      ->type_name("FORMAT");
  app.add_option("--skyplot", skyplot, "write an SVG sky plot of the tracks")
      ->type_name("FILE.svg");
  app.add_option("--timeline", timeline, "write an SVG of satellites in view and PDOP")
      ->type_name("FILE.svg");
  app.add_option("--html", html, "write one page with both pictures and the summary")
      ->type_name("FILE.html");
  app.add_option("-j,--threads", threads, "worker threads (default: the machine's cores)")
      ->type_name("N");
  app.add_option("NAVFILE", nav_files, "navigation files ('-' for standard input)")
      ->type_name("FILE")
      ->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::CallForVersion&) {
    std::cout << app.version() << '\n';
    return 0;
  } catch (const CLI::ParseError& e) {
    std::cerr << "skyplan: " << e.what() << "\nRun with --help for more information.\n";
    return exit_usage;
  }

  sp::Options opt;
  try {
    if (site.empty() == sites.empty())
      throw sp::InputError(site.empty() ? "give the receiver with --site or --sites"
                                        : "give --site or --sites, not both");
    if (!site.empty()) opt.site = sp::parse_site_arg(site, "site");
    opt.sites_file = sites;
    if (!start.empty()) opt.start = time_arg("--start", start);
    if (!stop.empty()) opt.stop = time_arg("--stop", stop);
    opt.step_s = number("--step", step, 0.0, 7.0 * 86400.0, true);
    opt.systems = sp::parse_systems(systems);
    opt.mask_deg = number("--mask", mask, -90.0, 90.0, false);
    opt.horizon_file = horizon;
    opt.all_health = all_health;
    if (report.empty() || report == "epochs") {
      opt.report = sp::Report::epochs;
    } else if (report == "satellites") {
      opt.report = sp::Report::satellites;
    } else if (report == "summary") {
      opt.report = sp::Report::summary;
    } else {
      throw sp::InputError("--report: unknown report '" + report +
                           "' (epochs, satellites or summary)");
    }
    if (format == "csv") {
      opt.format = sp::Format::csv;
    } else if (format == "json") {
      opt.format = sp::Format::json;
    } else {
      throw sp::InputError("--format: unknown format '" + format + "' (csv or json)");
    }
    if (!sites.empty() && opt.report != sp::Report::summary && !report.empty())
      throw sp::InputError("--sites gives one summary per site: --report " + report +
                           " needs --site");
    if (!sites.empty()) opt.report = sp::Report::summary;
    opt.skyplot_file = skyplot;
    opt.timeline_file = timeline;
    opt.html_file = html;
    if (!sites.empty() && (!skyplot.empty() || !timeline.empty() || !html.empty()))
      throw sp::InputError("--skyplot, --timeline and --html draw one receiver: they need --site");
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    opt.threads = cores;
    if (!threads.empty()) {
      const double n = number("--threads", threads, 1, 1024, false);
      if (n != std::floor(n)) throw sp::InputError("--threads: bad number '" + threads + "'");
      opt.threads = static_cast<unsigned>(n);
    }
    opt.nav_files = nav_files;
    sp::run(opt, std::cout, std::cerr);
  } catch (const sp::InputError& e) {
    return fail(e.what());
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  }
  // A report that could not be written must not pass for success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0 || !std::cout) {
    std::fprintf(stderr, "skyplan: cannot write standard output: %s\n", std::strerror(errno));
    return exit_usage;
  }
  return 0;
}

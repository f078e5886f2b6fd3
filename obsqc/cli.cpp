/*
 * Turns the command line into a checked set of options and runs the quality check, or prints the
 * help or version text. Parsing goes in two stages: CLI11 fills Typed with plain text, then
 * checked() converts and validates it into Options, so a wrong value is refused before the check
 * starts. run() drives both, chooses between standard output and a file, and hands the stream to
 * obsqc::run. Failures travel as exceptions, and run() turns those derived from cmdline::Error
 * into the exit code.
 */
#include "obsqc/cli.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <thread>

#include "cmdline/cmdline.hpp"
#include "cmdline/exclude.hpp"
#include "cmdline/help.hpp"
#include "elvkit/internal/atomicfile.hpp"

#ifndef OBSQC_VERSION
// Fallback when the build defines no version: --version then prints "obsqc unknown".
#define OBSQC_VERSION "unknown"
#endif

namespace elvkit::obsqc::cli {
namespace {

using skyplan::InputError;

// The longest step (s): a day.
constexpr double max_step_s = 86400.0;

// The options as typed, before any check.
struct Typed {
  std::vector<std::string> obs_files, orbit_files;
  // Kept as text so that an empty string means "not given". The mask starts as "10" instead, and
  // so passes through the same range check as a typed value.
  std::string site, start, stop, step, time_scale, utc_offset, systems, mask = "10", horizon;
  std::string horizon_step = "5", write_horizon, exclude, outages;
  // The report stays empty by default, unlike the format: refuse_check_options takes any text in
  // it as an option the user typed.
  std::string report, format = "csv", output, html, threads;
  std::string completeness, counts, skyplot, strength, multipath, horizon_chart;
  std::string summary, satellites, signals, passes;
  bool all_health = false, to_rinex = false, quiet = false;
};

void declare(CLI::App& app, cmdline::Help& h, Typed& t) {
  h.group("Inputs");
  app.add_option(h.add("OBSFILE", "",
                       "RINEX 2, 3 or 4 observation files of one receiver, plain, compressed "
                       "(gzip, .Z, bzip2, xz) or compact (Hatanaka), told apart by content"),
                 t.obs_files);
  // One file or more, without upper limit: file names after --orbits go to it until the next
  // option, so observation files come first, as in the usage line.
  app.add_option(h.add("--orbits", "FILE...",
                       "navigation, SP3 or almanac files of the days observed, plain or gzip: "
                       "what was in view"),
                 t.orbit_files)
      ->expected(1, -1);
  app.add_option(h.add("--site", "LAT,LON,HGT",
                       "receiver: latitude, longitude (degrees), height (m, WGS-84); default: "
                       "the header's approximate position"),
                 t.site);
  h.group("Time");
  app.add_option(h.add("--start", "TIME",
                       "first epoch checked: " + std::string(cmdline::time_forms) +
                           "; default: the files' first"),
                 t.start);
  app.add_option(h.add("--stop", "TIME",
                       "last epoch checked, as above (a date: up to its end); default: "
                       "the files' last"),
                 t.stop);
  app.add_option(h.add("--step", "SECONDS",
                       "epochs checked, seconds from 0.001 to 86400 (a multiple of the file's "
                       "interval); default: the header's interval, else the data's"),
                 t.step);
  app.add_option(
      h.add("--time-scale", "SCALE", "times typed and printed: gps, utc or local; default: gps"),
      t.time_scale);
  app.add_option(h.add("--utc-offset", "+HH:MM|ZONE", std::string(cmdline::utc_offset_forms)),
                 t.utc_offset);
  h.group("Satellites and limits");
  app.add_option(
      h.add("--systems", "LETTERS", "systems to check, letters of G R E C J I S; default: all"),
      t.systems);
  app.add_option(h.add("--mask", "DEG", "elevation mask, degrees; default: 10"), t.mask);
  app.add_option(h.add("--horizon", "FILE", "horizon mask, lines 'azimuth elevation' (degrees)"),
                 t.horizon);
  app.add_option(h.add("--exclude", "SATS", std::string(cmdline::exclude_help)), t.exclude);
  app.add_option(h.add("--outages", "FILE", std::string(cmdline::outages_help)), t.outages);
  app.add_flag(h.add("--all-health", "", std::string(cmdline::all_health_help)), t.all_health);
  h.group("Output");
  app.add_option(
      h.add("--report", "KIND", "summary, satellites, signals or passes; default: summary"),
      t.report);
  app.add_option(
      h.add("--format", "FORMAT", "csv (header line) or json (JSON Lines); default: csv"),
      t.format);
  app.add_option(h.add("--output", "FILE",
                       "write the report (or the RINEX text) to FILE, replaced only once "
                       "complete ('-': standard output); default: standard output"),
                 t.output);
  app.add_option(h.add("--summary", "FILE", "write the summary report to FILE too"), t.summary);
  app.add_option(h.add("--satellites", "FILE", "write the satellites report to FILE too"),
                 t.satellites);
  app.add_option(h.add("--signals", "FILE", "write the signals report to FILE too"), t.signals);
  app.add_option(h.add("--passes", "FILE", "write the passes report to FILE too"), t.passes);
  app.add_option(h.add("--html", "FILE.html", "write one page: every chart and the summary"),
                 t.html);
  app.add_option(h.add("--completeness", "FILE.svg", "write the completeness per satellite"),
                 t.completeness);
  app.add_option(
      h.add("--counts", "FILE.svg", "write satellites predicted in view and tracked over time"),
      t.counts);
  app.add_option(
      h.add("--skyplot", "FILE.svg", "write a sky plot of the tracks by strength, gaps marked"),
      t.skyplot);
  app.add_option(h.add("--strength", "FILE.svg", "write signal strength against elevation"),
                 t.strength);
  app.add_option(h.add("--multipath", "FILE.svg", "write code multipath against elevation"),
                 t.multipath);
  app.add_option(h.add("--horizon-chart", "FILE.svg", "write the observed horizon and the mask"),
                 t.horizon_chart);
  app.add_option(h.add("--write-horizon", "FILE",
                       "write the observed horizon as a horizon file skyplan --horizon reads"),
                 t.write_horizon);
  app.add_option(h.add("--horizon-step", "DEG",
                       "azimuth bins of the observed horizon, degrees from 1 to 90; default: 5"),
                 t.horizon_step);
  app.add_flag(h.add("--to-rinex", "",
                     "write the plain RINEX text of the one OBSFILE (compact, compressed) "
                     "instead of checking it"),
               t.to_rinex);
  app.add_flag(h.add("--quiet", "", "no progress bar and no summary line (shown on a terminal)"),
               t.quiet);
  h.group("Program");
  app.add_option(h.add("--threads", "N", "worker threads; default: the machine's cores"),
                 t.threads);
}

// Both bounds are allowed values. The message goes through a stream because that prints the bounds
// short: "--mask: 95 out of range [-90, 90]", where std::to_string would give -90.000000.
double number(const std::string& option, const std::string& text, double lo, double hi) {
  const auto v = skyplan::parse_number(text);
  if (!v) throw InputError(option + ": bad number '" + text + "'");
  if (*v < lo || *v > hi) {
    std::ostringstream m;
    m << option << ": " << text << " out of range [" << lo << ", " << hi << "]";
    throw InputError(m.str());
  }
  return *v;
}

// Two outputs naming one file would replace each other without a word.
void refuse_shared_outputs(const std::vector<std::pair<std::string_view, std::string>>& outputs) {
  // The outputs accepted so far, each with its resolved path and the option that named it, so that
  // the message can name both options.
  std::vector<std::pair<std::string_view, std::filesystem::path>> seen;
  for (const auto& [option, path] : outputs) {
    // Outputs not given, standard output and devices such as /dev/null cannot overwrite one
    // another as files do, so they may repeat.
    if (path.empty() || path == "-" || path.rfind("/dev/", 0) == 0) continue;
    std::error_code ec;
    // weakly_canonical also accepts a path whose last parts do not exist yet, as is usual for an
    // output. Links are resolved in the part that exists, so "qc.csv" and "./qc.csv" compare
    // equal.
    std::filesystem::path where =
        std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    // If the path cannot be resolved, it is compared by spelling alone: "a/../qc.csv" becomes
    // "qc.csv".
    if (ec) where = std::filesystem::path(path).lexically_normal();
    for (const auto& [o, w] : seen)
      if (w == where)
        throw InputError(std::string(o) + " and " + std::string(option) + " name one file " + path +
                         ": give each output its own");
    seen.emplace_back(option, where);
  }
}

// --to-rinex writes the text alone: refuses the options of the check.
void refuse_check_options(const Typed& t) {
  // Pairs an option with whether it was typed. Only members that start out empty can be tested
  // this way; --mask, --format and --horizon-step hold a default from the start.
  const std::pair<const char*, bool> check_options[] = {
      {"--orbits", !t.orbit_files.empty()},  {"--report", !t.report.empty()},
      {"--html", !t.html.empty()},           {"--write-horizon", !t.write_horizon.empty()},
      {"--skyplot", !t.skyplot.empty()},     {"--completeness", !t.completeness.empty()},
      {"--counts", !t.counts.empty()},       {"--strength", !t.strength.empty()},
      {"--multipath", !t.multipath.empty()}, {"--horizon-chart", !t.horizon_chart.empty()},
      {"--summary", !t.summary.empty()},     {"--satellites", !t.satellites.empty()},
      {"--signals", !t.signals.empty()},     {"--passes", !t.passes.empty()},
  };
  for (const auto& [name, given] : check_options)
    if (given)
      throw InputError(std::string("--to-rinex writes the text alone: ") + name +
                       " is an option of the check");
}

// --start and --stop (times on opt.scale; a date runs to its end), checked against each
// other.
void read_span(const Typed& t, gnss::Time now, Options& opt) {
  if (!t.start.empty()) {
    const auto s = cmdline::parse_time("--start", t.start, opt.scale, now);
    opt.start = s.t;
    // A bare date as --start, with no --stop, selects that one day. With a --stop the day's end is
    // ignored and the block below sets the end.
    if (s.day_end && t.stop.empty()) {
      opt.stop = *s.day_end;
      opt.stop_open = true;
    }
  }
  if (!t.stop.empty()) {
    const auto s = cmdline::parse_time("--stop", t.stop, opt.scale, now);
    // For a date the end of the day is used, not the time it parses to, and stop_open records that
    // the end came from a date.
    opt.stop = s.day_end ? *s.day_end : s.t;
    opt.stop_open = s.day_end.has_value();
  }
  // Needs both ends: with one missing, the other bound comes from the files, which are not read
  // here.
  if (opt.start && opt.stop && cmdline::no_epochs(*opt.start, *opt.stop, opt.stop_open))
    throw cmdline::UsageError(
        cmdline::start_after_stop(*opt.start, *opt.stop, opt.scale, opt.stop_open));
}

// The report --report names, the summary when none.
Report report_of(const std::string& name) {
  if (name.empty() || name == "summary") return Report::summary;
  if (name == "satellites") return Report::satellites;
  if (name == "signals") return Report::signals;
  if (name == "passes") return Report::passes;
  throw InputError("--report: unknown report '" + name +
                   "' (summary, satellites, signals or passes)");
}

// The format --format names.
skyplan::Format format_of(const std::string& name) {
  // There is no case for an empty name, as in report_of, because Typed already starts with "csv".
  if (name == "csv") return skyplan::Format::csv;
  if (name == "json") return skyplan::Format::json;
  throw InputError("--format: unknown format '" + name + "' (csv or json)");
}

// The report and chart files, none of them named twice.
void set_output_files(const Typed& t, Options& opt) {
  opt.summary_file = t.summary;
  opt.satellites_file = t.satellites;
  opt.signals_file = t.signals;
  opt.passes_file = t.passes;
  opt.html_file = t.html;
  opt.completeness_file = t.completeness;
  opt.counts_file = t.counts;
  opt.skyplot_file = t.skyplot;
  opt.strength_file = t.strength;
  opt.multipath_file = t.multipath;
  opt.horizon_chart_file = t.horizon_chart;
  // --output and --write-horizon are stored elsewhere (in parse and checked) but belong in this
  // list, since they can collide with the other files too. A new output option must be added here
  // as well.
  refuse_shared_outputs({{"--output", t.output},
                         {"--summary", t.summary},
                         {"--satellites", t.satellites},
                         {"--signals", t.signals},
                         {"--passes", t.passes},
                         {"--html", t.html},
                         {"--write-horizon", t.write_horizon},
                         {"--completeness", t.completeness},
                         {"--counts", t.counts},
                         {"--skyplot", t.skyplot},
                         {"--strength", t.strength},
                         {"--multipath", t.multipath},
                         {"--horizon-chart", t.horizon_chart}});
}

Options checked(const Typed& t) {
  Options opt;
  // Tested here rather than by CLI11, after --help and --version have already returned, so those
  // two work without a file.
  if (t.obs_files.empty()) throw InputError("no observation file given (obsqc --help)");
  opt.obs_files = t.obs_files;
  opt.orbit_files = t.orbit_files;
  opt.to_rinex = t.to_rinex;
  if (t.to_rinex) {
    refuse_check_options(t);
    if (t.obs_files.size() != 1)
      throw InputError("--to-rinex takes one observation file, not " +
                       std::to_string(t.obs_files.size()));
    // Leaves early: the conversions below serve the check alone, and opt keeps its defaults for
    // them. parse() still takes --output from the typed text.
    return opt;
  }
  if (!t.site.empty()) opt.site = skyplan::parse_site_arg(t.site, "site");
  // Must come before read_span and read_outages, which both read their times on this scale.
  opt.scale = cmdline::parse_time_scale(t.time_scale, t.utc_offset);
  // The clock is read once, so the span and the outages are measured against the same instant.
  const gnss::Time now = cmdline::now_gps();
  read_span(t, now, opt);
  if (!t.step.empty()) opt.step_s = cmdline::parse_step(t.step, max_step_s);
  if (!t.systems.empty()) opt.systems = cmdline::parse_systems(t.systems);
  // Still in degrees here, while the analysis takes its mask in radians. Negative masks are
  // accepted, down to -90.
  opt.mask_deg = number("--mask", t.mask, -90.0, 90.0);
  opt.horizon_file = t.horizon;
  opt.horizon_step_deg = number("--horizon-step", t.horizon_step, 1.0, 90.0);
  opt.write_horizon = t.write_horizon;
  // The observed horizon is learned only where predictions reach low enough, so without orbits
  // there would be no bin to write.
  if (!t.write_horizon.empty() && t.orbit_files.empty())
    throw InputError("--write-horizon learns the sky against the orbits: give them with --orbits");
  // --exclude and --outages add to the same opt.exclude, so giving both combines them.
  if (!t.exclude.empty()) cmdline::add_excluded(opt.exclude, t.exclude);
  if (!t.outages.empty()) cmdline::read_outages(opt.exclude, t.outages, opt.scale, now);
  opt.all_health = t.all_health;
  opt.report = report_of(t.report);
  opt.format = format_of(t.format);
  set_output_files(t, opt);
  // hardware_concurrency may return 0 when the number of cores is unknown; the maximum keeps at
  // least one worker.
  opt.threads = std::max(1u, std::thread::hardware_concurrency());
  if (!t.threads.empty()) {
    const double n = number("--threads", t.threads, 1, 1024);
    // number() accepts fractions, so 2.5 passes the range test and is refused here. The cast below
    // then loses nothing.
    if (n != std::floor(n)) throw InputError("--threads: bad number '" + t.threads + "'");
    opt.threads = static_cast<unsigned>(n);
  }
  return opt;
}

}  // namespace

Command parse(const std::vector<std::string>& args) {
  CLI::App app{"", "obsqc"};
  cmdline::Help help(
      "obsqc [OPTIONS] OBSFILE... [--orbits FILE...]",
      "Quality check of GNSS observation files: what the receiver tracked against what the "
      "orbits put in view (completeness per satellite, pass and signal), signal strength, code "
      "multipath, cycle slips, clock jumps, data gaps and the observed horizon, as reports, "
      "charts and a page.");
  Typed typed;
  declare(app, help, typed);
  // Replaces CLI11's built-in help flag. Added after declare(), it is listed in the last group
  // opened there, "Program".
  app.set_help_flag(help.add("--help", "", "print this help and exit"));
  app.set_version_flag(help.add("--version", "", "print the version and exit"),
                       std::string("obsqc ") + OBSQC_VERSION);
  Command cmd;
  try {
    // CLI11 takes arguments from the back of the vector, so they go in reversed: {"a.obs",
    // "--step", "30"} is passed as {"30", "--step", "a.obs"}.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    // CLI11 signals a help request by an exception derived from ParseError, so this handler has to
    // stand before the ParseError one, or --help would end as an error. The same holds for
    // --version.
    cmd.kind = Command::Kind::help;
    cmd.text = help.text();
    return cmd;
  } catch (const CLI::CallForVersion&) {
    cmd.kind = Command::Kind::version;
    cmd.text = app.version() + '\n';
    return cmd;
  } catch (const CLI::ParseError& e) {
    throw InputError(std::string(e.what()) + "\nRun with --help for more information.");
  }
  cmd.opt = checked(typed);
  // "-" and no --output both become an empty string, which run() takes as standard output.
  cmd.output = typed.output == "-" ? std::string() : typed.output;
  cmd.quiet = typed.quiet;
  return cmd;
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        bool err_is_terminal, bool out_is_terminal) {
  try {
    Command cmd = parse(args);
    // The summary line goes to err only if a person is watching it, so redirected error output
    // stays free of it.
    cmd.opt.summary = err_is_terminal && !cmd.quiet && !cmd.opt.to_rinex;
    // The bar also needs the report to go elsewhere than the terminal, or the two would mix. With
    // both streams on a terminal, it shows with "--output qc.csv" and not without.
    cmd.opt.progress = cmd.opt.summary && (!out_is_terminal || !cmd.output.empty());
    if (cmd.kind != Command::Kind::run) {
      out << cmd.text;
    } else if (cmd.output.empty()) {
      obsqc::run(cmd.opt, out, err);
    } else {
      // Tried before the check runs, so an unwritable destination is reported at once and not
      // after all the work.
      if (const std::string why = AtomicFile::check(cmd.output); !why.empty())
        throw cmdline::OutputError(cmd.output + ": cannot write: " + why);
      AtomicFile file(cmd.output);
      if (!file.error().empty())
        throw cmdline::OutputError(cmd.output + ": cannot write: " + file.error());
      cmd.opt.destination = cmd.output;
      obsqc::run(cmd.opt, file.stream(), err);
      // Reached only if obsqc::run returned normally: when it throws, the file is not committed
      // and an earlier one of that name is not replaced. A failed commit ends as an output error,
      // not as success.
      if (!file.commit())
        throw cmdline::OutputError(cmd.output + ": cannot write: " + file.error());
    }
  } catch (const cmdline::Error&) {
    // The exception is not passed on as an argument, so this call has to stay inside the handler,
    // where it is still the current one. Exceptions of other types leave run() and reach the
    // caller.
    return cmdline::report_error("obsqc", err);
  }
  return cmdline::exit_done;
}

}  // namespace elvkit::obsqc::cli

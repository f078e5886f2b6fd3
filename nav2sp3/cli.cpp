#include "nav2sp3/cli.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>

#include "cmdline/cmdline.hpp"
#include "cmdline/exclude.hpp"
#include "cmdline/help.hpp"
#include "elvkit/gnss/orbits.hpp"
#include "elvkit/gnss/rinex_nav.hpp"
#include "elvkit/internal/atomicfile.hpp"
#include "elvkit/internal/thread_pool.hpp"

#ifndef NAV2SP3_VERSION
// Must expand to a string literal: run streams it and appends it to the header comments.
#define NAV2SP3_VERSION "unknown"
#endif

namespace elvkit::nav2sp3 {
namespace {

using gnss::SatId;
using gnss::System;
using gnss::Time;

constexpr std::string_view program = "nav2sp3";
// Epochs computed and formatted side by side, then written in turn: a few hundred KB of
// text at most (140 satellites of 61 characters each).
constexpr int epochs_per_block = 32;
// The order systems are listed in, as precise-orbit files do.
constexpr std::string_view system_order = "GRECJIS";

// Rank of a system is the place of its letter in system_order: G gives 0, E gives 2. A letter
// missing from that string would give npos, which becomes -1 and sorts ahead of the rest.
int order_of(System s) {
  return static_cast<int>(system_order.find(gnss::letter(s)));
}

// Strict ordering for std::sort: the system decides first and the PRN breaks ties, so G32 comes
// before R01.
bool listed_before(SatId a, SatId b) {
  const int oa = order_of(a.system), ob = order_of(b.system);
  return oa != ob ? oa < ob : a.prn < b.prn;
}

bool in_sp3_years(Time t) {
  const int y = gnss::to_calendar(t).year;
  return y >= gnss::sp3_first_year && y <= gnss::sp3_last_year;
}

// --threads: a whole number from 1 to 1024, as skyplan takes it.
unsigned parse_threads(const std::string& text) {
  unsigned n = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), n);
  if (r.ec == std::errc::result_out_of_range ||
      (r.ec == std::errc{} && r.ptr == text.data() + text.size() && (n < 1 || n > 1024)))
    throw cmdline::UsageError("--threads: " + text + " out of range [1, 1024]");
  if (r.ec != std::errc{} || r.ptr != text.data() + text.size())
    throw cmdline::UsageError("--threads: bad number '" + text + "'");
  return n;
}

// Satellites with records, in listing order, of the systems asked for.
std::vector<SatId> candidates(const gnss::Orbits& orbits, const Options& opt) {
  std::vector<SatId> sats;
  for (const SatId s : orbits.satellites())
    if (opt.systems.empty() ||
        std::find(opt.systems.begin(), opt.systems.end(), s.system) != opt.systems.end())
      sats.push_back(s);
  // This order becomes the order of the header and of each epoch, and it decides which satellites
  // stay when write_orbits reaches the SP3 limit.
  std::sort(sats.begin(), sats.end(), listed_before);
  return sats;
}

// text as comment lines of at most gnss::sp3_comment_width characters, so that a long file
// name is not cut: broken after a '/' where one is near the end of a line, the lines after
// the first indented by two.
void add_wrapped(std::vector<std::string>& comments, std::string text) {
  constexpr std::size_t width = gnss::sp3_comment_width;
  std::string indent;
  while (indent.size() + text.size() > width) {
    const std::size_t room = width - indent.size();
    std::size_t cut = text.rfind('/', room - 1);
    cut = cut != std::string::npos && cut >= room / 2 ? cut + 1 : room;
    comments.push_back(indent + text.substr(0, cut));
    text.erase(0, cut);
    indent = "  ";
  }
  comments.push_back(indent + text);
}

// The typed text of the options, as given, and the flags that are not options of a run.
struct Typed {
  std::string systems, start, stop, step, time_scale, utc_offset, exclude, outages, threads;
  bool help = false, version = false, quiet = false;
};

// The command line's help, its synopsis and description.
cmdline::Help help_text() {
  return cmdline::Help(
      "nav2sp3 [OPTIONS] FILE...",
      "Orbits and clocks of RINEX 2, 3 and 4 navigation files, SP3 precise orbits and almanacs "
      "(told apart by content, plain or gzip, \"-\" for standard input; several files merge) "
      "written as an SP3-d file: positions in km (ECEF), clocks in microseconds, every "
      "satellite with an orbit at each epoch, from the best source there: precise orbits "
      "inside their span, then broadcast records, then an almanac.");
}

// Every option, declared once with its help: the flags and file names into opt, the rest as
// typed text.
void declare_options(CLI::App& app, cmdline::Help& h, Options& opt, Typed& typed) {
  h.group("Orbit files");
  app.add_option(h.add("FILE", "", "navigation, SP3 or almanac files ('-' for standard input)"),
                 opt.inputs);
  h.group("Time");
  app.add_option(h.add("--start", "TIME",
                       "first epoch: " + std::string(cmdline::time_forms) +
                           "; on --time-scale unless given otherwise; default: where at least half "
                           "the satellites first have an orbit, rounded up to a multiple of "
                           "the step within its day"),
                 typed.start);
  app.add_option(h.add("--stop", "TIME",
                       "last epoch at most, as above (a date: up to its end; +6h: from the "
                       "start); default: the "
                       "last time at least half the satellites have an orbit"),
                 typed.stop);
  app.add_option(
      h.add("--step", "SECONDS", "epoch interval, seconds from 0.001 to 86400; default: 300"),
      typed.step);
  app.add_option(
      h.add("--time-scale", "SCALE",
            "times typed: gps, utc or local (the SP3 file is in GPS time); default: gps"),
      typed.time_scale);
  app.add_option(h.add("--utc-offset", "+HH:MM|ZONE", std::string(cmdline::utc_offset_forms)),
                 typed.utc_offset);
  h.group("Satellites and limits");
  app.add_option(h.add("--systems", "LETTERS",
                       "systems to write, letters of G R E C J I S (GPS, GLONASS, Galileo, "
                       "BeiDou, QZSS, NavIC, SBAS); default: all in the files"),
                 typed.systems);
  app.add_flag(h.add("--all-health", "", std::string(cmdline::all_health_help)), opt.all_health);
  app.add_flag(h.add("--any-health", "", std::string(cmdline::any_health_help)), opt.any_health);
  app.add_flag(h.add("--predict", "", std::string(cmdline::predict_help)), opt.predict);
  app.add_option(h.add("--exclude", "SATS", std::string(cmdline::exclude_help)), typed.exclude);
  app.add_option(h.add("--outages", "FILE", std::string(cmdline::outages_help)), typed.outages);
  h.group("Output");
  app.add_option(h.add("--output", "FILE",
                       "write FILE, replaced only once complete (\"-\": standard output); "
                       "default: standard output"),
                 opt.output);
  app.add_flag(h.add("--quiet", "", "no progress bar and no summary line (shown on a terminal)"),
               typed.quiet);
  h.group("Program");
  app.add_option(h.add("--threads", "N",
                       "worker threads (1 to 1024), the output the same for any number; "
                       "default: the machine's cores"),
                 typed.threads);
  app.add_flag(h.add("--help", "", "print this help and exit"), typed.help);
  app.add_flag(h.add("--version", "", "print the version and exit"), typed.version);
}

// The typed text read into opt and checked, each option alone and together. Throws
// UsageError.
void read_options(const CLI::App& app, const Typed& typed, Options& opt) {
  if (app.count("--systems")) opt.systems = cmdline::parse_systems(typed.systems);
  const cmdline::TimeScale scale = cmdline::parse_time_scale(typed.time_scale, typed.utc_offset);
  const Time now = cmdline::now_gps();
  if (app.count("--start")) {
    const auto t = cmdline::parse_time("--start", typed.start, scale, now);
    opt.start = t.t;
    // A date alone is that whole day.
    if (t.day_end && !app.count("--stop")) {
      opt.stop = t.day_end;
      opt.stop_open = true;
    }
  }
  if (app.count("--stop")) {
    // "+6h" counts from the start where one is given; "now+6h" from now.
    const auto t = cmdline::parse_time("--stop", typed.stop, scale, now, opt.start);
    opt.stop = t.day_end ? *t.day_end : t.t;
    opt.stop_open = t.day_end.has_value();
  }
  if (app.count("--step")) opt.step_s = cmdline::parse_step(typed.step, max_step_s);
  if (app.count("--exclude")) cmdline::add_excluded(opt.exclude, typed.exclude);
  if (app.count("--outages")) cmdline::read_outages(opt.exclude, typed.outages, scale, now);
  if (app.count("--output") && opt.output.empty())
    throw cmdline::UsageError("--output: empty file name");
  if (opt.all_health && opt.any_health)
    throw cmdline::UsageError("--all-health and --any-health: give one of them");
  opt.threads = std::max(1u, std::thread::hardware_concurrency());
  if (app.count("--threads")) opt.threads = parse_threads(typed.threads);
  if (opt.start && opt.stop && cmdline::no_epochs(*opt.start, *opt.stop, opt.stop_open))
    throw cmdline::UsageError(
        cmdline::start_after_stop(*opt.start, *opt.stop, scale, opt.stop_open));
  if (opt.inputs.empty()) throw cmdline::UsageError("no orbit file given (nav2sp3 --help)");
  if (std::count(opt.inputs.begin(), opt.inputs.end(), "-") > 1)
    throw cmdline::UsageError("standard input (-) named more than once");
  // An empty value ('--time-scale ""') is a slip, not a request for the default.
  for (const CLI::Option* o : app.get_options())
    if (!o->get_lnames().empty() && o->get_type_size() > 0)
      for (const std::string& v : o->results())
        if (v.empty()) throw cmdline::UsageError("--" + o->get_lnames().front() + ": empty value");
}

// The SP3 header's comment lines: the sources and what their positions refer to, what is
// carried or left out, and the inputs.
std::vector<std::string> header_comments(const gnss::OrbitInputs& in, const Options& opt,
                                         const Sp3Span& span) {
  std::vector<std::string> comments;
  const std::vector<gnss::Source> sources = in.orbits.sources();
  if (sources == std::vector<gnss::Source>{gnss::Source::broadcast}) {
    comments = {std::string("broadcast orbits and clocks by nav2sp3 ") + NAV2SP3_VERSION,
                "positions: antenna phase centre, each system's own frame"};
  } else {
    // Precise orbits refer to the centre of mass, broadcast and almanac orbits to the
    // antenna phase centre.
    std::string names;
    for (const gnss::Source src : sources)
      names += (names.empty() ? "" : ", ") + std::string(gnss::to_string(src));
    comments = {std::string("orbits and clocks by nav2sp3 ") + NAV2SP3_VERSION + " from " + names,
                "best source per epoch: sp3, broadcast, then predicted or almanac",
                "positions: sp3 centre of mass, others antenna phase centre"};
  }
  comments.push_back("clocks: without the periodic relativistic term");
  if (opt.predict) comments.push_back("past the records' windows: records carried on (predicted)");
  // The satellites left out, on as many comment lines as they need (77 columns each).
  std::vector<SatId> left_out;
  for (const gnss::Exclusion& x : opt.exclude.entries())
    if (opt.exclude.touches(x.sat, span.start, span.stop) &&
        std::find(left_out.begin(), left_out.end(), x.sat) == left_out.end())
      left_out.push_back(x.sat);
  for (std::size_t i = 0; i < left_out.size(); i += 14) {
    std::string line = i == 0 ? "left out:" : "left out, more:";
    for (std::size_t j = i; j < std::min(left_out.size(), i + 14); ++j)
      line += " " + gnss::to_string(left_out[j]);
    comments.push_back(line);
  }
  for (const gnss::OrbitInput& f : in.files)
    add_wrapped(comments, "input: " + f.path +
                              (f.kind == gnss::OrbitInputKind::rinex_nav
                                   ? std::string()
                                   : " (" + std::string(gnss::to_string(f.kind)) + ")"));
  return comments;
}

}  // namespace

int broadcast_accuracy_code(SatId sat) {
  // The broadcast orbits' usual 3-D quality (m) as 2^n mm, rounded up: GPS and Galileo
  // about 1-2 m (2^11 mm), BeiDou MEO/IGSO and QZSS 3 m, GLONASS 5 m, BeiDou GEO 15 m.
  switch (sat.system) {
    case System::gps:
    case System::galileo:
      return 11;
    case System::beidou:
      // Worked case: 15 m is 15000 mm, between 2^13 = 8192 and 2^14 = 16384, so a GEO gets 14; 3 m
      // is 3000 mm, below 2^12 = 4096, so the others get 12.
      return is_beidou_geo(sat) ? 14 : 12;
    case System::qzss:
      return 12;
    case System::glonass:
      return 13;
    // In SP3 an accuracy code of 0 means unknown, not perfect.
    case System::navic:
    case System::sbas:
      return 0;
  }
  // Reached only by a value outside the enumerators. With no default label, a compiler can warn
  // when a system is added but not handled above.
  return 0;
}

gnss::SelectOptions selection_of(const Options& opt) {
  return {.health = opt.any_health   ? gnss::HealthPolicy::any
                    : opt.all_health ? gnss::HealthPolicy::healthy_preferred
                                     : gnss::HealthPolicy::healthy_only,
          .galileo_fnav_first = true,
          .predict = opt.predict};
}

// Codes are exponents n of 2^n mm: 5 is 32 mm, 20 about 1 km, 21 about 2 km. They must not fall
// from sp3 through broadcast and predicted to almanac, since write_orbits takes the largest as the
// worst source.
int accuracy_code(SatId sat, gnss::Source source) {
  switch (source) {
    case gnss::Source::sp3:
      return 5;
    case gnss::Source::broadcast:
      return broadcast_accuracy_code(sat);
    case gnss::Source::predicted:
      return 20;
    case gnss::Source::almanac:
      return 21;
  }
  return 0;
}

std::optional<Sp3Span> span_of(const gnss::Orbits& orbits, const Options& opt, std::string* why) {
  auto fail = [&](std::string w) -> std::optional<Sp3Span> {
    if (why) *why = std::move(w);
    return std::nullopt;
  };
  const gnss::SelectOptions select = selection_of(opt);
  Sp3Span s;
  s.step_s = opt.step_s;
  // The first multiple of the step from the start of first's GPS day at or after first.
  const auto on_grid = [&](Time first) {
    const std::int64_t day =
        first.sec -
        ((first.sec % gnss::seconds_per_day) + gnss::seconds_per_day) % gnss::seconds_per_day;
    // A hair below a whole count of steps is that count (an exact toe on the grid).
    const double k = std::ceil(gnss::diff(first, {day, 0.0}) / opt.step_s - 1e-9);
    return gnss::add({day, 0.0}, k * opt.step_s);
  };
  // The default span: where the inputs give orbits for the systems asked for, sampled only
  // when an end of the span is not given.
  gnss::OrbitOptions oo;
  oo.select = select;
  const bool default_span = !opt.start || !opt.stop;
  const auto range = default_span ? orbits.span(oo, opt.systems) : std::nullopt;
  if (default_span)
    if (const auto b = orbits.broadcast.orbit_span(select, opt.systems)) s.outliers = b->outliers;
  if (default_span && !range) return fail("no ephemeris in the input");
  s.start = opt.start ? *opt.start : on_grid(range->first);
  s.stop = opt.stop ? *opt.stop : range->second;
  const bool open = opt.stop && opt.stop_open;
  if (cmdline::no_epochs(s.start, s.stop, open))
    return fail(cmdline::start_after_stop(s.start, s.stop, {}, open) +
                (opt.stop ? "" : ", where the inputs' orbits end"));
  // The end of a day given as a date is the next day's first instant, not an epoch.
  const Time given_stop = s.stop;
  if (open) s.stop = gnss::add(s.stop, -0.5 * s.step_s);
  if (s.stop < s.start) return fail(cmdline::start_after_stop(s.start, s.stop));
  if (!in_sp3_years(s.start) || !in_sp3_years(s.stop))
    return fail(gnss::to_iso(s.start) + " to " + gnss::to_iso(s.stop) +
                " reaches outside the years 1980 to 2099 SP3 can hold");
  try {
    s.count = static_cast<int>(cmdline::epoch_count(s.start, s.stop, s.step_s, {}, given_stop));
  } catch (const cmdline::UsageError& e) {
    return fail(e.what());
  }
  return s;
}

namespace {

// The SP3 header of the run: the satellites with an orbit at one epoch at least (in the
// listing order of all), each with the accuracy code of its worst source, the orbit type and
// the comments with the sources' counts. No satellites: nothing else filled in.
gnss::Sp3Header sp3_header(const gnss::Orbits& orbits, const Options& opt, const Sp3Span& span,
                           const std::vector<std::string>& comments,
                           const gnss::OrbitOptions& select, const std::vector<SatId>& all,
                           const gnss::ForEach& each) {
  auto epoch = [&](int k) { return gnss::add(span.start, k * span.step_s); };
  // First pass, satellite by satellite: which have an orbit at one epoch at least, and from
  // which sources. With broadcast records alone a satellite found is not asked again, so
  // this costs little beside the second pass; with other sources every epoch is asked, for
  // the sources the header names.
  constexpr std::size_t n_sources = 4;
  const auto index = [](gnss::Source src) { return static_cast<std::size_t>(src); };
  const bool broadcast_only =
      orbits.sources() == std::vector<gnss::Source>{gnss::Source::broadcast} && !opt.predict;
  std::vector<std::array<std::size_t, n_sources>> used(all.size(),
                                                       std::array<std::size_t, n_sources>{});
  std::vector<char> found(all.size(), 0);  // not vector<bool>: written side by side
  gnss::for_each_index(each, all.size(), [&](std::size_t i) {
    gnss::OrbitCursor cursor;
    for (int k = 0; k < span.count; ++k)
      if (const gnss::SatState* st = orbits.state(all[i], epoch(k), select, cursor)) {
        found[i] = 1;
        ++used[i][index(st->source)];
        if (broadcast_only) break;
      }
  });
  std::array<std::size_t, n_sources> total{};
  for (const auto& u : used)
    for (std::size_t src = 0; src < n_sources; ++src)
      total[src] += u[src];
  gnss::Sp3Header h;
  for (std::size_t i = 0; i < all.size() && h.sats.size() < gnss::sp3_max_satellites; ++i)
    if (found[i]) {
      h.sats.push_back(all[i]);
      // The worst source the satellite's positions come from.
      int code = 0;
      for (const gnss::Source src : {gnss::Source::sp3, gnss::Source::broadcast,
                                     gnss::Source::predicted, gnss::Source::almanac})
        if (used[i][index(src)] > 0) code = std::max(code, accuracy_code(all[i], src));
      h.accuracy.push_back(code);
    }
  if (h.sats.empty()) return h;
  h.start = span.start;
  h.num_epochs = span.count;
  h.interval_s = span.step_s;
  // Orbit type: fitted where every position is precise, extrapolated where any is carried
  // past its data (predicted, almanac), else broadcast.
  const bool extrapolated =
      total[index(gnss::Source::predicted)] + total[index(gnss::Source::almanac)] > 0;
  const bool precise_only =
      !broadcast_only && !extrapolated && total[index(gnss::Source::broadcast)] == 0;
  h.data_used = "ORBIT";
  h.coord_sys = "WGS84";
  h.orbit_type = precise_only ? "FIT" : extrapolated ? "EXT" : "BCT";
  h.agency = "ELVK";
  h.time_system = "GPS";
  h.comments = comments;
  if (!broadcast_only) {
    std::string line = "sources (positions):";
    for (const gnss::Source src : {gnss::Source::sp3, gnss::Source::broadcast,
                                   gnss::Source::predicted, gnss::Source::almanac})
      if (total[index(src)] > 0)
        line += " " + std::string(gnss::to_string(src)) + " " + std::to_string(total[index(src)]);
    h.comments.push_back(line);
  }
  return h;
}

}  // namespace

std::size_t write_orbits(std::ostream& os, const gnss::Orbits& orbits, const Options& opt,
                         const Sp3Span& span, const std::vector<std::string>& comments,
                         cmdline::Progress* progress, const gnss::ForEach& each, Missing* missing) {
  gnss::OrbitOptions select;
  select.select = selection_of(opt);
  select.exclude = opt.exclude;
  const std::vector<SatId> all = candidates(orbits, opt);
  auto epoch = [&](int k) { return gnss::add(span.start, k * span.step_s); };

  const gnss::Sp3Header h = sp3_header(orbits, opt, span, comments, select, all, each);
  if (h.sats.empty()) return 0;
  gnss::write_sp3_header(os, h);
  // Epochs in blocks: the satellites' states side by side, each satellite's in time order
  // with its cursor, then the block's epochs formatted side by side and written in turn.
  std::vector<gnss::Sp3Epoch> block(
      static_cast<std::size_t>(std::min(span.count, epochs_per_block)));
  std::vector<std::string> texts(block.size());
  std::vector<gnss::OrbitCursor> cursors(h.sats.size());
  // A satellite left out only for its health, or by the user, has an orbit: not counted as
  // lacking one.
  gnss::OrbitOptions any_health = select;
  any_health.select.health = gnss::HealthPolicy::any;
  any_health.exclude = {};
  std::vector<gnss::OrbitCursor> any_cursors(h.sats.size());
  std::vector<std::int64_t> lacking(h.sats.size(), 0);  // epochs without any orbit, each
  const std::size_t m = h.sats.size();
  std::vector<std::uint8_t> no_orbit(m * block.size());  // the block's, satellite-major
  Missing gaps;
  for (int k0 = 0; k0 < span.count; k0 += epochs_per_block) {
    if (progress) progress->update(k0);
    const auto n = static_cast<std::size_t>(std::min(epochs_per_block, span.count - k0));
    for (std::size_t j = 0; j < n; ++j) {
      block[j].t = epoch(k0 + static_cast<int>(j));
      block[j].sats.resize(h.sats.size());
    }
    gnss::for_each_index(each, h.sats.size(), [&](std::size_t i) {
      const SatId s = h.sats[i];
      for (std::size_t j = 0; j < n; ++j) {
        gnss::Sp3Entry entry{s, std::nullopt, std::nullopt};
        if (const gnss::SatState* st = orbits.state(s, block[j].t, select, cursors[i])) {
          entry.pos = gnss::Sp3Position{st->pos.x / 1000.0, st->pos.y / 1000.0, st->pos.z / 1000.0};
          if (st->clock_valid) entry.clock_us = st->clock_s * 1e6;
          no_orbit[i * block.size() + j] = 0;
        } else {
          const bool none = !orbits.state(s, block[j].t, any_health, any_cursors[i]);
          no_orbit[i * block.size() + j] = none;
          lacking[i] += none;  // this job's satellite alone
        }
        block[j].sats[i] = entry;
      }
    });
    if (missing)
      for (std::size_t j = 0; j < n; ++j) {
        std::int64_t absent = 0;
        for (std::size_t i = 0; i < m; ++i)
          absent += no_orbit[i * block.size() + j];
        if (absent == 0) continue;
        if (gaps.epochs++ == 0) gaps.first = block[j].t;
        gaps.last = block[j].t;
        gaps.positions += absent;
      }
    gnss::for_each_index(each, n, [&](std::size_t j) {
      texts[j].clear();
      gnss::append_sp3_epoch(texts[j], block[j]);
    });
    for (std::size_t j = 0; j < n; ++j)
      os.write(texts[j].data(), static_cast<std::streamsize>(texts[j].size()));
  }
  gnss::write_sp3_end(os);
  if (missing) {
    gaps.of = static_cast<std::int64_t>(h.sats.size()) * span.count;
    for (std::size_t i = 0; i < h.sats.size(); ++i)
      if (lacking[i] > 0) gaps.sats.push_back(h.sats[i]);
    *missing = std::move(gaps);
  }
  return h.sats.size();
}

namespace {

// The orbit files read, their problems shown and the systems asked for and absent warned
// of. Throws gnss::InputError.
gnss::OrbitInputs read_inputs(const Options& opt, const gnss::ForEach& each, std::ostream& err) {
  gnss::OrbitInputOptions read;
  read.near = opt.start;
  read.systems = opt.systems;
  read.each = each;
  gnss::OrbitInputs in;
  try {
    in = gnss::read_orbit_inputs(opt.inputs, read);
  } catch (const gnss::UndatedWeekError& e) {
    throw gnss::InputError(e.file(), e.reason() + " with --start (a date will do)", e.line());
  }
  cmdline::warn_problems(err, program, in.problems);
  for (const System s : opt.systems)
    if (!in.present.count(s))
      err << program << ": warning: no records of system " << gnss::letter(s) << " in the input\n";
  return in;
}

// The SP3 file on out, or in opt.output whole or not at all, with the progress bar and the
// summary line when asked; returns the exit status.
int write_sp3(std::ostream& out, std::ostream& err, const Options& opt, const gnss::Orbits& orbits,
              const Sp3Span& span, const std::vector<std::string>& comments,
              const gnss::ForEach& each, bool show_progress, bool show_summary,
              bool almanac_given) {
  std::size_t written = 0;
  Missing missing;
  cmdline::Progress progress(err, program, span.count, show_progress);
  if (opt.output.empty()) {
    written = write_orbits(out, orbits, opt, span, comments, &progress, each, &missing);
  } else {
    AtomicFile file(opt.output);
    if (!file.error().empty()) {
      err << program << ": cannot write " << opt.output << ": " << file.error() << '\n';
      return 1;
    }
    written = write_orbits(file.stream(), orbits, opt, span, comments, &progress, each, &missing);
    if (written > 0 && !file.commit()) {
      err << program << ": cannot write " << opt.output << ": " << file.error() << '\n';
      return 1;
    }
  }
  if (written == 0) {
    // The first and last epochs (a date's end is no epoch), with the decimals the step needs.
    const cmdline::TimeFormat tf{{}, cmdline::decimals_for(span.start, span.step_s)};
    err << program << ": no satellite has a valid ephemeris from " << tf.text(span.start) << " to "
        << tf.text(gnss::add(span.start, (span.count - 1) * span.step_s)) << '\n';
    return 1;
  }
  progress.finish();
  // Positions written as missing, said as skyplan says epochs without orbits.
  if (missing.epochs > 0) {
    const cmdline::TimeFormat tf{{}, cmdline::decimals_for(span.start, span.step_s)};
    err << program << ": warning: " << missing.epochs << " of " << span.count
        << " epochs lack orbits for " << missing.sats.size()
        << (missing.sats.size() == 1 ? " satellite (" : " satellites (")
        << cmdline::satellites_named(missing.sats) << "; " << missing.positions << " of "
        << missing.of << " positions without orbits), from " << tf.text(missing.first) << " to "
        << tf.text(missing.last) << "; " << cmdline::orbit_help(opt.predict, almanac_given) << '\n';
  }
  if (show_summary)
    err << cmdline::summary_line(program, written, span.count,
                                 opt.output.empty() ? "standard output" : opt.output)
        << '\n';
  return 0;
}

}  // namespace

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        bool err_is_terminal, bool out_is_terminal) {
  Options opt;
  Typed typed;
  CLI::App app{"", std::string(program)};
  app.set_help_flag();
  cmdline::Help h = help_text();
  declare_options(app, h, opt, typed);
  const bool& quiet = typed.quiet;
  try {
    try {
      std::vector<std::string> reversed(args.rbegin(), args.rend());
      app.parse(reversed);
    } catch (const CLI::ParseError& e) {
      throw cmdline::UsageError(e.what());
    }
    if (typed.help) {
      out << h.text();
      return 0;
    }
    if (typed.version) {
      out << program << ' ' << NAV2SP3_VERSION << '\n';
      return 0;
    }
    read_options(app, typed, opt);
  } catch (const cmdline::Error&) {
    return cmdline::report_error(program, err);
  }

  ThreadPool pool(opt.threads);
  // The pool lent to the reading and to the writing.
  const gnss::ForEach each = [&pool](std::size_t n, const std::function<void(std::size_t)>& job) {
    pool.run(n, job);
  };
  gnss::OrbitInputs in;
  try {
    in = read_inputs(opt, each, err);
  } catch (const gnss::InputError&) {
    return cmdline::report_error(program, err);
  }
  const gnss::Orbits& orbits = in.orbits;
  const auto wanted = [&](SatId s) {
    return opt.systems.empty() ||
           std::find(opt.systems.begin(), opt.systems.end(), s.system) != opt.systems.end();
  };
  const std::vector<SatId> known = orbits.satellites();
  if (std::none_of(known.begin(), known.end(), wanted)) {
    err << program << ": no ephemeris in the input"
        << (opt.systems.empty() ? "" : " of the systems asked for") << '\n';
    return 1;
  }
  std::string why;
  const auto span = span_of(orbits, opt, &why);
  if (!span) {
    err << program << ": " << why << '\n';
    return 2;
  }
  cmdline::warn_problems(err, program, span->outliers);
  if (!opt.start || !opt.stop) err << cmdline::long_span_warning(program, span->start, span->stop);
  if (opt.predict) cmdline::warn_problems(err, program, orbits.broadcast.prediction_problems());
  err << cmdline::exclusions_note(
      program, opt.exclude, span->start, span->stop,
      cmdline::TimeFormat{{}, cmdline::decimals_for(span->start, span->step_s)});

  {
    gnss::OrbitOptions select;
    select.select = selection_of(opt);
    select.exclude = opt.exclude;
    if (const std::string w = cmdline::almanac_age_warning(
            orbits, candidates(orbits, opt), span->start, span->stop, select,
            cmdline::TimeFormat{{}, cmdline::decimals_for(span->start, span->step_s)});
        !w.empty())
      err << program << ": warning: " << w << '\n';
  }

  const std::vector<std::string> comments = header_comments(in, opt, *span);

  // "-o -" is standard output, as in skyplan.
  if (opt.output == "-") opt.output.clear();
  return write_sp3(out, err, opt, orbits, *span, comments, each,
                   err_is_terminal && !quiet && !(opt.output.empty() && out_is_terminal),
                   err_is_terminal && !quiet,
                   std::any_of(in.files.begin(), in.files.end(), [](const gnss::OrbitInput& f) {
                     return f.kind == gnss::OrbitInputKind::almanac;
                   }));
}

}  // namespace elvkit::nav2sp3

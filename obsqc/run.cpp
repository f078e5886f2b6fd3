/*
 * Carries out one check from the options to the written outputs. The observations decide the
 * systems and the epoch grid; these and the orbits decide the satellites, whose predicted angles
 * then go to the analysis. The shared Input is filled in stages, and its grid, limits, satellites,
 * columns and angles must all be in place before analyse reads it. The main report goes to the
 * output stream first, then the report files, the charts and the page. Failures leave as
 * exceptions whose type tells bad usage, bad input and failed output apart. A conversion to plain
 * RINEX takes a short path of its own.
 */
#include "obsqc/run.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <numbers>
#include <set>
#include <sstream>

#include "elvkit/gnss/obs_text.hpp"
#include "elvkit/gnss/orbits.hpp"
#include "elvkit/internal/atomicfile.hpp"
#include "elvkit/internal/thread_pool.hpp"
#include "elvkit/wgs84.hpp"
#include "obsqc/analysis.hpp"
#include "obsqc/load.hpp"
#include "obsqc/page.hpp"
#include "obsqc/predict.hpp"
#include "planner/domain.hpp"
#include "planner/geometry.hpp"

namespace elvkit::obsqc {
namespace {

constexpr double rad_per_deg = std::numbers::pi / 180.0;

// Lets run find an unwritable path before any observations are read. An empty path means the
// output was not asked for.
void check_output(const std::string& path) {
  if (path.empty()) return;
  if (const std::string why = AtomicFile::check(path); !why.empty())
    throw cmdline::OutputError(path + ": cannot write: " + why);
}

// A failure to open is caught before writing; failures after that show in the result of commit,
// which therefore must be tested.
void write_file(const std::string& path, std::string_view text) {
  AtomicFile file(path);
  if (!file.error().empty()) throw cmdline::OutputError(path + ": cannot write: " + file.error());
  file.stream().write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!file.commit()) throw cmdline::OutputError(path + ": cannot write: " + file.error());
}

// Stream errors stick, so one test covers all writes before it. Callers flush first, or buffered
// text could still fail unnoticed.
void write_out(std::ostream& out) {
  if (!out) throw cmdline::OutputError("standard output: write error");
}

std::string systems_text(const std::vector<gnss::System>& s) {
  std::string out;
  for (const auto x : s)
    out += gnss::letter(x);
  return out;
}

// Library input errors are rethrown as the planner's type, which is the one callers of run get for
// bad files.
gnss::OrbitInputs read_orbits(const std::vector<std::string>& files, gnss::Time near,
                              const gnss::ForEach& each, std::ostream& warn) {
  gnss::OrbitInputs in;
  try {
    gnss::OrbitInputOptions o;
    o.near = near;
    o.each = each;
    in = gnss::read_orbit_inputs(files, o);
  } catch (const gnss::InputError& e) {
    throw skyplan::InputError(e.what());
  }
  // Warnings come before the test for empty files, so the reader sees what was wrong in a file
  // before the error that it has no orbits.
  cmdline::warn_problems(warn, "obsqc", in.problems);
  for (const gnss::OrbitInput& f : in.files)
    if (f.records == 0) throw skyplan::InputError(f.path + ": no orbits");
  return in;
}

// The plain RINEX text of the one input.
void to_rinex(const Options& opt, std::ostream& out, std::ostream& warn) {
  // Zero files are refused here too, which makes the access to the first one below valid.
  if (opt.obs_files.size() != 1)
    throw cmdline::UsageError("--to-rinex takes one observation file, not " +
                              std::to_string(opt.obs_files.size()));
  std::vector<gnss::Problem> problems;
  gnss::ObsText t;
  try {
    t = gnss::read_obs_text(opt.obs_files[0], problems);
  } catch (const gnss::InputError& e) {
    throw skyplan::InputError(e.what());
  }
  cmdline::warn_problems(warn, "obsqc", problems);
  out.write(t.text.data(), static_cast<std::streamsize>(t.text.size()));
  out.flush();
  write_out(out);
}

using Wanted = std::function<bool(gnss::System)>;

// The systems: those asked for, else every one the files hold.
std::vector<gnss::System> systems_of(const Options& opt, const ObsData& obs, std::ostream& warn) {
  // The set removes duplicates and gives a fixed order when no systems were asked for.
  std::set<gnss::System> in_file;
  for (const gnss::SatId s : obs.sats)
    in_file.insert(s.system);
  std::vector<gnss::System> systems = opt.systems;
  // Systems asked for keep the order given. One without observations only causes a warning and
  // stays in the list, since the orbits may still add its satellites as expected ones.
  if (systems.empty()) systems.assign(in_file.begin(), in_file.end());
  for (const gnss::System s : opt.systems)
    if (!in_file.count(s))
      warn << "obsqc: warning: no observations of system " << gnss::letter(s) << " in the input\n";
  return systems;
}

// The epochs checked: from the first (a file epoch), step s apart, count of them.
struct Span {
  gnss::Time start;
  double step = 0.0;
  std::int64_t count = 0;
};

// The grid: the file's interval over its epochs, or the span asked for.
Span span_of(const Options& opt, const ObsData& obs) {
  // The files' own interval: the header's, else the data's most common step.
  double interval = obs.interval_s.value_or(0.0);
  // Written as a negation so that NaN is caught along with zero and negative intervals. If the
  // data has no typical step either, 30 s is assumed.
  if (!(interval > 0.0)) interval = typical_step(obs.times).value_or(30.0);
  // The step must be a whole multiple of the interval, to within 1e-6. At 30 s, a step of 60 gives
  // ratio 2 and passes, while 45 gives 1.5 and is refused. A step of 0 gives a whole ratio, 0, so
  // the test for less than 1 has to refuse it.
  const double step = opt.step_s.value_or(interval);
  // A step between the files' epochs would find none at most of its own.
  if (const double ratio = step / interval;
      std::abs(ratio - std::round(ratio)) > 1e-6 || std::round(ratio) < 1.0) {
    std::ostringstream m;
    m << "--step " << step << ": not a whole multiple of the files' interval of " << interval
      << " s";
    throw cmdline::UsageError(m.str());
  }
  // Needs at least one epoch, in ascending order; run checks the first before calling. The span
  // asked for can only narrow the files' range, not extend it.
  gnss::Time start = obs.times.front(), stop = obs.times.back();
  if (opt.start) start = std::max(start, *opt.start);
  // An open stop is moved back by the grid tolerance, so that an epoch exactly at the stop is left
  // out.
  if (opt.stop) stop = std::min(stop, opt.stop_open ? gnss::add(*opt.stop, -on_grid_s) : *opt.stop);
  // The first file epoch at or after the start, so that the grid runs through the file's.
  const auto first =
      std::lower_bound(obs.times.begin(), obs.times.end(), gnss::add(start, -on_grid_s));
  // Finding an epoch after the start is not enough: with epochs every 30 s, a span from second 10
  // to second 20 finds second 30, which lies past the stop.
  if (first == obs.times.end() || gnss::diff(*first, stop) > on_grid_s) {
    const cmdline::TimeFormat f{opt.scale, 0};
    throw cmdline::UsageError(
        "no observation epoch in the span asked for: the files' epochs "
        "run from " +
        f.text(obs.times.front()) + " to " + f.text(obs.times.back()));
  }
  // The grid starts at a file epoch rather than the time asked for: a start at second 10 moves to
  // second 30 when the files have epochs every 30 s.
  start = *first;
  const std::int64_t count = cmdline::epoch_count(start, stop, step, opt.scale);
  return {start, step, count};
}

// The satellites: the files' and the orbits' (read into orbits, when given), of the systems
// asked for.
std::set<gnss::SatId> sats_of(const Options& opt, const ObsData& obs, const Wanted& wanted,
                              const Input& in, gnss::Time start, const gnss::ForEach& each,
                              std::optional<gnss::OrbitInputs>& orbits, std::ostream& warn) {
  // A set, so a satellite in both the observations and the orbits appears once, and in a fixed
  // order. The grid in the Input must already hold an epoch, as its last one bounds the exclusion
  // test. Satellites excluded for only part of the span stay in.
  std::set<gnss::SatId> sats;
  for (const gnss::SatId s : obs.sats)
    if (wanted(s.system) && !opt.exclude.throughout(s, start, in.grid.epoch(in.grid.count - 1)))
      sats.insert(s);
  if (!opt.orbit_files.empty()) {
    orbits = read_orbits(opt.orbit_files, start, each, warn);
    // Satellites that only the orbits know are added too, so that one expected but never observed
    // is still counted.
    for (const gnss::SatId s : orbits->orbits.satellites())
      if (wanted(s.system) && !opt.exclude.throughout(s, start, in.grid.epoch(in.grid.count - 1)))
        sats.insert(s);
  } else {
    warn << "obsqc: warning: no orbits given (--orbits): nothing is expected, only what was "
            "tracked is counted\n";
  }
  return sats;
}

// The receiver: --site, else the header's approximate position.
std::optional<skyplan::Site> site_of(const Options& opt, const ObsData& obs) {
  std::optional<skyplan::Site> site = opt.site;
  if (!site && obs.position) {
    const auto g = wgs84::ecef_to_geo({obs.position->x, obs.position->y, obs.position->z});
    // The distance from the Earth's centre must exceed 1000 km, which rejects a header position of
    // all zeros; a point on the ground is at some 6370 km.
    if (std::isfinite(g.lat) && std::hypot(obs.position->x, obs.position->y, obs.position->z) > 1e6)
      site = skyplan::Site{obs.marker, g.lat / rad_per_deg, g.lon / rad_per_deg, g.hgt};
  }
  return site;
}

// The elevations and azimuths expected from the orbits at the site; NaN without orbits.
void expect(const Options& opt, const std::optional<gnss::OrbitInputs>& orbits,
            const std::optional<skyplan::Site>& site, Input& in, ThreadPool& pool) {
  if (orbits) {
    // The position is needed only to predict angles, so a run without orbits goes on without one.
    if (!site)
      throw cmdline::UsageError(
          "the files give no approximate position of the receiver: give it with --site");
    gnss::OrbitOptions sel;
    sel.select.health =
        opt.all_health ? gnss::HealthPolicy::healthy_preferred : gnss::HealthPolicy::healthy_only;
    // Exclusions for part of the span take effect here, as sats_of only drops satellites excluded
    // throughout.
    sel.exclude = opt.exclude;
    const skyplan::Receiver rx = skyplan::make_receiver(site->lat_deg * rad_per_deg,
                                                        site->lon_deg * rad_per_deg, site->hgt_m);
    predict(orbits->orbits, sel, rx, in, pool);
  } else {
    // The arrays get the same size as predict gives them, all NaN, so the analysis can index them
    // the same way and finds nothing expected.
    in.elevation_rad.assign(in.grid.count * in.sats.size(), std::nan(""));
    in.azimuth_rad.assign(in.grid.count * in.sats.size(), std::nan(""));
  }
}

// Every report asked for into a file of its own.
void write_report_files(const Options& opt, const Input& in, const Result& res,
                        const cmdline::TimeFormat& tf) {
  // Points at the options' own strings, where an empty name skips the report.
  const std::pair<const std::string*, Report> report_files[] = {
      {&opt.summary_file, Report::summary},
      {&opt.satellites_file, Report::satellites},
      {&opt.signals_file, Report::signals},
      {&opt.passes_file, Report::passes}};
  for (const auto& [file, report] : report_files)
    if (!file->empty()) {
      // The table is laid out in memory first, so the file is opened only once its text is
      // complete.
      std::ostringstream text;
      write_table(text, opt.format, make_table(report, in, res, tf));
      write_file(*file, text.str());
    }
}

// The charts' caption: station, site, span, step, mask and systems.
std::string title_of(const Options& opt, const ObsData& obs,
                     const std::optional<skyplan::Site>& site, const Input& in, const Span& span,
                     const cmdline::TimeFormat& tf, const std::vector<gnss::System>& systems) {
  std::ostringstream title;
  title << (obs.marker.empty() ? std::string("receiver") : obs.marker);
  if (site)
    title << " (" << skyplan::fixed(site->lat_deg, 4) << "\u00b0, "
          << skyplan::fixed(site->lon_deg, 4) << "\u00b0, " << skyplan::fixed(site->hgt_m, 1)
          << " m)";
  // The end shown is the last grid epoch, not the stop asked for: 3 epochs from 00:00:00 at 60 s
  // end at 00:02:00.
  title << ", " << tf.text(span.start) << " to " << tf.text(in.grid.epoch(in.grid.count - 1)) << ' '
        << opt.scale.name() << ", step " << span.step << " s, mask " << opt.mask_deg << "\u00b0";
  // Only the file name is shown, without its directory.
  if (!opt.horizon_file.empty())
    title << " and the horizon of " << std::filesystem::path(opt.horizon_file).filename().string();
  title << ", " << systems_text(systems);
  return title.str();
}

// The files the page lists, with what each is.
void list_inputs(PageData& page, const Options& opt, const ObsData& obs,
                 const std::optional<gnss::OrbitInputs>& orbits) {
  for (const std::string& f : opt.obs_files)
    page.inputs.emplace_back("Observation file", f);
  if (orbits)
    for (const gnss::OrbitInput& f : orbits->files)
      page.inputs.emplace_back(f.kind == gnss::OrbitInputKind::rinex_nav ? "Navigation file"
                               : f.kind == gnss::OrbitInputKind::sp3 ? "Precise orbit file (SP3)"
                                                                     : "Almanac",
                               f.path);
  if (!opt.horizon_file.empty()) page.inputs.emplace_back("Horizon file", opt.horizon_file);
  // Receiver and antenna are not files, but share the page's list and are left out when the header
  // gave none.
  if (!obs.receiver.empty()) page.inputs.emplace_back("Receiver", obs.receiver);
  if (!obs.antenna.empty()) page.inputs.emplace_back("Antenna", obs.antenna);
}

// The charts, the page and the observed horizon asked for.
void write_pictures(const Options& opt, const PageData& page, const Input& in, const Result& res) {
  // Each chart is drawn only when its file is asked for.
  if (!opt.completeness_file.empty()) write_file(opt.completeness_file, completeness_svg(page));
  if (!opt.counts_file.empty()) write_file(opt.counts_file, counts_svg(page));
  if (!opt.skyplot_file.empty()) write_file(opt.skyplot_file, skyplot_svg(page));
  if (!opt.strength_file.empty()) write_file(opt.strength_file, strength_svg(page));
  if (!opt.multipath_file.empty()) write_file(opt.multipath_file, multipath_svg(page));
  if (!opt.horizon_chart_file.empty()) write_file(opt.horizon_chart_file, horizon_svg(page));
  if (!opt.html_file.empty())
    write_file(opt.html_file, html_page(page, make_table(Report::summary, in, res, page.tf)));
  if (!opt.write_horizon.empty()) {
    // A horizon needs at least one azimuth bin with an elevation. This is tested after the charts
    // and the page, so they are already written when it throws.
    if (std::none_of(res.horizon.begin(), res.horizon.end(),
                     [](const HorizonBin& h) { return h.elevation_deg.has_value(); }))
      throw cmdline::OutputError(opt.write_horizon +
                                 ": no azimuth with tracked satellites to learn a horizon from");
    std::ostringstream c;
    c << "Observed horizon of " << page.title << "\nper " << opt.horizon_step_deg
      << " degrees of azimuth: the lowest 1-degree elevation cell with satellites tracked at "
      << horizon_min_epochs << " epochs or more; bins whose satellites never went below "
      << horizon_lowest_deg << " degrees are left out";
    write_file(opt.write_horizon, horizon_text(res, c.str()));
  }
}

}  // namespace

void run(const Options& opt, std::ostream& out, std::ostream& warn) {
  // Leaves before the output paths are checked and before threads are started, as the conversion
  // writes only to out.
  if (opt.to_rinex) return to_rinex(opt, out, warn);
  for (const auto* f :
       {&opt.html_file, &opt.write_horizon, &opt.completeness_file, &opt.counts_file,
        &opt.skyplot_file, &opt.strength_file, &opt.multipath_file, &opt.horizon_chart_file,
        &opt.summary_file, &opt.satellites_file, &opt.signals_file, &opt.passes_file})
    check_output(*f);
  std::optional<skyplan::Horizon> horizon;
  // Read before the observations, so a bad horizon file ends the run early.
  if (!opt.horizon_file.empty())
    horizon = skyplan::parse_horizon(skyplan::read_text_file(opt.horizon_file), opt.horizon_file);
  const skyplan::Visibility vis(opt.mask_deg * rad_per_deg, std::move(horizon));

  // The run's steps: the observations, the orbits, the predictions, the check, the outputs.
  cmdline::Progress progress(warn, "obsqc", 5, opt.progress, "steps");
  // A thread count of 0 still gives one worker.
  ThreadPool pool(std::max(1u, opt.threads));
  // Holds the pool by reference, so it must not be used after the pool is gone. It lets the
  // readers share the same threads as the predictions.
  const gnss::ForEach each = [&pool](std::size_t n, const std::function<void(std::size_t)>& job) {
    pool.run(n, job);
  };
  ObsData obs;
  try {
    obs = load_observations(opt.obs_files, each);
  } catch (const gnss::InputError& e) {
    throw skyplan::InputError(e.what());
  }
  progress.update(1);
  cmdline::warn_problems(warn, "obsqc", obs.problems);
  // span_of takes the first and last epoch without a test of its own and relies on this one.
  if (obs.times.empty()) throw cmdline::OutputError("no observation epochs in the input");

  const std::vector<gnss::System> systems = systems_of(opt, obs, warn);
  // Refers to the list above and must not outlive it.
  const Wanted wanted = [&](gnss::System s) {
    return std::find(systems.begin(), systems.end(), s) != systems.end();
  };
  const Span span = span_of(opt, obs);
  const gnss::Time start = span.start;
  const double step = span.step;

  // Creates the grid that sats_of, expect and title_of read, so it has to come before them.
  Input in = lay_out(obs, start, step, static_cast<std::size_t>(span.count), wanted);
  in.horizon_step_deg = opt.horizon_step_deg;
  set_limits(vis, in);

  std::optional<gnss::OrbitInputs> orbits;
  const std::set<gnss::SatId> sats = sats_of(opt, obs, wanted, in, start, each, orbits, warn);
  progress.update(2);
  // The order here fixes each satellite's column in the angle arrays, so the list must not change
  // once expect has filled them.
  in.sats.assign(sats.begin(), sats.end());
  for (const gnss::SatId s : in.sats) {
    const auto at = std::find(obs.sats.begin(), obs.sats.end(), s);
    // Maps each satellite to its place in the observations, or -1 when only the orbits have it.
    // With G01 and G05 observed and G01, G03, G05 checked, the columns are 0, -1, 1.
    in.column.push_back(at == obs.sats.end() ? -1 : at - obs.sats.begin());
  }

  const std::optional<skyplan::Site> site = site_of(opt, obs);
  expect(opt, orbits, site, in, pool);
  if (in.sats.empty())
    throw cmdline::OutputError("no satellite of the systems asked for (" + systems_text(systems) +
                               ") in the input");

  progress.update(3);
  const Result res = analyse(in);
  progress.update(4);
  const cmdline::TimeFormat tf{opt.scale, cmdline::decimals_for(start, step)};
  // A write error on the main report throws before any report file, chart or page is begun.
  write_table(out, opt.format, make_table(opt.report, in, res, tf));
  out.flush();
  write_out(out);
  write_report_files(opt, in, res, tf);

  // The page refers to the input and the result without copying them, so both must stay alive and
  // unchanged until the pictures are written.
  PageData page{in, res, title_of(opt, obs, site, in, span, tf, systems), tf, {}};
  list_inputs(page, opt, obs, orbits);
  write_pictures(opt, page, in, res);
  progress.finish();
  // The closing line goes to the warning stream, which keeps the main output to report rows alone.
  if (opt.summary)
    warn << cmdline::summary_line("obsqc", in.sats.size(), static_cast<std::int64_t>(in.grid.count),
                                  opt.destination)
         << '\n';
}

}  // namespace elvkit::obsqc

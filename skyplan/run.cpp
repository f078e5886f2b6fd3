#include "skyplan/run.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <numbers>
#include <set>
#include <sstream>

#include "elvkit/atomicfile.hpp"
#include "elvkit/gnss/navdata.hpp"
#include "elvkit/gnss/rinex_nav.hpp"
#include "skyplan/batch.hpp"
#include "skyplan/map.hpp"
#include "skyplan/outfile.hpp"
#include "skyplan/pictures.hpp"
#include "skyplan/plan.hpp"
#include "skyplan/pool.hpp"

namespace elvkit::skyplan {
namespace {

constexpr double rad_per_deg = std::numbers::pi / 180.0;
// Problems of one navigation file printed before the rest are only counted.
constexpr std::size_t max_problems_shown = 10;
// Positions of the whole span are computed once and held when they take at most this much;
// longer spans go in blocks of epochs_per_block epochs.
constexpr std::size_t position_budget_bytes = std::size_t{64} << 20;
constexpr std::size_t epochs_per_block = 256;
// Sites evaluated together: with the whole span held, few enough that memory does not grow
// with the sites file; with blocks, each block's positions are computed once per this many
// sites, so more of them (their summaries are about 100 bytes each).
constexpr std::size_t sites_per_chunk_whole = 4096;
constexpr std::size_t sites_per_chunk_blocks = 65536;

gnss::NavData read_navigation(const std::vector<std::string>& files,
                              std::set<gnss::System>& present, std::ostream& warn) {
  gnss::NavData nav;
  for (const auto& f : files) {
    gnss::NavFile file;
    try {
      file = gnss::read_nav_file(f);
    } catch (const gnss::InputError& e) {
      throw InputError(e.what());
    }
    std::vector<gnss::Problem> problems = file.problems;
    // A file whose records are all in an earlier one adds nothing and is no error: only a
    // file without any record is.
    const bool none = file.records.empty();
    for (const auto& r : file.records)
      present.insert(r.sat.system);
    nav.add(file, problems);
    for (std::size_t i = 0; i < problems.size() && i < max_problems_shown; ++i)
      warn << "skyplan: warning: " << gnss::to_string(problems[i]) << '\n';
    if (problems.size() > max_problems_shown)
      warn << "skyplan: warning: " << f << ": " << problems.size() - max_problems_shown
           << " more records skipped\n";
    if (none) throw InputError(f + ": no ephemeris records");
  }
  return nav;
}

// The first epoch of the default span: the first reference time, rounded up to a whole
// multiple of a whole-second step so that the epochs fall on round times.
gnss::Time default_start(gnss::Time first, double step_s) {
  if (step_s >= 1.0 && step_s == std::floor(step_s) && step_s < 1e9) {
    const auto step = static_cast<std::int64_t>(step_s);
    std::int64_t s = first.sec + (first.frac > 0.0 ? 1 : 0);
    s = (s + step - 1) / step * step;
    return gnss::Time{s, 0.0};
  }
  return first;
}

std::string systems_text(const std::vector<gnss::System>& s) {
  std::string out;
  for (const auto x : s)
    out += letter(x);
  return out;
}

// Counts and checks a sites file without keeping it.
std::size_t check_sites(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    throw InputError(path + ": cannot read: is a folder");
  std::ifstream in(path);
  if (!in) throw InputError(path + ": cannot open: " + std::strerror(errno));
  SiteReader r(in, path);
  std::size_t n = 0;
  while (r.next())
    ++n;
  if (n == 0) throw InputError(path + ": no sites");
  return n;
}

// An output file must be writable before any work is done.
void check_output(const std::string& path) {
  if (path.empty()) return;
  if (const std::string why = AtomicFile::check(path); !why.empty())
    throw cmdline::OutputError(path + ": cannot write: " + why);
}

void write_out(std::ostream& out) {
  if (!out) throw cmdline::OutputError("standard output: write error");
}

}  // namespace

std::vector<gnss::System> parse_systems(std::string_view letters) {
  return cmdline::parse_systems(letters);
}

void run(const Options& opt, std::ostream& out, std::ostream& warn) {
  if (opt.merge) {
    merge_grid_rows(opt.nav_files, out);
    out.flush();
    write_out(out);
    return;
  }
  // Every input first, and the places the pictures go.
  for (const auto* f : {&opt.skyplot_file, &opt.timeline_file, &opt.html_file, &opt.map_file,
                        &opt.dop_file, &opt.elevation_file, &opt.visibility_file})
    check_output(*f);
  std::optional<Horizon> horizon;
  if (!opt.horizon_file.empty())
    horizon = parse_horizon(read_text_file(opt.horizon_file), opt.horizon_file);
  const Visibility vis(opt.mask_deg * rad_per_deg, std::move(horizon));
  if (!opt.sites_file.empty()) (void)check_sites(opt.sites_file);
  std::set<gnss::System> present;
  const gnss::NavData nav = read_navigation(opt.nav_files, present, warn);

  const auto covered = nav.span();
  if (!covered) throw InputError("no ephemeris records");
  const gnss::Time start = opt.start ? *opt.start : default_start(covered->first, opt.step_s);
  gnss::Time stop = opt.stop ? *opt.stop : covered->second;
  // The end of a day given as a date is the next day's first instant, not an epoch.
  if (opt.stop_open) stop = gnss::add(stop, -0.5 * opt.step_s);
  (void)cmdline::epoch_count(start, stop, opt.step_s);
  const Span span = make_span(start, stop, opt.step_s);
  const cmdline::TimeFormat tf{opt.scale, cmdline::decimals_for(start, opt.step_s)};
  const Style style{tf, opt.usable};

  for (const auto s : opt.systems)
    if (opt.systems_chosen && !present.count(s))
      warn << "skyplan: warning: no records of system " << gnss::letter(s) << " in the input\n";
  std::vector<gnss::SatId> sats;
  for (const auto id : nav.satellites())
    if (std::find(opt.systems.begin(), opt.systems.end(), id.system) != opt.systems.end())
      sats.push_back(id);
  if (sats.empty())
    throw cmdline::OutputError("no satellite of the systems asked for (" +
                               systems_text(opt.systems) + ") in the input");
  std::array<int, column_systems.size()> clock_of_column{};
  for (std::size_t c = 0; c < column_systems.size(); ++c) {
    const auto at = std::find(opt.systems.begin(), opt.systems.end(), column_systems[c]);
    clock_of_column[c] = static_cast<int>(at - opt.systems.begin());
  }
  gnss::SelectOptions sel;
  // --all-health: an unhealthy record only where no healthy one is valid; a satellite set
  // unhealthy while moved or repaired often has a fresh healthy record nearby, the better orbit.
  sel.health =
      opt.all_health ? gnss::HealthPolicy::healthy_preferred : gnss::HealthPolicy::healthy_only;
  sel.predict = opt.predict;
  ThreadPool pool(std::max(1u, opt.threads));
  const auto n_epochs = static_cast<std::size_t>(span.count);

  if (opt.grid) {
    // The cells in chunks, as sites are: memory flat in the number of cells but for the
    // map's one value per cell.
    const Grid& g = *opt.grid;
    BatchPlanner planner([&](gnss::Time t) { return satellites_at(nav, sats, t, sel); },
                         sats.size(), span, vis, clock_of_column, pool);
    const bool map = !opt.map_file.empty() || !opt.html_file.empty();
    MapPicture pic;
    if (map) {
      pic.grid = g;
      pic.metric = opt.map_metric;
      pic.values.reserve(g.cells());
      std::ostringstream t;
      t << tf.text(span.start) << " to "
        << tf.text(span.epoch(std::max<std::int64_t>(span.count - 1, 0))) << ' ' << opt.scale.name()
        << ", step " << opt.step_s << " s, " << systems_text(opt.systems) << ", mask "
        << opt.mask_deg << "\u00b0, height " << g.hgt_m << " m, PDOP <= 6";
      pic.title = t.str();
    }
    RowWriter w(out, opt.format, grid_columns(style));
    w.header();
    std::vector<Site> chunk;
    std::vector<Receiver> receivers;
    std::vector<Summary> sums;
    for (std::size_t c0 = 0; c0 < g.cells(); c0 += planner.receivers_per_call()) {
      const std::size_t n = std::min(planner.receivers_per_call(), g.cells() - c0);
      chunk.clear();
      receivers.clear();
      for (std::size_t i = 0; i < n; ++i) {
        chunk.push_back(g.cell(c0 + i));
        const Site& s = chunk.back();
        receivers.push_back(
            make_receiver(s.lat_deg * rad_per_deg, s.lon_deg * rad_per_deg, s.hgt_m));
      }
      Summary blank;
      blank.usable = opt.usable;
      sums.assign(n, blank);
      planner.summarise(receivers, sums);
      for (std::size_t i = 0; i < n; ++i) {
        w.row(grid_fields(chunk[i], sums[i], style));
        if (map) pic.values.push_back(metric_value(sums[i], opt.map_metric));
      }
      write_out(out);
    }
    out.flush();
    write_out(out);
    if (!opt.map_file.empty()) write_file_atomically(opt.map_file, map_svg(pic));
    if (!opt.html_file.empty()) write_file_atomically(opt.html_file, map_page(pic));
    return;
  }

  if (!opt.sites_file.empty()) {
    // Every position is computed once and shared by the sites (see BatchPlanner).
    BatchPlanner planner([&](gnss::Time t) { return satellites_at(nav, sats, t, sel); },
                         sats.size(), span, vis, clock_of_column, pool);
    const std::size_t chunk_len = planner.receivers_per_call();
    std::ifstream in(opt.sites_file);
    if (!in) throw InputError(opt.sites_file + ": cannot open");
    SiteReader reader(in, opt.sites_file);
    RowWriter w(out, opt.format, columns(Report::summary, style));
    w.header();
    std::vector<Site> chunk;
    std::vector<Receiver> receivers;
    std::vector<Summary> sums;
    for (;;) {
      chunk.clear();
      while (chunk.size() < chunk_len) {
        auto s = reader.next();
        if (!s) break;
        chunk.push_back(std::move(*s));
      }
      if (chunk.empty()) break;
      receivers.clear();
      for (const Site& s : chunk)
        receivers.push_back(
            make_receiver(s.lat_deg * rad_per_deg, s.lon_deg * rad_per_deg, s.hgt_m));
      Summary blank;
      blank.usable = opt.usable;
      sums.assign(chunk.size(), blank);
      planner.summarise(receivers, sums);
      for (std::size_t i = 0; i < chunk.size(); ++i)
        w.row(summary_fields(chunk[i], sums[i], style));
      write_out(out);
    }
    out.flush();
    write_out(out);
    return;
  }

  // One receiver: epochs in blocks, positions of a block in parallel, the rest in order.
  const Site& site = *opt.site;
  const Receiver rx =
      make_receiver(site.lat_deg * rad_per_deg, site.lon_deg * rad_per_deg, site.hgt_m);
  const bool pictures = !opt.skyplot_file.empty() || !opt.timeline_file.empty() ||
                        !opt.html_file.empty() || !opt.dop_file.empty() ||
                        !opt.elevation_file.empty() || !opt.visibility_file.empty();
  Picture pic;
  if (pictures) {
    std::ostringstream t;
    t << site.name << " (" << site.lat_deg << "\u00b0, " << site.lon_deg << "\u00b0, " << site.hgt_m
      << " m), " << tf.text(span.start) << " to "
      << tf.text(span.epoch(std::max<std::int64_t>(span.count - 1, 0))) << ' ' << opt.scale.name()
      << ", step " << opt.step_s << " s, mask " << opt.mask_deg << "\u00b0, "
      << systems_text(opt.systems);
    pic.title = t.str();
    pic.span = span;
    pic.vis = vis;
    pic.systems = opt.systems;
    pic.usable = opt.usable;
    pic.tf = tf;
    for (const auto& f : opt.nav_files)
      pic.inputs.emplace_back("Navigation file", f);
    if (!opt.horizon_file.empty()) pic.inputs.emplace_back("Horizon file", opt.horizon_file);
  }
  RowWriter w(out, opt.format, columns(opt.report, style));
  if (opt.report != Report::summary) w.header();
  Summary sum;
  sum.usable = opt.usable;
  WindowFinder windows(opt.usable);
  std::vector<std::vector<SatSample>> block;
  std::vector<InView> in_view;
  const bool want_sats = pictures || opt.report == Report::satellites;
  cmdline::Progress progress(warn, "skyplan", span.count, opt.progress);
  for (std::size_t k0 = 0; k0 < n_epochs; k0 += epochs_per_block) {
    progress.update(static_cast<std::int64_t>(k0));
    const std::size_t n = std::min(epochs_per_block, n_epochs - k0);
    block.resize(n);
    pool.run(n, [&](std::size_t i) {
      block[i] = satellites_at(nav, sats, span.epoch(static_cast<std::int64_t>(k0 + i)), sel);
    });
    for (std::size_t i = 0; i < n; ++i) {
      const auto k = static_cast<std::int64_t>(k0 + i);
      in_view.clear();
      const EpochResult r = evaluate(span.epoch(k), block[i], rx, vis, clock_of_column,
                                     want_sats ? &in_view : nullptr);
      sum.add(r);
      windows.add(r);
      if (opt.report == Report::epochs) w.row(epoch_fields(r, style));
      if (opt.report == Report::satellites)
        for (const auto& s : in_view)
          w.row(satellite_fields(r.t, s, style));
      if (pictures) pic.add(k, r, in_view);
    }
    write_out(out);
  }
  if (opt.report == Report::summary) w.row(summary_fields(site, sum, style));
  if (opt.report == Report::windows)
    for (const Window& x : windows.windows())
      w.row(window_fields(x, style));
  out.flush();
  write_out(out);
  if (!opt.skyplot_file.empty()) write_file_atomically(opt.skyplot_file, skyplot_svg(pic));
  if (!opt.timeline_file.empty()) write_file_atomically(opt.timeline_file, timeline_svg(pic));
  if (!opt.dop_file.empty()) write_file_atomically(opt.dop_file, dop_svg(pic));
  if (!opt.elevation_file.empty()) write_file_atomically(opt.elevation_file, elevation_svg(pic));
  if (!opt.visibility_file.empty()) write_file_atomically(opt.visibility_file, visibility_svg(pic));
  if (!opt.html_file.empty())
    write_file_atomically(
        opt.html_file, html_page(pic, summary_fields(site, sum, style), windows.windows(), style));
  progress.finish();
  if (opt.progress)
    warn << cmdline::summary_line("skyplan", sats.size(), span.count, opt.destination) << '\n';
}

}  // namespace elvkit::skyplan

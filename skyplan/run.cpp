#include "skyplan/run.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <set>
#include <sstream>

#include "cmdline/exclude.hpp"
#include "elvkit/gnss/navdata.hpp"
#include "elvkit/gnss/rinex_nav.hpp"
#include "elvkit/internal/atomicfile.hpp"
#include "elvkit/internal/thread_pool.hpp"
#include "planner/batch.hpp"
#include "planner/dem.hpp"
#include "planner/plan.hpp"
#include "planner/samples.hpp"
#include "skyplan/grid_merge.hpp"
#include "skyplan/map.hpp"
#include "skyplan/outfile.hpp"
#include "skyplan/pictures.hpp"
#include "skyplan/ticker.hpp"

namespace elvkit::skyplan {
namespace {

constexpr double rad_per_deg = std::numbers::pi / 180.0;
// One site's epochs go in blocks of this many: memory flat in the span's length.
constexpr std::size_t epochs_per_block = 256;
// Grid cells per job where their receivers are made and their rows formatted: rows of a
// few tens of KB, a few dozen jobs per thread.
constexpr std::size_t cells_per_block = 256;

// Every orbit input, told apart by content; each file's problems shown up to a few.
gnss::OrbitInputs read_orbits(const std::vector<std::string>& files,
                              const std::optional<gnss::Time>& near, const gnss::ForEach& each,
                              std::ostream& warn) {
  gnss::OrbitInputs in;
  try {
    gnss::OrbitInputOptions o;
    o.near = near;
    o.each = each;
    in = gnss::read_orbit_inputs(files, o);
  } catch (const gnss::UndatedWeekError& e) {
    throw InputError(std::string(e.what()) + " with --start (a date will do)");
  } catch (const gnss::InputError& e) {
    throw InputError(e.what());
  }
  cmdline::warn_problems(warn, "skyplan", in.problems);
  // A file whose records are all in an earlier one adds nothing and is no error: only a
  // file without any record is.
  for (const gnss::OrbitInput& f : in.files)
    if (f.records == 0)
      throw InputError(f.path +
                       (f.kind == gnss::OrbitInputKind::rinex_nav
                            ? ": no ephemeris records"
                            : ": no orbits (" + std::string(gnss::to_string(f.kind)) + " file)"));
  return in;
}

std::string systems_text(const std::vector<gnss::System>& s) {
  std::string out;
  for (const auto x : s)
    out += letter(x);
  return out;
}

// Counts and checks a sites file without keeping it; box gets the sites' bounds (degrees). A
// name given twice is warned of (the report's rows are then told apart by their order only).
std::size_t check_sites(const std::string& path, const std::optional<std::string>& held,
                        GeoBox& box, std::ostream& warn) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    throw InputError(path + ": cannot read: is a folder");
  // Too large a file is refused before a byte is read (a sparse file of gigabytes).
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::uintmax_t>(st.st_size) > max_sites_bytes)
    throw InputError(path + ": larger than " + std::to_string(max_sites_bytes) + " bytes");
  std::ifstream file;
  std::istringstream text;
  std::istream* in = &text;
  if (held) {
    text.str(*held);
  } else {
    file.open(path);
    if (!file) throw InputError(path + ": cannot open: " + std::strerror(errno));
    in = &file;
  }
  SiteReader r(*in, path);
  // Each name's hash and line, not the names: 16 bytes a site (a 64-bit hash pair that is no
  // name given twice is a chance of about n^2 / 2^65, 3e-8 for a million sites).
  std::vector<std::pair<std::size_t, std::size_t>> names;
  box = {90, -90, 360, -180};
  while (const auto s = r.next()) {
    names.emplace_back(std::hash<std::string>{}(s->name), r.line());
    box.lat0 = std::min(box.lat0, s->lat_deg), box.lat1 = std::max(box.lat1, s->lat_deg);
    box.lon0 = std::min(box.lon0, s->lon_deg), box.lon1 = std::max(box.lon1, s->lon_deg);
  }
  if (names.empty()) throw InputError(path + ": no sites");
  std::sort(names.begin(), names.end());
  std::size_t again = 0, first_line = 0, again_line = 0;
  for (std::size_t i = 1; i < names.size(); ++i) {
    if (names[i].first != names[i - 1].first) continue;
    ++again;
    std::size_t j = i;
    while (j > 0 && names[j - 1].first == names[i].first)
      --j;
    if (again_line == 0 || names[i].second < again_line) {
      again_line = names[i].second;
      first_line = names[j].second;
    }
  }
  if (again > 0)
    warn << "skyplan: " << path << ':' << again_line
         << ": warning: site name given before, on line " << first_line << " (" << again
         << (again == 1 ? " line repeats" : " lines repeat")
         << " an earlier site's name): the report's rows of one name are told apart by their "
            "order only\n";
  return names.size();
}

// A sites file that is no regular file (a pipe, "<(...)") can be read only once: its text,
// held for the check and the run (one byte past the reader's limit, so that it says so).
std::optional<std::string> held_sites(const std::string& path) {
  struct stat st {};
  if (path.empty() ||
      (::stat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))))
    return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw InputError(path + ": cannot open: " + std::strerror(errno));
  std::string text;
  std::array<char, 65536> buf{};
  std::size_t run = 0;  // bytes since the last line end
  while (text.size() <= max_sites_bytes && in.read(buf.data(), buf.size()).gcount() > 0) {
    const auto got = static_cast<std::size_t>(in.gcount());
    text.append(buf.data(), got);
    const std::string_view piece(buf.data(), got);
    const auto nl = piece.rfind('\n');
    run = nl == std::string_view::npos ? run + got : got - nl - 1;
    // A line past the reader's longest (/dev/zero): enough is held for it to say so.
    if (run > max_line_bytes) break;
  }
  if (in.bad()) throw InputError(path + ": read error");
  return text;
}

// An output file must be writable before any work is done.
void check_output(const std::string& path) {
  if (path.empty()) return;
  if (const std::string why = AtomicFile::check(path); !why.empty())
    throw cmdline::OutputError(path + ": cannot write: " + why);
}

// Whether an almanac is among the inputs (then it is no help to suggest one).
bool almanac_given(const gnss::OrbitInputs& in) {
  return std::any_of(in.files.begin(), in.files.end(), [](const gnss::OrbitInput& f) {
    return f.kind == gnss::OrbitInputKind::almanac;
  });
}

// Epochs where satellites the inputs know had no orbit: how many, and from when to when.
struct Gaps {
  std::int64_t epochs = 0, satellite_epochs = 0;
  gnss::Time first, last;
  std::vector<gnss::SatId> sats;  // the satellites without an orbit at some epoch
  void add(const EpochResult& r) {
    if (r.no_orbit == 0) return;
    if (epochs++ == 0) first = r.t;
    last = r.t;
    satellite_epochs += r.no_orbit;
  }
};

// The one warning about epochs without orbits, when there are any.
void warn_gaps(std::ostream& warn, const Gaps& gaps, const EpochSpan& span,
               const cmdline::TimeFormat& tf, const std::string& help) {
  if (gaps.epochs == 0) return;
  warn << "skyplan: warning: " << gaps.epochs << " of " << span.count << " epochs lack orbits for "
       << gaps.sats.size() << (gaps.sats.size() == 1 ? " satellite (" : " satellites (")
       << cmdline::satellites_named(gaps.sats) << "; " << gaps.satellite_epochs
       << " satellite-epochs), from " << tf.text(gaps.first) << " to " << tf.text(gaps.last) << "; "
       << help << '\n';
}

// True when any satellite of sats has an orbit at an epoch of span.
bool any_orbit(const gnss::Orbits& orbits, const std::vector<gnss::SatId>& sats,
               const EpochSpan& span, const gnss::OrbitOptions& sel) {
  for (std::int64_t k = 0; k < span.count; ++k)
    for (const gnss::SatId s : sats)
      if (orbits.state(s, span.epoch(k), sel)) return true;
  return false;
}

// A report that could not be written, named: standard output, or the -o file.
void write_out(std::ostream& out, const std::string& destination) {
  if (out) return;
  const int err = errno;
  if (destination == Options{}.destination)
    throw cmdline::OutputError("standard output: write error");
  throw cmdline::OutputError(destination + ": cannot write: " + write_failure(err));
}

// The grid's map (PNG or SVG by its name) and its page, each whole or not at all.
void write_maps(const Options& opt, const MapPicture& pic) {
  if (!opt.map_file.empty()) {
    std::string picture;
    try {
      picture = map_is_png(opt.map_file) ? map_png(pic) : map_svg(pic);
    } catch (const std::runtime_error& e) {
      throw cmdline::OutputError(opt.map_file + ": cannot write: " + e.what());
    }
    write_file_atomically(opt.map_file, picture);
  }
  if (!opt.html_file.empty()) write_file_atomically(opt.html_file, map_page(pic));
}

// The hillshade of the model over the map's box, about 600 pixels along its longer side.
void add_hillshade(MapPicture& pic, const ElevationModel& model) {
  const Grid& g = pic.grid;
  const double south = g.lat0, north = g.lat0 + static_cast<double>(g.rows) * g.dlat;
  const double west = g.lon0, east = g.lon0 + static_cast<double>(g.cols) * g.dlon;
  const double aspect =
      (east - west) * std::cos((south + north) / 2 * rad_per_deg) / (north - south);
  constexpr double longer = 600;
  pic.shade_cols =
      static_cast<std::size_t>(std::max(1.0, std::round(aspect >= 1 ? longer : longer * aspect)));
  pic.shade_rows =
      static_cast<std::size_t>(std::max(1.0, std::round(aspect >= 1 ? longer / aspect : longer)));
  std::vector<double> lon(pic.shade_cols * pic.shade_rows), lat(lon.size());
  for (std::size_t r = 0; r < pic.shade_rows; ++r)
    for (std::size_t c = 0; c < pic.shade_cols; ++c) {
      lon[r * pic.shade_cols + c] = west + (static_cast<double>(c) + 0.5) /
                                               static_cast<double>(pic.shade_cols) * (east - west);
      lat[r * pic.shade_cols + c] = north - (static_cast<double>(r) + 0.5) /
                                                static_cast<double>(pic.shade_rows) *
                                                (north - south);
    }
  pic.shade = hillshade(model, lon, lat);
  pic.shade_source = model.name;
}

// Every model cell's terrain horizon under a grid, by the sweep: cheaper than each cell's
// own rays (about 1 ms each) when the cells are many against the model's (about 20 us
// each, for a degree's step over 20 km).
struct SweptTerrain {
  ModelHorizons horizons;
};
bool sweep_is_cheaper(const Grid& g, const ElevationModel& m) {
  return g.cells() >= 20000 && static_cast<double>(g.cells()) * 50.0 >=
                                   static_cast<double>(m.cols) * static_cast<double>(m.rows);
}
SweptTerrain sweep_terrain(const Grid& g, const ElevationModel& m, const TerrainOptions& t,
                           ThreadPool& pool) {
  // The model's cells under the grid's box, a cell more on each side.
  std::vector<double> x, y;
  const double south = g.lat0, north = g.lat0 + static_cast<double>(g.rows) * g.dlat;
  const double west = g.lon0, east = g.lon0 + static_cast<double>(g.cols) * g.dlon;
  for (int k = 0; k <= 32; ++k) {
    const double f = k / 32.0;
    for (const auto& [lo, la] :
         {std::pair{west + f * (east - west), south}, std::pair{west + f * (east - west), north},
          std::pair{west, south + f * (north - south)},
          std::pair{east, south + f * (north - south)}}) {
      x.push_back(lo);
      y.push_back(la);
    }
  }
  m.pixels_of(x, y);
  constexpr double inf = std::numeric_limits<double>::infinity();
  double c0 = inf, c1 = -inf, r0 = inf, r1 = -inf;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (std::isnan(x[i])) continue;
    c0 = std::min(c0, x[i]), c1 = std::max(c1, x[i]);
    r0 = std::min(r0, y[i]), r1 = std::max(r1, y[i]);
  }
  CellWindow w;
  if (c1 >= c0) {
    const auto clip = [](double v, std::size_t n) {
      return static_cast<std::size_t>(std::clamp(v, 0.0, static_cast<double>(n)));
    };
    w.col0 = clip(std::floor(c0) - 1, m.cols);
    w.row0 = clip(std::floor(r0) - 1, m.rows);
    w.cols = clip(std::ceil(c1) + 1, m.cols) - w.col0;
    w.rows = clip(std::ceil(r1) + 1, m.rows) - w.row0;
  } else {
    w.cols = w.rows = 0;
  }
  return {model_horizons(m, t, pool, w)};
}

// The swept horizons of the model cells under the receivers at (lat, lon) degrees, as
// terrain_visibility gives the rays'.
std::vector<Visibility> swept_visibility(const SweptTerrain& s, const ElevationModel& m,
                                         std::span<const std::pair<double, double>> at,
                                         const Options& opt, const std::optional<Horizon>& file,
                                         ThreadPool& pool, std::size_t* off_model) {
  std::vector<double> px(at.size()), py(at.size());
  for (std::size_t i = 0; i < at.size(); ++i)
    px[i] = at[i].second, py[i] = at[i].first;
  m.pixels_of(px, py);
  const ModelHorizons& h = s.horizons;
  std::vector<std::optional<Visibility>> vis(at.size());
  std::atomic<std::size_t> off{0};
  pool.run(at.size(), [&](std::size_t i) {
    const double c = std::floor(px[i]) - static_cast<double>(h.col0);
    const double r = std::floor(py[i]) - static_cast<double>(h.row0);
    const bool inside =
        c >= 0 && r >= 0 && c < static_cast<double>(h.cols) && r < static_cast<double>(h.rows);
    const std::size_t cell =
        inside ? static_cast<std::size_t>(r) * h.cols + static_cast<std::size_t>(c) : 0;
    if (!inside || h.at(cell, 0) == ModelHorizons::no_value) {
      ++off;
      vis[i].emplace(opt.mask_deg * rad_per_deg, file);
      return;
    }
    std::vector<Horizon::Point> p(h.azimuths);
    for (std::size_t a = 0; a < h.azimuths; ++a)
      p[a] = {static_cast<double>(a) * h.azimuth_step_rad, h.at(cell, a) / 100.0 * rad_per_deg};
    Horizon t(std::move(p));
    vis[i].emplace(opt.mask_deg * rad_per_deg, file ? higher_of(*file, t) : std::move(t));
  });
  if (off_model) *off_model += off.load();
  std::vector<Visibility> out;
  out.reserve(at.size());
  for (auto& v : vis)
    out.push_back(std::move(*v));
  return out;
}

// The terrain horizon of each receiver at (lat, lon) degrees, the higher with the horizon
// file's, as visibilities under the mask. A receiver where the model has no height gets the
// file's horizon alone when open_sky_ok (a grid cell off the model), is an error otherwise;
// *off_model counts them.
std::vector<Visibility> terrain_visibility(const ElevationModel& model,
                                           std::span<const std::pair<double, double>> at,
                                           const Options& opt, const std::optional<Horizon>& file,
                                           ThreadPool& pool, bool open_sky_ok,
                                           std::size_t* off_model,
                                           const std::vector<Site>* names = nullptr) {
  std::vector<std::optional<Visibility>> vis(at.size());
  std::vector<std::string> failures(at.size());
  std::atomic<std::size_t> off{0};
  pool.run(at.size(), [&](std::size_t i) {
    try {
      const TerrainHorizon t = site_horizon(model, at[i].first, at[i].second, opt.terrain);
      vis[i].emplace(opt.mask_deg * rad_per_deg,
                     file ? higher_of(*file, t.horizon()) : t.horizon());
    } catch (const InputError& e) {
      if (!open_sky_ok) {
        failures[i] = (names ? (*names)[i].name + ": " : std::string()) + e.what();
        return;
      }
      ++off;
      vis[i].emplace(opt.mask_deg * rad_per_deg, file);
    }
  });
  for (const std::string& f : failures)
    if (!f.empty()) throw InputError(f);
  if (off_model) *off_model += off.load();
  std::vector<Visibility> out;
  out.reserve(at.size());
  for (auto& v : vis)
    out.push_back(std::move(*v));
  return out;
}

// Everything the modes other than --merge share once the inputs are read and checked: the
// sky's limits, the orbits and the satellites asked for, the span and how rows are written.
struct Prepared {
  Visibility vis;                       // one receiver's (--site), or the mask and file's
  std::optional<Horizon> file_horizon;  // --horizon
  // The elevation model (--dem), read for the receivers' area, and one site's terrain.
  bool terrain = false;
  ElevationModel model;
  std::optional<TerrainHorizon> site_terrain;
  std::optional<Horizon> horizon;  // one receiver's: the terrain's, the higher with the file's
  std::optional<std::string> piped_sites;  // a sites file that can be read only once
  std::size_t n_sites = 0;                 // sites in the sites file
  gnss::OrbitInputs inputs;
  gnss::OrbitOptions sel;
  std::vector<gnss::SatId> sats;  // of the systems asked for, not left out for the whole span
  EpochSpan span;
  cmdline::TimeFormat tf;
  Style style;
  std::array<int, column_systems.size()> clock_of_column{};  // each column's receiver clock
  std::string orbit_help;  // what would give orbits where the inputs have none
};

// The records the run takes (--all-health, --predict) and the satellites it leaves out.
gnss::OrbitOptions selection(const Options& opt) {
  gnss::OrbitOptions sel;
  // --all-health: an unhealthy record only where no healthy one is valid; a satellite set
  // unhealthy while moved or repaired often has a fresh healthy record nearby, the better orbit.
  sel.select.health =
      opt.all_health ? gnss::HealthPolicy::healthy_preferred : gnss::HealthPolicy::healthy_only;
  sel.select.predict = opt.predict;
  sel.exclude = opt.exclude;
  return sel;
}

// The satellites of the inputs of the systems asked for; a system asked for by name and
// absent is warned of.
std::vector<gnss::SatId> wanted_satellites(const Options& opt, const gnss::OrbitInputs& inputs,
                                           std::ostream& warn) {
  for (const auto s : opt.systems)
    if (opt.systems_chosen && !inputs.present.count(s))
      warn << "skyplan: warning: no records of system " << gnss::letter(s) << " in the input\n";
  std::vector<gnss::SatId> sats;
  for (const auto id : inputs.orbits.satellites())
    if (std::find(opt.systems.begin(), opt.systems.end(), id.system) != opt.systems.end())
      sats.push_back(id);
  if (sats.empty())
    throw cmdline::OutputError("no satellite of the systems asked for (" +
                               systems_text(opt.systems) + ") in the input");
  return sats;
}

// The span asked for, or where the inputs give orbits for the systems asked for.
EpochSpan plan_span(const Options& opt, const gnss::Orbits& orbits, const gnss::OrbitOptions& sel,
                    const gnss::ForEach& each, std::ostream& warn) {
  // The default span's sampling is a pass over every satellite, taken only when an end of
  // the span is not given.
  const bool default_span = !opt.start || !opt.stop;
  const auto covered = default_span ? orbits.span(sel, opt.systems, each) : std::nullopt;
  // Records far from the rest are left out of that span, and some records cannot be carried
  // on: the same warnings as nav2sp3's.
  if (default_span)
    if (const auto b = orbits.broadcast.orbit_span(sel.select, opt.systems))
      cmdline::warn_problems(warn, "skyplan", b->outliers);
  if (opt.predict) cmdline::warn_problems(warn, "skyplan", orbits.broadcast.prediction_problems());
  if (!covered && default_span)
    throw cmdline::OutputError("no orbits of the systems asked for (" + systems_text(opt.systems) +
                               ") in the input");
  // The default span's first epoch falls on a whole step of the scale the times are shown in.
  const gnss::Time start =
      opt.start ? *opt.start : cmdline::round_up_on_scale(covered->first, opt.step_s, opt.scale);
  gnss::Time stop = opt.stop ? *opt.stop : covered->second;
  if (default_span) warn << cmdline::long_span_warning("skyplan", start, stop, opt.scale);
  if (cmdline::no_epochs(start, stop, opt.stop_open))
    throw cmdline::UsageError(cmdline::start_after_stop(start, stop, opt.scale, opt.stop_open) +
                              (opt.stop ? "" : ", where the inputs' orbits end"));
  // The end of a day given as a date is the next day's first instant, not an epoch.
  const gnss::Time given_stop = stop;
  if (opt.stop_open) stop = gnss::add(stop, -0.5 * opt.step_s);
  (void)cmdline::epoch_count(start, stop, opt.step_s, opt.scale, given_stop);
  return make_span(start, stop, opt.step_s);
}

// Every input read and checked, and the places the pictures go, before any work is done.
Prepared prepare(const Options& opt, ThreadPool& pool, std::ostream& warn) {
  for (const auto* f :
       {&opt.skyplot_file, &opt.timeline_file, &opt.html_file, &opt.map_file, &opt.dop_file,
        &opt.elevation_file, &opt.visibility_file, &opt.write_horizon_file})
    check_output(*f);
  Prepared p;
  if (!opt.horizon_file.empty())
    p.file_horizon = parse_horizon(read_text_file(opt.horizon_file), opt.horizon_file);
  p.piped_sites = held_sites(opt.sites_file);
  GeoBox area;
  p.n_sites = opt.sites_file.empty() ? 0 : check_sites(opt.sites_file, p.piped_sites, area, warn);
  // The elevation model, read for the receivers' area only.
  p.terrain = !opt.dem_files.empty();
  if (p.terrain) {
    if (opt.site)
      area = {opt.site->lat_deg, opt.site->lat_deg, opt.site->lon_deg, opt.site->lon_deg};
    if (opt.grid) {
      const Grid& g = *opt.grid;
      area = {g.lat_deg(0), g.lat_deg(g.rows - 1), g.lon_deg(0), g.lon_deg(g.cols - 1)};
    }
    p.model = read_dem(opt.dem_files, box_around(area.lat0, area.lat1, area.lon0, area.lon1,
                                                 opt.terrain.radius_m));
    if (opt.site)
      p.site_terrain = site_horizon(p.model, opt.site->lat_deg, opt.site->lon_deg, opt.terrain);
  }
  p.horizon = p.file_horizon;
  if (p.site_terrain)
    p.horizon = p.file_horizon ? higher_of(*p.file_horizon, p.site_terrain->horizon())
                               : p.site_terrain->horizon();
  p.vis = Visibility(opt.mask_deg * rad_per_deg, p.horizon);
  // The pool lent to the reading and to the default span's sampling.
  const gnss::ForEach each = [&pool](std::size_t n, const std::function<void(std::size_t)>& job) {
    pool.run(n, job);
  };
  p.inputs = read_orbits(opt.nav_files, opt.start, each, warn);
  const gnss::Orbits& orbits = p.inputs.orbits;
  p.sel = selection(opt);
  p.sats = wanted_satellites(opt, p.inputs, warn);
  p.span = plan_span(opt, orbits, p.sel, each, warn);
  const EpochSpan& span = p.span;
  p.tf = cmdline::TimeFormat{opt.scale, cmdline::decimals_for(span.start, opt.step_s)};
  p.style = Style{p.tf, opt.usable};
  for (std::size_t c = 0; c < column_systems.size(); ++c) {
    const auto at = std::find(opt.systems.begin(), opt.systems.end(), column_systems[c]);
    p.clock_of_column[c] = static_cast<int>(at - opt.systems.begin());
  }
  // Satellites left out: said once; those out for the whole span are not counted at all.
  warn << cmdline::exclusions_note("skyplan", opt.exclude, span.start, span.epoch(span.count - 1),
                                   p.tf);
  std::erase_if(p.sats, [&](gnss::SatId s) {
    return opt.exclude.throughout(s, span.start, span.epoch(span.count - 1));
  });
  if (const std::string w = cmdline::almanac_age_warning(orbits, p.sats, span.start,
                                                         span.epoch(span.count - 1), p.sel, p.tf);
      !w.empty())
    warn << "skyplan: warning: " << w << '\n';
  if (p.sats.empty())
    throw cmdline::OutputError("every satellite of the systems asked for (" +
                               systems_text(opt.systems) + ") is left out (--exclude, --outages)");
  p.orbit_help = cmdline::orbit_help(opt.predict, almanac_given(p.inputs));
  if (!any_orbit(orbits, p.sats, span, p.sel))
    throw cmdline::OutputError("no orbit for any satellite of the systems asked for (" +
                               systems_text(opt.systems) + ") from " + p.tf.text(span.start) +
                               " to " + p.tf.text(span.epoch(span.count - 1)) + "; " +
                               p.orbit_help);
  return p;
}

// A large grid's report, said before any work.
void warn_large_grid(const Grid& g, Format format, std::ostream& warn) {
  if (const double bytes = grid_report_bytes(g, format); bytes > grid_report_warn_bytes) {
    std::ostringstream m;
    m.precision(3);
    m << "skyplan: warning: the grid's " << g.cells() << " cells make about " << bytes / 1e9
      << " GB of " << (format == Format::csv ? "CSV" : "JSON Lines") << '\n';
    warn << m.str();
  }
}

// --merge: the pieces' rows merged, and the merged cells' map when one is asked for.
void run_merge(const Options& opt, std::ostream& out) {
  check_output(opt.map_file);
  check_output(opt.html_file);
  const bool map = !opt.map_file.empty() || !opt.html_file.empty();
  MergedCells cells;
  merge_grid_rows(opt.nav_files, out, map ? &cells : nullptr, opt.format);
  out.flush();
  write_out(out, opt.destination);
  if (!map) return;
  MapPicture pic = merged_map(cells, opt.map_metric);
  std::ostringstream of;
  if (opt.systems_chosen) of << ", " << systems_text(opt.systems);
  if (opt.mask_chosen) of << ", mask " << opt.mask_deg << "\u00b0";
  pic.title += of.str();
  write_maps(opt, pic);
}

// The epochs that lack orbits, which do not depend on the site: one pass for all the sites
// or cells, warned of once.
Gaps batch_gaps(const Prepared& p, ThreadPool& pool, std::ostream& warn) {
  const auto n_epochs = static_cast<std::size_t>(p.span.count);
  std::vector<int> no_orbit(n_epochs, 0);
  std::vector<std::atomic<bool>> lacking(p.sats.size());
  pool.run(n_epochs, [&](std::size_t k) {
    const gnss::Time t = p.span.epoch(static_cast<std::int64_t>(k));
    no_orbit[k] = orbit_gaps(p.inputs.orbits, p.sats,
                             satellites_at(p.inputs.orbits, p.sats, t, p.sel), t, p.sel, lacking);
  });
  Gaps gaps;
  for (std::size_t j = 0; j < p.sats.size(); ++j)
    if (lacking[j].load()) gaps.sats.push_back(p.sats[j]);
  for (std::size_t k = 0; k < n_epochs; ++k) {
    EpochResult r;
    r.t = p.span.epoch(static_cast<std::int64_t>(k));
    r.no_orbit = no_orbit[k];
    gaps.add(r);
  }
  warn_gaps(warn, gaps, p.span, p.tf, p.orbit_help);
  return gaps;
}

// The many-receiver planner over the prepared orbits.
BatchPlanner batch_planner(const Prepared& p, ThreadPool& pool) {
  return BatchPlanner(
      [&p](gnss::Time t) { return satellites_at(p.inputs.orbits, p.sats, t, p.sel); },
      p.sats.size(), p.span, p.vis, p.clock_of_column, pool);
}

// The grid map's title: span, step, systems, mask, height and thresholds.
std::string grid_map_title(const Options& opt, const Prepared& p, const Grid& g) {
  std::ostringstream t;
  t << p.tf.text(p.span.start) << " to "
    << p.tf.text(p.span.epoch(std::max<std::int64_t>(p.span.count - 1, 0))) << ' '
    << opt.scale.name() << ", step " << opt.step_s << " s, " << systems_text(opt.systems)
    << ", mask " << opt.mask_deg << "\u00b0, height " << g.hgt_m
    << " m, usable: PDOP <= " << opt.usable.max_pdop << " with " << opt.usable.min_sats
    << "+ satellites";
  if (!opt.dem_files.empty())
    t << ", terrain with the antenna " << opt.terrain.antenna_height_m << " m above it";
  return t.str();
}

// --grid: one summary row per cell, in chunks as sites are (memory flat in the number of
// cells but for the map's one value per cell), and the map.
void run_grid(const Options& opt, const Prepared& p, const Gaps& gaps, ThreadPool& pool,
              std::ostream& out, std::ostream& warn) {
  const Grid& g = *opt.grid;
  BatchPlanner planner = batch_planner(p, pool);
  const bool map = !opt.map_file.empty() || !opt.html_file.empty();
  MapPicture pic;
  if (map) {
    pic.grid = g;
    pic.metric = opt.map_metric;
    pic.values.reserve(g.cells());
    pic.title = grid_map_title(opt, p, g);
  }
  RowWriter w(out, opt.format, grid_columns(p.style));
  w.header();
  ProgressTicker progress(warn, "skyplan", static_cast<std::int64_t>(g.cells()), p.span.count,
                          "cells", opt.progress);
  planner.count_into(progress.counter());
  if (map) pic.values.resize(g.cells());
  std::vector<Receiver> receivers;
  std::vector<Summary> sums;
  std::vector<std::string> rows;  // the text of each block of cells
  const GridRows row_text(g, opt.format, p.style);
  const GridReceivers grid_receivers(g);
  std::size_t cells_off_model = 0;
  std::optional<SweptTerrain> swept;
  if (p.terrain && opt.terrain_sweep.value_or(sweep_is_cheaper(g, p.model)))
    swept = sweep_terrain(g, p.model, opt.terrain, pool);
  for (std::size_t c0 = 0; c0 < g.cells(); c0 += planner.receivers_per_call()) {
    const std::size_t n = std::min(planner.receivers_per_call(), g.cells() - c0);
    const std::size_t blocks = (n + cells_per_block - 1) / cells_per_block;
    const auto cells_of = [&](std::size_t b) {
      return std::pair{b * cells_per_block, std::min(n, (b + 1) * cells_per_block)};
    };
    receivers.resize(n);
    pool.run(blocks, [&](std::size_t b) {
      const auto [i0, i1] = cells_of(b);
      for (std::size_t i = i0; i < i1; ++i)
        receivers[i] = grid_receivers.at(c0 + i);
    });
    Summary blank;
    blank.usable = opt.usable;
    sums.assign(n, blank);
    if (p.terrain) {
      std::vector<std::pair<double, double>> at(n);
      for (std::size_t i = 0; i < n; ++i)
        at[i] = {g.lat_deg((c0 + i) / g.cols), g.lon_deg((c0 + i) % g.cols)};
      planner.summarise(
          receivers, sums,
          swept
              ? swept_visibility(*swept, p.model, at, opt, p.file_horizon, pool, &cells_off_model)
              : terrain_visibility(p.model, at, opt, p.file_horizon, pool, true, &cells_off_model));
    } else {
      planner.summarise(receivers, sums);
    }
    // The rows made in the threads, block by block, and written in the cells' order.
    rows.resize(blocks);
    pool.run(blocks, [&](std::size_t b) {
      const auto [i0, i1] = cells_of(b);
      // Made in a string of the job's own, its room kept from the last chunk: the blocks'
      // string headers share cache lines.
      std::string text = std::move(rows[b]);
      text.clear();
      for (std::size_t i = i0; i < i1; ++i) {
        sums[i].lacking_orbits = gaps.epochs;
        row_text.append(text, c0 + i, sums[i]);
        if (map) pic.values[c0 + i] = metric_value(sums[i], opt.map_metric, opt.step_s);
      }
      rows[b] = std::move(text);
    });
    for (std::size_t b = 0; b < blocks; ++b)
      out.write(rows[b].data(), static_cast<std::streamsize>(rows[b].size()));
    write_out(out, opt.destination);
  }
  out.flush();
  write_out(out, opt.destination);
  if (cells_off_model > 0)
    warn << "skyplan: warning: " << cells_off_model << " of " << g.cells()
         << " cells are where the elevation model has no height: open sky there\n";
  if (p.terrain && map) add_hillshade(pic, p.model);
  write_maps(opt, pic);
  progress.finish();
  if (opt.summary)
    warn << cmdline::summary_line("skyplan", g.cells(), "cell", p.span.count, opt.destination)
         << '\n';
}

// --sites: one summary row per site, read and computed in chunks; every position is
// computed once and shared by the sites (see BatchPlanner).
void run_sites(const Options& opt, const Prepared& p, const Gaps& gaps, ThreadPool& pool,
               std::ostream& out, std::ostream& warn) {
  BatchPlanner planner = batch_planner(p, pool);
  const std::size_t chunk_len = planner.receivers_per_call();
  std::ifstream file;
  std::istringstream text;
  if (p.piped_sites) {
    text.str(*p.piped_sites);
  } else {
    file.open(opt.sites_file);
    if (!file) throw InputError(opt.sites_file + ": cannot open");
  }
  SiteReader reader(p.piped_sites ? static_cast<std::istream&>(text) : file, opt.sites_file);
  RowWriter w(out, opt.format, columns(Report::summary, p.style));
  w.header();
  const RowText row_text(opt.format, columns(Report::summary, p.style));
  std::string rows;  // a chunk's rows, its room kept for the next
  ProgressTicker progress(warn, "skyplan", static_cast<std::int64_t>(p.n_sites), p.span.count,
                          "sites", opt.progress);
  planner.count_into(progress.counter());
  std::size_t sites_done = 0;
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
      receivers.push_back(make_receiver(s.lat_deg * rad_per_deg, s.lon_deg * rad_per_deg, s.hgt_m));
    Summary blank;
    blank.usable = opt.usable;
    sums.assign(chunk.size(), blank);
    if (p.terrain) {
      std::vector<std::pair<double, double>> at;
      for (const Site& s : chunk)
        at.emplace_back(s.lat_deg, s.lon_deg);
      planner.summarise(
          receivers, sums,
          terrain_visibility(p.model, at, opt, p.file_horizon, pool, false, nullptr, &chunk));
    } else {
      planner.summarise(receivers, sums);
    }
    for (Summary& s : sums)
      s.lacking_orbits = gaps.epochs;
    rows.clear();
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      auto row = row_text.row(rows);
      summary_row(row, chunk[i], sums[i], p.style);
      row.end();
    }
    out.write(rows.data(), static_cast<std::streamsize>(rows.size()));
    sites_done += chunk.size();
    write_out(out, opt.destination);
  }
  out.flush();
  write_out(out, opt.destination);
  progress.finish();
  if (opt.summary)
    warn << cmdline::summary_line("skyplan", sites_done, "site", p.span.count, opt.destination)
         << '\n';
}

// Whether one site's run draws any picture.
bool wants_pictures(const Options& opt) {
  return !opt.skyplot_file.empty() || !opt.timeline_file.empty() || !opt.html_file.empty() ||
         !opt.dop_file.empty() || !opt.elevation_file.empty() || !opt.visibility_file.empty();
}

// One site's pictures before its epochs: the title and the inputs they name.
Picture site_picture(const Options& opt, const Prepared& p, const Site& site) {
  Picture pic;
  std::ostringstream t;
  t << site.name << " (" << site.lat_deg << "\u00b0, " << site.lon_deg << "\u00b0, " << site.hgt_m
    << " m), " << p.tf.text(p.span.start) << " to "
    << p.tf.text(p.span.epoch(std::max<std::int64_t>(p.span.count - 1, 0))) << ' '
    << opt.scale.name() << ", step " << opt.step_s << " s, mask " << opt.mask_deg << "\u00b0";
  // The horizon is part of the mask: a chart read alone says which one cut the sky.
  if (!opt.horizon_file.empty())
    t << " and the horizon of " << std::filesystem::path(opt.horizon_file).filename().string();
  if (p.terrain)
    t << (opt.horizon_file.empty() ? " and" : ",") << " the terrain of "
      << std::filesystem::path(opt.dem_files[0]).filename().string()
      << (opt.dem_files.size() > 1 ? " (tiles)" : "");
  t << ", " << systems_text(opt.systems);
  pic.title = t.str();
  pic.span = p.span;
  pic.vis = p.vis;
  pic.systems = opt.systems;
  pic.usable = opt.usable;
  pic.tf = p.tf;
  for (const gnss::OrbitInput& f : p.inputs.files)
    pic.inputs.emplace_back(f.kind == gnss::OrbitInputKind::rinex_nav ? "Navigation file"
                            : f.kind == gnss::OrbitInputKind::sp3     ? "Precise orbit file (SP3)"
                                                                      : "Almanac",
                            f.path);
  if (!opt.horizon_file.empty()) pic.inputs.emplace_back("Horizon file", opt.horizon_file);
  if (p.terrain) {
    pic.inputs.emplace_back("Elevation model", p.model.name);
    std::ostringstream d;
    d << "ground " << p.site_terrain->ground_m << " m in the model, antenna "
      << opt.terrain.antenna_height_m << " m above it, out to " << opt.terrain.radius_m
      << " m every " << opt.terrain.azimuth_step_deg << "\u00b0";
    pic.inputs.emplace_back("Terrain horizon", d.str());
  }
  return pic;
}

// After the epochs: the sources and the coverage, so that an ephemeris gap is not taken for
// a sky with few satellites.
void note_coverage(Picture& pic, const Options& opt, const Prepared& p,
                   const std::array<std::int64_t, 4>& source_count, const Gaps& gaps) {
  std::string used, names;
  for (const gnss::Source src :
       {gnss::Source::sp3, gnss::Source::broadcast, gnss::Source::predicted, gnss::Source::almanac})
    if (const auto n = source_count[static_cast<std::size_t>(src)]; n > 0) {
      used +=
          (used.empty() ? "" : ", ") + std::string(gnss::to_string(src)) + " " + std::to_string(n);
      names += (names.empty() ? "" : "+") + std::string(gnss::to_string(src));
    }
  pic.inputs.emplace_back("Orbit sources (positions)", used.empty() ? "none" : used);
  pic.inputs.emplace_back(
      "Epochs without orbits",
      gaps.epochs == 0 ? std::string("none")
                       : std::to_string(gaps.epochs) + " of " + std::to_string(p.span.count) +
                             ", " + p.tf.text(gaps.first) + " to " + p.tf.text(gaps.last));
  if (const auto left_out = cmdline::exclusions_lines(opt.exclude, p.span.start,
                                                      p.span.epoch(p.span.count - 1), p.tf);
      !left_out.empty()) {
    std::string all;
    for (const std::string& l : left_out)
      all += (all.empty() ? "" : "; ") + l;
    pic.inputs.emplace_back("Satellites left out", all);
  }
  if (!names.empty()) pic.title += ", orbits " + names;
  if (gaps.epochs > 0) pic.title += ", " + std::to_string(gaps.epochs) + " epochs without orbits";
}

// One site's pictures and page, each whole or not at all.
void write_pictures(const Options& opt, const Picture& pic, const Site& site, const Summary& sum,
                    const WindowFinder& windows, const Style& style) {
  if (!opt.skyplot_file.empty()) write_picture(opt.skyplot_file, skyplot_svg(pic));
  if (!opt.timeline_file.empty()) write_picture(opt.timeline_file, timeline_svg(pic));
  if (!opt.dop_file.empty()) write_picture(opt.dop_file, dop_svg(pic));
  if (!opt.elevation_file.empty()) write_picture(opt.elevation_file, elevation_svg(pic));
  if (!opt.visibility_file.empty()) write_picture(opt.visibility_file, visibility_svg(pic));
  if (!opt.html_file.empty())
    write_file_atomically(
        opt.html_file, html_page(pic, summary_fields(site, sum, style), windows.windows(), style));
}

// The usable windows' rows; a header alone reads like a failed run: say that the answer is
// "never".
void write_windows(const Options& opt, const WindowFinder& windows, RowWriter& w,
                   const Style& style, std::ostream& warn) {
  for (const Window& x : windows.windows())
    w.row(window_fields(x, style));
  if (windows.windows().empty())
    warn << "skyplan: no usable window: never " << opt.usable.min_sats
         << " or more satellites in view with PDOP at most " << opt.usable.max_pdop
         << " in this span\n";
}

// --write-horizon: the horizon one site's run used, said where it came from.
void write_horizon(const Options& opt, const Prepared& p, const Site& site) {
  std::ostringstream c;
  c << "horizon of skyplan at " << site.lat_deg << "," << site.lon_deg;
  if (p.terrain)
    c << ": terrain of " << p.model.name << ", ground " << p.site_terrain->ground_m
      << " m, antenna " << opt.terrain.antenna_height_m << " m, radius " << opt.terrain.radius_m
      << " m, refraction k " << opt.terrain.refraction_k;
  if (!opt.horizon_file.empty()) c << (p.terrain ? "; higher with " : ": ") << opt.horizon_file;
  write_file_atomically(opt.write_horizon_file, horizon_text(*p.horizon, c.str()));
}

// One site (--site): epochs in blocks, positions of a block in parallel, the rest in order;
// the report asked for and the pictures.
void run_site(const Options& opt, const Prepared& p, ThreadPool& pool, std::ostream& out,
              std::ostream& warn) {
  const Site& site = *opt.site;
  const EpochSpan& span = p.span;
  const Receiver rx =
      make_receiver(site.lat_deg * rad_per_deg, site.lon_deg * rad_per_deg, site.hgt_m);
  const bool pictures = wants_pictures(opt);
  Picture pic;
  if (pictures) pic = site_picture(opt, p, site);
  RowWriter w(out, opt.format, columns(opt.report, p.style));
  if (opt.report != Report::summary) w.header();
  const RowText row_text(opt.format, columns(opt.report, p.style));
  std::string rows;  // a block's epochs or satellites rows, its room kept for the next
  Summary sum;
  sum.usable = opt.usable;
  WindowFinder windows(opt.usable);
  Gaps gaps;
  std::array<std::int64_t, 4> source_count{};  // positions per gnss::Source
  std::vector<std::vector<SatSample>> block;
  std::vector<int> block_gaps(epochs_per_block);
  SampleSource source(p.inputs.orbits, p.sats, p.sel);
  Sky sky;
  Scratch scratch;
  std::vector<InView> in_view;
  const bool want_sats = pictures || opt.report == Report::satellites;
  const auto n_epochs = static_cast<std::size_t>(span.count);
  cmdline::Progress progress(warn, "skyplan", span.count, opt.progress);
  for (std::size_t k0 = 0; k0 < n_epochs; k0 += epochs_per_block) {
    progress.update(static_cast<std::int64_t>(k0));
    const std::size_t n = std::min(epochs_per_block, n_epochs - k0);
    block.resize(n);
    source.fill(span, static_cast<std::int64_t>(k0), block, std::span(block_gaps).first(n), pool);
    sky.assign(block);
    for (std::size_t i = 0; i < n; ++i) {
      const auto k = static_cast<std::int64_t>(k0 + i);
      in_view.clear();
      EpochResult r = evaluate(span.epoch(k), sky[i], rx, p.vis, p.clock_of_column, scratch,
                               want_sats ? &in_view : nullptr);
      r.no_orbit = block_gaps[i];
      if (pictures)
        for (const SatSample& x : block[i])
          ++source_count[static_cast<std::size_t>(x.source)];
      gaps.add(r);
      sum.add(r);
      windows.add(r);
      if (opt.report == Report::epochs) {
        auto row = row_text.row(rows);
        epoch_row(row, r, p.style);
        row.end();
      }
      if (opt.report == Report::satellites)
        for (const auto& s : in_view) {
          auto row = row_text.row(rows);
          satellite_row(row, r.t, s, p.style);
          row.end();
        }
      if (pictures) pic.add(k, r, in_view);
    }
    out.write(rows.data(), static_cast<std::streamsize>(rows.size()));
    rows.clear();
    write_out(out, opt.destination);
  }
  gaps.sats = source.lacking();
  warn_gaps(warn, gaps, span, p.tf, p.orbit_help);
  if (opt.report == Report::summary) w.row(summary_fields(site, sum, p.style));
  if (opt.report == Report::windows) write_windows(opt, windows, w, p.style, warn);
  out.flush();
  write_out(out, opt.destination);
  if (pictures) note_coverage(pic, opt, p, source_count, gaps);
  if (!opt.write_horizon_file.empty() && p.horizon) write_horizon(opt, p, site);
  write_pictures(opt, pic, site, sum, windows, p.style);
  progress.finish();
  if (opt.summary)
    warn << cmdline::summary_line("skyplan", p.sats.size(), span.count, opt.destination) << '\n';
}

}  // namespace

std::vector<gnss::System> parse_systems(std::string_view letters) {
  return cmdline::parse_systems(letters);
}

void run(const Options& opt, std::ostream& out, std::ostream& warn) {
  if (opt.merge) return run_merge(opt, out);
  if (opt.grid) warn_large_grid(*opt.grid, opt.format, warn);
  ThreadPool pool(std::max(1u, opt.threads));
  const Prepared p = prepare(opt, pool, warn);
  if (opt.grid) return run_grid(opt, p, batch_gaps(p, pool, warn), pool, out, warn);
  if (!opt.sites_file.empty()) return run_sites(opt, p, batch_gaps(p, pool, warn), pool, out, warn);
  run_site(opt, p, pool, out, warn);
}

}  // namespace elvkit::skyplan

// The planner's three reports (epochs, satellites, summary) as columns of numpy arrays, with
// the CSV's column names and values: each row is the report's own fields, read back.
#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "cmdline/cmdline.hpp"
#include "convert.hpp"
#include "elvkit/gnss/exclusions.hpp"
#include "planner/dem.hpp"
#include "planner/input.hpp"
#include "planner/plan.hpp"
#include "planner/report.hpp"
#include "planner/terrain.hpp"

namespace elvkit::python {
namespace {

using skyplan::Field;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// The planner's degree conversion (skyplan's own), so that the same site and mask give the
// same rows as the program.
constexpr double rad_per_deg = std::numbers::pi / 180.0;
// Epochs between two looks for a pending signal: about 10 ms of a mixed day's epochs, the
// GIL taken only then.
constexpr std::int64_t epochs_per_signal_check = 256;
constexpr std::int64_t ns_per_s = 1000000000;

// The match is exact and case-sensitive; another name, the empty one included, throws
// std::invalid_argument, which pybind11 raises in Python as ValueError.
skyplan::Report report_of(const std::string& name) {
  if (name == "epochs") return skyplan::Report::epochs;
  if (name == "satellites") return skyplan::Report::satellites;
  if (name == "summary") return skyplan::Report::summary;
  if (name == "windows") return skyplan::Report::windows;
  throw std::invalid_argument("report: '" + name +
                              "' is not one of 'epochs', 'satellites', 'summary', 'windows'");
}

// The whole text must be one number: "12.5" gives 12.5, while "12.5x" and "" give nullopt.
// from_chars ignores the locale, so the decimal point is always a dot.
std::optional<double> number(const std::string& text) {
  double v = 0.0;
  const auto* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, v);
  if (r.ec != std::errc{} || r.ptr != end) return std::nullopt;
  return v;
}

// Columns of instants: "time_gps", "worst_pdop_time_utc", "start_local", ...: every name
// the report gives a time scale's suffix.
bool time_column(std::string_view name) {
  for (const std::string_view scale : {"_gps", "_utc", "_local"})
    if (name.size() > scale.size() && name.substr(name.size() - scale.size()) == scale) return true;
  return false;
}

// Columns of counts (int64); every other number is a decimal (float64), whatever the
// values of one call happen to be (a height of 40 m is 40.0).
bool count_column(std::string_view name) {
  static constexpr std::array<std::string_view, 14> counts = {
      "gps_week",    "in_view",
      "G",           "R",
      "E",           "C",
      "J",           "I",
      "S",           "no_orbit",
      "epochs",      "min_in_view",
      "max_in_view", "epochs_lacking_orbits"};
  return std::find(counts.begin(), counts.end(), name) != counts.end();
}

// Nanoseconds since 1970 of an ISO 8601 time as printed: its clock fields, a "Z" or
// "+09:00" at its end left out (the report's local and UTC times as their clocks show them).
std::optional<std::int64_t> clock_ns(std::string_view text) {
  if (!text.empty() && text.back() == 'Z') text.remove_suffix(1);
  if (text.size() > 6 && (text[text.size() - 6] == '+' || text[text.size() - 6] == '-') &&
      text[text.size() - 3] == ':')
    text.remove_suffix(6);
  const auto t = gnss::parse_iso(text);
  if (!t) return std::nullopt;
  return (t->sec + gnss::unix_s_at_gps_epoch) * ns_per_s + std::llround(t->frac * 1e9);
}

// One column of rows as an array: times as datetime64[ns] (NaT where empty), counts as
// int64, other numbers as float64 (empty as NaN), flags as bool, other text as str. The
// dtype depends on the column alone.
py::object column(const std::vector<std::vector<Field>>& rows, std::size_t j, std::string_view name,
                  const py::module_& np) {
  const auto n = static_cast<py::ssize_t>(rows.size());
  const auto field = [&](py::ssize_t i) -> const Field& {
    return rows[static_cast<std::size_t>(i)][j];
  };
  bool any_text = false, any_bool = false, any_empty = false;
  for (const auto& r : rows) {
    if (r[j].kind == Field::Kind::text) any_text = true;
    if (r[j].kind == Field::Kind::boolean) any_bool = true;
    if (r[j].kind == Field::Kind::empty) any_empty = true;
  }
  if (time_column(name)) {
    auto out = new_array<std::int64_t>({n});
    std::int64_t* p = out.mutable_data();
    for (py::ssize_t i = 0; i < n; ++i) {
      const auto ns = clock_ns(field(i).value);
      if (!ns && field(i).kind != Field::Kind::empty)
        throw std::logic_error("plan: '" + field(i).value + "' in " + std::string(name) +
                               " is no time");
      p[i] = ns.value_or(std::numeric_limits<std::int64_t>::min());
    }
    return out.attr("view")("datetime64[ns]");
  }
  if (any_bool || name == "healthy") {
    auto out = new_array<bool>({n});
    bool* p = out.mutable_data();
    for (py::ssize_t i = 0; i < n; ++i)
      p[i] = field(i).value == "true";
    return out;
  }
  if (any_text || name == "sat" || name == "source" || name == "site") {
    py::list out;
    for (const auto& r : rows)
      out.append(r[j].value);
    return np.attr("array")(out, py::arg("dtype") = "str");
  }
  if (count_column(name) && !any_empty) {
    auto out = new_array<std::int64_t>({n});
    std::int64_t* p = out.mutable_data();
    for (py::ssize_t i = 0; i < n; ++i)
      p[i] = static_cast<std::int64_t>(number(field(i).value).value_or(0.0));
    return out;
  }
  auto out = new_array<double>({n});
  double* p = out.mutable_data();
  for (py::ssize_t i = 0; i < n; ++i)
    p[i] = field(i).kind == Field::Kind::empty ? nan : number(field(i).value).value_or(nan);
  return out;
}

// The terrain options of dem_azimuth_step, dem_radius and antenna_height; ValueError naming
// the argument for a bad one.
skyplan::TerrainOptions terrain_options(double step, double radius, double antenna) {
  skyplan::TerrainOptions t;
  t.azimuth_step_deg = step;
  t.radius_m = radius;
  t.antenna_height_m = antenna;
  try {
    skyplan::check_terrain_options(t);
  } catch (const skyplan::InputError& e) {
    std::string why = e.what();
    for (const auto& [cli, py] :
         {std::pair<std::string, std::string>{"--dem-azimuth-step", "dem_azimuth_step"},
          {"--dem-radius", "dem_radius"},
          {"--antenna-height", "antenna_height"}})
      if (why.rfind(cli, 0) == 0) why.replace(0, cli.size(), py);
    throw std::invalid_argument(why);
  }
  return t;
}

// One site's terrain horizon from the models (read around the site only).
skyplan::TerrainHorizon site_terrain(const std::vector<std::string>& files, double lat_deg,
                                     double lon_deg, const skyplan::TerrainOptions& t) {
  for (const std::string& f : files)
    check_readable(f);
  const skyplan::ElevationModel model =
      skyplan::read_dem(files, skyplan::box_around(lat_deg, lat_deg, lon_deg, lon_deg, t.radius_m));
  return skyplan::site_horizon(model, lat_deg, lon_deg, t);
}

// The scale the report's times are on, and the one start and stop were given in: GPS, or
// local time at utc_offset (+HH:MM or a zone's name), as --utc-offset.
cmdline::TimeScale scale_of(const std::string& utc_offset) {
  if (utc_offset.empty()) return {};
  try {
    return cmdline::parse_time_scale("local", utc_offset);
  } catch (const cmdline::UsageError& e) {
    std::string why = e.what();
    if (why.rfind("--utc-offset", 0) == 0) why.replace(0, 12, "utc_offset");
    throw std::invalid_argument(why);
  }
}

// A clock time on the scale to its instant; the earlier where the clocks show it twice.
gnss::Time instant(const cmdline::TimeScale& scale, bool local, gnss::Time clock,
                   const char* what) {
  if (!local) return clock;
  const auto at = cmdline::from_scale(gnss::to_calendar(clock), scale);
  if (at.empty())
    throw std::invalid_argument(std::string(what) + ": " + gnss::to_iso(clock) +
                                " is a time the clocks of " + scale.name() +
                                " skip; give one before or after the change");
  return at.front();
}

// The site's horizon: the file's, and the terrain's (dem=) where models are given, the higher
// of the two as skyplan --dem takes it.
std::optional<skyplan::Horizon> horizon_of(const skyplan::Site& s, const std::string& horizon_file,
                                           const std::vector<std::string>& dem_files,
                                           double dem_azimuth_step, double dem_radius,
                                           double antenna_height) {
  std::optional<skyplan::Horizon> horizon;
  if (!horizon_file.empty()) {
    check_readable(horizon_file);
    horizon = skyplan::parse_horizon(skyplan::read_text_file(horizon_file), horizon_file);
  }
  if (dem_files.empty()) return horizon;
  const skyplan::TerrainOptions topt =
      terrain_options(dem_azimuth_step, dem_radius, antenna_height);
  const skyplan::TerrainHorizon t = site_terrain(dem_files, s.lat_deg, s.lon_deg, topt);
  return horizon ? skyplan::higher_of(*horizon, t.horizon()) : t.horizon();
}

// What one site's plan is asked for, checked.
struct PlanAsk {
  skyplan::Report report;
  skyplan::Site site;
  skyplan::EpochSpan span;
  skyplan::Style style;
  std::optional<skyplan::Horizon> horizon;
  double mask_deg = 0.0;
  std::vector<gnss::System> order;
  std::vector<gnss::SatId> left_out;
  gnss::OrbitOptions osel;
  std::string systems;  // as given, for the warnings
  bool local = false, predict = false;
};

// The epochs where satellites lack orbits, as skyplan counts them for its warning.
struct Gaps {
  std::int64_t epochs = 0, sat_epochs = 0, orbit_epochs = 0;
  gnss::Time first, last;
};

// The warnings skyplan gives for the span: an old almanac, no orbit at all, epochs lacking
// orbits; times on the report's scale, GPS times saying so, local ones with their offset.
std::vector<std::string> plan_warnings(const PlanAsk& a, const Orbits& o,
                                       const std::vector<gnss::SatId>& sats, const Gaps& g,
                                       const std::vector<std::atomic<bool>>& lacking) {
  std::vector<std::string> warnings;
  const skyplan::EpochSpan& span = a.span;
  if (span.count == 0) return warnings;
  const cmdline::TimeFormat& tf = a.style.tf;
  const std::string zone = a.local ? "; " : " (GPS); ";
  const std::string help = a.predict ? "an almanac or the navigation file of those days would help"
                                     : "predict=True, an almanac or the navigation file of "
                                       "those days would help";
  const gnss::Time last = span.epoch(span.count - 1);
  if (std::string w = cmdline::almanac_age_warning(o.in.orbits, sats, span.start, last, a.osel, tf);
      !w.empty())
    warnings.push_back(std::move(w));
  if (g.orbit_epochs == 0) {
    warnings.push_back("no orbit for any satellite of the systems asked for (" + a.systems +
                       ") from " + tf.text(span.start) + " to " + tf.text(last) + zone + help);
  } else if (g.epochs > 0) {
    std::vector<gnss::SatId> named;
    for (std::size_t j = 0; j < sats.size(); ++j)
      if (lacking[j].load()) named.push_back(sats[j]);
    warnings.push_back(std::to_string(g.epochs) + " of " + std::to_string(span.count) +
                       " epochs lack orbits for " + std::to_string(named.size()) +
                       (named.size() == 1 ? " satellite (" : " satellites (") +
                       cmdline::satellites_named(named) + "; " + std::to_string(g.sat_epochs) +
                       " satellite-epochs), from " + tf.text(g.first) + " to " + tf.text(g.last) +
                       zone + help);
  }
  return warnings;
}

// The report's rows for the site over the span, and skyplan's warnings; called without the
// GIL, which it takes between blocks of epochs to look for a pending signal (Ctrl-C and any
// other with a Python handler, whose exception ends the plan).
std::pair<std::vector<std::vector<Field>>, std::vector<std::string>> plan_rows(const PlanAsk& a,
                                                                               const Orbits& o) {
  const skyplan::Visibility vis(a.mask_deg * rad_per_deg, a.horizon);
  std::vector<gnss::SatId> sats;
  for (const auto id : o.in.orbits.satellites())
    if (std::find(a.order.begin(), a.order.end(), id.system) != a.order.end() &&
        std::find(a.left_out.begin(), a.left_out.end(), id) == a.left_out.end())
      sats.push_back(id);
  std::array<int, skyplan::column_systems.size()> clock_of_column{};
  for (std::size_t c = 0; c < skyplan::column_systems.size(); ++c) {
    const auto at = std::find(a.order.begin(), a.order.end(), skyplan::column_systems[c]);
    clock_of_column[c] = static_cast<int>(at - a.order.begin());
  }
  const skyplan::Receiver rx = skyplan::make_receiver(a.site.lat_deg * rad_per_deg,
                                                      a.site.lon_deg * rad_per_deg, a.site.hgt_m);
  skyplan::Summary sum;
  sum.usable = a.style.usable;
  skyplan::WindowFinder windows(sum.usable);
  std::vector<skyplan::InView> in_view;
  std::vector<std::vector<Field>> rows;
  Gaps g;
  std::vector<std::atomic<bool>> lacking(sats.size());
  for (std::int64_t k = 0; k < a.span.count; ++k) {
    if (k % epochs_per_signal_check == 0 && k > 0) {
      py::gil_scoped_acquire acquire;
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    }
    const gnss::Time t = a.span.epoch(k);
    const auto samples = skyplan::satellites_at(o.in.orbits, sats, t, a.osel);
    in_view.clear();
    auto r = skyplan::evaluate(t, samples, rx, vis, clock_of_column,
                               a.report == skyplan::Report::satellites ? &in_view : nullptr);
    r.no_orbit = skyplan::orbit_gaps(o.in.orbits, sats, samples, t, a.osel, lacking);
    if (r.no_orbit > 0) {
      if (g.epochs++ == 0) g.first = t;
      g.last = t;
      g.sat_epochs += r.no_orbit;
    }
    if (static_cast<std::size_t>(r.no_orbit) < sats.size()) ++g.orbit_epochs;
    sum.add(r);
    windows.add(r);
    if (a.report == skyplan::Report::epochs) rows.push_back(skyplan::epoch_fields(r, a.style));
    for (const auto& v : in_view)
      rows.push_back(skyplan::satellite_fields(t, v, a.style));
  }
  if (a.report == skyplan::Report::summary)
    rows.push_back(skyplan::summary_fields(a.site, sum, a.style));
  if (a.report == skyplan::Report::windows)
    for (const auto& w : windows.windows())
      rows.push_back(skyplan::window_fields(w, a.style));
  return {std::move(rows), plan_warnings(a, o, sats, g, lacking)};
}

// The report's columns as arrays, by their names.
py::dict report_columns(const std::vector<std::vector<Field>>& rows, const PlanAsk& a) {
  const auto np = py::module_::import("numpy");
  const auto names = skyplan::columns(a.report, a.style);
  for (const auto& r : rows)
    if (r.size() != names.size())
      throw std::logic_error("plan: a row of the report does not have its columns");
  py::dict out;
  for (std::size_t j = 0; j < names.size(); ++j)
    out[py::str(std::string(names[j]))] = column(rows, j, names[j], np);
  return out;
}

py::tuple plan(const Orbits& o, const std::string& name, const Array<double>& site,
               std::int64_t start_sec, double start_frac, std::int64_t stop_sec, double stop_frac,
               double step_s, const std::string& systems, double mask_deg,
               const std::string& horizon_file, int health, const std::string& report_name,
               const std::string& exclude, int min_sats, double max_pdop, bool predict,
               const std::string& utc_offset, const std::vector<std::string>& dem_files,
               double dem_azimuth_step, double dem_radius, double antenna_height) {
  PlanAsk a;
  a.report = report_of(report_name);
  a.local = !utc_offset.empty();
  const cmdline::TimeScale scale = scale_of(utc_offset);
  const gnss::Time start = instant(scale, a.local, {start_sec, start_frac}, "start");
  const gnss::Time stop = instant(scale, a.local, {stop_sec, stop_frac}, "stop");
  if (stop < start)
    throw std::invalid_argument("start " + gnss::to_iso(gnss::Time{start_sec, start_frac}) +
                                " is after stop " + gnss::to_iso(gnss::Time{stop_sec, stop_frac}) +
                                ": no epochs");
  // The programs' epoch limit, refused before any work (a year at 0.5 s ran for a minute
  // into MemoryError).
  try {
    (void)cmdline::epoch_count(start, stop, step_s, scale);
  } catch (const cmdline::UsageError& e) {
    throw std::invalid_argument(e.what());
  }
  a.style.tf = cmdline::TimeFormat{scale, cmdline::decimals_for(start, step_s)};
  a.style.usable.min_sats = min_sats;
  a.style.usable.max_pdop = max_pdop;
  if (site.size() != 3) throw std::invalid_argument("site: (lat, lon, hgt) in degrees and metres");
  a.site = skyplan::Site{name, site.data()[0], site.data()[1], site.data()[2]};
  a.horizon =
      horizon_of(a.site, horizon_file, dem_files, dem_azimuth_step, dem_radius, antenna_height);
  a.mask_deg = mask_deg;
  a.order = cmdline::parse_systems(systems);
  a.systems = systems;
  if (!exclude.empty()) a.left_out = gnss::parse_satellite_list(exclude);
  a.osel.select.health = health_policy(health);
  a.osel.select.predict = predict;
  a.predict = predict;
  std::pair<std::vector<std::vector<Field>>, std::vector<std::string>> done;
  {
    py::gil_scoped_release release;
    a.span = skyplan::make_span(start, stop, step_s);
    done = plan_rows(a, o);
  }
  return py::make_tuple(report_columns(done.first, a), done.second);
}

py::tuple terrain_horizon(const std::vector<std::string>& dem_files, double lat_deg, double lon_deg,
                          double azimuth_step, double radius, double antenna_height) {
  const skyplan::TerrainOptions topt = terrain_options(azimuth_step, radius, antenna_height);
  skyplan::TerrainHorizon t;
  {
    py::gil_scoped_release release;
    t = site_terrain(dem_files, lat_deg, lon_deg, topt);
  }
  py::array_t<double> az(static_cast<py::ssize_t>(t.elevation_rad.size()));
  py::array_t<double> el(static_cast<py::ssize_t>(t.elevation_rad.size()));
  auto a = az.mutable_unchecked<1>();
  auto e = el.mutable_unchecked<1>();
  for (std::size_t k = 0; k < t.elevation_rad.size(); ++k) {
    const auto i = static_cast<py::ssize_t>(k);
    a(i) = static_cast<double>(k) * topt.azimuth_step_deg;
    e(i) = t.elevation_rad[k] / rad_per_deg;
  }
  return py::make_tuple(az, el, t.ground_m);
}

}  // namespace

void bind_planning(py::module_& m) {
  m.def("plan", &plan, py::arg("orbits"), py::arg("name"), py::arg("site"), py::arg("start_sec"),
        py::arg("start_frac"), py::arg("stop_sec"), py::arg("stop_frac"), py::arg("step_s"),
        py::arg("systems"), py::arg("mask_deg"), py::arg("horizon_file"), py::arg("health"),
        py::arg("report"), py::arg("exclude"), py::arg("min_sats"), py::arg("max_pdop"),
        py::arg("predict"), py::arg("utc_offset"), py::arg("dem"), py::arg("dem_azimuth_step"),
        py::arg("dem_radius"), py::arg("antenna_height"));
  m.def("terrain_horizon", &terrain_horizon, py::arg("dem"), py::arg("lat_deg"), py::arg("lon_deg"),
        py::arg("azimuth_step"), py::arg("radius"), py::arg("antenna_height"));
}

}  // namespace elvkit::python

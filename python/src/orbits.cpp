// Reading navigation files and the satellites' positions and clocks at arrays of times.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <thread>

#include "convert.hpp"
#include "elvkit/internal/thread_pool.hpp"
#include "elvkit/wgs84.hpp"

namespace elvkit::python {
namespace {

// Reads orbit files into an Orbits object and evaluates satellite positions and clocks from it
// over arrays of times. read_nav builds the object through read_files; Python then inspects it
// through read-only properties and passes it to positions. positions creates its arrays under the
// GIL, releases it and shares the satellites among a pool of workers sized by worker_count. This
// NaN marks a position or clock that could not be given.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// near: a GPS time (whole seconds, fraction) near the almanacs' use, resolving weeks they
// give modulo 1024; none when the seconds are absent.
Orbits read_files(const std::vector<std::string>& paths, std::optional<std::int64_t> near_sec,
                  double near_frac) {
  // All paths are tested before reading starts, so a missing file is reported first. The whole
  // function runs without the GIL, by the call guard in bind_orbits, and must not touch Python
  // objects.
  for (const auto& p : paths)
    check_readable(p);
  gnss::OrbitInputOptions opt;
  // The seconds decide whether a near time is set; without them the fraction is ignored.
  if (near_sec) opt.near = gnss::Time{*near_sec, near_frac};
  try {
    return Orbits{gnss::read_orbit_inputs(paths, opt)};
  } catch (const gnss::UndatedWeekError& e) {
    // Rethrown with the same file and line, the reason extended by the Python argument that
    // settles the week.
    throw gnss::InputError(e.file(), e.reason() + " with read(..., near=...); a date will do",
                           e.line());
  }
}

// Workers for n jobs: threads (0: one per core), at most n, at least 1.
unsigned worker_count(int threads, std::size_t n) {
  if (threads < 0) throw std::invalid_argument("threads: 0 (every core) or a positive count");
  // A result of 0 from hardware_concurrency, meaning unknown, is raised to 1 below.
  std::size_t t =
      threads == 0 ? std::thread::hardware_concurrency() : static_cast<unsigned>(threads);
  // More workers than jobs would be idle, and 1024 caps a large request. With threads 8 and 3
  // satellites this gives 3; with no satellites it gives 0, which the next line raises to 1.
  t = std::min<std::size_t>({t, n, 1024});
  return static_cast<unsigned>(std::max<std::size_t>(t, 1));
}

}  // namespace

// Registers the Orbits class and the functions read_nav and positions. The properties have no
// setters, and those returning lists build a new one at each access, so changing a list in Python
// leaves the orbits as they were.
void bind_orbits(py::module_& m) {
  py::class_<Orbits>(m, "Orbits")
      .def_property_readonly("satellites",
                             [](const Orbits& o) { return sat_names(o.in.orbits.satellites()); })
      .def_property_readonly(
          "files",
          [](const Orbits& o) {
            py::list out;
            for (const auto& f : o.in.files)
              out.append(py::make_tuple(f.path, std::string(to_string(f.kind)), f.records));
            return out;
          })
      .def_property_readonly("sources",
                             [](const Orbits& o) {
                               std::vector<std::string> out;
                               for (const auto s : o.in.orbits.sources())
                                 out.emplace_back(to_string(s));
                               return out;
                             })
      .def_property_readonly("records", [](const Orbits& o) { return o.nav().size(); })
      .def_property_readonly("span_gps",
                             [](const Orbits& o) -> py::object {
                               const auto s = o.in.orbits.span();
                               // A source without a span gives None; otherwise the tuple holds the
                               // first time's seconds and fraction, then the last's.
                               if (!s) return py::none();
                               return py::make_tuple(s->first.sec, s->first.frac, s->second.sec,
                                                     s->second.frac);
                             })
      .def_property_readonly("problems", [](const Orbits& o) {
        py::list out;
        for (const auto& p : o.in.problems)
          out.append(py::make_tuple(p.file, p.line, p.what));
        return out;
      });

  // The guard covers only the call itself: pybind11 converts the arguments before the GIL is
  // released and the result after it is taken back.
  m.def("read_nav", &read_files, py::arg("paths"), py::arg("near_sec") = py::none(),
        py::arg("near_frac") = 0.0, py::call_guard<py::gil_scoped_release>(),
        "Reads navigation, SP3 and almanac files (plain or gzip) into one orbit source.");

  m.def(
      "positions",
      [](const Orbits& o, const std::vector<std::string>& names, const Array<std::int64_t>& sec,
         const Array<double>& frac, int health, bool geodetic, int threads, bool galileo_fnav) {
        const std::vector<gnss::SatId> sats = sat_ids(names);
        const Epochs e = epochs_from(sec, frac);
        const auto ns = static_cast<py::ssize_t>(sats.size());
        const auto nt = static_cast<py::ssize_t>(e.size());
        // Satellites by times by three coordinates; clock and valid have the same first two
        // dimensions.
        auto pos = new_array<double>({ns, nt, 3});
        auto clock = new_array<double>({ns, nt});
        auto valid = new_array<bool>({ns, nt});
        // The base pointers are taken while the GIL is held; the workers use only these and never
        // the array objects.
        double* const p0 = pos.mutable_data();
        double* const c0 = clock.mutable_data();
        bool* const v0 = valid.mutable_data();
        {
          py::gil_scoped_release release;
          gnss::OrbitOptions opt;
          opt.select.health = health_policy(health);
          opt.select.galileo_fnav_first = galileo_fnav;
          // One satellite's row per job: the rows are apart in memory and the store is only
          // read, so the workers share nothing they write.
          ThreadPool pool(worker_count(threads, sats.size()));
          pool.run(sats.size(), [&](std::size_t i) {
            // Each job finds its own row from its index. With 4 times, satellite 2 starts at
            // element 24 of the positions and at element 8 of the clocks and flags.
            double* p = p0 + i * e.size() * 3;
            double* c = c0 + i * e.size();
            bool* v = v0 + i * e.size();
            // Advancing the pointers in the loop header keeps them in step when an absent state
            // skips the rest of the body.
            for (std::size_t k = 0; k < e.size(); ++k, p += 3, ++c, ++v) {
              // The flag tells only whether a state was found. A satellite with a position but no
              // valid clock is flagged true and has NaN as its clock.
              const auto st = e.missing(k) ? std::nullopt : o.state(sats[i], e.at(k), opt);
              *v = st.has_value();
              if (!st) {
                p[0] = p[1] = p[2] = *c = nan;
                continue;
              }
              // The geodetic form stores latitude and longitude in degrees and then the height;
              // otherwise the three ECEF coordinates are stored as they come.
              if (geodetic) {
                const GeoPos g = wgs84::ecef_to_geo_any_scale({st->pos.x, st->pos.y, st->pos.z});
                p[0] = gps_rad_to_deg(g.lat);
                p[1] = gps_rad_to_deg(g.lon);
                p[2] = g.hgt;
              } else {
                p[0] = st->pos.x;
                p[1] = st->pos.y;
                p[2] = st->pos.z;
              }
              *c = st->clock_valid ? st->clock_s : nan;
            }
          });
        }
        // The block above has ended, so the workers are done and the GIL is held again for
        // building the tuple.
        return py::make_tuple(pos, clock, valid);
      },
      py::arg("orbits"), py::arg("sats"), py::arg("sec"), py::arg("frac"), py::arg("health"),
      py::arg("geodetic"), py::arg("threads"), py::arg("galileo_fnav") = false,
      "Positions (m) and clocks (s) of sats at GPS times.");
}

}  // namespace elvkit::python

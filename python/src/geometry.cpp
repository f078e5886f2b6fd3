// WGS-84 and local-frame conversions over arrays, and the view of the satellites from a site:
// azimuth, elevation, range and the dilution of precision.
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

#include "convert.hpp"
#include "elvkit/localframe.hpp"
#include "elvkit/wgs84.hpp"
#include "planner/geometry.hpp"
#include "planner/plan.hpp"

namespace elvkit::python {
namespace {

// Converts coordinates over whole arrays and works out how satellites are seen from a site, for
// bind_geometry to register with Python. Each function checks its arguments and creates its numpy
// outputs while it holds the GIL, then releases it and fills them through raw pointers. The four
// conversions share same_size and three and give flat arrays. azel and dop turn names and times
// into ids and epochs first, and write this NaN for floating-point results that a missing time or
// an absent solution leaves open.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Three arrays of one size (the Python layer broadcasts them).
void same_size(const Array<double>& a, const Array<double>& b, const Array<double>& c) {
  // Only the element counts are compared, so a 2 x 3 array passes beside one of 6 elements. The
  // loops read all three as flat C-ordered data, which the Array type guarantees, so equal counts
  // are what keeps their indexing in bounds.
  if (a.size() != b.size() || a.size() != c.size())
    throw std::invalid_argument("coordinates: the three arrays must have one shape");
}

// Creates three one-dimensional arrays of n elements in out, points a, b and c at their data and
// returns a tuple of the same arrays. The tuple holds references, not copies, so what the caller
// writes through the pointers afterwards appears in the result.
py::tuple three(py::ssize_t n, double*& a, double*& b, double*& c, py::array_t<double> out[3]) {
  for (int i = 0; i < 3; ++i)
    out[i] = new_array<double>({n});
  a = out[0].mutable_data();
  b = out[1].mutable_data();
  c = out[2].mutable_data();
  return py::make_tuple(out[0], out[1], out[2]);
}

// Azimuth (degrees, [0, 360)) of a local vector, from north towards east.
double azimuth_deg(EnuVec v) {
  const double az = gps_rad_to_deg(localframe::azimuth_of(v, localframe::AzimuthRange::whole_turn));
  // An angle just short of a full turn can round to exactly 360.0 on conversion to degrees; it is
  // folded to 0 to keep the range half-open.
  return az < 360.0 ? az : 0.0;
}

py::tuple geo_to_ecef(const Array<double>& lat, const Array<double>& lon, const Array<double>& hgt,
                      bool radians) {
  same_size(lat, lon, hgt);
  py::array_t<double> out[3];
  double *x, *y, *z;
  py::tuple t = three(lat.size(), x, y, z, out);
  const double *la = lat.data(), *lo = lon.data(), *h = hgt.data();
  // From here to the end of the function only raw pointers are used. The release is declared after
  // t and out, so it is destroyed before them and the GIL is held again when their reference
  // counts drop.
  py::gil_scoped_release release;
  for (py::ssize_t i = 0; i < lat.size(); ++i) {
    // The flag concerns the two angles only; the height passes through unchanged in both cases.
    const GeoPos g = radians ? GeoPos{la[i], lo[i], h[i]}
                             : GeoPos{gps_deg_to_rad(la[i]), gps_deg_to_rad(lo[i]), h[i]};
    const EcefPos p = wgs84::geo_to_ecef(g);
    x[i] = p.x;
    y[i] = p.y;
    z[i] = p.z;
  }
  return t;
}

py::tuple ecef_to_geo(const Array<double>& x, const Array<double>& y, const Array<double>& z,
                      bool radians) {
  same_size(x, y, z);
  py::array_t<double> out[3];
  double *la, *lo, *h;
  py::tuple t = three(x.size(), la, lo, h, out);
  const double *px = x.data(), *py_ = y.data(), *pz = z.data();
  py::gil_scoped_release release;
  for (py::ssize_t i = 0; i < x.size(); ++i) {
    const GeoPos g = wgs84::ecef_to_geo_any_scale({px[i], py_[i], pz[i]});
    // The conversion yields radians, so degrees are made only when the caller did not ask for
    // radians.
    la[i] = radians ? g.lat : gps_rad_to_deg(g.lat);
    lo[i] = radians ? g.lon : gps_rad_to_deg(g.lon);
    h[i] = g.hgt;
  }
  return t;
}

py::tuple ecef_to_enu(const Array<double>& x, const Array<double>& y, const Array<double>& z,
                      const Array<double>& ref) {
  same_size(x, y, z);
  // Checked before elements 0 to 2 are read below. Only the count matters, so a 1 x 3 array is
  // accepted as well.
  if (ref.size() != 3) throw std::invalid_argument("reference: 3 ECEF coordinates (m)");
  // The frame depends on the reference alone, so it is built once and used for every point of the
  // loop.
  const localframe::LocalFrame f =
      localframe::local_frame(EcefPos{ref.data()[0], ref.data()[1], ref.data()[2]});
  py::array_t<double> out[3];
  double *e, *n, *u;
  py::tuple t = three(x.size(), e, n, u, out);
  const double *px = x.data(), *py_ = y.data(), *pz = z.data();
  py::gil_scoped_release release;
  for (py::ssize_t i = 0; i < x.size(); ++i) {
    const EnuVec v = localframe::enu_in_frame({px[i], py_[i], pz[i]}, f);
    e[i] = v.e;
    n[i] = v.n;
    u[i] = v.u;
  }
  return t;
}

py::tuple enu_to_ecef(const Array<double>& e, const Array<double>& n, const Array<double>& u,
                      const Array<double>& ref) {
  same_size(e, n, u);
  if (ref.size() != 3) throw std::invalid_argument("reference: 3 ECEF coordinates (m)");
  const EcefPos r{ref.data()[0], ref.data()[1], ref.data()[2]};
  py::array_t<double> out[3];
  double *x, *y, *z;
  py::tuple t = three(e.size(), x, y, z, out);
  const double *pe = e.data(), *pn = n.data(), *pu = u.data();
  py::gil_scoped_release release;
  for (py::ssize_t i = 0; i < e.size(); ++i) {
    // The reference goes in as an ECEF position with each point, where ecef_to_enu prepares a
    // frame ahead of its loop.
    const EcefPos p = localframe::enu_to_ecef({pe[i], pn[i], pu[i]}, r);
    x[i] = p.x;
    y[i] = p.y;
    z[i] = p.z;
  }
  return t;
}

// Gives azimuth and elevation in degrees and range in metres, each as an array with one row per
// satellite, in the order of names, and one column per time. A satellite without a state at a time
// gets NaN in all three.
py::tuple azel(const Orbits& o, const Array<double>& site, const std::vector<std::string>& names,
               const Array<std::int64_t>& sec, const Array<double>& frac, int health) {
  if (site.size() != 3) throw std::invalid_argument("site: (lat, lon, hgt) in degrees and metres");
  const double* s = site.data();
  const localframe::LocalFrame f =
      localframe::local_frame(GeoPos{gps_deg_to_rad(s[0]), gps_deg_to_rad(s[1]), s[2]});
  // The site in ECEF coordinates, kept for the range, which is measured from the same point as the
  // angles.
  const EcefPos origin = f.origin;
  const std::vector<gnss::SatId> sats = sat_ids(names);
  const Epochs ep = epochs_from(sec, frac);
  const auto ns = static_cast<py::ssize_t>(sats.size());
  const auto nt = static_cast<py::ssize_t>(ep.size());
  auto az = new_array<double>({ns, nt});
  auto el = new_array<double>({ns, nt});
  auto range = new_array<double>({ns, nt});
  double* a = az.mutable_data();
  double* e = el.mutable_data();
  double* r = range.mutable_data();
  {
    // The enclosing block ends before the tuple is made, because building it touches Python
    // objects and needs the GIL back.
    py::gil_scoped_release release;
    gnss::OrbitOptions opt;
    opt.select.health = health_policy(health);
    for (const auto sat : sats) {
      // The three pointers advance in the loop header, so the continue for an absent state moves
      // them too. They are not reset between satellites: with 3 times, the second satellite starts
      // at element 3, which is its row in the C-ordered arrays.
      for (std::size_t k = 0; k < ep.size(); ++k, ++a, ++e, ++r) {
        const auto st = ep.missing(k) ? std::nullopt : o.state(sat, ep.at(k), opt);
        if (!st) {
          *a = *e = *r = nan;
          continue;
        }
        const EnuVec v = localframe::enu_in_frame({st->pos.x, st->pos.y, st->pos.z}, f);
        *a = azimuth_deg(v);
        *e = gps_rad_to_deg(localframe::elevation_of(v));
        // The straight-line distance between the site and the position returned for that time; no
        // light-time correction is applied here.
        const double dx = st->pos.x - origin.x, dy = st->pos.y - origin.y,
                     dz = st->pos.z - origin.z;
        *r = std::sqrt(dx * dx + dy * dy + dz * dz);
      }
    }
  }
  return py::make_tuple(az, el, range);
}

// Gives five dilutions of precision and the number of satellites in view, one value per time.
// Angles come in as degrees and are converted to radians for the planner's receiver and visibility
// mask.
py::tuple dop(const Orbits& o, const Array<double>& site, const std::vector<std::string>& names,
              const std::string& systems, const Array<std::int64_t>& sec, const Array<double>& frac,
              double mask_deg, int health) {
  if (site.size() != 3) throw std::invalid_argument("site: (lat, lon, hgt) in degrees and metres");
  constexpr double rad_per_deg = std::numbers::pi / 180.0;
  const double* s = site.data();
  const skyplan::Receiver rx = skyplan::make_receiver(s[0] * rad_per_deg, s[1] * rad_per_deg, s[2]);
  const skyplan::Visibility vis(mask_deg * rad_per_deg);
  std::array<int, skyplan::column_systems.size()> clock_of_column{};
  for (std::size_t c = 0; c < skyplan::column_systems.size(); ++c) {
    // A column's clock index is the place of its system's letter in systems; a letter not found
    // gets systems.size(), one past the last place. With "GE", the column for E gets 1 and a
    // column for neither letter gets 2.
    const auto at = systems.find(gnss::letter(skyplan::column_systems[c]));
    clock_of_column[c] = static_cast<int>(at == std::string::npos ? systems.size() : at);
  }
  const std::vector<gnss::SatId> sats = sat_ids(names);
  const Epochs ep = epochs_from(sec, frac);
  const auto nt = static_cast<py::ssize_t>(ep.size());
  // The order is GDOP, PDOP, HDOP, VDOP, TDOP; the indices of d in the loop and the returned tuple
  // must both keep to it.
  py::array_t<double> cols[5];
  for (auto& c : cols)
    c = new_array<double>({nt});
  auto in_view = new_array<std::int64_t>({nt});
  double* d[5];
  for (int i = 0; i < 5; ++i)
    d[i] = cols[i].mutable_data();
  std::int64_t* iv = in_view.mutable_data();
  {
    py::gil_scoped_release release;
    gnss::SelectOptions opt;
    opt.health = health_policy(health);
    for (std::size_t k = 0; k < ep.size(); ++k) {
      if (ep.missing(k)) {
        // The count is an integer and cannot hold NaN, so a missing time shows as 0 in view with
        // NaN in the five dilutions.
        iv[k] = 0;
        for (auto* c : d)
          c[k] = nan;
        continue;
      }
      // The samples come from the broadcast records through o.nav(), whereas azel asks the whole
      // orbit source through o.state.
      const auto samples = skyplan::satellites_at(o.nav(), sats, ep.at(k), opt);
      const auto r = skyplan::evaluate(ep.at(k), samples, rx, vis, clock_of_column);
      // Written whether or not a solution exists, so a time can have satellites in view and still
      // have NaN dilutions.
      iv[k] = r.in_view;
      d[0][k] = r.dop ? r.dop->gdop : nan;
      d[1][k] = r.dop ? r.dop->pdop : nan;
      d[2][k] = r.dop ? r.dop->hdop : nan;
      d[3][k] = r.dop ? r.dop->vdop : nan;
      d[4][k] = r.dop ? r.dop->tdop : nan;
    }
  }
  return py::make_tuple(cols[0], cols[1], cols[2], cols[3], cols[4], in_view);
}

}  // namespace

// The argument names are part of the interface, since Python may pass them as keywords. None has a
// default, so the caller supplies every one.
void bind_geometry(py::module_& m) {
  m.def("geo_to_ecef", &geo_to_ecef, py::arg("lat"), py::arg("lon"), py::arg("hgt"),
        py::arg("radians"));
  m.def("ecef_to_geo", &ecef_to_geo, py::arg("x"), py::arg("y"), py::arg("z"), py::arg("radians"));
  m.def("ecef_to_enu", &ecef_to_enu, py::arg("x"), py::arg("y"), py::arg("z"), py::arg("ref"));
  m.def("enu_to_ecef", &enu_to_ecef, py::arg("e"), py::arg("n"), py::arg("u"), py::arg("ref"));
  m.def("azel", &azel, py::arg("orbits"), py::arg("site"), py::arg("sats"), py::arg("sec"),
        py::arg("frac"), py::arg("health"));
  m.def("dop", &dop, py::arg("orbits"), py::arg("site"), py::arg("sats"), py::arg("systems"),
        py::arg("sec"), py::arg("frac"), py::arg("mask_deg"), py::arg("health"));
}

}  // namespace elvkit::python

#include "planner/terrain.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "elvkit/localframe.hpp"
#include "elvkit/wgs84.hpp"

namespace elvkit::skyplan {

namespace {

constexpr double deg = std::numbers::pi / 180.0;

// The height along a row or column of cell centres: between lo and hi (heights, NaN for no
// value) at fraction f (0 at lo); the nearer valid one where only one is.
inline double lerp_valid(float lo, float hi, double f) {
  const bool a = !std::isnan(lo), b = !std::isnan(hi);
  if (a && b) return double{lo} + f * (double{hi} - double{lo});
  if (a && (f <= 0.5 || !b)) return lo;
  if (b) return hi;
  return std::numeric_limits<double>::quiet_NaN();
}

// The inverse of the geotransform's linear part and its offset: pixel = inv (x, y).
struct InverseGeo {
  double a, b, c, d, x0, y0;
  explicit InverseGeo(const std::array<double, 6>& g) {
    const double det = g[1] * g[5] - g[2] * g[4];
    a = g[5] / det;
    b = -g[2] / det;
    c = -g[4] / det;
    d = g[1] / det;
    x0 = g[0];
    y0 = g[3];
  }
};

// WGS-84 longitude/latitude (degrees) of points at east, north (m) in the tangent plane of
// frame, put down on the ellipsoid along its normal.
void tangent_to_wgs84(const localframe::Axes& ax, const EcefPos& o, std::span<const double> e,
                      std::span<const double> n, std::span<double> lon, std::span<double> lat) {
  for (std::size_t i = 0; i < e.size(); ++i) {
    const EcefPos p{o.x + e[i] * ax.east[0] + n[i] * ax.north[0],
                    o.y + e[i] * ax.east[1] + n[i] * ax.north[1],
                    o.z + e[i] * ax.east[2] + n[i] * ax.north[2]};
    const GeoPos g = wgs84::ecef_to_geo(p);
    lon[i] = g.lon / deg;
    lat[i] = g.lat / deg;
  }
}

int to_centideg(double tangent) {
  const double c = std::round(std::atan(tangent) / deg * 100.0);
  return static_cast<int>(std::clamp(c, -9000.0, 9000.0));
}

}  // namespace

void ElevationModel::pixels_of(std::span<double> lon_px, std::span<double> lat_py) const {
  crs->from_wgs84(lon_px, lat_py);
  const InverseGeo inv(geo);
  for (std::size_t i = 0; i < lon_px.size(); ++i) {
    const double dx = lon_px[i] - inv.x0, dy = lat_py[i] - inv.y0;
    lon_px[i] = inv.a * dx + inv.b * dy;
    lat_py[i] = inv.c * dx + inv.d * dy;
  }
}

double ElevationModel::height_at(double px, double py) const {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  const double u = px - 0.5, v = py - 0.5;  // cell-centre coordinates
  // Outside by more than a cell (or not a number): nothing near.
  if (!(u > -1.0 && v > -1.0 && u < static_cast<double>(cols) && v < static_cast<double>(rows))) {
    return nan;
  }
  const double fu0 = std::floor(u), fv0 = std::floor(v);
  const double fu = u - fu0, fv = v - fv0;
  const auto i0 = static_cast<std::ptrdiff_t>(fu0), j0 = static_cast<std::ptrdiff_t>(fv0);
  const auto c = static_cast<std::ptrdiff_t>(cols), r = static_cast<std::ptrdiff_t>(rows);
  auto get = [&](std::ptrdiff_t i, std::ptrdiff_t j) {
    if (i < 0 || j < 0 || i >= c || j >= r) return std::numeric_limits<float>::quiet_NaN();
    return z[static_cast<std::size_t>(j * c + i)];
  };
  const float h00 = get(i0, j0), h10 = get(i0 + 1, j0), h01 = get(i0, j0 + 1),
              h11 = get(i0 + 1, j0 + 1);
  const double w00 = (1 - fu) * (1 - fv), w10 = fu * (1 - fv), w01 = (1 - fu) * fv, w11 = fu * fv;
  if (!std::isnan(h00) && !std::isnan(h10) && !std::isnan(h01) && !std::isnan(h11)) {
    return w00 * double{h00} + w10 * double{h10} + w01 * double{h01} + w11 * double{h11};
  }
  // The nearest corner with a value: the one of largest weight.
  double best_w = -1.0, best = nan;
  const std::array<std::pair<float, double>, 4> corners{
      {{h00, w00}, {h10, w10}, {h01, w01}, {h11, w11}}};
  for (const auto& [h, w] : corners) {
    if (!std::isnan(h) && w > best_w) {
      best_w = w;
      best = double{h};
    }
  }
  return best;
}

double ElevationModel::highest() const {
  if (highest_) return *highest_;
  double top = -std::numeric_limits<double>::infinity();
  for (const float h : z)
    if (!std::isnan(h)) top = std::max(top, double{h});
  return top;
}

std::array<double, 2> ElevationModel::centre_lon_lat() const {
  const double px = static_cast<double>(cols) / 2, py = static_cast<double>(rows) / 2;
  std::array<double, 1> x{geo[0] + px * geo[1] + py * geo[2]};
  std::array<double, 1> y{geo[3] + px * geo[4] + py * geo[5]};
  crs->to_wgs84(x, y);
  return {x[0], y[0]};
}

double PixelMetric::cell_m() const {
  // Metres along the pixel axes: the columns of the inverse of [east north].
  const double det = east_px * north_py - north_px * east_py;
  const double along_x = std::hypot(north_py, east_py) / std::abs(det);
  const double along_y = std::hypot(north_px, east_px) / std::abs(det);
  return std::min(along_x, along_y);
}

PixelMetric pixel_metric(const ElevationModel& model, double lat_deg, double lon_deg) {
  const auto frame = localframe::local_frame(GeoPos{lat_deg * deg, lon_deg * deg, 0.0});
  const auto ax = localframe::axes_of(frame);
  constexpr double d = 50.0;  // m: short enough to be linear, long enough for rounding
  const std::array<double, 4> e{d, -d, 0, 0}, n{0, 0, d, -d};
  std::array<double, 4> lon{}, lat{};
  tangent_to_wgs84(ax, frame.origin, e, n, lon, lat);
  model.pixels_of(lon, lat);
  return {(lon[0] - lon[1]) / (2 * d), (lat[0] - lat[1]) / (2 * d), (lon[2] - lon[3]) / (2 * d),
          (lat[2] - lat[3]) / (2 * d)};
}

std::size_t TerrainOptions::azimuths() const {
  return static_cast<std::size_t>(std::llround(360.0 / azimuth_step_deg));
}

void check_terrain_options(const TerrainOptions& opt) {
  const double n = 360.0 / opt.azimuth_step_deg;
  if (!(opt.azimuth_step_deg > 0 && opt.azimuth_step_deg <= 90) ||
      std::abs(n - std::round(n)) > 1e-9 * n) {
    throw InputError("--dem-azimuth-step: " + std::to_string(opt.azimuth_step_deg) +
                     " degrees: a step in (0, 90] that divides 360 (0.5, 1, 2, 5, ...)");
  }
  if (!(opt.radius_m > 0 && opt.radius_m <= 200000)) {
    throw InputError("--dem-radius: a distance in (0, 200000] metres");
  }
  if (!(opt.antenna_height_m >= 0 && opt.antenna_height_m <= 10000)) {
    throw InputError("--antenna-height: a height in [0, 10000] metres above the ground");
  }
  if (!(opt.refraction_k >= 0 && opt.refraction_k < 1)) {
    throw InputError("refraction coefficient: in [0, 1)");
  }
}

double effective_radius_m(double lat_deg, double refraction_k) {
  const double s = std::sin(lat_deg * deg);
  const double w2 = 1.0 - wgs84::eccentricity_sq * s * s;
  const double a = wgs84::semi_major_axis_m;
  const double n = a / std::sqrt(w2);                                          // prime vertical
  const double m = a * (1.0 - wgs84::eccentricity_sq) / (w2 * std::sqrt(w2));  // meridian
  return std::sqrt(m * n) / (1.0 - refraction_k);
}

Horizon TerrainHorizon::horizon() const {
  std::vector<Horizon::Point> p(elevation_rad.size());
  for (std::size_t k = 0; k < p.size(); ++k) {
    p[k] = {static_cast<double>(k) * azimuth_step_rad, elevation_rad[k]};
  }
  return Horizon(std::move(p));
}

namespace {

// Every crossing of the lines u = whole number by the segment from (au, aw) to (bu, bw)
// (cell-centre coordinates, u after its start up to its end), with the height there linear
// along the line between the cells at floor(w) and floor(w) + 1; nu, nw the cells along u
// and w, su, sw their strides in z. consider(h, r) gets each height and its distance
// r0 + t piece_m at fraction t of the segment.
template <class Consider>
inline void crossings(double au, double bu, double aw, double bw, std::ptrdiff_t nu,
                      std::ptrdiff_t nw, std::ptrdiff_t su, std::ptrdiff_t sw, const float* z,
                      double r0, double piece_m, Consider& consider) {
  const double du = bu - au, dw = bw - aw;
  if (du == 0) return;
  // The whole u strictly after au up to bu, clipped to the model's cells.
  double first, last;
  if (du > 0) {
    first = std::max(std::floor(au) + 1, 0.0);
    last = std::min(std::floor(bu), static_cast<double>(nu - 1));
  } else {
    first = std::min(std::ceil(au) - 1, static_cast<double>(nu - 1));
    last = std::max(std::ceil(bu), 0.0);
  }
  const double step = du > 0 ? 1.0 : -1.0;
  const double count = (last - first) * step;
  if (!(count >= 0)) return;
  const auto n = static_cast<std::ptrdiff_t>(count) + 1;
  const double inv = 1.0 / du;
  const double t0 = (first - au) * inv, dt = step * inv;
  const auto u0 = static_cast<std::ptrdiff_t>(first);
  const std::ptrdiff_t ustep = du > 0 ? 1 : -1;
  const float nanf = std::numeric_limits<float>::quiet_NaN();
  for (std::ptrdiff_t k = 0; k < n; ++k) {
    const double t = t0 + static_cast<double>(k) * dt;
    const double w = aw + t * dw;
    if (!(w > -1 && w < static_cast<double>(nw))) continue;
    // floor(w) by truncation, w + 1 being positive (cheaper than floor without SSE 4.1).
    const auto iw = static_cast<std::ptrdiff_t>(w + 1.0) - 1;
    const auto fw = static_cast<double>(iw);
    const std::ptrdiff_t at = (u0 + k * ustep) * su + iw * sw;  // the cell at floor(w)
    double h;
    if (iw >= 0 && iw + 1 < nw) {
      const float lo = z[at], hi = z[at + sw];
      h = double{lo} + (w - fw) * (double{hi} - double{lo});
      if (std::isnan(h)) h = lerp_valid(lo, hi, w - fw);
    } else {
      h = lerp_valid(iw >= 0 ? z[at] : nanf, iw + 1 < nw ? z[at + sw] : nanf, w - fw);
    }
    if (!std::isnan(h)) consider(h, r0 + t * piece_m);
  }
}

}  // namespace

TerrainHorizon site_horizon(const ElevationModel& model, double lat_deg, double lon_deg,
                            const TerrainOptions& opt) {
  check_terrain_options(opt);
  const auto frame = localframe::local_frame(GeoPos{lat_deg * deg, lon_deg * deg, 0.0});
  const auto ax = localframe::axes_of(frame);
  std::array<double, 1> spx{lon_deg}, spy{lat_deg};
  model.pixels_of(spx, spy);
  const double ground = model.height_at(spx[0], spy[0]);
  if (std::isnan(ground)) {
    char where[64];
    std::snprintf(where, sizeof where, "%.6f,%.6f", lat_deg, lon_deg);
    throw InputError(model.name + ": no height at " + where + " (outside the model or in a hole)");
  }
  TerrainHorizon out;
  out.ground_m = ground;
  const std::size_t naz = opt.azimuths();
  out.azimuth_step_rad = 2 * std::numbers::pi / static_cast<double>(naz);
  out.elevation_rad.assign(naz, -std::numbers::pi / 2);
  const double eye = ground + opt.antenna_height_m;
  const double top = model.highest();
  const double kappa = 0.5 / effective_radius_m(lat_deg, opt.refraction_k);

  // The tangent plane's map to pixels on a grid of control points, bilinear between them:
  // within a millimetre of the exact map over 20 km.
  constexpr std::size_t k_ctl = 9;
  const double span = opt.radius_m * (1 + 1e-9);
  const double ctl_step = 2 * span / (k_ctl - 1);
  std::vector<double> ce(k_ctl * k_ctl), cn(k_ctl * k_ctl), cx(k_ctl * k_ctl), cy(k_ctl * k_ctl);
  for (std::size_t j = 0; j < k_ctl; ++j) {
    for (std::size_t i = 0; i < k_ctl; ++i) {
      ce[j * k_ctl + i] = -span + static_cast<double>(i) * ctl_step;
      cn[j * k_ctl + i] = -span + static_cast<double>(j) * ctl_step;
    }
  }
  tangent_to_wgs84(ax, frame.origin, ce, cn, cx, cy);
  model.pixels_of(cx, cy);
  auto pixel_at = [&](double e, double n, double& px, double& py) {
    const double u = std::clamp((e + span) / ctl_step, 0.0, k_ctl - 1.000001);
    const double v = std::clamp((n + span) / ctl_step, 0.0, k_ctl - 1.000001);
    const auto i = static_cast<std::size_t>(u), j = static_cast<std::size_t>(v);
    const double fu = u - static_cast<double>(i), fv = v - static_cast<double>(j);
    const std::size_t q = j * k_ctl + i;
    px = (1 - fv) * ((1 - fu) * cx[q] + fu * cx[q + 1]) +
         fv * ((1 - fu) * cx[q + k_ctl] + fu * cx[q + k_ctl + 1]);
    py = (1 - fv) * ((1 - fu) * cy[q] + fu * cy[q + 1]) +
         fv * ((1 - fu) * cy[q + k_ctl] + fu * cy[q + k_ctl + 1]);
  };

  // Each ray in straight pieces of about a kilometre in pixel space.
  const auto pieces = static_cast<std::size_t>(std::ceil(opt.radius_m / 1000.0));
  const double piece_m = opt.radius_m / static_cast<double>(pieces);
  const auto cols = static_cast<std::ptrdiff_t>(model.cols);
  const auto rows = static_cast<std::ptrdiff_t>(model.rows);
  const float* z = model.z.data();
  for (std::size_t a = 0; a < naz; ++a) {
    const double az = static_cast<double>(a) * out.azimuth_step_rad;
    const double se = std::sin(az), cn_ = std::cos(az);
    double best_num = -1.0, best_r = 0.0;  // the steepest line of sight, as rise over run
    auto consider = [&](double h, double r) {
      const double num = h - eye - kappa * r * r;
      if (num * best_r > best_num * r) {
        best_num = num;
        best_r = r;
      }
    };
    double ax_ = spx[0] - 0.5, ay_ = spy[0] - 0.5;  // cell-centre coordinates
    for (std::size_t j = 0; j < pieces; ++j) {
      const double r0 = static_cast<double>(j) * piece_m, r1 = r0 + piece_m;
      // Past r0 no terrain can rise above the steepest line of sight so far once even the
      // model's highest point would not: (top - eye) / r - kappa r only falls with r.
      if (j > 0 && (top - eye - kappa * r0 * r0) * best_r < best_num * r0) break;
      double bx, by;
      pixel_at(r1 * se, r1 * cn_, bx, by);
      bx -= 0.5;
      by -= 0.5;
      if (!std::isfinite(bx) || !std::isfinite(by)) break;
      // The piece leaves the model for good when both ends are past one side.
      if ((ax_ < -1 && bx < -1) || (ay_ < -1 && by < -1) ||
          (ax_ > static_cast<double>(cols) && bx > static_cast<double>(cols)) ||
          (ay_ > static_cast<double>(rows) && by > static_cast<double>(rows))) {
        break;
      }
      // Crossings of columns of cell centres (x whole, linear along the column) and of rows
      // (y whole, linear along the row); their order does not matter to the largest angle.
      crossings(ax_, bx, ay_, by, cols, rows, 1, cols, z, r0, piece_m, consider);
      crossings(ay_, by, ax_, bx, rows, cols, cols, 1, z, r0, piece_m, consider);
      ax_ = bx;
      ay_ = by;
      // The ray's end, so that the radius is where the terrain stops counting.
      if (j + 1 == pieces) {
        const double h = model.height_at(bx + 0.5, by + 0.5);
        if (!std::isnan(h)) consider(h, r1);
      }
    }
    out.elevation_rad[a] = std::atan2(best_num, best_r);
  }
  return out;
}

namespace {

struct Pt {
  double x, g;  // distance along the line (m), height less the curvature term (m)
};

// cross((o -> a), (o -> b)): positive for a left turn.
inline double cross(const Pt& o, const Pt& a, const Pt& b) {
  return (a.x - o.x) * (b.g - o.g) - (a.g - o.g) * (b.x - o.x);
}

// The steepest slope from o (left of every point) to an upper hull whose points, in
// increasing x, are at(0), ..., at(n - 1); -infinity for an empty hull.
template <class At>
double tangent_slope(const Pt& o, std::size_t n, At at) {
  if (n == 0) return -std::numeric_limits<double>::infinity();
  // The first i whose next point is not above the line o -> at(i).
  std::size_t lo = 0, hi = n - 1;
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (cross(o, at(mid), at(mid + 1)) > 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  const Pt& p = at(lo);
  return (p.g - o.g) / (p.x - o.x);
}

// The horizons of one line of the sweep: points in the azimuth's direction, ahead is
// larger x. tangent[k] gets the tangent of the horizon of point k, or NaN for a point
// without a height.
class LineSweep {
 public:
  void run(std::span<const Pt> pts, std::span<const double> ground_g, std::size_t window,
           double kappa, double antenna, std::span<double> tangent) {
    const std::size_t n = pts.size();
    for (std::size_t b0 = 0; b0 < n; b0 += window) {
      const std::size_t b1 = std::min(b0 + window, n);  // this block: [b0, b1)
      // The next block's points, added far end last, with what each addition popped.
      fwd_.clear();
      log_.clear();
      popped_.clear();
      const std::size_t n1 = std::min(b1 + window, n);
      for (std::size_t q = b1; q < n1; ++q) {
        if (std::isnan(pts[q].g)) continue;
        const std::size_t before = popped_.size();
        while (fwd_.size() >= 2 &&
               cross(pts[fwd_[fwd_.size() - 2]], pts[fwd_.back()], pts[q]) >= 0) {
          popped_.push_back(fwd_.back());
          fwd_.pop_back();
        }
        fwd_.push_back(q);
        log_.push_back({q, popped_.size() - before});
      }
      near_.clear();
      for (std::size_t p = b1; p-- > b0;) {
        // The next block's part of the window ends at p + window.
        while (!log_.empty() && log_.back().q > p + window) {
          fwd_.pop_back();
          for (std::size_t k = 0; k < log_.back().popped; ++k) {
            fwd_.push_back(popped_.back());
            popped_.pop_back();
          }
          log_.pop_back();
        }
        // This block's part: the points after p.
        if (p + 1 < b1 && !std::isnan(pts[p + 1].g)) {
          const std::size_t q = p + 1;
          while (near_.size() >= 2 &&
                 cross(pts[q], pts[near_.back()], pts[near_[near_.size() - 2]]) >= 0) {
            near_.pop_back();
          }
          near_.push_back(q);
        }
        if (std::isnan(ground_g[p])) {
          tangent[p] = std::numeric_limits<double>::quiet_NaN();
          continue;
        }
        const Pt o{pts[p].x, ground_g[p] + antenna};
        const std::size_t m = near_.size();
        const double s_near =
            tangent_slope(o, m, [&](std::size_t i) -> const Pt& { return pts[near_[m - 1 - i]]; });
        const double s_far =
            tangent_slope(o, fwd_.size(), [&](std::size_t i) -> const Pt& { return pts[fwd_[i]]; });
        tangent[p] = std::max(s_near, s_far) + 2 * kappa * pts[p].x;
      }
    }
  }

 private:
  struct Added {
    std::size_t q, popped;
  };
  std::vector<std::size_t> fwd_, popped_, near_;
  std::vector<Added> log_;
};

}  // namespace

ModelHorizons model_horizons(const ElevationModel& model, const TerrainOptions& opt,
                             ThreadPool& pool, CellWindow keep) {
  check_terrain_options(opt);
  ModelHorizons out;
  out.col0 = std::min(keep.col0, model.cols);
  out.row0 = std::min(keep.row0, model.rows);
  out.cols = std::min(keep.cols, model.cols - out.col0);
  out.rows = std::min(keep.rows, model.rows - out.row0);
  out.azimuths = opt.azimuths();
  out.azimuth_step_rad = 2 * std::numbers::pi / static_cast<double>(out.azimuths);
  const std::size_t kept = out.cols * out.rows;
  out.centideg.assign(out.azimuths * kept, ModelHorizons::no_value);
  if (kept == 0) return out;
  const auto [clon, clat] = model.centre_lon_lat();
  const PixelMetric pm = pixel_metric(model, clat, clon);
  const double kappa = 0.5 / effective_radius_m(clat, opt.refraction_k);

  pool.run(out.azimuths, [&](std::size_t a) {
    const double az = static_cast<double>(a) * out.azimuth_step_rad;
    // The azimuth's direction in pixels per metre.
    const double vx = std::sin(az) * pm.east_px + std::cos(az) * pm.north_px;
    const double vy = std::sin(az) * pm.east_py + std::cos(az) * pm.north_py;
    const bool major_x = std::abs(vx) >= std::abs(vy);
    const double v_major = major_x ? vx : vy, v_minor = major_x ? vy : vx;
    const std::size_t n_major = major_x ? model.cols : model.rows;
    const std::size_t n_minor = major_x ? model.rows : model.cols;
    const double slope = v_minor / v_major;  // minor cells per major cell, |slope| <= 1
    const double step_m = 1.0 / std::abs(v_major);
    const bool forward = v_major > 0;  // ahead is increasing major index
    const auto window = std::max<std::size_t>(
        1, static_cast<std::size_t>(std::floor(opt.radius_m / step_m * (1 + 1e-12))));
    const double span = slope * static_cast<double>(n_major - 1);
    const auto l_lo = static_cast<std::ptrdiff_t>(std::floor(-0.5 - std::max(0.0, span)));
    const auto l_hi = static_cast<std::ptrdiff_t>(
        std::ceil(static_cast<double>(n_minor) - 0.5 - std::min(0.0, span)));
    std::vector<Pt> pts;
    std::vector<double> ground, tangent;
    std::vector<std::size_t> cell;
    pts.reserve(n_major);
    std::int16_t* plane = out.centideg.data() + a * kept;
    LineSweep sweep;
    const float nanf = std::numeric_limits<float>::quiet_NaN();
    for (std::ptrdiff_t line = l_lo; line <= l_hi; ++line) {
      pts.clear();
      ground.clear();
      cell.clear();
      for (std::size_t k = 0; k < n_major; ++k) {
        const std::size_t i = forward ? k : n_major - 1 - k;  // major index of the k-th point
        const double m = static_cast<double>(line) + slope * static_cast<double>(i);
        const double mr = std::floor(m + 0.5);
        if (mr < 0 || mr >= static_cast<double>(n_minor)) {
          if (pts.empty()) continue;
          break;  // the line has left the model
        }
        const double fm = std::floor(m);
        const auto j = static_cast<std::ptrdiff_t>(fm);
        const auto jn = static_cast<std::ptrdiff_t>(n_minor);
        auto get = [&](std::ptrdiff_t jj) {
          if (jj < 0 || jj >= jn) return nanf;
          const auto uj = static_cast<std::size_t>(jj);
          return major_x ? model.at(i, uj) : model.at(uj, i);
        };
        const double h = lerp_valid(get(j), get(j + 1), m - fm);
        const double x = static_cast<double>(pts.size()) * step_m;
        const double g = h - kappa * x * x;
        pts.push_back({x, g});
        ground.push_back(g);
        const auto row = major_x ? static_cast<std::size_t>(mr) : i;
        const auto col = major_x ? i : static_cast<std::size_t>(mr);
        // Outside the window: kept out of the horizons, but part of the line's profile.
        const bool in = row >= out.row0 && row - out.row0 < out.rows && col >= out.col0 &&
                        col - out.col0 < out.cols;
        cell.push_back(in ? (row - out.row0) * out.cols + (col - out.col0) : kept);
      }
      if (pts.empty()) continue;
      tangent.resize(pts.size());
      sweep.run(pts, ground, window, kappa, opt.antenna_height_m, tangent);
      for (std::size_t k = 0; k < pts.size(); ++k) {
        if (cell[k] < kept && !std::isnan(tangent[k])) {
          plane[cell[k]] =
              static_cast<std::int16_t>(std::isinf(tangent[k]) ? -9000 : to_centideg(tangent[k]));
        }
      }
    }
  });
  return out;
}

Horizon higher_of(const Horizon& a, const Horizon& b) {
  std::vector<Horizon::Point> p;
  p.reserve(a.points().size() + b.points().size());
  for (const Horizon* h : {&a, &b}) {
    for (const auto& q : h->points()) {
      p.push_back(
          {q.azimuth_rad, std::max(a.elevation_at(q.azimuth_rad), b.elevation_at(q.azimuth_rad))});
    }
  }
  std::sort(p.begin(), p.end(),
            [](const auto& x, const auto& y) { return x.azimuth_rad < y.azimuth_rad; });
  // One point per azimuth.
  p.erase(std::unique(p.begin(), p.end(),
                      [](const auto& x, const auto& y) { return x.azimuth_rad == y.azimuth_rad; }),
          p.end());
  return Horizon(std::move(p));
}

std::string horizon_text(const Horizon& h, const std::string& comment) {
  std::string out = "# " + comment + "\n# azimuth_deg elevation_deg\n";
  char line[64];
  for (const auto& p : h.points()) {
    std::snprintf(line, sizeof line, "%.3f %.3f\n", p.azimuth_rad / deg, p.elevation_rad / deg);
    out += line;
  }
  return out;
}

std::vector<double> hillshade(const ElevationModel& model, std::span<const double> lon_deg,
                              std::span<const double> lat_deg) {
  std::vector<double> out(lon_deg.size(), std::numeric_limits<double>::quiet_NaN());
  if (lon_deg.empty() || model.cols == 0 || model.rows == 0) return out;
  const auto [clon, clat] = model.centre_lon_lat();
  const double d = pixel_metric(model, clat, clon).cell_m();  // m: one cell
  constexpr double sun_az = 315 * deg, sun_el = 45 * deg;
  const double le = std::cos(sun_el) * std::sin(sun_az), ln = std::cos(sun_el) * std::cos(sun_az),
               lu = std::sin(sun_el);
  const double r = effective_radius_m(clat, 0.0);
  // Per point: its own and four neighbours a cell east, west, north and south.
  std::vector<double> x(5 * lon_deg.size()), y(5 * lon_deg.size());
  for (std::size_t i = 0; i < lon_deg.size(); ++i) {
    const double dlat = d / r / deg, dlon = dlat / std::max(1e-6, std::cos(lat_deg[i] * deg));
    const std::array<double, 5> ox{0, dlon, -dlon, 0, 0}, oy{0, 0, 0, dlat, -dlat};
    for (std::size_t k = 0; k < 5; ++k) {
      x[5 * i + k] = lon_deg[i] + ox[k];
      y[5 * i + k] = lat_deg[i] + oy[k];
    }
  }
  model.pixels_of(x, y);
  for (std::size_t i = 0; i < lon_deg.size(); ++i) {
    std::array<double, 5> h{};
    for (std::size_t k = 0; k < 5; ++k)
      h[k] = model.height_at(x[5 * i + k], y[5 * i + k]);
    if (std::isnan(h[0])) continue;
    for (std::size_t k = 1; k < 5; ++k) {
      if (std::isnan(h[k])) h[k] = h[0];
    }
    const double ge = (h[1] - h[2]) / (2 * d), gn = (h[3] - h[4]) / (2 * d);
    const double norm = std::sqrt(ge * ge + gn * gn + 1);
    out[i] = std::max(0.0, (-ge * le - gn * ln + lu) / norm);
  }
  return out;
}

}  // namespace elvkit::skyplan

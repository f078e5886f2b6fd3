#include "skyplan/plan.hpp"

#include <cmath>

#include "elvkit/localframe.hpp"

namespace elvkit::skyplan {

int column_of(gnss::System s) {
  for (std::size_t i = 0; i < column_systems.size(); ++i)
    if (column_systems[i] == s) return static_cast<int>(i);
  return -1;
}

gnss::Time Span::epoch(std::int64_t k) const {
  // From start each time, so a day of epochs does not accumulate rounding.
  return gnss::add(start, static_cast<double>(k) * step_s);
}

Span make_span(gnss::Time start, gnss::Time stop, double step_s) {
  Span s;
  s.start = start;
  s.step_s = step_s;
  const double length = gnss::diff(stop, start);
  if (!(step_s > 0.0) || length < -1e-3) return s;
  s.count = static_cast<std::int64_t>(std::floor((length + 1e-3) / step_s)) + 1;
  return s;
}

Visibility::Visibility(double mask_rad, std::optional<Horizon> horizon)
    : mask_rad_(mask_rad), horizon_(std::move(horizon)) {
  double high = mask_rad_;
  if (horizon_)
    for (const auto& p : horizon_->points())
      high = std::max(high, p.elevation_rad);
  sin_low_ = std::sin(mask_rad_);
  sin_high_ = std::sin(high);
}

double Visibility::limit_rad(double az) const {
  if (!horizon_) return mask_rad_;
  return std::max(mask_rad_, horizon_->elevation_at(az));
}

bool Visibility::visible(double e, double n, double u) const {
  // The up component of the unit line of sight is the sine of the elevation to within a
  // few units in the last place: outside this band around a limit the answer is the one
  // the angles give, and only inside it are the angles computed.
  if (u < sin_low_ - band) return false;
  if (u > sin_high_ + band) return true;
  const double el = localframe::elevation_of({e, n, u});
  if (!(el > mask_rad_)) return false;
  return !horizon_ || el > horizon_->elevation_at(localframe::azimuth_of(
                               {e, n, u}, localframe::AzimuthRange::whole_turn));
}

void Sky::assign(std::span<const std::vector<SatSample>> epochs) {
  x_.clear(), y_.clear(), z_.clear(), column_.clear(), sample_.clear(), offset_.clear();
  offset_.push_back(0);
  for (const auto& samples : epochs) {
    for (const SatSample& s : samples) {
      const int col = column_of(s.sat.system);
      if (col < 0) continue;
      x_.push_back(s.pos.x);
      y_.push_back(s.pos.y);
      z_.push_back(s.pos.z);
      column_.push_back(static_cast<std::uint8_t>(col));
      sample_.push_back(s);
    }
    offset_.push_back(x_.size());
  }
}

Sky::Epoch Sky::operator[](std::size_t k) const {
  const std::size_t a = offset_[k];
  return {x_.data() + a,      y_.data() + a,      z_.data() + a,
          column_.data() + a, sample_.data() + a, offset_[k + 1] - a};
}

std::size_t Sky::bytes() const {
  return x_.capacity() * sizeof(double) * 3 + column_.capacity() +
         sample_.capacity() * sizeof(SatSample) + offset_.capacity() * sizeof(std::size_t);
}

namespace {

// The loops below are written for the compiler to vectorise; on x86-64 they are built
// twice, for the baseline and for AVX2, and the better one is chosen when the program
// starts. The arithmetic is the same in both (no contraction), so are the results.
#if defined(__x86_64__) && defined(__ELF__) && !defined(ELVKIT_NO_CLONES)
#define SKYPLAN_CLONES [[gnu::target_clones("avx2", "default")]]
#else
#define SKYPLAN_CLONES
#endif

// Up component (m), squared range (m^2) and whether it is a candidate, u / range >= t0
// (keep 1, else 0), of every satellite of the epoch: all a satellite below every limit
// needs. t0 is just below the lowest limit and the test is made on u and the squared
// range; rounding in it only matters for a satellite a band's width below every limit,
// which is out of view either way. Bitwise & and |, not && and ||: no branch per satellite.
SKYPLAN_CLONES void project_up(const Sky::Epoch& sky, const Receiver& rx, double t0,
                               double* __restrict u, double* __restrict r2,
                               std::int64_t* __restrict keep) {
  const double ox = rx.frame.origin.x, oy = rx.frame.origin.y, oz = rx.frame.origin.z;
  const double ux = rx.axes.up[0], uy = rx.axes.up[1], uz = rx.axes.up[2];
  const double* __restrict x = sky.x;
  const double* __restrict y = sky.y;
  const double* __restrict z = sky.z;
  const double t2 = t0 * t0;
  const std::size_t n = sky.size;
  for (std::size_t j = 0; j < n; ++j) {
    const double dx = x[j] - ox, dy = y[j] - oy, dz = z[j] - oz;
    u[j] = ux * dx + uy * dy + uz * dz;
    r2[j] = dx * dx + dy * dy + dz * dz;
  }
  if (t0 >= 0.0) {
    for (std::size_t j = 0; j < n; ++j)
      keep[j] = (u[j] >= 0.0) & (u[j] * u[j] >= t2 * r2[j]);
  } else {
    for (std::size_t j = 0; j < n; ++j)
      keep[j] = (u[j] >= 0.0) | (u[j] * u[j] <= t2 * r2[j]);
  }
}

// Unit lines of sight (east/north/up) of the m candidates whose satellites are index[i].
SKYPLAN_CLONES void unit_lines(const Sky::Epoch& sky, const Receiver& rx, std::size_t m,
                               const std::uint32_t* __restrict index, const double* __restrict u,
                               const double* __restrict r2, double* __restrict ce,
                               double* __restrict cn, double* __restrict cu) {
  const double ox = rx.frame.origin.x, oy = rx.frame.origin.y, oz = rx.frame.origin.z;
  const double ex = rx.axes.east[0], ey = rx.axes.east[1];
  const double nx = rx.axes.north[0], ny = rx.axes.north[1], nz = rx.axes.north[2];
  for (std::size_t i = 0; i < m; ++i) {
    const std::uint32_t j = index[i];
    const double dx = sky.x[j] - ox, dy = sky.y[j] - oy, dz = sky.z[j] - oz;
    const double inv = 1.0 / std::sqrt(r2[j]);
    ce[i] = (ex * dx + ey * dy) * inv;
    cn[i] = (nx * dx + ny * dy + nz * dz) * inv;
    cu[i] = u[j] * inv;
  }
}

}  // namespace

EpochResult evaluate(gnss::Time t, const Sky::Epoch& sky, const Receiver& rx, const Visibility& vis,
                     const std::array<int, column_systems.size()>& clock_of_column, Scratch& w,
                     std::vector<InView>* in_view) {
  EpochResult r;
  r.t = t;
  const std::size_t count = sky.size;
  if (w.u.size() < count) {
    for (auto* v : {&w.u, &w.r2, &w.ce, &w.cn, &w.cu})
      v->resize(count);
    w.index.resize(count);
    w.keep.resize(count);
  }
  project_up(sky, rx, vis.sin_low() - Visibility::band, w.u.data(), w.r2.data(), w.keep.data());
  std::size_t m = 0;
  const double* u = w.u.data();
  const double* r2 = w.r2.data();
  const std::int64_t* keep = w.keep.data();
  std::uint32_t* index = w.index.data();
  for (std::size_t j = 0; j < count; ++j) {
    index[m] = static_cast<std::uint32_t>(j);
    m += static_cast<std::size_t>(keep[j]);
  }
  unit_lines(sky, rx, m, index, u, r2, w.ce.data(), w.cn.data(), w.cu.data());

  NormalSums sums;
  const double sure = vis.sin_high() + Visibility::band;  // above it: in view
  for (std::size_t i = 0; i < m; ++i) {
    double e = w.ce[i], n = w.cn[i], un = w.cu[i];
    const std::size_t j = index[i];
    if (!(un > sure)) {
      if (!(r2[j] > 0.0)) e = 0.0, n = 0.0, un = 1.0;  // at the receiver: the zenith
      if (!vis.visible(e, n, un)) continue;
    }
    const std::size_t col = sky.column[j];
    ++r.in_view;
    ++r.per_system[col];
    sums.add(e, n, un, clock_of_column[col]);
    if (in_view) {
      const SatSample& s = sky.sample[j];
      const EnuVec v{e, n, un};
      in_view->push_back({s.sat, localframe::azimuth_of(v, localframe::AzimuthRange::whole_turn),
                          localframe::elevation_of(v), std::sqrt(r2[j]), s.healthy, s.age_s,
                          s.source});
    }
  }
  r.dop = dop(sums);
  return r;
}

EpochResult evaluate(gnss::Time t, std::span<const SatSample> samples, const Receiver& rx,
                     const Visibility& vis,
                     const std::array<int, column_systems.size()>& clock_of_column,
                     std::vector<InView>* in_view) {
  const std::vector<SatSample> one(samples.begin(), samples.end());
  const Sky sky(std::span<const std::vector<SatSample>>(&one, 1));
  Scratch w;
  return evaluate(t, sky[0], rx, vis, clock_of_column, w, in_view);
}

void Summary::add(const EpochResult& r) {
  if (epochs == 0) {
    min_in_view = max_in_view = r.in_view;
  } else {
    min_in_view = std::min(min_in_view, r.in_view);
    max_in_view = std::max(max_in_view, r.in_view);
  }
  ++epochs;
  if (r.no_orbit > 0) ++lacking_orbits;
  sum_in_view += r.in_view;
  if (r.in_view >= usable.min_sats) ++ge_min;
  if (r.in_view >= 8) ++ge_8;
  if (r.dop) {
    if (r.dop->pdop <= usable.max_pdop) ++pdop_le_max;
    if (!worst_pdop || r.dop->pdop > *worst_pdop) {
      worst_pdop = r.dop->pdop;
      worst_pdop_time = r.t;
    }
  }
}

void WindowFinder::add(const EpochResult& r) {
  if (!usable_.usable(r)) {
    if (open_) done_.push_back(*open_);
    open_.reset();
    return;
  }
  if (!open_) {
    open_ = Window{r.t, r.t, 0, r.in_view, r.dop->pdop};
  }
  open_->end = r.t;
  ++open_->epochs;
  open_->min_in_view = std::min(open_->min_in_view, r.in_view);
  open_->worst_pdop = std::max(open_->worst_pdop, r.dop->pdop);
}

std::vector<Window> WindowFinder::windows() const {
  std::vector<Window> all = done_;
  if (open_) all.push_back(*open_);
  return all;
}

}  // namespace elvkit::skyplan

#include "skyplan/plan.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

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

// The loops below are written for the compiler to vectorise; on x86-64 they are built for
// the baseline, for AVX2 and for AVX-512, and the best one is chosen when the program
// starts. The arithmetic is the same in all (no contraction), so are the results.
#if defined(__x86_64__) && defined(__ELF__) && !defined(ELVKIT_NO_CLONES)
#define SKYPLAN_CLONES [[gnu::target_clones("avx512f", "avx2", "default")]]
#else
#define SKYPLAN_CLONES
#endif

// Culling a block: a satellite is certainly below the lowest limit for every lane when it is
// this far below it for the block's centre (radians), beyond the bound the block's extent
// gives: much more than the rounding of the test.
constexpr double cull_margin_rad = 1e-6;
// Satellites nearer the centre than this (m) are never culled, so that the direction to a
// satellite turns by little across the block (GNSS orbits are 19,000 km and more above the
// ground); a block whose bound is this many times its radius has it as its floor.
constexpr double cull_range_m = 1.5e7;
constexpr double cull_range_per_radius = 40.0;

// One value per lane. Conditions are kept as 1.0 or 0.0 per lane and combined by products:
// GCC turns a comparison feeding a select into one instruction, not so two comparisons
// combined with & or |.
using Lanes = double __attribute__((vector_size(block_lanes * sizeof(double))));

// The sums of one block's lanes, in the order NormalSums keeps them; counts as exact
// whole numbers.
struct LaneSums {
  Lanes ee, en, eu, nn, nu, uu;
  std::array<Lanes, max_clocks> se, sn, su, count;
  std::array<Lanes, column_systems.size()> per_system;
  Lanes rows;
};

// keep[j] = 1 for each satellite not certainly below the lowest limit for every lane of b
// (see ReceiverBlock), else 0. Bitwise & and |: no branch per satellite.
SKYPLAN_CLONES void cull(const Sky::Epoch& sky, const ReceiverBlock& b,
                         std::int64_t* __restrict keep) {
  const double cx = b.centre[0], cy = b.centre[1], cz = b.centre[2];
  const double ux = b.up[0], uy = b.up[1], uz = b.up[2];
  const double* __restrict x = sky.x;
  const double* __restrict y = sky.y;
  const double* __restrict z = sky.z;
  const double s2 = b.sin_cull * b.sin_cull, d2 = b.cull_range2;
  const std::size_t n = sky.size;
  if (b.sin_cull > 0.0) {
    for (std::size_t j = 0; j < n; ++j) {
      const double dx = x[j] - cx, dy = y[j] - cy, dz = z[j] - cz;
      const double u = ux * dx + uy * dy + uz * dz, r2 = dx * dx + dy * dy + dz * dz;
      keep[j] = 1 - ((r2 >= d2) & ((u < 0.0) | (u * u < s2 * r2)));
    }
  } else {
    for (std::size_t j = 0; j < n; ++j) {
      const double dx = x[j] - cx, dy = y[j] - cy, dz = z[j] - cz;
      const double u = ux * dx + uy * dy + uz * dz, r2 = dx * dx + dy * dy + dz * dz;
      keep[j] = 1 - ((r2 >= d2) & (u < 0.0) & (u * u > s2 * r2));
    }
  }
}

[[gnu::always_inline]] inline void load(Lanes& v, const std::array<double, block_lanes>& a) {
  std::memcpy(&v, a.data(), sizeof v);
}

// The largest lane.
[[gnu::always_inline]] inline double largest(const Lanes& v) {
  Lanes t = __builtin_shufflevector(v, v, 4, 5, 6, 7, 0, 1, 2, 3);
  t = t > v ? t : v;
  Lanes s = __builtin_shufflevector(t, t, 2, 3, 0, 1, 6, 7, 4, 5);
  t = s > t ? s : t;
  s = __builtin_shufflevector(t, t, 1, 0, 3, 2, 5, 4, 7, 6);
  t = s > t ? s : t;
  return t[0];
}

// A block's receivers, one per lane; active is 1 in the lanes of its receivers, else 0.
struct LaneFrame {
  Lanes ox, oy, oz, ex, ey, nx, ny, nz, ux, uy, uz, active;
};

// The m satellites index[] of the epoch for every lane of f, into the sums w (zeroed by the
// caller). Lane by lane the decisions and the operations of one receiver's evaluation: a
// satellite whose up component u / range is above sure is in view, one below low is not,
// and between them (or at range 0) the exact angles decide; the unit line of sight and the
// sums in the satellites' order, with no contraction. A lane where a satellite is not in
// view adds exact zeros to sums that are never -0, so they keep their bits. Satellites of
// one column come in runs: their clock's sums stay in registers for the run.
// Unless careful, a satellite between low and sure is left out and only marked in
// band_seen: the caller does the epoch again carefully when any was.
template <bool careful>
[[gnu::always_inline]] inline void add_lanes(
    const Sky::Epoch& sky, const LaneFrame& f, std::size_t lanes,
    const std::uint32_t* __restrict index, std::size_t m, double low, double sure,
    const Visibility& vis, const std::array<int, column_systems.size()>& clock_of_column,
    LaneSums& w, Lanes& band_seen, std::span<std::vector<InView>> in_view) {
  const Lanes zero{};
  const Lanes one = zero + 1.0;
  Lanes ee{}, en{}, eu{}, nn{}, nu{}, uu{}, rows{}, seen{};
  for (std::size_t i = 0; i < m;) {
    const std::uint8_t col = sky.column[index[i]];
    const auto c = static_cast<std::size_t>(clock_of_column[col]);
    Lanes se = w.se[c], sn = w.sn[c], su = w.su[c], count{};
    for (; i < m && sky.column[index[i]] == col; ++i) {
      const std::uint32_t j = index[i];
      const Lanes dx = sky.x[j] - f.ox, dy = sky.y[j] - f.oy, dz = sky.z[j] - f.oz;
      const Lanes u = f.ux * dx + f.uy * dy + f.uz * dz;
      const Lanes r2 = dx * dx + dy * dy + dz * dz;
      Lanes r;
      for (std::size_t l = 0; l < block_lanes; ++l)
        r[l] = std::sqrt(r2[l]);
      const Lanes inv = 1.0 / r;
      Lanes e = (f.ex * dx + f.ey * dy) * inv;
      Lanes n = (f.nx * dx + f.ny * dy + f.nz * dz) * inv;
      Lanes un = u * inv;
      Lanes take = (un > sure ? one : zero) * f.active;
      const Lanes band = (un < low ? zero : one) * f.active - take;
      if constexpr (careful) {
        if (largest(band) > 0.0) {
          for (std::size_t l = 0; l < lanes; ++l) {
            if (!(band[l] > 0.0)) continue;
            double le = e[l], ln = n[l], lu = un[l];
            if (!(r2[l] > 0.0)) le = 0.0, ln = 0.0, lu = 1.0;  // at the receiver: the zenith
            if (!vis.visible(le, ln, lu)) continue;
            take[l] = 1.0;
            e[l] = le, n[l] = ln, un[l] = lu;
          }
        }
      } else {
        seen += band;
      }
      e = take > 0.0 ? e : zero, n = take > 0.0 ? n : zero, un = take > 0.0 ? un : zero;
      ee += e * e, en += e * n, eu += e * un, nn += n * n, nu += n * un, uu += un * un;
      se += e, sn += n, su += un;
      count += take;
      if (careful && !in_view.empty()) {
        const SatSample& s = sky.sample[j];
        for (std::size_t l = 0; l < lanes; ++l) {
          if (!(take[l] > 0.0)) continue;
          const EnuVec v{e[l], n[l], un[l]};
          in_view[l].push_back({s.sat,
                                localframe::azimuth_of(v, localframe::AzimuthRange::whole_turn),
                                localframe::elevation_of(v), r[l], s.healthy, s.age_s, s.source});
        }
      }
    }
    w.se[c] = se, w.sn[c] = sn, w.su[c] = su;
    w.count[c] += count;
    w.per_system[col] += count;
    rows += count;
  }
  w.ee = ee, w.en = en, w.eu = eu, w.nn = nn, w.nu = nu, w.uu = uu;
  w.rows = rows;
  band_seen = seen;
}

// add_lanes for the receivers of b, quickly when no satellite is near a limit for any lane
// and no list is asked for, else carefully.
SKYPLAN_CLONES void lane_sums(const Sky::Epoch& sky, const ReceiverBlock& b,
                              const std::uint32_t* __restrict index, std::size_t m, double low,
                              double sure, const Visibility& vis,
                              const std::array<int, column_systems.size()>& clock_of_column,
                              LaneSums& w, std::span<std::vector<InView>> in_view) {
  LaneFrame f;
  load(f.ox, b.ox), load(f.oy, b.oy), load(f.oz, b.oz), load(f.ex, b.ex), load(f.ey, b.ey);
  load(f.nx, b.nx), load(f.ny, b.ny), load(f.nz, b.nz), load(f.ux, b.ux), load(f.uy, b.uy);
  load(f.uz, b.uz);
  f.active = Lanes{};
  for (std::size_t l = 0; l < b.lanes; ++l)
    f.active[l] = 1.0;
  Lanes seen{};
  if (in_view.empty()) {
    add_lanes<false>(sky, f, b.lanes, index, m, low, sure, vis, clock_of_column, w, seen, in_view);
    if (!(largest(seen) > 0.0)) return;
    w = LaneSums{};
  }
  add_lanes<true>(sky, f, b.lanes, index, m, low, sure, vis, clock_of_column, w, seen, in_view);
}

[[gnu::always_inline]] inline void square_root(Lanes& r, const Lanes& x) {
  for (std::size_t l = 0; l < block_lanes; ++l)
    r[l] = std::sqrt(x[l]);
}

// The DOP of each lane's sums: dop(NormalSums) lane by lane, the same operations in the
// same order, each lane's early returns turned into ok = 0 for the lane.
struct LaneDop {
  Lanes gdop, pdop, hdop, vdop, tdop;
  Lanes ok;  // 1 where the lane has a DOP, else 0
};

SKYPLAN_CLONES void lane_dop(const LaneSums& s, LaneDop& out) {
  const Lanes zero{};
  const Lanes one = zero + 1.0;
  // Eliminating the clocks from the position block (see dop()); per lane the first clock
  // present, its 1 / count and its sums.
  Lanes m[3][3] = {{s.ee, s.en, s.eu}, {s.en, s.nn, s.nu}, {s.eu, s.nu, s.uu}};
  Lanes clocks{}, found{}, fk{}, fe{}, fn{}, fu{};
  for (std::size_t c = 0; c < max_clocks; ++c) {
    const Lanes n = s.count[c];
    const Lanes k = 1.0 / n;
    const Lanes v[3] = {s.se[c], s.sn[c], s.su[c]};
    for (std::size_t a = 0; a < 3; ++a)
      for (std::size_t b = 0; b <= a; ++b)
        m[a][b] = n > 0.0 ? m[a][b] - v[a] * v[b] * k : m[a][b];
    const Lanes has = n > 0.0 ? one : zero;
    const Lanes first = has - has * found;
    fk = first > 0.0 ? k : fk, fe = first > 0.0 ? v[0] : fe;
    fn = first > 0.0 ? v[1] : fn, fu = first > 0.0 ? v[2] : fu;
    found += first;
    clocks += has;
  }
  Lanes ok = (clocks > 0.0 ? one : zero) * (s.rows < 3.0 + clocks ? zero : one);
  Lanes l[3][3]{};
  for (std::size_t j = 0; j < 3; ++j) {
    Lanes d = m[j][j];
    for (std::size_t k = 0; k < j; ++k)
      d -= l[j][k] * l[j][k];
    ok *= d > dop_min_pivot ? one : zero;
    square_root(l[j][j], d);
    for (std::size_t i = j + 1; i < 3; ++i) {
      Lanes t = m[i][j];
      for (std::size_t k = 0; k < j; ++k)
        t -= l[i][k] * l[j][k];
      l[i][j] = t / l[j][j];
    }
  }
  Lanes w[3][3]{};
  for (std::size_t i = 0; i < 3; ++i) {
    w[i][i] = 1.0 / l[i][i];
    for (std::size_t r = i + 1; r < 3; ++r) {
      Lanes t = zero;
      for (std::size_t k = i; k < r; ++k)
        t -= l[r][k] * w[k][i];
      w[r][i] = t / l[r][r];
    }
  }
  Lanes q[3];
  for (std::size_t i = 0; i < 3; ++i) {
    Lanes t = zero;
    for (std::size_t k = i; k < 3; ++k)
      t += w[k][i] * w[k][i];
    q[i] = t;
  }
  const Lanes v[3] = {fe * fk, fn * fk, fu * fk};
  Lanes wv2 = zero;
  for (std::size_t r = 0; r < 3; ++r) {
    Lanes t = zero;
    for (std::size_t c = 0; c <= r; ++c)
      t += w[r][c] * v[c];
    wv2 += t * t;
  }
  const Lanes qt = fk + wv2;
  square_root(out.hdop, q[0] + q[1]);
  square_root(out.vdop, q[2]);
  square_root(out.pdop, q[0] + q[1] + q[2]);
  square_root(out.tdop, qt);
  square_root(out.gdop, q[0] + q[1] + q[2] + qt);
  out.ok = ok;
}

}  // namespace

ReceiverBlock make_block(std::span<const Receiver> rx, const Visibility& vis) {
  ReceiverBlock b;
  b.lanes = std::min(rx.size(), block_lanes);
  if (b.lanes == 0) return b;
  double c[3]{}, up[3]{};
  for (std::size_t l = 0; l < block_lanes; ++l) {
    const Receiver& r = rx[l < b.lanes ? l : 0];
    b.ox[l] = r.frame.origin.x, b.oy[l] = r.frame.origin.y, b.oz[l] = r.frame.origin.z;
    b.ex[l] = r.axes.east[0], b.ey[l] = r.axes.east[1];
    b.nx[l] = r.axes.north[0], b.ny[l] = r.axes.north[1], b.nz[l] = r.axes.north[2];
    b.ux[l] = r.axes.up[0], b.uy[l] = r.axes.up[1], b.uz[l] = r.axes.up[2];
    if (l >= b.lanes) continue;
    c[0] += b.ox[l], c[1] += b.oy[l], c[2] += b.oz[l];
    up[0] += b.ux[l], up[1] += b.uy[l], up[2] += b.uz[l];
  }
  // The centre and mean up, the radius rho (m) around it and the largest angle alpha
  // between an up and the mean's. Seen from a lane, a satellite at d from the centre is at
  // most alpha + asin(rho / |d|) higher than seen from the centre with the mean up.
  const auto k = static_cast<double>(b.lanes);
  const double un = std::sqrt(up[0] * up[0] + up[1] * up[1] + up[2] * up[2]);
  if (!(un > 0.5 * k)) return b;  // ups spread over the sphere: nothing to cull
  double rho = 0.0, chord = 0.0;
  for (std::size_t i = 0; i < 3; ++i)
    b.centre[i] = c[i] / k, b.up[i] = up[i] / un;
  for (std::size_t l = 0; l < b.lanes; ++l) {
    const double d[3] = {b.ox[l] - b.centre[0], b.oy[l] - b.centre[1], b.oz[l] - b.centre[2]};
    const double v[3] = {b.ux[l] - b.up[0], b.uy[l] - b.up[1], b.uz[l] - b.up[2]};
    rho = std::max(rho, std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
    chord = std::max(chord, std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
  }
  rho = rho * (1.0 + 1e-9) + 1e-3;
  const double alpha = 2.0 * std::asin(std::min(1.0, 0.5 * chord));
  const double range = std::max(cull_range_m, cull_range_per_radius * rho);
  const double theta = vis.mask_rad() - alpha - std::asin(rho / range) - cull_margin_rad;
  if (!(theta > -0.5 * std::numbers::pi)) return b;
  b.cull = true;
  b.sin_cull = std::sin(theta);
  b.cull_range2 = range * range;
  return b;
}

void evaluate(gnss::Time t, const Sky::Epoch& sky, const ReceiverBlock& b, const Visibility& vis,
              const std::array<int, column_systems.size()>& clock_of_column, Scratch& w,
              std::span<EpochResult> out, std::span<std::vector<InView>> in_view) {
  const std::size_t count = sky.size;
  if (w.keep.size() < count) {
    w.index.resize(count);
    w.keep.resize(count);
  }
  std::uint32_t* index = w.index.data();
  std::size_t m = 0;
  if (b.cull) {
    cull(sky, b, w.keep.data());
    const std::int64_t* keep = w.keep.data();
    for (std::size_t j = 0; j < count; ++j) {
      index[m] = static_cast<std::uint32_t>(j);
      m += static_cast<std::size_t>(keep[j]);
    }
  } else {
    for (; m < count; ++m)
      index[m] = static_cast<std::uint32_t>(m);
  }
  LaneSums s{};
  // Below sin_low - band a satellite is out of view for any azimuth, above sin_high + band
  // in view (see Visibility::visible).
  lane_sums(sky, b, index, m, vis.sin_low() - Visibility::band, vis.sin_high() + Visibility::band,
            vis, clock_of_column, s, in_view);
  LaneDop d;
  lane_dop(s, d);
  for (std::size_t l = 0; l < b.lanes && l < out.size(); ++l) {
    EpochResult& r = out[l];
    r = EpochResult{};
    r.t = t;
    r.in_view = static_cast<int>(s.rows[l]);
    for (std::size_t c = 0; c < column_systems.size(); ++c)
      r.per_system[c] = static_cast<int>(s.per_system[c][l]);
    if (d.ok[l] > 0.0) r.dop = Dop{d.gdop[l], d.pdop[l], d.hdop[l], d.vdop[l], d.tdop[l]};
  }
}

void dop(std::span<const NormalSums> sums, std::span<std::optional<Dop>> out) {
  const std::size_t n = std::min({sums.size(), out.size(), block_lanes});
  LaneSums s{};
  for (std::size_t l = 0; l < n; ++l) {
    const NormalSums& x = sums[l];
    s.ee[l] = x.ee, s.en[l] = x.en, s.eu[l] = x.eu, s.nn[l] = x.nn, s.nu[l] = x.nu;
    s.uu[l] = x.uu, s.rows[l] = x.rows;
    for (std::size_t c = 0; c < max_clocks; ++c) {
      s.se[c][l] = x.se[c], s.sn[c][l] = x.sn[c], s.su[c][l] = x.su[c];
      s.count[c][l] = x.count[c];
    }
  }
  LaneDop d;
  lane_dop(s, d);
  for (std::size_t l = 0; l < n; ++l)
    out[l] = d.ok[l] > 0.0
                 ? std::optional<Dop>(Dop{d.gdop[l], d.pdop[l], d.hdop[l], d.vdop[l], d.tdop[l]})
                 : std::nullopt;
}

EpochResult evaluate(gnss::Time t, const Sky::Epoch& sky, const Receiver& rx, const Visibility& vis,
                     const std::array<int, column_systems.size()>& clock_of_column, Scratch& w,
                     std::vector<InView>* in_view) {
  const ReceiverBlock b = make_block(std::span<const Receiver>(&rx, 1), vis);
  EpochResult r;
  evaluate(t, sky, b, vis, clock_of_column, w, std::span<EpochResult>(&r, 1),
           in_view ? std::span<std::vector<InView>>(in_view, 1) : std::span<std::vector<InView>>());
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

#include "planner/lanes.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#if defined(__x86_64__) && defined(__ELF__) && !defined(ELVKIT_NO_CLONES)
#include <immintrin.h>
#endif

namespace elvkit::skyplan {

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

// W values side by side, W lanes of a block at a time: 8 with AVX-512, 4 with AVX2 and 2
// on the baseline (GCC splits vectors wider than the registers into poor code). Conditions are kept
// as 1.0 or 0.0 per lane and combined by products: GCC turns a comparison feeding a select into one
// instruction, not so two comparisons combined with & or |.
template <std::size_t W>
struct VectorOf;
template <>
struct VectorOf<2> {
  using type = double __attribute__((vector_size(2 * sizeof(double))));
};
template <>
struct VectorOf<4> {
  using type = double __attribute__((vector_size(4 * sizeof(double))));
};
template <>
struct VectorOf<8> {
  using type = double __attribute__((vector_size(8 * sizeof(double))));
};
template <std::size_t W>
using Lanes = typename VectorOf<W>::type;

using Row = std::array<double, block_lanes>;  // one value per lane of a block

// The sums of a block's lanes, in the order NormalSums keeps them; counts as exact whole
// numbers.
struct BlockSums {
  Row ee, en, eu, nn, nu, uu, rows;
  std::array<Row, max_clocks> se, sn, su, count;
  std::array<Row, column_systems.size()> per_system;
};

// The DOP of a block's lanes; ok is 1 where the lane has one, else 0.
struct BlockDop {
  Row gdop, pdop, hdop, vdop, tdop, ok;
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

// The candidates of b (keep[j] = 1 above) written to index in the epoch's order; returns
// their number. keep has room for every satellite.
std::size_t candidates(const Sky::Epoch& sky, const ReceiverBlock& b, std::int64_t* __restrict keep,
                       std::uint32_t* __restrict index) {
  cull(sky, b, keep);
  std::size_t m = 0;
  for (std::size_t j = 0; j < sky.size; ++j) {
    index[m] = static_cast<std::uint32_t>(j);
    m += static_cast<std::size_t>(keep[j]);
  }
  return m;
}

#if defined(__x86_64__) && defined(__ELF__) && !defined(ELVKIT_NO_CLONES)
// cull's test with AVX-512: the block's values in every lane.
struct CullLanes {
  __m512d cx, cy, cz, ux, uy, uz, s2, d2;
};

// The test on 8 satellites from j: a bit per satellite certainly below the limits, by the
// same operations in the same order.
[[gnu::target("avx512f"), gnu::always_inline]] inline __mmask8 below_8(const Sky::Epoch& sky,
                                                                       const CullLanes& c,
                                                                       bool above, std::size_t j) {
  const __m512d dx = _mm512_sub_pd(_mm512_loadu_pd(sky.x + j), c.cx);
  const __m512d dy = _mm512_sub_pd(_mm512_loadu_pd(sky.y + j), c.cy);
  const __m512d dz = _mm512_sub_pd(_mm512_loadu_pd(sky.z + j), c.cz);
  const __m512d u = _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(c.ux, dx), _mm512_mul_pd(c.uy, dy)),
                                  _mm512_mul_pd(c.uz, dz));
  const __m512d r2 = _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(dx, dx), _mm512_mul_pd(dy, dy)),
                                   _mm512_mul_pd(dz, dz));
  const __mmask8 far = _mm512_cmp_pd_mask(r2, c.d2, _CMP_GE_OQ);
  const __mmask8 down = _mm512_cmp_pd_mask(u, _mm512_setzero_pd(), _CMP_LT_OQ);
  const __m512d uu = _mm512_mul_pd(u, u);
  const __m512d sr = _mm512_mul_pd(c.s2, r2);
  if (above) return static_cast<__mmask8>(far & (down | _mm512_cmp_pd_mask(uu, sr, _CMP_LT_OQ)));
  return static_cast<__mmask8>(far & down & _mm512_cmp_pd_mask(uu, sr, _CMP_GT_OQ));
}

// candidates with AVX-512: 16 satellites at a time, their indices packed in a register and
// stored whole (a compressing store to memory is slow on some processors), which stays
// inside index as m <= j; the last ones as cull takes them.
[[gnu::target("avx512f")]] std::size_t candidates_avx512(const Sky::Epoch& sky,
                                                         const ReceiverBlock& b,
                                                         std::int64_t* __restrict keep,
                                                         std::uint32_t* __restrict index) {
  const CullLanes c{_mm512_set1_pd(b.centre[0]),
                    _mm512_set1_pd(b.centre[1]),
                    _mm512_set1_pd(b.centre[2]),
                    _mm512_set1_pd(b.up[0]),
                    _mm512_set1_pd(b.up[1]),
                    _mm512_set1_pd(b.up[2]),
                    _mm512_set1_pd(b.sin_cull * b.sin_cull),
                    _mm512_set1_pd(b.cull_range2)};
  const bool above = b.sin_cull > 0.0;
  const std::size_t n = sky.size;
  const __m512i sixteen = _mm512_set1_epi32(16);
  __m512i ids = _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  std::size_t m = 0, j = 0;
  for (; j + 16 <= n; j += 16) {
    const auto kept =
        static_cast<__mmask16>(~(static_cast<unsigned>(below_8(sky, c, above, j)) |
                                 (static_cast<unsigned>(below_8(sky, c, above, j + 8)) << 8)));
    _mm512_storeu_si512(index + m, _mm512_maskz_compress_epi32(kept, ids));
    m += static_cast<std::size_t>(__builtin_popcount(kept));
    ids = _mm512_add_epi32(ids, sixteen);
  }
  if (j == n) return m;
  Sky::Epoch rest = sky;
  rest.x += j, rest.y += j, rest.z += j, rest.size = n - j;
  cull(rest, b, keep);
  for (std::size_t k = 0; k < rest.size; ++k) {
    index[m] = static_cast<std::uint32_t>(j + k);
    m += static_cast<std::size_t>(keep[k]);
  }
  return m;
}
#endif

// Lanes o to o + W of a row, and back.
template <std::size_t W>
[[gnu::always_inline]] inline void load(Lanes<W>& v, const Row& a, std::size_t o) {
  std::memcpy(&v, a.data() + o, sizeof v);
}
template <std::size_t W>
[[gnu::always_inline]] inline void store(Row& a, std::size_t o, const Lanes<W>& v) {
  std::memcpy(a.data() + o, &v, sizeof v);
}

// The largest lane.
template <std::size_t W>
[[gnu::always_inline]] inline double largest(const Lanes<W>& v) {
  if constexpr (W == 2) {
    return v[1] > v[0] ? v[1] : v[0];
  } else {
    Lanes<W / 2> lo, hi;
    std::memcpy(&lo, &v, sizeof lo);
    std::memcpy(&hi, reinterpret_cast<const char*>(&v) + sizeof lo, sizeof hi);
    return largest<W / 2>(hi > lo ? hi : lo);
  }
}

template <std::size_t W>
[[gnu::always_inline]] inline void square_root(Lanes<W>& r, const Lanes<W>& x) {
  for (std::size_t l = 0; l < W; ++l)
    r[l] = std::sqrt(x[l]);
}

// W receivers of a block from lane o, one per lane; active is 1 in the lanes of its
// receivers, else 0.
template <std::size_t W>
struct LaneFrame {
  Lanes<W> ox, oy, oz, ex, ey, nx, ny, nz, ux, uy, uz, active;
};

// The line of sight from each lane of f to satellite j of the epoch: the squared range and
// range (m) and the unit vector's east, north and up.
template <std::size_t W>
struct Sight {
  Lanes<W> r2, r, e, n, un;
};
template <std::size_t W>
[[gnu::always_inline]] inline Sight<W> sight(const Sky::Epoch& sky, const LaneFrame<W>& f,
                                             std::uint32_t j) {
  Sight<W> s;
  const Lanes<W> dx = sky.x[j] - f.ox, dy = sky.y[j] - f.oy, dz = sky.z[j] - f.oz;
  const Lanes<W> u = f.ux * dx + f.uy * dy + f.uz * dz;
  s.r2 = dx * dx + dy * dy + dz * dz;
  square_root<W>(s.r, s.r2);
  const Lanes<W> inv = 1.0 / s.r;
  s.e = (f.ex * dx + f.ey * dy) * inv;
  s.n = (f.nx * dx + f.ny * dy + f.nz * dz) * inv;
  s.un = u * inv;
  return s;
}

// The sums of W lanes over an epoch's satellites, written to lanes o to o + W of a block's
// sums w. Satellites of one column come in runs: their clock's sums stay in registers for
// the run. The bits of the clocks and columns met tell the first run of each, which starts
// from zero, so the caller zeroes nothing; those never met are zeroed at the end.
template <std::size_t W>
struct LaneSums {
  Lanes<W> ee{}, en{}, eu{}, nn{}, nu{}, uu{}, rows{};
  std::uint32_t clocks_met = 0, columns_met = 0;
  std::uint8_t col = 0;  // the run's column and clock
  std::size_t c = 0;
  bool clock_met = false, column_met = false;
  Lanes<W> se{}, sn{}, su{}, count{};

  [[gnu::always_inline]] void start_run(std::uint8_t column,
                                        const std::array<int, column_systems.size()>& clocks,
                                        const BlockSums& w, std::size_t o) {
    col = column;
    c = static_cast<std::size_t>(clocks[col]);
    clock_met = ((clocks_met >> c) & 1U) != 0;
    column_met = ((columns_met >> col) & 1U) != 0;
    clocks_met |= 1U << c;
    columns_met |= 1U << col;
    se = sn = su = count = Lanes<W>{};
    if (clock_met) load<W>(se, w.se[c], o), load<W>(sn, w.sn[c], o), load<W>(su, w.su[c], o);
  }
  // A satellite's unit line of sight, zero in the lanes that do not take it (take 0 or 1).
  [[gnu::always_inline]] void add(const Lanes<W>& e, const Lanes<W>& n, const Lanes<W>& un,
                                  const Lanes<W>& take) {
    ee += e * e, en += e * n, eu += e * un, nn += n * n, nu += n * un, uu += un * un;
    se += e, sn += n, su += un;
    count += take;
  }
  [[gnu::always_inline]] void end_run(BlockSums& w, std::size_t o) {
    store<W>(w.se[c], o, se), store<W>(w.sn[c], o, sn), store<W>(w.su[c], o, su);
    Lanes<W> t{};
    if (clock_met) load<W>(t, w.count[c], o);
    store<W>(w.count[c], o, t + count);
    t = Lanes<W>{};
    if (column_met) load<W>(t, w.per_system[col], o);
    store<W>(w.per_system[col], o, t + count);
    rows += count;
  }
  [[gnu::always_inline]] void finish(BlockSums& w, std::size_t o) const {
    const Lanes<W> zero{};
    store<W>(w.ee, o, ee), store<W>(w.en, o, en), store<W>(w.eu, o, eu), store<W>(w.nn, o, nn);
    store<W>(w.nu, o, nu), store<W>(w.uu, o, uu), store<W>(w.rows, o, rows);
    for (std::size_t k = 0; k < static_cast<std::size_t>(max_clocks); ++k)
      if (((clocks_met >> k) & 1U) == 0)
        store<W>(w.se[k], o, zero), store<W>(w.sn[k], o, zero), store<W>(w.su[k], o, zero),
            store<W>(w.count[k], o, zero);
    for (std::size_t k = 0; k < column_systems.size(); ++k)
      if (((columns_met >> k) & 1U) == 0) store<W>(w.per_system[k], o, zero);
  }
};

// The m satellites index[] of the epoch for every lane of f, into the sums w: every row of
// lanes o to o + W written, whatever it held before. Lane by lane the decisions and the operations
// of one receiver's evaluation: a satellite whose up component u / range is above sure is in view,
// one below low is not, and between them (or at range 0) the exact angles decide; the unit line of
// sight and the sums in the satellites' order, with no contraction. A lane where a satellite is not
// in view adds exact zeros to sums that are never -0, so they keep their bits. With in_view
// non-empty, each lane's satellites in view are appended to its list.
template <std::size_t W>
[[gnu::always_inline]] inline void add_lanes(
    const Sky::Epoch& sky, const LaneFrame<W>& f, std::size_t o, std::size_t lanes,
    const std::uint32_t* __restrict index, std::size_t m, double low, double sure,
    const Visibility& vis, const std::array<int, column_systems.size()>& clock_of_column,
    BlockSums& w, std::span<std::vector<InView>> in_view) {
  const Lanes<W> zero{};
  const Lanes<W> one = zero + 1.0;
  LaneSums<W> t;
  for (std::size_t i = 0; i < m;) {
    t.start_run(sky.column[index[i]], clock_of_column, w, o);
    for (; i < m && sky.column[index[i]] == t.col; ++i) {
      const std::uint32_t j = index[i];
      Sight<W> s = sight<W>(sky, f, j);
      Lanes<W> take = (s.un > sure ? one : zero) * f.active;
      const Lanes<W> band = (s.un < low ? zero : one) * f.active - take;
      if (largest<W>(band) > 0.0) {
        for (std::size_t l = 0; l < lanes; ++l) {
          if (!(band[l] > 0.0)) continue;
          double le = s.e[l], ln = s.n[l], lu = s.un[l];
          if (!(s.r2[l] > 0.0)) le = 0.0, ln = 0.0, lu = 1.0;  // at the receiver: the zenith
          if (!vis.visible(le, ln, lu)) continue;
          take[l] = 1.0;
          s.e[l] = le, s.n[l] = ln, s.un[l] = lu;
        }
      }
      const Lanes<W> e = take > 0.0 ? s.e : zero, n = take > 0.0 ? s.n : zero,
                     un = take > 0.0 ? s.un : zero;
      t.add(e, n, un, take);
      if (!in_view.empty()) {
        const SatSample& sat = sky.sample[j];
        for (std::size_t l = 0; l < lanes; ++l) {
          if (!(take[l] > 0.0)) continue;
          const EnuVec v{e[l], n[l], un[l]};
          in_view[o + l].push_back(
              {sat.sat, localframe::azimuth_of(v, localframe::AzimuthRange::whole_turn),
               localframe::elevation_of(v), s.r[l], sat.healthy, sat.age_s, sat.source});
        }
      }
    }
    t.end_run(w, o);
  }
  t.finish(w, o);
}

// add_lanes' sums (the same operations in the same order) where no satellite is between low and
// sure for any lane: one that is is left out and marked in band_seen, and the caller does the
// epoch again with add_lanes. In two passes over pieces of the satellites, the lines of sight
// first and then their sums: apart, each pass keeps many satellites in flight, where in one
// loop the sums waited on each one's square root and division.
template <std::size_t W>
[[gnu::always_inline]] inline void add_lanes_quick(
    const Sky::Epoch& sky, const LaneFrame<W>& f, std::size_t o,
    const std::uint32_t* __restrict index, std::size_t m, double low, double sure,
    const std::array<int, column_systems.size()>& clock_of_column, BlockSums& w,
    Lanes<W>& band_seen) {
  const Lanes<W> zero{};
  const Lanes<W> one = zero + 1.0;
  Lanes<W> seen{};
  LaneSums<W> t;
  bool open = false;  // a run started
  constexpr std::size_t piece = 64;
  Lanes<W> pe[piece], pn[piece], pu[piece], pt[piece];
  for (std::size_t i0 = 0; i0 < m; i0 += piece) {
    const std::size_t k = std::min(piece, m - i0);
    for (std::size_t q = 0; q < k; ++q) {
      const Sight<W> s = sight<W>(sky, f, index[i0 + q]);
      const Lanes<W> take = (s.un > sure ? one : zero) * f.active;
      seen += (s.un < low ? zero : one) * f.active - take;
      pe[q] = take > 0.0 ? s.e : zero, pn[q] = take > 0.0 ? s.n : zero;
      pu[q] = take > 0.0 ? s.un : zero, pt[q] = take;
    }
    for (std::size_t q = 0; q < k; ++q) {
      const std::uint8_t col = sky.column[index[i0 + q]];
      if (!open || col != t.col) {
        if (open) t.end_run(w, o);
        open = true;
        t.start_run(col, clock_of_column, w, o);
      }
      t.add(pe[q], pn[q], pu[q], pt[q]);
    }
  }
  if (open) t.end_run(w, o);
  t.finish(w, o);
  band_seen = seen;
}

// add_lanes for the receivers of b in lanes o to o + W, quickly when no satellite is near
// a limit for any lane and no list is asked for, else carefully.
template <std::size_t W>
[[gnu::always_inline]] inline void lane_sums(
    const Sky::Epoch& sky, const ReceiverBlock& b, std::size_t o,
    const std::uint32_t* __restrict index, std::size_t m, double low, double sure,
    const Visibility& vis, const std::array<int, column_systems.size()>& clock_of_column,
    BlockSums& w, std::span<std::vector<InView>> in_view) {
  LaneFrame<W> f;
  load<W>(f.ox, b.ox, o), load<W>(f.oy, b.oy, o), load<W>(f.oz, b.oz, o), load<W>(f.ex, b.ex, o);
  load<W>(f.ey, b.ey, o), load<W>(f.nx, b.nx, o), load<W>(f.ny, b.ny, o), load<W>(f.nz, b.nz, o);
  load<W>(f.ux, b.ux, o), load<W>(f.uy, b.uy, o), load<W>(f.uz, b.uz, o);
  const std::size_t lanes = std::min(W, b.lanes - o);
  Row active{};
  for (std::size_t l = 0; l < lanes; ++l)
    active[o + l] = 1.0;
  load<W>(f.active, active, o);
  Lanes<W> seen{};
  if (in_view.empty()) {
    add_lanes_quick<W>(sky, f, o, index, m, low, sure, clock_of_column, w, seen);
    // Again, carefully: the lanes' sums afresh.
    if (!(largest<W>(seen) > 0.0)) return;
  }
  add_lanes<W>(sky, f, o, lanes, index, m, low, sure, vis, clock_of_column, w, in_view);
}

// The DOP of each lane's sums: dop(NormalSums) lane by lane, the same operations in the
// same order, each lane's early returns turned into ok = 0 for the lane. With pdop_only the
// other four are left unwritten (a summary takes the PDOP alone; its bits are the same).
template <std::size_t W, bool pdop_only = false>
[[gnu::always_inline]] inline void lane_dop(const BlockSums& s, std::size_t o, BlockDop& out) {
  const Lanes<W> zero{};
  const Lanes<W> one = zero + 1.0;
  // Eliminating the clocks from the position block (see dop()); per lane the first clock
  // present, its 1 / count and its sums.
  Lanes<W> ee, en, eu, nn, nu, uu, rows;
  load<W>(ee, s.ee, o), load<W>(en, s.en, o), load<W>(eu, s.eu, o), load<W>(nn, s.nn, o);
  load<W>(nu, s.nu, o), load<W>(uu, s.uu, o), load<W>(rows, s.rows, o);
  Lanes<W> m[3][3] = {{ee, en, eu}, {en, nn, nu}, {eu, nu, uu}};
  Lanes<W> clocks{}, found{}, fk{}, fe{}, fn{}, fu{};
  for (std::size_t c = 0; c < max_clocks; ++c) {
    Lanes<W> n, v[3];
    load<W>(n, s.count[c], o), load<W>(v[0], s.se[c], o), load<W>(v[1], s.sn[c], o);
    load<W>(v[2], s.su[c], o);
    const Lanes<W> k = 1.0 / n;
    for (std::size_t a = 0; a < 3; ++a)
      for (std::size_t b = 0; b <= a; ++b)
        m[a][b] = n > 0.0 ? m[a][b] - v[a] * v[b] * k : m[a][b];
    const Lanes<W> has = n > 0.0 ? one : zero;
    const Lanes<W> first = has - has * found;
    fk = first > 0.0 ? k : fk, fe = first > 0.0 ? v[0] : fe;
    fn = first > 0.0 ? v[1] : fn, fu = first > 0.0 ? v[2] : fu;
    found += first;
    clocks += has;
  }
  Lanes<W> ok = (clocks > 0.0 ? one : zero) * (rows < 3.0 + clocks ? zero : one);
  Lanes<W> l[3][3]{};
  for (std::size_t j = 0; j < 3; ++j) {
    Lanes<W> d = m[j][j];
    for (std::size_t k = 0; k < j; ++k)
      d -= l[j][k] * l[j][k];
    ok *= d > dop_min_pivot ? one : zero;
    square_root<W>(l[j][j], d);
    for (std::size_t i = j + 1; i < 3; ++i) {
      Lanes<W> t = m[i][j];
      for (std::size_t k = 0; k < j; ++k)
        t -= l[i][k] * l[j][k];
      l[i][j] = t / l[j][j];
    }
  }
  Lanes<W> w[3][3]{};
  for (std::size_t i = 0; i < 3; ++i) {
    w[i][i] = 1.0 / l[i][i];
    for (std::size_t r = i + 1; r < 3; ++r) {
      Lanes<W> t = zero;
      for (std::size_t k = i; k < r; ++k)
        t -= l[r][k] * w[k][i];
      w[r][i] = t / l[r][r];
    }
  }
  Lanes<W> q[3];
  for (std::size_t i = 0; i < 3; ++i) {
    Lanes<W> t = zero;
    for (std::size_t k = i; k < 3; ++k)
      t += w[k][i] * w[k][i];
    q[i] = t;
  }
  Lanes<W> root;
  if constexpr (pdop_only) {
    square_root<W>(root, q[0] + q[1] + q[2]), store<W>(out.pdop, o, root);
    store<W>(out.ok, o, ok);
    return;
  }
  const Lanes<W> v[3] = {fe * fk, fn * fk, fu * fk};
  Lanes<W> wv2 = zero;
  for (std::size_t r = 0; r < 3; ++r) {
    Lanes<W> t = zero;
    for (std::size_t c = 0; c <= r; ++c)
      t += w[r][c] * v[c];
    wv2 += t * t;
  }
  const Lanes<W> qt = fk + wv2;
  square_root<W>(root, q[0] + q[1]), store<W>(out.hdop, o, root);
  square_root<W>(root, q[2]), store<W>(out.vdop, o, root);
  square_root<W>(root, q[0] + q[1] + q[2]), store<W>(out.pdop, o, root);
  square_root<W>(root, qt), store<W>(out.tdop, o, root);
  square_root<W>(root, q[0] + q[1] + q[2] + qt), store<W>(out.gdop, o, root);
  store<W>(out.ok, o, ok);
}

// The sums and the DOP of every lane of b, W lanes at a time (see add_lanes).
template <std::size_t W, bool pdop_only = false>
[[gnu::always_inline]] inline void block_kernel(
    const Sky::Epoch& sky, const ReceiverBlock& b, const std::uint32_t* __restrict index,
    std::size_t m, double low, double sure, const Visibility& vis,
    const std::array<int, column_systems.size()>& clock_of_column, BlockSums& w, BlockDop& d,
    std::span<std::vector<InView>> in_view) {
  for (std::size_t o = 0; o < b.lanes; o += W) {
    lane_sums<W>(sky, b, o, index, m, low, sure, vis, clock_of_column, w, in_view);
    lane_dop<W, pdop_only>(w, o, d);
  }
}

template <std::size_t W>
[[gnu::always_inline]] inline void block_dop(const BlockSums& s, std::size_t lanes, BlockDop& d) {
  for (std::size_t o = 0; o < lanes; o += W)
    lane_dop<W>(s, o, d);
}

// The kernels built for each instruction set and the one this processor takes.
#define SKYPLAN_KERNEL_ARGS                                                                    \
  const Sky::Epoch &sky, const ReceiverBlock &b, const std::uint32_t *__restrict index,        \
      std::size_t m, double low, double sure, const Visibility &vis,                           \
      const std::array<int, column_systems.size()>&clock_of_column, BlockSums &w, BlockDop &d, \
      std::span<std::vector<InView>> in_view
#define SKYPLAN_KERNEL_CALL sky, b, index, m, low, sure, vis, clock_of_column, w, d, in_view

template <bool pdop_only>
void kernel_baseline(SKYPLAN_KERNEL_ARGS) {
  block_kernel<2, pdop_only>(SKYPLAN_KERNEL_CALL);
}
void dop_baseline(const BlockSums& s, std::size_t lanes, BlockDop& d) {
  block_dop<2>(s, lanes, d);
}
#if defined(__x86_64__) && defined(__ELF__) && !defined(ELVKIT_NO_CLONES)
template <bool pdop_only>
[[gnu::target("avx2")]] void kernel_avx2(SKYPLAN_KERNEL_ARGS) {
  block_kernel<4, pdop_only>(SKYPLAN_KERNEL_CALL);
}
[[gnu::target("avx2")]] void dop_avx2(const BlockSums& s, std::size_t lanes, BlockDop& d) {
  block_dop<4>(s, lanes, d);
}
template <bool pdop_only>
[[gnu::target("avx512f")]] void kernel_avx512(SKYPLAN_KERNEL_ARGS) {
  block_kernel<8, pdop_only>(SKYPLAN_KERNEL_CALL);
}
[[gnu::target("avx512f")]] void dop_avx512(const BlockSums& s, std::size_t lanes, BlockDop& d) {
  block_dop<8>(s, lanes, d);
}
#endif

struct Kernels {
  void (*sums)(SKYPLAN_KERNEL_ARGS);
  void (*sums_pdop)(SKYPLAN_KERNEL_ARGS);  // the same with the PDOP alone of the DOPs
  void (*dop)(const BlockSums&, std::size_t, BlockDop&);
  std::size_t (*candidates)(const Sky::Epoch&, const ReceiverBlock&, std::int64_t*,
                            std::uint32_t*) = elvkit::skyplan::candidates;
};

// The kernels of width 2, 4 and 8 in the baseline's instructions, for tests of each width.
template <std::size_t W, bool pdop_only>
void kernel_of_width(SKYPLAN_KERNEL_ARGS) {
  block_kernel<W, pdop_only>(SKYPLAN_KERNEL_CALL);
}
template <std::size_t W>
constexpr Kernels kernels_of_width() {
  return Kernels{kernel_of_width<W, false>, kernel_of_width<W, true>, dop_baseline};
}

// The processor's best, chosen once; or the kernel of a width, with the processor's
// instructions where they have that width. The same arithmetic in each, so the same results.
const Kernels& kernels(std::size_t width = 0) {
  static const std::array<Kernels, 4> k = [] {
    std::array<Kernels, 4> all{Kernels{kernel_baseline<false>, kernel_baseline<true>, dop_baseline},
                               kernels_of_width<2>(), kernels_of_width<4>(), kernels_of_width<8>()};
#if defined(__x86_64__) && defined(__ELF__) && !defined(ELVKIT_NO_CLONES)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
      all[0] = all[2] = Kernels{kernel_avx2<false>, kernel_avx2<true>, dop_avx2};
    if (__builtin_cpu_supports("avx512f")) {
      all[0] = all[3] = Kernels{kernel_avx512<false>, kernel_avx512<true>, dop_avx512};
      all[0].candidates = all[3].candidates = candidates_avx512;
    }
#endif
    return all;
  }();
  return k[width == 2 ? 1 : width == 4 ? 2 : width == 8 ? 3 : 0];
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

namespace {

// The candidates of b at the epoch into w.index (every satellite where b culls none);
// returns their number.
std::size_t candidates_of(const Sky::Epoch& sky, const ReceiverBlock& b, Scratch& w,
                          std::size_t width) {
  const std::size_t count = sky.size;
  if (w.keep.size() < count) {
    w.index.resize(count);
    w.keep.resize(count);
  }
  if (b.cull) return kernels(width).candidates(sky, b, w.keep.data(), w.index.data());
  for (std::size_t j = 0; j < count; ++j)
    w.index[j] = static_cast<std::uint32_t>(j);
  return count;
}

}  // namespace

void evaluate(gnss::Time t, const Sky::Epoch& sky, const ReceiverBlock& b, const Visibility& vis,
              const std::array<int, column_systems.size()>& clock_of_column, Scratch& w,
              std::span<EpochResult> out, std::span<std::vector<InView>> in_view,
              std::size_t width) {
  const std::size_t m = candidates_of(sky, b, w, width);
  // Every row the kernel reads or evaluate takes is written first (add_lanes, lane_dop):
  // nothing zeroed, about 3 KB per block and epoch.
  BlockSums s;
  BlockDop d;
  // Below sin_low - band a satellite is out of view for any azimuth, above sin_high + band
  // in view (see Visibility::visible).
  kernels(width).sums(sky, b, w.index.data(), m, vis.sin_low() - Visibility::band,
                      vis.sin_high() + Visibility::band, vis, clock_of_column, s, d, in_view);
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

void accumulate(gnss::Time t, const Sky::Epoch& sky, const ReceiverBlock& b, const Visibility& vis,
                const std::array<int, column_systems.size()>& clock_of_column, Scratch& w,
                BlockTotals& to, std::size_t width) {
  const std::size_t m = candidates_of(sky, b, w, width);
  BlockSums s;
  BlockDop d;
  kernels(width).sums_pdop(sky, b, w.index.data(), m, vis.sin_low() - Visibility::band,
                           vis.sin_high() + Visibility::band, vis, clock_of_column, s, d, {});
  // Summary::add lane by lane: conditions as 1.0 or 0.0, so the loop has no branch.
  std::array<bool, block_lanes> worse{};
  bool any_worse = false;
  for (std::size_t l = 0; l < b.lanes; ++l) {
    const double n = s.rows[l];
    const bool ok = d.ok[l] > 0.0;
    const bool first = to.epochs[l] == 0.0;
    to.min_in_view[l] = first || n < to.min_in_view[l] ? n : to.min_in_view[l];
    to.max_in_view[l] = first || n > to.max_in_view[l] ? n : to.max_in_view[l];
    to.epochs[l] += 1.0;
    to.sum_in_view[l] += n;
    const double enough = n >= to.min_sats[l] ? 1.0 : 0.0;
    const double within = ok && d.pdop[l] <= to.max_pdop[l] ? 1.0 : 0.0;
    to.ge_min[l] += enough;
    to.ge_8[l] += n >= 8.0 ? 1.0 : 0.0;
    to.usable[l] += enough * within;
    to.pdop_le_max[l] += within;
    worse[l] = ok && (!(to.has_worst[l] > 0.0) || d.pdop[l] > to.worst_pdop[l]);
    any_worse |= worse[l];
    to.worst_pdop[l] = worse[l] ? d.pdop[l] : to.worst_pdop[l];
    to.has_worst[l] = worse[l] ? 1.0 : to.has_worst[l];
  }
  if (!any_worse) return;
  for (std::size_t l = 0; l < b.lanes; ++l)
    if (worse[l]) to.worst_time[l] = t;
}

void dop(std::span<const NormalSums> sums, std::span<std::optional<Dop>> out) {
  const std::size_t n = std::min({sums.size(), out.size(), block_lanes});
  BlockSums s{};
  for (std::size_t l = 0; l < n; ++l) {
    const NormalSums& x = sums[l];
    s.ee[l] = x.ee, s.en[l] = x.en, s.eu[l] = x.eu, s.nn[l] = x.nn, s.nu[l] = x.nu;
    s.uu[l] = x.uu, s.rows[l] = x.rows;
    for (std::size_t c = 0; c < max_clocks; ++c) {
      s.se[c][l] = x.se[c], s.sn[c][l] = x.sn[c], s.su[c][l] = x.su[c];
      s.count[c][l] = x.count[c];
    }
  }
  BlockDop d{};
  kernels().dop(s, n, d);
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

}  // namespace elvkit::skyplan

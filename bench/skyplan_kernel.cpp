// The planner's per-receiver kernel alone, satellites' positions computed beforehand: the
// merged day of 2023-01-01 at 300 s with every system, for 1-degree grid cells in blocks (as
// --grid runs them), for scattered sites (blocks with little to cull, as a --sites file
// may be) and for one site with its list of satellites in view (as one-site skyplan runs).
// Mask 10 degrees, skyplan's default. Reports cell-epochs per second; 1e6 / that is the
// time per cell-epoch in microseconds.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "elvkit/gnss/orbits.hpp"
#include "planner/grid.hpp"
#include "planner/plan.hpp"

namespace {

namespace gn = elvkit::gnss;
namespace sp = elvkit::skyplan;

constexpr double rad = std::numbers::pi / 180.0;
constexpr std::array<int, 7> clocks{0, 1, 2, 3, 4, 5, 6};

struct Day {
  std::vector<gn::Time> times;
  sp::Sky sky;
};

const Day& day() {
  static const Day d = [] {
    const gn::OrbitInputs in = gn::read_orbit_inputs({ELVKIT_BENCH_GNSS_NAV_FILE});
    std::vector<gn::SatId> sats;
    for (const gn::SatId id : in.orbits.satellites())
      if (id.system != gn::System::sbas) sats.push_back(id);
    const gn::Time t0 = *gn::from_calendar({2023, 1, 1, 0, 0, 0.0});
    Day out;
    std::vector<std::vector<sp::SatSample>> epochs;
    for (int k = 0; k <= 288; ++k) {
      out.times.push_back(gn::add(t0, 300.0 * k));
      epochs.push_back(sp::satellites_at(in.orbits, sats, out.times.back(), {}));
    }
    out.sky.assign(epochs);
    return out;
  }();
  return d;
}

// Receivers in blocks of block_lanes over the whole day, every epoch of a block in turn.
void run_blocks(benchmark::State& state, const std::vector<sp::Receiver>& rx) {
  const Day& d = day();
  const sp::Visibility vis(10 * rad);  // skyplan's default mask
  std::vector<sp::ReceiverBlock> blocks;
  for (std::size_t a = 0; a < rx.size(); a += sp::block_lanes)
    blocks.push_back(sp::make_block(
        std::span<const sp::Receiver>(rx).subspan(a, std::min(sp::block_lanes, rx.size() - a)),
        vis));
  sp::Scratch scratch;
  std::array<sp::EpochResult, sp::block_lanes> out;
  std::vector<sp::Summary> sums(rx.size());
  for (auto _ : state) {
    for (std::size_t b = 0; b < blocks.size(); ++b)
      for (std::size_t k = 0; k < d.sky.epochs(); ++k) {
        sp::evaluate(d.times[k], d.sky[k], blocks[b], vis, clocks, scratch, out);
        for (std::size_t l = 0; l < blocks[b].lanes; ++l)
          sums[b * sp::block_lanes + l].add(out[l]);
      }
    benchmark::DoNotOptimize(sums.data());
  }
  state.counters["cell-epochs/s"] = benchmark::Counter(
      static_cast<double>(rx.size() * d.sky.epochs()) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

// Every 15th row of the 1-degree world grid (12 rows of 360 cells, pole to pole).
void BM_GridCells(benchmark::State& state) {
  const sp::Grid g = sp::parse_grid("1", 0.0);
  std::vector<sp::Receiver> rx;
  for (std::size_t row = 7; row < g.rows; row += 15)
    for (std::size_t col = 0; col < g.cols; ++col) {
      const sp::Site s = g.cell(row * g.cols + col);
      rx.push_back(sp::make_receiver(s.lat_deg * rad, s.lon_deg * rad, s.hgt_m));
    }
  run_blocks(state, rx);
}
BENCHMARK(BM_GridCells)->Unit(benchmark::kMillisecond);

// Sites spread over the globe in the order given, so a block's lanes are far apart.
void BM_ScatteredSites(benchmark::State& state) {
  std::vector<sp::Receiver> rx;
  for (int i = 0; i < 1024; ++i) {
    const double lat = std::asin(2.0 * ((i * 0.6180339887) - std::floor(i * 0.6180339887)) - 1);
    const double lon = (i * 137.50776 - 360.0 * std::floor(i * 137.50776 / 360.0)) - 180.0;
    rx.push_back(sp::make_receiver(lat, lon * rad, 100.0));
  }
  run_blocks(state, rx);
}
BENCHMARK(BM_ScatteredSites)->Unit(benchmark::kMillisecond);

// One site, epoch by epoch, with the list of satellites in view.
void BM_OneSiteWithList(benchmark::State& state) {
  const Day& d = day();
  const sp::Visibility vis(10 * rad);
  const sp::Receiver rx = sp::make_receiver(35 * rad, 139 * rad, 50.0);
  sp::Scratch scratch;
  std::vector<sp::InView> list;
  for (auto _ : state)
    for (std::size_t k = 0; k < d.sky.epochs(); ++k) {
      list.clear();
      benchmark::DoNotOptimize(sp::evaluate(d.times[k], d.sky[k], rx, vis, clocks, scratch, &list));
    }
  state.counters["cell-epochs/s"] = benchmark::Counter(
      static_cast<double>(d.sky.epochs()) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OneSiteWithList)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

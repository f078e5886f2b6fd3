#include "planner/batch.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace elvkit::skyplan {
namespace {

// Positions of the whole span are held when they take at most this much; longer spans go
// in blocks of epochs_per_block epochs, computed again for each call.
constexpr std::size_t position_budget_bytes = std::size_t{64} << 20;
constexpr std::size_t epochs_per_block = 256;
// Receivers per call: with the whole span held, memory for their summaries and frames
// (about 250 bytes each) stays small; with blocks, more of them share each block.
constexpr std::size_t receivers_per_call_whole = 32768;
constexpr std::size_t receivers_per_call_blocks = 65536;
// One thread's job: this many receivers (whole blocks of lanes) over tiles of this many
// epochs, so that a tile's positions (about 3 KB per epoch) stay in the core's cache while
// its receivers use them.
constexpr std::size_t receivers_per_job = 4 * block_lanes;
constexpr std::size_t epochs_per_tile = 32;
// Latitude bands (radians) in which receivers are ordered by longitude into blocks: two grid
// rows at 1 degree, so a block of eight is four cells by two.
constexpr double band_rad = 2.0 * std::numbers::pi / 180.0;
constexpr std::size_t bands = 91;  // of band_rad from the south pole, the north pole's own
// Receivers per job where the receivers are only given their keys.
constexpr std::size_t receivers_per_piece = 1024;
// What one satellite of one epoch holds in a Sky, for the budget.
constexpr std::size_t bytes_per_sample = 3 * sizeof(double) + 1 + sizeof(SatSample);

}  // namespace

BatchPlanner::BatchPlanner(Positions positions_at, std::size_t satellites, EpochSpan span,
                           Visibility vis, std::array<int, column_systems.size()> clock_of_column,
                           ThreadPool& pool)
    : positions_at_(std::move(positions_at)),
      span_(span),
      vis_(std::move(vis)),
      clocks_(clock_of_column),
      pool_(pool) {
  const auto n = static_cast<std::size_t>(std::max<std::int64_t>(span_.count, 0));
  const bool whole =
      n * std::max<std::size_t>(satellites, 1) * bytes_per_sample <= position_budget_bytes;
  block_len_ = whole ? std::max<std::size_t>(n, 1) : epochs_per_block;
  per_call_ = whole ? receivers_per_call_whole : receivers_per_call_blocks;
  block_start_ = n;
}

void BatchPlanner::compute_block(std::size_t k0, std::size_t n) {
  if (block_start_ == k0 && sky_.epochs() == n) return;
  std::vector<std::vector<SatSample>> block(n);
  times_.resize(n);
  pool_.run(n, [&](std::size_t i) {
    times_[i] = span_.epoch(static_cast<std::int64_t>(k0 + i));
    block[i] = positions_at_(times_[i]);
  });
  sky_.assign(block, &pool_);
  block_start_ = k0;
}

void BatchPlanner::summarise(std::span<const Receiver> rx, std::span<Summary> out) {
  summarise(rx, out, {});
}

void BatchPlanner::summarise(std::span<const Receiver> rx, std::span<Summary> out,
                             std::span<const Visibility> vis) {
  // Each summary starts afresh under the thresholds it was given.
  for (Summary& s : out) {
    const Thresholds usable = s.usable;
    s = Summary{};
    s.usable = usable;
  }
  // Neighbours share blocks, so that a block's bound culls most satellites: the receivers
  // by latitude band, then longitude. A receiver's numbers do not depend on its block.
  // The keys are made on the pool, a piece of receivers a job; the
  // receivers are counted into their bands in turn, then each band is sorted on the pool:
  // the order a stable sort by band and longitude gives.
  std::vector<std::uint8_t> band(rx.size());
  std::vector<double> lon(rx.size());
  const std::size_t pieces = (rx.size() + receivers_per_piece - 1) / receivers_per_piece;
  const auto each_piece = [&](const auto& f) {
    pool_.run(pieces, [&](std::size_t p) {
      for (std::size_t i = p * receivers_per_piece;
           i < std::min(rx.size(), (p + 1) * receivers_per_piece); ++i)
        f(i);
    });
  };
  each_piece([&](std::size_t i) {
    const localframe::LocalFrame& f = rx[i].frame;
    const double b = std::floor(std::atan2(f.sin_phi, f.cos_phi) / band_rad) + bands / 2;
    band[i] = b >= 0.0 && b < bands ? static_cast<std::uint8_t>(b) : 0;
    lon[i] = std::atan2(f.sin_lam, f.cos_lam);
  });
  std::array<std::size_t, bands + 1> start{};
  for (const std::uint8_t b : band)
    ++start[b + 1U];
  for (std::size_t b = 0; b < bands; ++b)
    start[b + 1] += start[b];
  std::vector<std::size_t> order(rx.size());
  std::array<std::size_t, bands> next{};
  std::copy(start.begin(), start.end() - 1, next.begin());
  for (std::size_t i = 0; i < rx.size(); ++i)
    order[next[band[i]]++] = i;
  pool_.run(bands, [&](std::size_t b) {
    std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(start[b]),
                     order.begin() + static_cast<std::ptrdiff_t>(start[b + 1]),
                     [&](std::size_t x, std::size_t y) { return lon[x] < lon[y]; });
  });
  const auto n_epochs = static_cast<std::size_t>(std::max<std::int64_t>(span_.count, 0));
  const std::size_t jobs = (rx.size() + receivers_per_job - 1) / receivers_per_job;
  for (std::size_t k0 = 0; k0 < n_epochs; k0 += block_len_) {
    const std::size_t n = std::min(block_len_, n_epochs - k0);
    compute_block(k0, n);
    pool_.run(jobs, [&](std::size_t job) {
      Scratch scratch;
      const std::size_t r0 = job * receivers_per_job;
      const std::size_t r1 = std::min(rx.size(), r0 + receivers_per_job);
      std::array<ReceiverBlock, receivers_per_job / block_lanes> blocks;
      for (std::size_t b = 0; b * block_lanes < r1 - r0; ++b) {
        const std::size_t a = r0 + b * block_lanes;
        std::array<Receiver, block_lanes> in;
        const std::size_t n_in = std::min(block_lanes, r1 - a);
        for (std::size_t l = 0; l < n_in; ++l)
          in[l] = rx[order[a + l]];
        blocks[b] = make_block(std::span<const Receiver>(in.data(), n_in), vis_);
      }
      // The job's summaries are added to in a copy of its own and written back once: the
      // receivers' summaries lie side by side, and neighbouring jobs on other threads would
      // otherwise write to the same cache lines at every epoch. The blocks' epochs gather in
      // totals side by side, added to the summaries at the end.
      std::array<Summary, receivers_per_job> mine;
      std::array<BlockTotals, receivers_per_job / block_lanes> totals;
      for (std::size_t i = r0; i < r1; ++i) {
        mine[i - r0] = out[order[i]];
        start_lane(totals[(i - r0) / block_lanes], (i - r0) % block_lanes, mine[i - r0].usable);
      }
      for (std::size_t t0 = 0; t0 < n; t0 += epochs_per_tile) {
        const std::size_t t1 = std::min(n, t0 + epochs_per_tile);
        if (!vis.empty()) {
          for (std::size_t i = r0; i < r1; ++i)
            for (std::size_t k = t0; k < t1; ++k)
              mine[i - r0].add(
                  evaluate(times_[k], sky_[k], rx[order[i]], vis[order[i]], clocks_, scratch));
          continue;
        }
        for (std::size_t b = 0; b * block_lanes < r1 - r0; ++b)
          for (std::size_t k = t0; k < t1; ++k)
            accumulate(times_[k], sky_[k], blocks[b], vis_, clocks_, scratch, totals[b]);
      }
      if (vis.empty())
        for (std::size_t i = r0; i < r1; ++i)
          mine[i - r0].add(totals[(i - r0) / block_lanes], (i - r0) % block_lanes);
      for (std::size_t i = r0; i < r1; ++i)
        out[order[i]] = mine[i - r0];
      if (done_)
        done_->fetch_add(static_cast<std::int64_t>((r1 - r0) * n), std::memory_order_relaxed);
    });
  }
}

}  // namespace elvkit::skyplan

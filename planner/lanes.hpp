#pragma once
// The receivers' loop: each receiver's view of an epoch's satellites and their DOP, for
// blocks of receivers side by side in SIMD lanes, with the satellites below every lane's
// limit culled first; the widths built for the processor are chosen when the program starts.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "elvkit/gnss/time.hpp"
#include "elvkit/gnss/types.hpp"
#include "planner/domain.hpp"
#include "planner/geometry.hpp"
#include "planner/sky.hpp"

namespace elvkit::skyplan {

// Working arrays of one thread's evaluations, grown to the largest epoch and then reused:
// no allocation per receiver and epoch.
struct Scratch {
  std::vector<std::int64_t> keep;    // per satellite: 1 for a candidate of the block, else 0
  std::vector<std::uint32_t> index;  // a candidate's satellite in the epoch
};

// Receivers worked on side by side, one per lane: each lane takes the operations evaluate()
// takes for its receiver alone, in the same order, so a receiver's numbers are the same bits
// whichever block it is in and wherever in it.
inline constexpr std::size_t block_lanes = 8;

struct ReceiverBlock {
  std::size_t lanes = 0;  // receivers in the block, 1 to block_lanes; later lanes copy lane 0
  // Per lane: the origin (ECEF, m) and the unit east (its z is 0), north and up axes.
  std::array<double, block_lanes> ox{}, oy{}, oz{}, ex{}, ey{}, nx{}, ny{}, nz{}, ux{}, uy{}, uz{};
  // Culling, when cull: a satellite at d = position - centre (ECEF, m) with |d|^2 at least
  // cull_range2 and up . d < |d| sin_cull is below the lowest limit for every lane.
  bool cull = false;
  std::array<double, 3> centre{}, up{};
  double cull_range2 = 0.0, sin_cull = 0.0;
};

// The block of the receivers rx (1 to block_lanes of them) under vis's lowest limit.
[[nodiscard]] ReceiverBlock make_block(std::span<const Receiver> rx, const Visibility& vis);

// One satellite in view.
struct InView {
  gnss::SatId sat;
  double azimuth_rad = 0.0, elevation_rad = 0.0, range_m = 0.0;
  bool healthy = true;
  double age_s = 0.0;
  gnss::Source source = gnss::Source::broadcast;
};

// One receiver at one epoch.
struct EpochResult {
  gnss::Time t;
  int in_view = 0;
  int no_orbit = 0;  // satellites of the systems asked for that the inputs know, without an orbit
  std::array<int, column_systems.size()> per_system{};  // column order
  std::optional<Dop> dop;
};

// The receiver's view of the epoch's satellites at epoch t. clock_of_column gives each
// column's receiver clock (its system's place in the order asked for, < max_clocks). With
// in_view non-null, the satellites in view are appended to it in the epoch's order.
// Satellites below every limit cost a projection and a comparison: no square root, no angle.
[[nodiscard]] EpochResult evaluate(gnss::Time t, const Sky::Epoch& sky, const Receiver& rx,
                                   const Visibility& vis,
                                   const std::array<int, column_systems.size()>& clock_of_column,
                                   Scratch& scratch, std::vector<InView>* in_view = nullptr);

// The same for each receiver of a block (made under vis): out[l] for lane l, b.lanes of
// them; with in_view non-empty (b.lanes lists), lane l's satellites in view are appended to
// in_view[l]. width is how many lanes are worked on at once: 0 for what suits the
// processor, or 2, 4 or 8 (each gives the same bits; for tests).
void evaluate(gnss::Time t, const Sky::Epoch& sky, const ReceiverBlock& b, const Visibility& vis,
              const std::array<int, column_systems.size()>& clock_of_column, Scratch& scratch,
              std::span<EpochResult> out, std::span<std::vector<InView>> in_view = {},
              std::size_t width = 0);

// What a block's lanes' epochs add up to when their summaries alone are wanted: for each
// lane what Summary::add makes of its EpochResults, gathered side by side without them
// (counts as exact whole numbers). Each lane's thresholds are set before the first epoch.
struct BlockTotals {
  using Row = std::array<double, block_lanes>;
  Row min_sats{}, max_pdop{};
  Row epochs{}, sum_in_view{}, min_in_view{}, max_in_view{}, ge_min{}, ge_8{}, usable{},
      pdop_le_max{};
  Row worst_pdop{}, has_worst{};                     // the largest PDOP where has_worst is 1
  std::array<gnss::Time, block_lanes> worst_time{};  // the first epoch with it
};

// evaluate() of the block at epoch t, each lane's result added to its totals (the same
// numbers as adding the EpochResults; of the DOPs the PDOP alone is worked out).
void accumulate(gnss::Time t, const Sky::Epoch& sky, const ReceiverBlock& b, const Visibility& vis,
                const std::array<int, column_systems.size()>& clock_of_column, Scratch& scratch,
                BlockTotals& totals, std::size_t width = 0);

// dop(sums[i]) into out[i] for up to block_lanes sums at once, the same bits as one at a
// time (the blocks' DOP); out has at least sums.size() entries.
void dop(std::span<const NormalSums> sums, std::span<std::optional<Dop>> out);

// The same for the samples of one epoch, in the order of samples (arranged and worked on
// afresh at each call: for one receiver, not for loops over many).
[[nodiscard]] EpochResult evaluate(gnss::Time t, std::span<const SatSample> samples,
                                   const Receiver& rx, const Visibility& vis,
                                   const std::array<int, column_systems.size()>& clock_of_column,
                                   std::vector<InView>* in_view = nullptr);

}  // namespace elvkit::skyplan

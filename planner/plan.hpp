#pragma once
// The planner: satellite positions at each epoch, once for every receiver, then for each
// receiver the satellites in view, their DOP and the summary over the span.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "elvkit/gnss/navdata.hpp"
#include "elvkit/gnss/orbits.hpp"
#include "elvkit/gnss/time.hpp"
#include "elvkit/gnss/types.hpp"
#include "planner/geometry.hpp"
#include "planner/input.hpp"

namespace elvkit::skyplan {

// The systems of the report's columns, in column order.
inline constexpr std::array<gnss::System, 7> column_systems{
    gnss::System::gps,  gnss::System::glonass, gnss::System::galileo, gnss::System::beidou,
    gnss::System::qzss, gnss::System::navic,   gnss::System::sbas};
// The column of a system, -1 for one without a column.
[[nodiscard]] int column_of(gnss::System s);

// The epochs start, start + step, ... up to stop (an epoch within 1 ms past stop counts).
struct Span {
  gnss::Time start;
  double step_s = 60.0;    // > 0
  std::int64_t count = 0;  // number of epochs
  [[nodiscard]] gnss::Time epoch(std::int64_t k) const;
};
[[nodiscard]] Span make_span(gnss::Time start, gnss::Time stop, double step_s);

// When a satellite counts as in view: elevation strictly above the mask and above the
// horizon at its azimuth.
class Visibility {
 public:
  explicit Visibility(double mask_rad = 0.0, std::optional<Horizon> horizon = std::nullopt);
  [[nodiscard]] bool visible(const Look& l) const { return visible(l.e, l.n, l.u); }
  // The same for a unit line of sight e, n, u (east/north/up).
  [[nodiscard]] bool visible(double e, double n, double u) const;
  // Sines of the lowest and the highest limit: a unit line of sight whose up component is
  // below sin_low() - band is out of view and one above sin_high() + band in view, whatever
  // its azimuth; only between them are the angles needed.
  static constexpr double band = 1e-9;
  [[nodiscard]] double sin_low() const { return sin_low_; }
  [[nodiscard]] double sin_high() const { return sin_high_; }
  // The mask at azimuth az (radians): the larger of mask and horizon.
  [[nodiscard]] double limit_rad(double azimuth_rad) const;
  [[nodiscard]] double mask_rad() const { return mask_rad_; }
  [[nodiscard]] const std::optional<Horizon>& horizon() const { return horizon_; }

 private:
  double mask_rad_;
  std::optional<Horizon> horizon_;
  double sin_low_, sin_high_;
};

// One satellite's position at an epoch, from the best orbit source there.
struct SatSample {
  gnss::SatId sat;
  gnss::Ecef pos;  // ECEF (m)
  bool healthy = true;
  double age_s = 0.0;  // epoch minus the reference time of the data used (s)
  gnss::Source source = gnss::Source::broadcast;
};

// The satellites of sats that have no orbit at t of any health: samples is what
// satellites_at gave for them; a satellite left out only for its health is not counted.
[[nodiscard]] int orbit_gaps(const gnss::Orbits& orbits, std::span<const gnss::SatId> sats,
                             std::span<const SatSample> samples, gnss::Time t,
                             const gnss::OrbitOptions& opt);

// Every satellite of sats with an orbit at t (gnss::Orbits::state), in the order of sats;
// the second form asks broadcast records alone.
[[nodiscard]] std::vector<SatSample> satellites_at(const gnss::Orbits& orbits,
                                                   std::span<const gnss::SatId> sats, gnss::Time t,
                                                   const gnss::OrbitOptions& opt);
[[nodiscard]] std::vector<SatSample> satellites_at(const gnss::NavData& nav,
                                                   std::span<const gnss::SatId> sats, gnss::Time t,
                                                   const gnss::SelectOptions& opt);

// The satellites of a block of epochs in the layout the receivers' loop reads: per epoch
// the ECEF coordinates (m) of its satellites side by side, each with its report column.
// Satellites of a system without a column (SBAS) are left out.
class Sky {
 public:
  struct Epoch {
    const double *x, *y, *z;     // ECEF (m)
    const std::uint8_t* column;  // column_of(system)
    const SatSample* sample;     // what is reported of the satellite
    std::size_t size;
  };
  Sky() = default;
  explicit Sky(std::span<const std::vector<SatSample>> epochs) { assign(epochs); }
  void assign(std::span<const std::vector<SatSample>> epochs);
  [[nodiscard]] std::size_t epochs() const { return offset_.empty() ? 0 : offset_.size() - 1; }
  [[nodiscard]] Epoch operator[](std::size_t k) const;
  [[nodiscard]] std::size_t bytes() const;  // memory held

 private:
  std::vector<double> x_, y_, z_;
  std::vector<std::uint8_t> column_;
  std::vector<SatSample> sample_;
  std::vector<std::size_t> offset_;  // epoch k's satellites are [offset_[k], offset_[k + 1])
};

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

// dop(sums[i]) into out[i] for up to block_lanes sums at once, the same bits as one at a
// time (the blocks' DOP); out has at least sums.size() entries.
void dop(std::span<const NormalSums> sums, std::span<std::optional<Dop>> out);

// The same for the samples of one epoch, in the order of samples (arranged and worked on
// afresh at each call: for one receiver, not for loops over many).
[[nodiscard]] EpochResult evaluate(gnss::Time t, std::span<const SatSample> samples,
                                   const Receiver& rx, const Visibility& vis,
                                   const std::array<int, column_systems.size()>& clock_of_column,
                                   std::vector<InView>* in_view = nullptr);

// When an epoch is usable: enough satellites in view and a PDOP no worse than the limit.
struct Thresholds {
  int min_sats = 4;
  double max_pdop = 6.0;
  [[nodiscard]] bool usable(const EpochResult& r) const {
    return r.in_view >= min_sats && r.dop && r.dop->pdop <= max_pdop;
  }
};

// Summary of one receiver over the span, filled epoch by epoch.
struct Summary {
  Thresholds usable;  // what ge_min and pdop_le_max count
  std::int64_t epochs = 0;
  std::int64_t lacking_orbits = 0;  // epochs where a satellite asked for had no orbit
  std::int64_t sum_in_view = 0;
  int min_in_view = 0, max_in_view = 0;
  std::int64_t pdop_le_max = 0, ge_min = 0, ge_8 = 0;
  std::optional<double> worst_pdop;  // largest PDOP of the epochs that have one
  gnss::Time worst_pdop_time;        // the first epoch with it
  void add(const EpochResult& r);
};

// A span of consecutive usable epochs: its first and last epoch, the fewest satellites in
// view and the worst PDOP in it.
struct Window {
  gnss::Time start, end;
  std::int64_t epochs = 0;
  int min_in_view = 0;
  double worst_pdop = 0.0;
};

// Gathers the usable windows epoch by epoch (epochs in time order).
class WindowFinder {
 public:
  explicit WindowFinder(Thresholds t = {}) : usable_(t) {}
  void add(const EpochResult& r);
  // The windows so far, the one still open included.
  [[nodiscard]] std::vector<Window> windows() const;

 private:
  Thresholds usable_;
  std::vector<Window> done_;
  std::optional<Window> open_;
};

}  // namespace elvkit::skyplan

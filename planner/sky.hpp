#pragma once
// The satellites of an epoch as the planner takes them: each one's position from the best
// orbit source there, and a block of epochs laid out for the receivers' loop.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "elvkit/gnss/navdata.hpp"
#include "elvkit/gnss/orbits.hpp"
#include "elvkit/gnss/time.hpp"
#include "elvkit/gnss/types.hpp"
#include "elvkit/internal/thread_pool.hpp"
#include "planner/domain.hpp"

namespace elvkit::skyplan {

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
// Where lacking is not empty (as long as sats), lacking[j] is set for each such sats[j]
// (atomic: epochs in parallel share it).
[[nodiscard]] int orbit_gaps(const gnss::Orbits& orbits, std::span<const gnss::SatId> sats,
                             std::span<const SatSample> samples, gnss::Time t,
                             const gnss::OrbitOptions& opt,
                             std::span<std::atomic<bool>> lacking = {});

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
  // The epochs' satellites, filled in on the pool's threads where one is given.
  void assign(std::span<const std::vector<SatSample>> epochs, ThreadPool* pool = nullptr);
  [[nodiscard]] std::size_t epochs() const { return offset_.empty() ? 0 : offset_.size() - 1; }
  [[nodiscard]] Epoch operator[](std::size_t k) const;
  [[nodiscard]] std::size_t bytes() const;  // memory held

 private:
  std::vector<double> x_, y_, z_;
  std::vector<std::uint8_t> column_;
  std::vector<SatSample> sample_;
  std::vector<std::size_t> offset_;  // epoch k's satellites are [offset_[k], offset_[k + 1])
};

}  // namespace elvkit::skyplan

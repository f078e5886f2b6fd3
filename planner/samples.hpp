#pragma once
// The satellites' samples over runs of consecutive epochs: each satellite asked in time order
// with cursors of its own, so that the orbit sources search their records only where the
// choice may change.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "elvkit/gnss/orbits.hpp"
#include "elvkit/gnss/time.hpp"
#include "elvkit/gnss/types.hpp"
#include "elvkit/internal/thread_pool.hpp"
#include "planner/plan.hpp"

namespace elvkit::skyplan {

class SampleSource {
 public:
  SampleSource(const gnss::Orbits& orbits, std::span<const gnss::SatId> sats,
               const gnss::OrbitOptions& opt);

  // Epochs k0 .. k0 + out.size() - 1 of span: out[i] what satellites_at gives there and,
  // where gaps is not empty (as long as out), gaps[i] what orbit_gaps gives. The satellites
  // are shared out over pool; the vectors of out keep their capacity.
  void fill(const EpochSpan& span, std::int64_t k0, std::span<std::vector<SatSample>> out,
            std::span<int> gaps, ThreadPool& pool);
  // The satellites that lacked an orbit of any health at an epoch of the fills so far that
  // asked for gaps, in the order of sats.
  [[nodiscard]] std::vector<gnss::SatId> lacking() const;

 private:
  const gnss::Orbits& orbits_;
  std::vector<gnss::SatId> sats_;
  gnss::OrbitOptions opt_, any_;  // any_: opt of any health, for the gaps
  std::vector<gnss::OrbitCursor> cursor_, any_cursor_;
  // Per epoch and satellite of the last block (epoch-major, so that each epoch's samples
  // are read in one sweep): the sample, or none.
  std::vector<std::optional<SatSample>> column_;
  std::vector<std::uint8_t> gap_;     // 1 where the satellite has no orbit of any health
  std::vector<gnss::Time> times_;     // the block's epochs
  std::vector<std::uint8_t> lacked_;  // 1 for a satellite with a gap at any epoch filled
};

}  // namespace elvkit::skyplan

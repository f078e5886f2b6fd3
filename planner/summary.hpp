#pragma once
// What a receiver's epochs add up to: the thresholds of a usable epoch, the summary over the
// span and the windows of consecutive usable epochs.
#include <cstdint>
#include <optional>
#include <vector>

#include "elvkit/gnss/time.hpp"
#include "planner/lanes.hpp"

namespace elvkit::skyplan {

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
  std::int64_t usable_epochs = 0;    // epochs both within the PDOP limit and with min_sats
  std::optional<double> worst_pdop;  // largest PDOP of the epochs that have one
  gnss::Time worst_pdop_time;        // the first epoch with it
  void add(const EpochResult& r);
  // Lane l of totals, epochs that come after those added so far.
  void add(const BlockTotals& totals, std::size_t l);
};

// Totals for lane l of a block under these thresholds, before its first epoch.
void start_lane(BlockTotals& totals, std::size_t l, const Thresholds& t);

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

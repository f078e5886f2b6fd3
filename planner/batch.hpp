#pragma once
// Summaries of many receivers over one span: the satellites' positions computed once per
// epoch and shared, the receivers in blocks over the threads, each receiver's epochs in
// order in one thread, so the result does not depend on the number of threads.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "elvkit/internal/thread_pool.hpp"
#include "planner/plan.hpp"

namespace elvkit::skyplan {

class BatchPlanner {
 public:
  // The satellites of an epoch (GPS time), in a fixed order; called from several threads
  // at once, so it must only read shared state.
  using Positions = std::function<std::vector<SatSample>(gnss::Time)>;

  // positions_at gives each epoch of span its satellites; vis and clock_of_column as for
  // evaluate. satellites is the number of satellites an epoch may have, for the memory
  // budget. The pool is borrowed for the planner's lifetime.
  BatchPlanner(Positions positions_at, std::size_t satellites, EpochSpan span, Visibility vis,
               std::array<int, column_systems.size()> clock_of_column, ThreadPool& pool);

  // How many receivers summarise() should be given at once: few enough that memory stays
  // flat in the number of receivers, many enough to share each block's positions widely.
  [[nodiscard]] std::size_t receivers_per_call() const { return per_call_; }

  // The summary of each receiver of rx over the span into out (same size, overwritten).
  void summarise(std::span<const Receiver> rx, std::span<Summary> out);
  // The same with each receiver's own visibility (vis[i] for rx[i]: terrain horizons),
  // the receivers one at a time rather than in blocks; the same bits as one at a time.
  void summarise(std::span<const Receiver> rx, std::span<Summary> out,
                 std::span<const Visibility> vis);

  // Receiver-epochs done are added to *done as the workers finish them (nullptr: not counted).
  void count_into(std::atomic<std::int64_t>* done) { done_ = done; }

 private:
  void compute_block(std::size_t k0, std::size_t n);

  Positions positions_at_;
  EpochSpan span_;
  Visibility vis_;
  std::array<int, column_systems.size()> clocks_;
  ThreadPool& pool_;
  std::size_t block_len_, per_call_;
  std::size_t block_start_;  // the first epoch of sky_, span_.count when none yet
  Sky sky_;
  std::vector<gnss::Time> times_;  // the epochs of sky_
  std::atomic<std::int64_t>* done_ = nullptr;
};

}  // namespace elvkit::skyplan

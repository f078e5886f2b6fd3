#pragma once
// A progress bar fed by worker threads: they only add to an atomic counter, and a thread of
// the bar's own draws it a few times a second, so counting costs the workers one relaxed
// add per block of work. Off, it starts no thread and draws nothing.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string_view>
#include <thread>

#include "cmdline/cmdline.hpp"

namespace elvkit::skyplan {

class ProgressTicker {
 public:
  // total units of work, each made of per_unit counts (a cell of 289 epochs: 289 counts),
  // the bar showing units ("cells").
  ProgressTicker(std::ostream& err, std::string_view program, std::int64_t total,
                 std::int64_t per_unit, std::string_view unit, bool on);
  ~ProgressTicker() { finish(); }
  ProgressTicker(const ProgressTicker&) = delete;
  ProgressTicker& operator=(const ProgressTicker&) = delete;

  // What the workers add to; nullptr when off, so that they skip counting.
  [[nodiscard]] std::atomic<std::int64_t>* counter() { return on_ ? &done_ : nullptr; }
  // Stops drawing and clears the line; err is the caller's again, tied as it was.
  void finish();

 private:
  void draw_until_stopped();

  cmdline::Progress bar_;
  std::ostream& err_;
  std::ostream* tied_ = nullptr;  // err's tie while drawing, given back by finish()
  std::int64_t per_unit_;
  bool on_;
  std::atomic<std::int64_t> done_{0};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread drawer_;
};

}  // namespace elvkit::skyplan

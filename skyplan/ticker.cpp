#include "skyplan/ticker.hpp"

#include <algorithm>
#include <chrono>

namespace elvkit::skyplan {

ProgressTicker::ProgressTicker(std::ostream& err, std::string_view program, std::int64_t total,
                               std::int64_t per_unit, std::string_view unit, bool on)
    : bar_(err, program, total, on, unit),
      err_(err),
      per_unit_(std::max<std::int64_t>(per_unit, 1)),
      on_(on) {
  if (!on_) return;
  // std::cerr is tied to std::cout: each draw would flush the report's buffer from this
  // thread while the caller writes rows into it, losing and doubling rows.
  tied_ = err_.tie(nullptr);
  drawer_ = std::thread([this] { draw_until_stopped(); });
}

void ProgressTicker::draw_until_stopped() {
  std::unique_lock lock(mutex_);
  for (;;) {
    bar_.update(done_.load(std::memory_order_relaxed) / per_unit_);
    if (wake_.wait_for(lock, std::chrono::milliseconds(200), [this] { return stop_; })) return;
  }
}

void ProgressTicker::finish() {
  if (drawer_.joinable()) {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    drawer_.join();
    err_.tie(tied_);
  }
  bar_.finish();
}

}  // namespace elvkit::skyplan

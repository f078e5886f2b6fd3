/*
 * Folds a receiver's epochs into running counts and extremes, and into windows of consecutive
 * usable epochs. A Summary takes epochs singly or as one lane of block totals. Order matters
 * either way, since the first epoch added keeps a tie for worst PDOP.
 */
#include "planner/summary.hpp"

#include <algorithm>

namespace elvkit::skyplan {

void Summary::add(const EpochResult& r) {
  // Seeds both extremes from the first epoch; from the default 0 the minimum could never rise.
  if (epochs == 0) {
    min_in_view = max_in_view = r.in_view;
  } else {
    min_in_view = std::min(min_in_view, r.in_view);
    max_in_view = std::max(max_in_view, r.in_view);
  }
  ++epochs;
  if (r.no_orbit > 0) ++lacking_orbits;
  sum_in_view += r.in_view;
  if (r.in_view >= usable.min_sats) ++ge_min;
  if (r.in_view >= 8) ++ge_8;
  if (usable.usable(r)) ++usable_epochs;
  if (r.dop) {
    if (r.dop->pdop <= usable.max_pdop) ++pdop_le_max;
    if (!worst_pdop || r.dop->pdop > *worst_pdop) {
      worst_pdop = r.dop->pdop;
      worst_pdop_time = r.t;
    }
  }
}

void Summary::add(const BlockTotals& t, std::size_t l) {
  // The negated test also skips a NaN count, and an empty lane leaves the extremes alone.
  if (!(t.epochs[l] > 0.0)) return;
  const auto count = [](double v) { return static_cast<std::int64_t>(v); };
  const auto in_view = [](double v) { return static_cast<int>(v); };
  if (epochs == 0) {
    min_in_view = in_view(t.min_in_view[l]);
    max_in_view = in_view(t.max_in_view[l]);
  } else {
    min_in_view = std::min(min_in_view, in_view(t.min_in_view[l]));
    max_in_view = std::max(max_in_view, in_view(t.max_in_view[l]));
  }
  epochs += count(t.epochs[l]);
  sum_in_view += count(t.sum_in_view[l]);
  ge_min += count(t.ge_min[l]);
  ge_8 += count(t.ge_8[l]);
  usable_epochs += count(t.usable[l]);
  pdop_le_max += count(t.pdop_le_max[l]);
  // Ties keep the earlier epoch, as adding epoch by epoch does.
  if (t.has_worst[l] > 0.0 && (!worst_pdop || t.worst_pdop[l] > *worst_pdop)) {
    worst_pdop = t.worst_pdop[l];
    worst_pdop_time = t.worst_time[l];
  }
}

void start_lane(BlockTotals& totals, std::size_t l, const Thresholds& t) {
  totals.min_sats[l] = t.min_sats;
  totals.max_pdop[l] = t.max_pdop;
}

void WindowFinder::add(const EpochResult& r) {
  // Usable, usable, unusable, usable gives a closed window of 2 epochs and an open one of 1.
  if (!usable_.usable(r)) {
    if (open_) done_.push_back(*open_);
    open_.reset();
    return;
  }
  if (!open_) {
    // usable() held, so r.dop has a value. The count starts at 0 because the shared code below
    // adds this epoch.
    open_ = Window{r.t, r.t, 0, r.in_view, r.dop->pdop};
  }
  open_->end = r.t;
  ++open_->epochs;
  open_->min_in_view = std::min(open_->min_in_view, r.in_view);
  open_->worst_pdop = std::max(open_->worst_pdop, r.dop->pdop);
}

std::vector<Window> WindowFinder::windows() const {
  // Works on a copy, so the open window can still grow.
  std::vector<Window> all = done_;
  if (open_) all.push_back(*open_);
  return all;
}

}  // namespace elvkit::skyplan

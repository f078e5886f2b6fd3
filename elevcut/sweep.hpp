#pragma once
// The mask-angle visibility sweep of elevcut: how many satellites a receiver sees over a span
// of epochs, for each elevation mask from 0 to 50 degrees.
#include <array>
#include <cstdint>
#include <cstdio>

#include "elvkit/wgs84.hpp"

namespace elvkit::elevcut::sweep {

inline constexpr int mask_count = 51;  // masks 0, 1, ..., 50 degrees
inline constexpr double last_mask_deg = 50.0;
inline constexpr double epoch_tolerance_s = 0.001;  // an epoch up to 1 ms beyond stop still counts
inline constexpr int well_covered_min_sats = 4;     // enough satellites for a position fix

// Totals of one mask angle over all epochs of the span.
struct MaskLine {
  double mask_deg;
  std::int64_t epochs;
  std::int64_t visible_total;  // sum over the epochs of the satellites above the mask
  std::int64_t well_covered;   // epochs with at least well_covered_min_sats above the mask
};

using Report = std::array<MaskLine, mask_count>;

// Walks longer than this are refused: at a microsecond an epoch such a walk would take over
// a century, and up to here the epoch count is exact as the double that divides the totals.
inline constexpr double max_epochs = 0x1p52;

// What the epoch walk t = start, start + step, ... while t - stop < 0.001 (seconds, t
// accumulated by repeated addition) does.
enum class SpanCheck {
  walkable,         // it ends, after at most about max_epochs epochs
  stalls,           // some t + step rounds back to t, or start or stop is not finite
  too_many_epochs,  // it would end, but only after more than about max_epochs epochs
};

// Judges the walk from start to stop by step (seconds) without walking it. A walk with no
// epoch at all (start - stop >= 0.001 or NaN) is walkable whatever the step. A finite span
// stalls exactly when the step fails to move, as the walk adds it, an epoch time the walk
// reaches; the epoch count is estimated as (last epoch time - start) / step.
[[nodiscard]] SpanCheck check_span(double start, double stop, double step);

// check_span(start, stop, step) == SpanCheck::walkable.
[[nodiscard]] bool span_is_walkable(double start, double stop, double step);

// Walks the epochs start, start + step, ... (seconds of the store's current_week, times
// accumulated by repeated addition) and counts, per mask angle, the satellites PRN 1 to 32
// with a selected ephemeris whose elevation from receiver (ECEF, m) lies strictly above the
// mask. Selects ephemerides in nav_store as it goes. Walks no epoch unless
// span_is_walkable(start, stop, step).
[[nodiscard]] Report sweep_masks(EcefPos receiver, double start, double stop, double step);

// Satellite-epochs with an ephemeris that the verification build (ELVKIT_VERIFY_SWEEP) has
// recomputed the plain way so far, and those of them the sweep passed over as below the
// horizon; both 0 in other builds.
struct VerifiedStates {
  std::uint64_t computed;
  std::uint64_t skipped;
};
[[nodiscard]] VerifiedStates verified_states();

// Writes one line "mask,epochs,mean visible,fraction well covered" per mask angle; with no
// epochs the mean and the fraction are 0.
void print_report(std::FILE* out, const Report& report);

}  // namespace elvkit::elevcut::sweep

#include "elevcut/sweep.hpp"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <limits>

#include "elevcut/ephemeris.hpp"
#include "elvkit/gpstime.hpp"
#include "elvkit/localframe.hpp"
#include "elevcut/navfile.hpp"
#include "elevcut/orbit.hpp"

namespace elvkit::sweep {
namespace {

constexpr double mask_tolerance_deg = 0.001;  // keeps 50 itself in the accumulated mask loop

// The mask angles, degrees: 0.0, then += 1.0 while mask - 50 < 0.001 (accumulated, so the
// thresholds are the same doubles as in a plain pass-per-mask sweep).
std::array<double, mask_count> mask_angles() {
  std::array<double, mask_count> masks{};
  int i = 0;
  for (double mask = 0.0; mask - last_mask_deg < mask_tolerance_deg && i < mask_count;
       mask += 1.0) {
    masks[static_cast<std::size_t>(i++)] = mask;
  }
  return masks;
}

constexpr double infinity = std::numeric_limits<double>::infinity();

// True when the epoch walk starting at start processes at least one epoch.
bool has_first_epoch(double start, double stop) { return start - stop < epoch_tolerance_s; }

// The largest epoch time the walk can reach: the largest double t with t - stop < 0.001 s,
// evaluated as the walk evaluates it. stop is finite; the first guess is within a few
// doubles of the answer.
double last_epoch_time(double stop) {
  double t = stop + epoch_tolerance_s;
  while (!(t - stop < epoch_tolerance_s)) t = std::nextafter(t, -infinity);
  for (double up = std::nextafter(t, infinity); up - stop < epoch_tolerance_s;
       up = std::nextafter(up, infinity)) {
    t = up;
  }
  return t;
}

// True when the walk's addition moves t to a later double.
bool advances(double t, double step) { return t + step > t; }

double ratio(std::int64_t part, std::int64_t whole) {
  return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
}

}  // namespace

SpanCheck check_span(double start, double stop, double step) {
  if (!has_first_epoch(start, stop)) return SpanCheck::walkable;
  if (!std::isfinite(start) || !std::isfinite(stop)) return SpanCheck::stalls;
  // The walk visits times in [start, last] only. Where the step moves both ends of that
  // range (and, for a step of exactly half the spacing of doubles, where ties round to even,
  // the end's neighbour of the other parity), it moves every time between them: the
  // spacing of doubles grows with the magnitude, and the magnitude is largest at an end.
  const double last = last_epoch_time(stop);
  if (!advances(start, step) || !advances(last, step)) return SpanCheck::stalls;
  const double after_start = std::nextafter(start, infinity);
  const double before_last = std::nextafter(last, -infinity);
  if (after_start <= last && !advances(after_start, step)) return SpanCheck::stalls;
  if (before_last >= start && !advances(before_last, step)) return SpanCheck::stalls;
  // Every addition moves t by at least half the step and at most twice it, so this is the
  // count within a factor of two. An infinite step over a range too wide for a double gives
  // NaN: that walk has one epoch.
  const double epochs = (last - start) / step;
  return epochs > max_epochs ? SpanCheck::too_many_epochs : SpanCheck::walkable;
}

bool span_is_walkable(double start, double stop, double step) {
  return check_span(start, stop, step) == SpanCheck::walkable;
}

Report sweep_masks(EcefPos receiver, double start, double stop, double step) {
  const std::array<double, mask_count> masks = mask_angles();
  std::array<double, mask_count> mask_rad{};
  Report report{};
  for (std::size_t m = 0; m < masks.size(); ++m) {
    report[m] = {masks[m], 0, 0, 0};
    mask_rad[m] = deg_to_rad(masks[m]);
  }
  if (!span_is_walkable(start, stop, step)) {
    return report;
  }

  // One pass for all masks: selections, positions and elevations are the same for every
  // mask, only the final comparison differs. The receiver's frame is the same at every
  // epoch, so it is converted once; the elevations keep their bits.
  const localframe::LocalFrame frame = localframe::local_frame(receiver);
  for (double t = start; t - stop < epoch_tolerance_s; t += step) {
    const GpsTime epoch{navfile::nav_store.current_week, t};
    // above_lowest[k]: satellites above exactly the k lowest masks. The masks ascend, so a
    // satellite above one mask is above every lower one.
    std::array<int, mask_count + 1> above_lowest{};
    for (int prn = 1; prn <= navfile::max_prn; ++prn) {
      if (ephemeris::select_ephemeris(prn, epoch, -1) == 0) {
        continue;
      }
      const EcefPos sat = orbit::sat_position(prn, epoch, 0.0);
      const double elevation = localframe::elevation_in_frame(sat, frame);
      // The masks with mask < elevation: strictly above, so a satellite at the mask itself
      // is not counted; a NaN elevation is above none.
      const auto below = std::lower_bound(mask_rad.begin(), mask_rad.end(), elevation);
      ++above_lowest[static_cast<std::size_t>(below - mask_rad.begin())];
    }
    // Satellites above mask m: those above more than the m lowest masks.
    int visible = 0;
    for (std::size_t m = report.size(); m-- > 0;) {
      visible += above_lowest[m + 1];
      ++report[m].epochs;
      if (visible >= well_covered_min_sats) {
        ++report[m].well_covered;
      }
      report[m].visible_total += visible;
    }
  }
  return report;
}

void print_report(std::FILE* out, const Report& report) {
  for (const MaskLine& line : report) {
    std::fprintf(out, "%.2f,%" PRId64 ",%.6f,%.6f\n", line.mask_deg, line.epochs,
                 ratio(line.visible_total, line.epochs), ratio(line.well_covered, line.epochs));
  }
}

}  // namespace elvkit::sweep

#include "elevcut/sweep.hpp"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "elevcut/ephemeris.hpp"
#include "elevcut/gpstime.hpp"
#include "elevcut/horizon.hpp"
#include "elevcut/navfile.hpp"
#include "elevcut/orbit.hpp"
#include "elvkit/localframe.hpp"

namespace elvkit::elevcut::sweep {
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
bool has_first_epoch(double start, double stop) {
  return start - stop < epoch_tolerance_s;
}

// The largest epoch time the walk can reach: the largest double t with t - stop < 0.001 s,
// evaluated as the walk evaluates it. stop is finite; the first guess is within a few
// doubles of the answer.
double last_epoch_time(double stop) {
  double t = stop + epoch_tolerance_s;
  while (!(t - stop < epoch_tolerance_s))
    t = std::nextafter(t, -infinity);
  for (double up = std::nextafter(t, infinity); up - stop < epoch_tolerance_s;
       up = std::nextafter(up, infinity)) {
    t = up;
  }
  return t;
}

// True when the walk's addition moves t to a later double.
bool advances(double t, double step) {
  return t + step > t;
}

double ratio(std::int64_t part, std::int64_t whole) {
  return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
}

// One satellite through the sweep: its selection, the terms and speed bounds of its
// records, and the epoch up to which the record last computed stays below the horizon or
// between the same two masks.
struct SatState {
  ephemeris::SelectionTrack track;
  std::array<orbit::OrbitTerms, navfile::max_records_per_prn> terms;
  std::array<double, navfile::max_records_per_prn> speed;  // m/s, 0: never skip
  int record;              // record of the last position computed, -1 for none
  double hold_until;       // s: up to here that record stays above the same masks
  std::size_t held_above;  // the number of masks it is above
};

void start_satellite(SatState& sat, int prn, int week, bool may_skip) {
  sat.track = ephemeris::start_track(prn, week);
  sat.record = -1;
  sat.hold_until = -std::numeric_limits<double>::infinity();
  sat.held_above = 0;
  const auto& records = navfile::nav_store.records[static_cast<std::size_t>(prn - 1)];
  for (std::size_t n = 0; n < static_cast<std::size_t>(sat.track.count); ++n) {
    sat.terms[n] = orbit::orbit_terms(records[n]);
    // The record is chosen only inside its window on toc, so the bound need hold only there.
    const ephemeris::SelectionBounds& b = sat.track.bounds[n];
    sat.speed[n] = may_skip ? horizon::speed_bound(sat.terms[n], week, b.opens, b.closes) : 0.0;
  }
}

VerifiedStates verified{};

#ifdef ELVKIT_VERIFY_SWEEP
[[noreturn]] void verify_failed(const char* what, int prn, double t) {
  std::fprintf(stderr, "sweep verification: %s differs for PRN %d at %.17g s\n", what, prn, t);
  std::abort();
}

// Recomputes one satellite-epoch the plain way (selection, position, elevation_angle, every
// mask in turn) and aborts on any difference from what the sweep took.
void verify_state(const SatState& sat, GpsTime epoch, EcefPos receiver,
                  const std::array<double, mask_count>& mask_rad, int record, std::size_t above,
                  bool skipped) {
  const int prn = sat.track.prn;
  const int chosen = ephemeris::select_ephemeris(prn, epoch, -1);
  const int index = navfile::nav_store.selected[static_cast<std::size_t>(prn - 1)];
  if ((chosen != 0) != (record >= 0) || (chosen != 0 && index != record)) {
    verify_failed("selection", prn, epoch.sec);
  }
  if (chosen == 0) return;
  const double elevation =
      localframe::elevation_angle(orbit::sat_position(prn, epoch, 0.0), receiver);
  std::size_t want = 0;
  for (const double mask : mask_rad) {
    if (elevation > mask) ++want;
  }
  if (want != above) verify_failed(skipped ? "skipped state" : "state", prn, epoch.sec);
  ++verified.computed;
  if (skipped) ++verified.skipped;
}
#endif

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
  // count within a factor of two. A range too wide for a double is divided piecewise.
  const double range = last - start;
  const double epochs = std::isfinite(range) ? range / step : last / step - start / step;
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
    mask_rad[m] = gps_deg_to_rad(masks[m]);
  }
  if (!span_is_walkable(start, stop, step)) {
    return report;
  }

  // One pass for all masks: selections, positions and elevations are the same for every
  // mask, only the final comparison differs. The receiver's frame is the same at every
  // epoch, so it is converted once; the elevations keep their bits. So are each record's
  // orbit terms and speed bound.
  const localframe::LocalFrame frame = localframe::local_frame(receiver);
  const int week = navfile::nav_store.current_week;
  const bool may_skip = horizon::receiver_in_bounds(receiver);
  std::array<SatState, navfile::max_prn> sats;
  for (int prn = 1; prn <= navfile::max_prn; ++prn) {
    start_satellite(sats[static_cast<std::size_t>(prn - 1)], prn, week, may_skip);
  }

  // Over all satellite-epochs, how many were above exactly k of the (ascending) masks; over
  // all epochs, how many had their fourth-highest satellite above exactly k masks.
  std::array<std::int64_t, mask_count + 1> above_exactly{};
  std::array<std::int64_t, mask_count + 1> fourth_above_exactly{};
  std::int64_t epochs = 0;
  for (double t = start; t - stop < epoch_tolerance_s; t += step) {
    const GpsTime epoch{week, t};
    // Masks below the four highest satellites so far, highest first.
    std::array<std::size_t, well_covered_min_sats> highest{};
    for (SatState& sat : sats) {
      const int record = ephemeris::track_choice(sat.track, t);
      std::size_t above = 0;  // masks strictly below the satellite's elevation
      bool skipped = false;
      if (record < 0) {
        sat.record = -1;
      } else if (record == sat.record && t <= sat.hold_until) {
        above = sat.held_above;  // held: above the same masks as when last computed
        skipped = true;
      } else {
        const auto r = static_cast<std::size_t>(record);
        sat.record = record;
        const EnuVec v =
            localframe::enu_in_frame(orbit::position_at(sat.terms[r], epoch, 0.0), frame);
        double hold = 0.0;  // s
        if (v.u > 0.0) {
          // Strictly above: a satellite at the mask itself is not counted; a NaN elevation
          // is above none.
          const double elevation = localframe::elevation_of(v);
          above = static_cast<std::size_t>(
              std::lower_bound(mask_rad.begin(), mask_rad.end(), elevation) - mask_rad.begin());
          if (above > 0) {
            const double below_rad = mask_rad[above - 1];
            const double above_rad =
                above < mask_rad.size() ? mask_rad[above] : std::numeric_limits<double>::infinity();
            const double distance = std::sqrt(v.e * v.e + v.n * v.n + v.u * v.u);
            hold = horizon::time_between(elevation, below_rad, above_rad, distance, sat.speed[r]);
          }
        } else {
          // Up component 0 or below (or NaN): an elevation of 0 or below, above no mask.
          hold = horizon::time_below(v.u, sat.speed[r]);
        }
        sat.held_above = above;
        sat.hold_until = hold > 0.0 ? t + hold : -std::numeric_limits<double>::infinity();
      }
#ifdef ELVKIT_VERIFY_SWEEP
      verify_state(sat, epoch, receiver, mask_rad, record, above, skipped);
#endif
      static_cast<void>(skipped);
      if (record < 0) continue;
      ++above_exactly[above];
      for (std::size_t k = 0; k < highest.size(); ++k) {
        if (above > highest[k]) std::swap(above, highest[k]);
      }
    }
    ++epochs;
    ++fourth_above_exactly[highest.back()];
  }

  // Above mask m: above more than m masks. Well covered at mask m: the fourth-highest
  // satellite above more than m masks.
  std::int64_t visible = 0;
  std::int64_t covered = 0;
  for (std::size_t m = report.size(); m-- > 0;) {
    visible += above_exactly[m + 1];
    covered += fourth_above_exactly[m + 1];
    report[m].epochs = epochs;
    report[m].visible_total = visible;
    report[m].well_covered = covered;
  }
  return report;
}

VerifiedStates verified_states() {
  return verified;
}

void print_report(std::FILE* out, const Report& report) {
  for (const MaskLine& line : report) {
    std::fprintf(out, "%.2f,%" PRId64 ",%.6f,%.6f\n", line.mask_deg, line.epochs,
                 ratio(line.visible_total, line.epochs), ratio(line.well_covered, line.epochs));
  }
}

}  // namespace elvkit::elevcut::sweep

#include "elevcut/ephemeris.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "elevcut/navfile.hpp"
#include "elvkit/internal/progexit.hpp"

namespace elvkit::elevcut::ephemeris {

namespace {

using navfile::nav_store;

bool prn_in_store(int prn) {
  return prn >= 1 && prn <= navfile::max_prn;
}

// The window test on toc, both ends included.
bool in_window(const SelectionBounds& b, double t) {
  return !(b.opens > t) && !(b.closes < t);
}

// Transmitted by t, within the tolerance.
bool transmitted_by(const SelectionBounds& b, double t) {
  return b.sent < t + time_tolerance_s;
}

[[noreturn]] void missing_ephemeris(int prn) {
  std::fprintf(stderr, "Missing ephemeris: PRN=%d.\n", prn);
  std::exit(progexit::failure_status);  // flushes stdout
}

}  // namespace

int select_ephemeris(int prn, GpsTime t, int iode) {
  if (!prn_in_store(prn)) return 0;
  const auto slot = static_cast<std::size_t>(prn - 1);
  const auto& records = nav_store.records[slot];

  // Highest index first: with iode < 0 that is the latest transmitted record.
  int n = nav_store.record_count[slot] - 1;
  for (; n >= 0; --n) {
    const navfile::NavRecord& rec = records[static_cast<std::size_t>(n)];
    const SelectionBounds b = selection_bounds(rec, t.week);
    if (!in_window(b, t.sec)) continue;
    if (iode >= 0) {
      if (rec.value[navfile::idx::iode] == static_cast<double>(iode)) break;
    } else {
      if (transmitted_by(b, t.sec)) break;
    }
  }
  nav_store.selected[slot] = n;
  return n >= 0 ? 1 : 0;
}

SelectionBounds selection_bounds(const navfile::NavRecord& rec, int week) {
  // Shift by whole weeks so windows and transmission times reach across week boundaries.
  const auto d =
      static_cast<double>((static_cast<std::int64_t>(rec.week) - week) * gpstime::seconds_per_week);
  const double toc = d + rec.value[navfile::idx::toc];  // s of the query's week
  // Window on toc, 7200 s plus 0.1 s either side, both ends included.
  return {toc - window_half_width_s - time_tolerance_s,
          toc + window_half_width_s + time_tolerance_s, d + rec.value[navfile::idx::ttm]};
}

SelectionTrack start_track(int prn, int week) {
  SelectionTrack track{};
  track.prn = prn;
  track.week = week;
  track.chosen = -1;
  track.recheck_from = -std::numeric_limits<double>::infinity();
  if (!prn_in_store(prn)) return track;
  const auto slot = static_cast<std::size_t>(prn - 1);
  track.count = nav_store.record_count[slot];
  for (std::size_t n = 0; n < static_cast<std::size_t>(track.count); ++n) {
    track.bounds[n] = selection_bounds(nav_store.records[slot][n], week);
  }
  return track;
}

int track_choice(SelectionTrack& track, double t) {
  if (t < track.recheck_from) return track.chosen;
  // Each test changes its outcome at most once as t rises: the window opens, the record is
  // transmitted, the window closes. Until the first time at which one of them can change
  // for a record whose window has not closed, the highest qualifying index stays the same.
  constexpr double inf = std::numeric_limits<double>::infinity();
  int chosen = -1;
  double next = inf;
  for (int n = track.count - 1; n >= 0; --n) {
    const SelectionBounds& b = track.bounds[static_cast<std::size_t>(n)];
    if (b.closes < t) continue;  // closed for good
    const bool open = !(b.opens > t);
    const bool sent = transmitted_by(b, t);
    if (chosen < 0 && open && sent) chosen = n;
    if (!open && b.opens < next) next = b.opens;
    if (!sent && std::isfinite(b.sent)) {
      // sent < fl(t + 0.1) needs t > sent - 0.1 less the rounding of t + 0.1 (below
      // |sent| 2^-52 near the crossing): this earlier time is on the safe side.
      const double early = b.sent - 2 * time_tolerance_s - std::fabs(b.sent) * 0x1p-50;
      if (early < next) next = early;
    }
    const double after_close = std::nextafter(b.closes, inf);  // first double above closes
    if (after_close < next) next = after_close;
  }
  track.chosen = chosen;
  track.recheck_from = next;
  if (prn_in_store(track.prn)) nav_store.selected[static_cast<std::size_t>(track.prn - 1)] = chosen;
  return chosen;
}

double eph_value(int prn, int k) {
  if (k < 0 || k >= navfile::values_per_record) missing_ephemeris(prn);
  return selected_record(prn).value[static_cast<std::size_t>(k)];
}

const navfile::NavRecord& selected_record(int prn) {
  if (!prn_in_store(prn)) missing_ephemeris(prn);
  const auto slot = static_cast<std::size_t>(prn - 1);
  const int count = nav_store.record_count[slot];
  const int sel = nav_store.selected[slot];
  // sel >= count cannot follow from a selection; it guards against a store refilled since.
  if (count < 1 || sel < 0 || sel >= count) missing_ephemeris(prn);
  return nav_store.records[slot][static_cast<std::size_t>(sel)];
}

}  // namespace elvkit::elevcut::ephemeris

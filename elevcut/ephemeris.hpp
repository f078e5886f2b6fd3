#pragma once
// Choice of the ephemeris that applies to a satellite at a GPS time, and lookup of its values.
#include "elevcut/gpstime.hpp"
#include "elevcut/navfile.hpp"

namespace elvkit::elevcut::ephemeris {

inline constexpr double window_half_width_s = 7200.0;  // two hours either side of toc
inline constexpr double time_tolerance_s = 0.1;        // slack on the window and transmission test

// Chooses the record of prn (1 to 32) that applies at t and remembers it in
// nav_store.selected. iode >= 0 asks for that issue of data; iode < 0 for the record
// transmitted last by t. Returns 1 when a record was chosen, 0 when none qualified (and
// selected is then -1). A prn outside 1 to 32 returns 0 and leaves the store alone.
[[nodiscard]] int select_ephemeris(int prn, GpsTime t, int iode);

// Value k (0 to 31) of the record selected for prn. Without a selected record it writes
// "Missing ephemeris: PRN=<prn>." to stderr and exits with status 2; so does a prn outside
// 1 to 32 or a k outside 0 to 31.
[[nodiscard]] double eph_value(int prn, int k);

// The record selected for prn (all its values); fails as eph_value does without one.
[[nodiscard]] const navfile::NavRecord& selected_record(int prn);

// The selection tests of one record against query times of one week, formed once: the same
// doubles select_ephemeris forms for that record at every call (s of the query's week).
struct SelectionBounds {
  double opens;   // passed over while opens > t: toc - 7200 - 0.1
  double closes;  // passed over once closes < t: toc + 7200 + 0.1
  double sent;    // transmitted by t once sent < t + 0.1
};

// The bounds of rec for queries in week.
[[nodiscard]] SelectionBounds selection_bounds(const navfile::NavRecord& rec, int week);

// What select_ephemeris(prn, {week, t}, -1) chooses for a series of times t that never
// decreases, without testing every record at every time: the choice is formed afresh only
// from the first time at which a test of some record can have changed its outcome.
struct SelectionTrack {
  int prn;
  int week;
  int count;  // records of the PRN
  std::array<SelectionBounds, navfile::max_records_per_prn> bounds;
  int chosen;           // index chosen at the last time asked, -1 for none
  double recheck_from;  // the choice is formed afresh at times from this on
};

// A track of prn (1 to 32) for query times in week, from the store as it is now.
[[nodiscard]] SelectionTrack start_track(int prn, int week);

// The index select_ephemeris(track.prn, {track.week, t}, -1) chooses, -1 for none; t must
// not be below the t of the call before. Writes the choice to nav_store.selected whenever it
// is formed afresh.
[[nodiscard]] int track_choice(SelectionTrack& track, double t);

}  // namespace elvkit::elevcut::ephemeris

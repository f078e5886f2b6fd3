#pragma once
// How long a satellite below a receiver's horizon stays there, and one above it between the
// same two masks: a bound on the speed of one record's orbit formula, so that the sweep can
// pass over epochs at which the satellite's count cannot change. The derivation is in
// docs/horizon-skip.md.
#include "elevcut/orbit.hpp"
#include "elvkit/wgs84.hpp"

namespace elvkit::elevcut::horizon {

// Up components (m) within this of the horizon plane never start a skip: far more than the
// rounding of a position and of the up component at either end of a skip.
inline constexpr double slack_m = 1.0;
// A receiver farther than this from the Earth's centre (m) skips nothing.
inline constexpr double max_receiver_radius_m = 1e9;
// The speed bound is raised by this factor to cover its own rounding.
inline constexpr double speed_margin = 1.001;

// True when receiver (ECEF, m) is finite and within max_receiver_radius_m of the centre.
[[nodiscard]] bool receiver_in_bounds(EcefPos receiver);

// A bound (m/s) on the speed, in the Earth-fixed frame, of the position that
// orbit::position_at(terms, {week, t}, 0) gives in real arithmetic, for every t from first to
// last (s of week). 0 when the record lies outside the ranges where the bound and the
// rounding argument hold (eccentricity above 0.5, semi-major axis outside 1e7 to 1e8 m,
// values that are not finite or far beyond those of any broadcast, times beyond 1e7 s from
// toe): then nothing is skipped.
[[nodiscard]] double speed_bound(const orbit::OrbitTerms& terms, int week, double first,
                                 double last);

// Seconds for which a satellite whose up component is up_m (m, from the receiver's horizon
// plane) and whose speed is at most speed_m_s stays below the plane; 0 unless up_m is below
// -slack_m and speed_m_s above 0.
[[nodiscard]] double time_below(double up_m, double speed_m_s);

// Elevations within this of a mask (rad) start no hold: far more than the rounding of an
// elevation at either end of a hold, from min_hold_distance_m on.
inline constexpr double hold_slack_rad = 1e-6;
// Satellites nearer to the receiver than this (m) start no hold.
inline constexpr double min_hold_distance_m = 1e5;

// Seconds for which a satellite at elevation elevation_rad, strictly between the masks
// below_rad and above_rad (either may be infinite), at distance_m from the receiver and with
// a speed of at most speed_m_s, stays strictly between them; 0 unless it lies more than
// hold_slack_rad inside, at least min_hold_distance_m away and with a speed above 0.
[[nodiscard]] double time_between(double elevation_rad, double below_rad, double above_rad,
                                  double distance_m, double speed_m_s);

}  // namespace elvkit::elevcut::horizon

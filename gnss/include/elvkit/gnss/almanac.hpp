#pragma once
// Almanacs: the coarse orbits every satellite broadcasts for the whole constellation, as
// published in text files (GPS and QZSS YUMA and SEM, the BeiDou YUMA-like layout, the
// Galileo almanac XML, a planner's multi-GNSS table). Read into one normalised entry per
// satellite and evaluated with each system's almanac equations, for planning days ahead.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "elvkit/gnss/navdata.hpp"
#include "elvkit/gnss/rinex_nav.hpp"
#include "elvkit/gnss/time.hpp"
#include "elvkit/gnss/types.hpp"

namespace elvkit::gnss {

enum class AlmanacFormat {
  yuma,         // "ID:", "Health:", ... one field per line (GPS, QZSS; BeiDou's variant)
  sem,          // count and name, week and toa, then numeric records (GPS, QZSS)
  galileo_xml,  // <signalData> ... <svAlmanac> per satellite
  multi,        // blocks of 13 rows by up to 6 satellites in 10-character columns
};
[[nodiscard]] std::string_view to_string(AlmanacFormat f);  // "yuma", "sem", ...

// The almanac format of text from its first bytes (a few hundred suffice; plain or gzip,
// a cut gzip stream is inflated as far as it goes), nullopt when it is none of them.
// Decided by content only.
[[nodiscard]] std::optional<AlmanacFormat> detect_almanac(std::string_view first_bytes);

// One satellite's almanac, normalised: full angles in radians whatever the file wrote
// (semicircles, degrees, offsets from a reference inclination or sqrt(A)), times on the
// GPS scale.
struct AlmanacEntry {
  SatId sat;
  int health = 0;          // the health field as written (0 = healthy in every format)
  bool healthy = true;     // health == 0
  Time toa;                // reference time of the elements and clock, GPS time
  Time week_start;         // the weekly epoch omega0 refers to, GPS time (BeiDou: BDT 00:00)
  double sqrt_a = 0.0;     // square root of the semi-major axis, m^1/2
  double e = 0.0;          // eccentricity
  double i = 0.0;          // inclination, rad
  double omega0 = 0.0;     // longitude of the ascending node at week_start, rad
  double omega_dot = 0.0;  // rate of right ascension, rad/s
  double w = 0.0;          // argument of perigee, rad
  double m0 = 0.0;         // mean anomaly at toa, rad
  double af0 = 0.0;        // clock offset at toa, s
  double af1 = 0.0;        // clock drift, s/s
  // Add the Earth's oblateness as secular drifts of the argument of perigee and the mean
  // anomaly (J2, first order); the node rate stays the entry's own. For elements whose
  // sqrt(A) is the mean semi-major axis; no reader sets it (the planner almanac's GLONASS
  // entries measure worse with it: their sqrt(A) holds the draconic period).
  bool j2_drift = false;
  std::size_t line = 0;  // where the entry starts in its file (1-based)
};

struct Almanac {
  std::string name;  // file name, as used in problems
  AlmanacFormat format = AlmanacFormat::yuma;
  std::vector<AlmanacEntry> entries;  // in file order
  std::vector<Problem> problems;      // entries left out, with where and why
};

struct AlmanacReadOptions {
  // A GPS time near the almanac's use (the run's first epoch, say). Resolves the weeks a
  // file gives modulo 1024 (GPS and QZSS YUMA and SEM with a week below 1024): the full week
  // whose toa is nearest. Without it such a file is an InputError. Files that state a date
  // or a full week (Galileo issue date, BeiDou BDT week, planner GPS week) do not need it.
  std::optional<Time> near;
  // The system of a YUMA file's entries below ID 193 when the caller knows it. Without it:
  // BeiDou when the file's inclinations are offsets (below 0.5 rad) or a sqrt(A) is BeiDou
  // MEO's (5250-5320 m^1/2), else GPS. IDs 193 and up are QZSS J01... in any case.
  std::optional<System> yuma_system;
};

// Reads almanac text (or gzip bytes) in any of the formats above; name is used in problems.
// Entries with a missing field, a number that does not read or a value outside the
// physical range (sqrt(A) 1000-10000 m^1/2, e in [0, 0.9), angles within 4 pi, |node rate|
// <= 1e-6 rad/s, |af0| <= 1 s, |af1| <= 1e-6, toa in [0, 604800]) are left out with a
// Problem. A gzip stream cut short keeps its whole lines, with a Problem. Throws InputError
// (with the line where one is meant) for text that is no almanac, corrupt gzip, or a week
// that cannot be resolved.
[[nodiscard]] Almanac parse_almanac(std::string_view bytes, std::string name,
                                    const AlmanacReadOptions& opt = {});
// Reads the file at path ("-" for standard input) with parse_almanac. Throws InputError as
// parse_almanac does, and for a file that cannot be opened or read or is larger than 1 GiB.
[[nodiscard]] Almanac read_almanac_file(const std::string& path,
                                        const AlmanacReadOptions& opt = {});

// Position and clock of entry a at GPS time t from the system's almanac equations (Kepler's
// orbit with the node's drift and the Earth's rotation, the system's GM and rotation rate;
// no harmonic corrections). pos: ECEF of the system's frame, m. clock_s = af0 + af1 (t - toa)
// s; relativity_s the periodic relativistic term. source almanac, message unknown, ref toa,
// age_s = t - toa, healthy from the entry, clock_valid true. Extrapolates any distance from
// toa; the error grows with |age_s| (about 1 km a day for GPS).
[[nodiscard]] SatState almanac_state(const AlmanacEntry& a, Time t);

// An entry this much older than the newest of its system in the same almanac belongs to a
// satellite the almanac no longer updates (BeiDou files keep entries of weeks before): for
// a broadcast almanac (YUMA, SEM, Galileo XML), whose entries are uploaded together.
inline constexpr double almanac_stale_after_s = 2.0 * 86400.0;
// The same for the planner's multi-GNSS table, compiled from sources of different days:
// its Galileo E14 and E18 entries, 4.8 and 2.9 days older than the rest, are as good as
// those (36 and 58 km median against 55 km two days later).
inline constexpr double almanac_table_stale_after_s = 7.0 * 86400.0;
// Default of how far from its toa an entry is used: four weeks, where a GPS almanac is
// still good to some tens of km (enough to plan which satellites are up).
inline constexpr double almanac_max_age_s = 28.0 * 86400.0;

// The almanacs of a run: entries of every almanac added, per satellite in toa order.
// Filled, then const; queries are thread-safe.
class AlmanacSet {
 public:
  // Adds the entries of alm. Entries stale within alm (almanac_stale_after_s, for the
  // multi-GNSS table almanac_table_stale_after_s) are left out with a Problem each. Two entries of
  // one satellite with the same toa count as one: the one flagged unhealthy wins, so the result
  // does not depend on the order of files.
  void add(const Almanac& alm, std::vector<Problem>& problems);

  // Satellites with at least one entry, in SatId order.
  [[nodiscard]] std::vector<SatId> satellites() const;
  // First and last toa of all entries (GPS time), nullopt when empty.
  [[nodiscard]] std::optional<std::pair<Time, Time>> span() const;
  // Number of entries kept.
  [[nodiscard]] std::size_t size() const;
  [[nodiscard]] bool empty() const { return by_sat_.empty(); }
  // The entries of sat in toa order (empty when none).
  [[nodiscard]] const std::vector<AlmanacEntry>& entries(SatId sat) const;

  // The state of sat at GPS time t from its entry whose toa is nearest t (a tie goes to the
  // later toa), as almanac_state gives it; healthy false for an entry flagged unhealthy
  // (the caller's health policy decides). nullopt when sat has no entry within max_age_s
  // (s) of t.
  [[nodiscard]] std::optional<SatState> state(SatId sat, Time t,
                                              double max_age_s = almanac_max_age_s) const;

 private:
  std::map<SatId, std::vector<AlmanacEntry>> by_sat_;
};

}  // namespace elvkit::gnss

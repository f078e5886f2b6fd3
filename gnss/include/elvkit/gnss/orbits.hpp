#pragma once
// Every orbit source of a run in one value: broadcast records, precise orbits and almanacs,
// and the one place that picks the best of them per satellite and epoch. Inputs are told
// apart by their content (RINEX navigation, SP3, almanac), plain or gzip, mixed freely.
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "elvkit/gnss/almanac.hpp"
#include "elvkit/gnss/exclusions.hpp"
#include "elvkit/gnss/navdata.hpp"
#include "elvkit/gnss/parallel.hpp"
#include "elvkit/gnss/precise.hpp"
#include "elvkit/gnss/rinex_nav.hpp"
#include "elvkit/gnss/time.hpp"
#include "elvkit/gnss/types.hpp"

namespace elvkit::gnss {

struct OrbitOptions {
  SelectOptions select;     // broadcast records: health policy, message preference, prediction
  bool use_almanac = true;  // fall back to almanacs
  double almanac_max_age_s = gnss::almanac_max_age_s;  // farthest an entry is used from toa
  Exclusions exclude;  // satellites left out: no source gives a state for them there
};

// The length of the default span an almanac alone gives, from its first toa on: a day
// after the last toa (what a planner asks of an almanac unless told otherwise).
inline constexpr double almanac_default_span_s = 86400.0;

// The default span's coverage rule (Orbits::span): samples this far apart (s, GPS time
// multiples), kept from where coverage reaches this fraction of its largest.
inline constexpr double span_sample_s = 300.0;
inline constexpr double span_coverage_fraction = 0.5;

struct Orbits;

// What a caller keeps between Orbits::state calls for one satellite: the broadcast
// selection's cursor and where the precise orbits hold the satellite. The answers are those
// of the call without it; the same rules as SelectionCursor (one store, unchanged while
// used; another satellite or store starts it afresh; one thread).
class OrbitCursor {
 public:
  OrbitCursor() = default;

 private:
  friend struct Orbits;
  const Orbits* orbits_ = nullptr;
  SatId sat_;
  std::optional<std::pair<Time, Time>> precise_span_;  // first and last node with a position
  SelectionCursor broadcast_;
  SatState state_;  // the last answer, where it is not the broadcast cursor's
};

struct Orbits {
  NavData broadcast;
  PreciseOrbits precise;
  AlmanacSet almanacs;

  // Satellites any source knows, in SatId order.
  [[nodiscard]] std::vector<SatId> satellites() const;
  // The sources that hold data, best first.
  [[nodiscard]] std::vector<Source> sources() const;

  // The state of sat at GPS time t from the best source that covers it: precise orbits
  // inside their span (PreciseOrbits::state); else a broadcast record inside its validity
  // (NavData::state with opt.select); else, of a broadcast record carried past its window
  // (when opt.select asks for prediction) and an almanac entry (when opt.use_almanac, the
  // entry within opt.almanac_max_age_s; one flagged unhealthy only where opt.select takes
  // unhealthy records), the one whose reference time is nearer t. SatState::source says
  // which. nullopt when none covers t or opt.exclude leaves sat out at t. Thread-safe.
  [[nodiscard]] std::optional<SatState> state(SatId sat, Time t,
                                              const OrbitOptions& opt = {}) const;
  // The same answer, kept in cursor until its next use (nullptr: none), and cursor kept for
  // the next call (faster for epochs in time order).
  [[nodiscard]] const SatState* state(SatId sat, Time t, const OrbitOptions& opt,
                                      OrbitCursor& cursor) const;

  // The sources' own spans for the systems given (empty: all), GPS time: the union of the
  // precise orbits' span, the broadcast records' reference times (NavData::orbit_span, its
  // outliers left out; a single reference time gives that record's validity) and, for
  // almanacs, from the first toa of an entry opt may use to almanac_default_span_s past the
  // last. nullopt when no source holds any.
  [[nodiscard]] std::optional<std::pair<Time, Time>> raw_span(
      const OrbitOptions& opt = {}, const std::vector<System>& systems = {}) const;

  // Where the sources give orbits for the systems given, the default span of a run. Inside
  // raw_span, coverage (satellites of those systems with a state under opt) is sampled at
  // both ends and at every multiple of span_sample_s between them; the span runs from the
  // first to the last sample whose coverage is at least span_coverage_fraction of the
  // largest. A record the day before, valid for a few satellites only, does not start it.
  // nullopt when no source holds any. each, when given, samples pieces at once.
  [[nodiscard]] std::optional<std::pair<Time, Time>> span(const OrbitOptions& opt = {},
                                                          const std::vector<System>& systems = {},
                                                          const ForEach& each = {}) const;
};

// What a file holds, by its content.
enum class OrbitInputKind { rinex_nav, sp3, almanac };
[[nodiscard]] std::string_view to_string(OrbitInputKind k);  // "navigation", "SP3", "almanac"

// The kind of input bytes (plain or gzip; the first few kilobytes suffice): a first line
// starting "#a".."#d" followed by P or V is SP3, else one labelled "RINEX VERSION / TYPE" is
// RINEX, else an almanac layout detect_almanac knows. nullopt for anything else.
[[nodiscard]] std::optional<OrbitInputKind> detect_orbit_input(std::string_view bytes);

struct OrbitInputOptions {
  // A GPS time near the run (its start), resolving almanac weeks given modulo 1024. Without
  // it the middle of the other inputs' span is taken, where there are other inputs.
  std::optional<Time> near;
  // Broadcast records of other systems are not interpreted (empty: all).
  std::vector<System> systems;
  // Where the reading and the stores' building may run pieces at once (empty: in turn).
  ForEach each;
};

// One file read.
struct OrbitInput {
  std::string path;
  OrbitInputKind kind = OrbitInputKind::rinex_nav;
  std::size_t records = 0;  // records, SP3 epochs or almanac entries read
};

struct OrbitInputs {
  Orbits orbits;
  std::vector<OrbitInput> files;  // in the order given
  std::set<System> present;       // systems the files hold, before any filter
  std::vector<Problem> problems;  // everything skipped or left out, with where and why
};

// Reads every file of paths ("-" for standard input, once) by the kind its content shows,
// navigation and SP3 files first so that their span resolves the almanacs' weeks, and adds
// each to one Orbits. Throws InputError (what() "path: reason", from its reader) for the first
// file that is none of the kinds or cannot be read.
[[nodiscard]] OrbitInputs read_orbit_inputs(const std::vector<std::string>& paths,
                                            const OrbitInputOptions& opt = {});

}  // namespace elvkit::gnss

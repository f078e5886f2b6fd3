#pragma once
// The ephemeris store: records of every file read, interpreted per message type, kept per
// satellite in time order, copies once, implausible records left out; then const. Selection
// of the record for an epoch (every rule stated at NavData::state), the satellite's position
// and clock from it, records carried past their windows, and the span where orbits exist.
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "elvkit/gnss/parallel.hpp"
#include "elvkit/gnss/rinex_nav.hpp"
#include "elvkit/gnss/time.hpp"
#include "elvkit/gnss/types.hpp"

namespace elvkit::gnss {

// Which records the selection may take, by the health rule of each system (listed below).
enum class HealthPolicy {
  healthy_only,       // only records the health rule passes
  healthy_preferred,  // a healthy record where one is valid, else an unhealthy one
  any,                // the nearest valid record, whatever its health
};

struct SelectOptions {
  HealthPolicy health = HealthPolicy::healthy_only;
  // Galileo F/NAV before I/NAV: precise clocks refer to E1/E5a, the signals of F/NAV, while
  // I/NAV clocks refer to E1/E5b (up to a metre apart). Positions agree to metres.
  bool galileo_fnav_first = false;
  // Where no record is valid (rules 1-5 of NavData::state), a healthy record carried past its
  // window, for planning ahead: see rule 6 there. SatState::source is then
  // Source::predicted.
  bool predict = false;
};

// A satellite's state at a GPS time from its selected broadcast record.
struct SatState {
  Ecef pos;                   // ECEF (m) at the GPS time asked for, the system's frame
  double clock_s = 0.0;       // satellite clock offset (s), SP3 convention: no periodic
                              // relativistic term, no group delay
  double relativity_s = 0.0;  // periodic relativistic clock term (s), add for the full offset
  bool clock_valid = true;    // false where the source has a position but no clock
  bool healthy = true;
  Source source = Source::broadcast;
  Message message = Message::unknown;
  Time ref;            // reference time of the data used (toe, tb, toa, SP3 node), GPS time
  double age_s = 0.0;  // t - ref (s)
};

// Where valid orbits exist (NavData::orbit_span), GPS time.
struct OrbitSpan {
  Time first, last;          // from the earliest start to the latest end of a record's validity
  Time first_ref, last_ref;  // first and last reference time of the records counted
  std::vector<Problem> outliers;  // records far from the rest, left out of the span
};

// Two records of one satellite whose positions at one instant differ by more than this are
// not both right: broadcast orbits agree to metres within their windows, manoeuvres move a
// satellite by a few km over hours.
inline constexpr double implausible_gap_m = 100e3;
// Records whose validity windows are further apart than this belong to different spans.
inline constexpr double orbit_cluster_gap_s = 6 * 3600.0;

// How far a record is carried past its window with SelectOptions::predict (s): two weeks,
// where broadcast orbits carried on are some tens of km off and an almanac serves better.
inline constexpr double max_predict_s = 14 * 86400.0;
// Within the files' span a GLONASS record is carried over a gap of at most this (s).
inline constexpr double max_glonass_gap_s = 6 * 3600.0;

// One interpreted record (the store's own layout, opaque to callers; gnss/orbits/ephemeris.hpp).
struct Ephemeris;
struct CarryCache;
class NavData;

// What a caller keeps between NavData::state calls for one satellite, so that a run of
// nearby epochs does not search the records again: the record rules 1-5 chose and the
// stretch about the epoch asked where no rule can choose otherwise (no record's validity
// starts or ends in it, no two reference times are equally near). The answers are those of
// the call without a cursor. A cursor serves one store, not changed while it is used; asked
// about another satellite, options or store it starts afresh. Not shared between threads.
class SelectionCursor {
 public:
  SelectionCursor() = default;

 private:
  friend class NavData;
  const NavData* store_ = nullptr;
  SatId sat_;
  SelectOptions opt_;
  const std::vector<Ephemeris>* recs_ = nullptr;  // the satellite's records, nullptr if none
  const Ephemeris* chosen_ = nullptr;             // by rules 1-5 (nullptr: none)
  Time base_;                                     // where the stretch was found
  double lo_s_ = 1.0, hi_s_ = -1.0;               // chosen_ holds for t - base_ in [lo_s_, hi_s_]
  std::vector<double> scratch_;                   // reference times (s from base_), reused
  int unused_ = 0;                                // stretches found since one served a call
  unsigned skipped_ = 0;                          // searches without a stretch
  SatState state_;                                // the last answer
};

class NavData {
 public:
  NavData();
  ~NavData();
  NavData(NavData&&) noexcept;
  NavData& operator=(NavData&&) noexcept;

  // Adds every record of file; records whose fields make no sense are left out with a
  // Problem appended to problems (by add_problem, so within its cap). GLONASS epochs (UTC) take the
  // leap-second table, the header's count only past the table's end. After each add, over all
  // records so far, so that neither the order of files nor of records changes the result:
  // - Copies of one set (same satellite, message, reference time and issue of data) count
  //   once: the copy transmitted last; where transmission times are equal or not written,
  //   the copy flagged unhealthy; then the larger fields, an arbitrary but fixed choice.
  // - Implausible records are left out, with a Problem the first time: one whose position at
  //   its reference time is another satellite's (within 1 m; GLONASS slots sharing a
  //   frequency channel get each other's records), unless its own satellite's neighbouring
  //   records agree with it; and one that disagrees by more than implausible_gap_m with a
  //   neighbouring record of its satellite that others confirm, while none agrees with it.
  //   Neighbours: the two nearest records each side whose validity covers the record's
  //   reference time.
  // each, when given, runs pieces of the work at once; the store and problems are the same.
  void add(const NavFile& file, std::vector<Problem>& problems, const ForEach& each = {});

  // Satellites with at least one record, in SatId order.
  [[nodiscard]] std::vector<SatId> satellites() const;
  // First and last reference time of all records (GPS time), nullopt when empty.
  [[nodiscard]] std::optional<std::pair<Time, Time>> span() const;
  // Number of records kept (after duplicates, without the implausible ones).
  [[nodiscard]] std::size_t size() const;

  // Where valid orbits exist, for the records opt may use of the systems given (empty: all).
  // Records whose validity windows lie within orbit_cluster_gap_s of each other form one
  // cluster; the largest cluster and every cluster holding at least a tenth of its records
  // make the span; records of smaller clusters (a stale record weeks away) are outliers,
  // each reported as a Problem ("file:line: ..."). nullopt when no record counts.
  [[nodiscard]] std::optional<OrbitSpan> orbit_span(const SelectOptions& opt = {},
                                                    const std::vector<System>& systems = {}) const;

  // Records that SelectOptions::predict will not carry, and why: a record whose own window
  // lies far from the rest (an orbit_span outlier), or one whose orbit carried on leaves the
  // radius its elements describe (within max_predict_s); each satellite's next record is
  // carried instead. Empty when every satellite's records can be carried.
  // Built on first use after an add (the GLONASS long-term integration takes a moment).
  [[nodiscard]] const std::vector<Problem>& prediction_problems() const;

  // The state of sat at GPS time t (nullopt when no record may be used). The rules, in order:
  // 1. Records the store left out (see add) are never used.
  // 2. Health: opt.health decides, by each system's rule: GPS, QZSS LNAV and CNAV-2, BeiDou
  //    D1/D2 (SatH1) and B-CNAV, NavIC: health field 0. GPS and QZSS CNAV: the L1 and L2 bits
  //    clear (the L5 bit flags a signal not yet declared operational and is not looked at).
  //    Galileo: no health or data-validity bit of the message's signals set (I/NAV: E1-B and
  //    E5b, bits 0-2 and 6-8; F/NAV: E5a, bits 3-5) and an accuracy (SISA) given, not -1.
  //    GLONASS: Bn 0. SBAS: bit 5 (do not use) clear, and bits 0-2 clear unless bit 4 says
  //    the health is not known.
  // 3. Validity, t - reference time: GPS LNAV +-half the fit interval (+-2 h when the field
  //    is 0); QZSS LNAV +-1 h (fit flag 0) or +-2 h (flag 1); GPS and QZSS CNAV and CNAV-2
  //    +-1.5 h; Galileo from 30 min before toe to 4 h after (its sets are fitted forward);
  //    BeiDou +-1 h; NavIC +-2 h; GLONASS +-30 min about tb; SBAS +-360 s. Edges included.
  // 4. Message: the most preferred message with a valid record: GPS and QZSS LNAV, then
  //    CNAV, then CNAV-2; Galileo I/NAV, then F/NAV (F/NAV first with
  //    opt.galileo_fnav_first); BeiDou D1/D2, then B-CNAV1, B-CNAV2, B-CNAV3; NavIC LNAV, then
  //    L1 NAV. Messages of equal rank compete by rule 5.
  // 5. Of those, the record whose reference time is nearest t; a tie goes to the later one.
  // With HealthPolicy::healthy_preferred, rules 3-5 run on healthy records first and on
  // all records only when no healthy one is valid.
  // 6. With opt.predict, where rules 1-5 give nothing: per message (ranked by rule 4) a
  //    healthy record that can be carried (prediction_problems) is evaluated beyond its
  //    window, at most max_predict_s: after the satellite's records its latest one, before
  //    them its earliest, in a gap between them the nearest (GLONASS: within
  //    max_glonass_gap_s). Keplerian systems: the broadcast model as it is; GLONASS: the
  //    long-term model (J2 and the Sun's and Moon's attraction, integrated; the broadcast
  //    luni-solar terms hold for minutes only). Never SBAS. SatState::source is
  //    Source::predicted, age_s how far from the record's reference time.
  // Thread-safe: the store is not changed.
  [[nodiscard]] std::optional<SatState> state(SatId sat, Time t,
                                              const SelectOptions& opt = {}) const;
  // The same answer, kept in cursor until its next use (nullptr: none), and cursor kept for
  // the next call (the epochs in any order; in time order most calls skip the search).
  [[nodiscard]] const SatState* state(SatId sat, Time t, const SelectOptions& opt,
                                      SelectionCursor& cursor) const;

 private:
  void check_plausibility(std::vector<Problem>& problems, const ForEach& each);
  const CarryCache& carrying() const;
  // Rule 6 where chosen (by rules 1-5) is nullptr, and the state into s; false for none.
  bool state_from(SatId sat, std::span<const Ephemeris> recs, const Ephemeris* chosen, Time t,
                  const SelectOptions& opt, SatState& s) const;
  void plan_carrying(CarryCache& cache) const;

  std::map<SatId, std::vector<Ephemeris>> by_sat_;
  std::unique_ptr<CarryCache> carry_;  // what predict carries, built once after each add
};

}  // namespace elvkit::gnss

#pragma once
// The ephemeris store: records of every file read, interpreted per message type, kept per
// satellite in time order, duplicates once; then const. Selection of the record for an
// epoch and the satellite's position and clock from it.
#include <map>
#include <optional>
#include <vector>

#include "elvkit/gnss/rinex_nav.hpp"
#include "elvkit/gnss/time.hpp"
#include "elvkit/gnss/types.hpp"

namespace elvkit::gnss {

struct SelectOptions {
  bool all_health = false;  // take records flagged unhealthy too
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

// One interpreted record (the store's own layout, opaque to callers; gnss/ephemeris.hpp).
struct Ephemeris;

class NavData {
 public:
  NavData();
  ~NavData();
  NavData(NavData&&) noexcept;
  NavData& operator=(NavData&&) noexcept;

  // Adds every record of file; records whose fields make no sense are left out with a
  // Problem appended to problems (by add_problem, so within its cap). The leap seconds of
  // the file's header apply to its GLONASS records.
  void add(const NavFile& file, std::vector<Problem>& problems);

  // Satellites with at least one record, in SatId order.
  [[nodiscard]] std::vector<SatId> satellites() const;
  // First and last reference time of all records (GPS time), nullopt when empty.
  [[nodiscard]] std::optional<std::pair<Time, Time>> span() const;
  // Number of records kept (after duplicates).
  [[nodiscard]] std::size_t size() const;

  // The state of sat at GPS time t from the record the selection picks: of the preferred
  // message that has one (legacy messages first: GPS and QZSS LNAV, Galileo I/NAV, BeiDou
  // D1/D2; then CNAV, F/NAV, B-CNAV), the healthy record whose reference time is nearest t
  // within its system's validity (a tie goes to the later record). The health rules and
  // validity windows per system are listed in navdata.cpp. nullopt when there is none.
  // Thread-safe: the store is not changed.
  [[nodiscard]] std::optional<SatState> state(SatId sat, Time t,
                                              const SelectOptions& opt = {}) const;

 private:
  std::map<SatId, std::vector<Ephemeris>> by_sat_;
};

}  // namespace elvkit::gnss

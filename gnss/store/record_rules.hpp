#pragma once
// What the store's files share about its records: the preference among messages, the order
// of its runs, the longest validity, and how a record is named in a message.
#include <string>

#include "orbits/ephemeris.hpp"

namespace elvkit::gnss::store {

// The longest validity of any system (Galileo), bounding the search about t.
inline constexpr double max_validity_s = 14400.0;

// Which message a satellite's position comes from when several are valid: the legacy
// messages first (the precise products' clocks refer to their signals), Galileo I/NAV
// before F/NAV unless asked otherwise.
int preference(Message m, const SelectOptions& opt);

// Runs of one message in a fixed order (the store's layout, not the preference).
int run_key(const Ephemeris& e);

// A distance (m) as whole km for a message; "an undefined number of" where it is not finite.
std::string km_text(double m);

// "<satellite> record of <its reference time in ISO 8601>", for messages.
std::string when(const Ephemeris& e);

}  // namespace elvkit::gnss::store

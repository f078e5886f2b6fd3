#include "store/record_rules.hpp"

#include <algorithm>
#include <cmath>

namespace elvkit::gnss::store {

// Which message a satellite's position comes from when several are valid: the legacy
// messages first (the precise products' clocks refer to their signals), Galileo I/NAV
// before F/NAV unless asked otherwise.
int preference(Message m, const SelectOptions& opt) {
  switch (m) {
    case Message::lnav:
    case Message::d1:
    case Message::d2:
    case Message::fdma:
    case Message::sbas:
      return 0;
    case Message::inav:
      return opt.galileo_fnav_first ? 1 : 0;
    case Message::fnav:
      return opt.galileo_fnav_first ? 0 : 1;
    case Message::cnav:
    case Message::cnv1:
    case Message::l1nv:
      return 1;
    case Message::cnv2:
      return 2;
    case Message::cnv3:
      return 3;
    case Message::unknown:
      break;
  }
  return 4;
}

// Runs of one message in a fixed order (the store's layout, not the preference).
int run_key(const Ephemeris& e) {
  return static_cast<int>(e.message);
}

// A distance (m) as whole km for a message; "an undefined number of" where it is not finite.
std::string km_text(double m) {
  if (!std::isfinite(m)) return "an undefined number of km";
  return std::to_string(static_cast<long long>(std::clamp(m / 1e3, -1e15, 1e15))) + " km";
}

std::string when(const Ephemeris& e) {
  return to_string(e.sat) + " record of " + to_iso(e.ref);
}

}  // namespace elvkit::gnss::store

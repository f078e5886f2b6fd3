#pragma once
// Satellites left out of a run: whole (a list typed by the user) or over spans (an outages
// list, operators' announcements of satellites out of service). A value type, read only once
// built: the orbit sources consult it for every state they give.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "elvkit/gnss/time.hpp"
#include "elvkit/gnss/types.hpp"

namespace elvkit::gnss {

// One satellite left out from `from` (inclusive) until `until` (exclusive), GPS time; an
// open end leaves it out from the beginning or to the end of time.
struct Exclusion {
  SatId sat;
  std::optional<Time> from, until;
  std::string reason;  // as given, may be empty
  std::string where;   // where it was given: "--exclude", "outages.csv:3"
};

class Exclusions {
 public:
  void add(Exclusion e);
  [[nodiscard]] bool empty() const { return entries_.empty(); }
  // Whether sat is left out at t. Cheap when empty, a short search otherwise.
  [[nodiscard]] bool excludes(SatId sat, Time t) const;
  // Whether any entry of sat covers some instant of [a, b].
  [[nodiscard]] bool touches(SatId sat, Time a, Time b) const;
  // Whether one entry of sat covers all of [a, b].
  [[nodiscard]] bool throughout(SatId sat, Time a, Time b) const;
  // The entries in the order added.
  [[nodiscard]] const std::vector<Exclusion>& entries() const { return entries_; }

 private:
  std::vector<Exclusion> entries_;
  std::vector<std::size_t> by_sat_;  // indices into entries_, in SatId order
};

// The satellites of a comma-separated list, "G05,R22,E14" (spaces around names allowed).
// Throws std::invalid_argument naming the first item that is no satellite name.
[[nodiscard]] std::vector<SatId> parse_satellite_list(std::string_view list);

}  // namespace elvkit::gnss

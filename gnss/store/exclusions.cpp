/*
 * Keeps excluded time spans per satellite and tests a moment or an interval against them. Adding
 * stores spans in arrival order with a satellite-sorted index beside them; excludes searches that
 * index, while touches and throughout scan the spans themselves. parse_satellite_list separately
 * turns comma-separated text into ids.
 */
#include "elvkit/gnss/exclusions.hpp"

#include <algorithm>
#include <stdexcept>

namespace elvkit::gnss {

namespace {

// Half-open, with a missing bound unlimited: 06:00 until 08:00 covers 06:00 but not 08:00.
bool covers(const Exclusion& e, Time t) {
  return (!e.from || !(t < *e.from)) && (!e.until || t < *e.until);
}

}  // namespace

void Exclusions::add(Exclusion e) {
  // Taken before e is moved from, as the search below still needs it.
  const SatId sat = e.sat;
  entries_.push_back(std::move(e));
  const auto at = std::upper_bound(by_sat_.begin(), by_sat_.end(), sat,
                                   [&](SatId s, std::size_t i) { return s < entries_[i].sat; });
  by_sat_.insert(at, entries_.size() - 1);
}

bool Exclusions::excludes(SatId sat, Time t) const {
  if (entries_.empty()) return false;
  auto i = std::lower_bound(by_sat_.begin(), by_sat_.end(), sat,
                            [&](std::size_t k, SatId s) { return entries_[k].sat < s; });
  for (; i != by_sat_.end() && entries_[*i].sat == sat; ++i)
    if (covers(entries_[*i], t)) return true;
  return false;
}

// b counts as inside: an entry starting exactly at b touches, one ending exactly at a does not.
bool Exclusions::touches(SatId sat, Time a, Time b) const {
  for (const Exclusion& e : entries_)
    if (e.sat == sat && (!e.from || !(b < *e.from)) && (!e.until || a < *e.until)) return true;
  return false;
}

// One entry must cover a to b alone: entries for 0-6 h and 6-12 h do not together answer true for
// 3-9 h.
bool Exclusions::throughout(SatId sat, Time a, Time b) const {
  for (const Exclusion& e : entries_)
    if (e.sat == sat && (!e.from || !(a < *e.from)) && (!e.until || b < *e.until)) return true;
  return false;
}

std::vector<SatId> parse_satellite_list(std::string_view list) {
  std::vector<SatId> sats;
  while (true) {
    const std::size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    while (!item.empty() && item.front() == ' ')
      item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ')
      item.remove_suffix(1);
    const auto sat = parse_sat_id(item);
    // "G 5" is a RINEX spelling, not one a user types in a list.
    if (!sat || item.find(' ') != std::string_view::npos)
      throw std::invalid_argument(item.empty() ? std::string("an empty satellite name")
                                               : "'" + std::string(item) +
                                                     "' is no satellite name (G05, R22, E14, ...)");
    sats.push_back(*sat);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return sats;
}

}  // namespace elvkit::gnss

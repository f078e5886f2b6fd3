/*
 * Finds the layout of a navigation record by version, system and message, and turns the fixed
 * columns of an epoch line into a range-checked time. Both epoch formats go through one parser and
 * differ only in their column tables. It also tells the Galileo messages apart by their data
 * sources bits. Nothing is kept between calls, and a failed lookup or parse comes back as null,
 * nullopt or 0.
 */
#include "formats/rinex_layout.hpp"

#include <cstdint>

#include "elvkit/gnss/rinex_nav.hpp"
#include "formats/text_fields.hpp"

namespace elvkit::gnss {
namespace rinex {

using text::field_at;
using text::is_blank;
using text::parse_int;
using text::trim;

const Layout* find_layout(int major, System s, Message m) {
  for (const Layout& l : layouts)
    if (l.major == major && l.system == s && l.message == m) return &l;
  return nullptr;
}

std::string_view label_of(std::string_view line) {
  return line.size() > 60 ? trim(line.substr(60)) : std::string_view{};
}

namespace {

bool epoch_in_range(const Epoch& e) {
  // Seconds may reach just under 61 to let a leap second through.
  return e.year >= first_year && e.year <= last_year && e.month >= 1 && e.month <= 12 &&
         e.day >= 1 && e.day <= 31 && e.hour >= 0 && e.hour <= 23 && e.minute >= 0 &&
         e.minute <= 59 && e.second >= 0.0 && e.second < 61.0;
}

std::optional<Epoch> parse_epoch(std::string_view line, const EpochColumns& cols) {
  std::array<int, 5> v{};
  for (std::size_t k = 0; k < v.size(); ++k) {
    const auto n = parse_int(field_at(line, cols[k].first, cols[k].second));
    if (!n) return std::nullopt;
    v[k] = *n;
  }
  const std::string_view sf = field_at(line, cols[5].first, cols[5].second);
  const auto s = is_blank(sf) ? std::nullopt : parse_field(sf);
  if (!s) return std::nullopt;
  // Two-digit years pivot at 80: 79 becomes 2079 and 80 becomes 1980.
  if (cols[0].second < 4) {
    if (v[0] > 99) return std::nullopt;
    v[0] += v[0] < 80 ? 2000 : 1900;
  }
  Epoch e{v[0], v[1], v[2], v[3], v[4], *s};
  if (!epoch_in_range(e)) return std::nullopt;
  return e;
}

}  // namespace

std::optional<Epoch> parse_epoch3(std::string_view line) {
  return parse_epoch(line, epoch3_columns);
}
std::optional<Epoch> parse_epoch2(std::string_view line) {
  return parse_epoch(line, epoch2_columns);
}

}  // namespace rinex

int orbit_lines(int major_version, System s, Message m) {
  const rinex::Layout* l = rinex::find_layout(major_version, s, m);
  return l != nullptr ? l->lines : 0;
}

Message galileo_message(double data_sources) {
  // Written as a negation so that NaN fails too. Converting a double outside the range of uint32_t
  // would be undefined.
  if (!(data_sources >= 0.0 && data_sources < 4294967296.0)) return Message::inav;
  const auto bits = static_cast<std::uint32_t>(data_sources);
  constexpr std::uint32_t inav_e1b = 1U << 0, fnav_e5a = 1U << 1, inav_e5b = 1U << 2;
  constexpr std::uint32_t clock_e5a_e1 = 1U << 8;
  // The I/NAV bits win over the others, and the clock bit decides only when no source bit is set:
  // 517 (512 + 4 + 1) gives I/NAV, 258 (256 + 2) gives F/NAV.
  if ((bits & (inav_e1b | inav_e5b)) != 0) return Message::inav;
  if ((bits & fnav_e5a) != 0) return Message::fnav;
  if ((bits & clock_e5a_e1) != 0) return Message::fnav;
  return Message::inav;
}

}  // namespace elvkit::gnss

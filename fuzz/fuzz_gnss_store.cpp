// The ephemeris store on arbitrary records: any system, message, epoch and field values
// (NaN, infinities, huge numbers, too few fields) are either left out with a problem or
// stored; states asked about them never crash, hang or read out of bounds, and a state found
// comes from a record within its validity; a cursor's answers are the search's.
//
// Input: system letter, message number, RINEX version byte, an int16 year offset and month,
// day, hour, minute bytes, a double second, then doubles (little-endian) as the fields.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "elvkit/gnss/navdata.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

using namespace elvkit::gnss;

constexpr elvkit::fuzzsupport::Require require{"fuzz_gnss_store"};

bool same_bits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

bool same(const std::optional<SatState>& a, const SatState* b) {
  if (a.has_value() != (b != nullptr)) return false;
  return !a || (same_bits(a->pos.x, b->pos.x) && same_bits(a->pos.y, b->pos.y) &&
                same_bits(a->pos.z, b->pos.z) && a->ref == b->ref && a->source == b->source &&
                a->healthy == b->healthy);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t head = 1 + 1 + 1 + 2 + 4 + 8;
  if (size < head) return 0;
  const auto sys = system_from_letter(static_cast<char>(data[0]));
  if (!sys) return 0;
  RawRecord r;
  r.sat = {*sys, 1 + data[1] % 63};
  r.message = static_cast<Message>(data[1] % (static_cast<int>(Message::unknown) + 1));
  const double version = data[2] % 3 == 0 ? 2.11 : data[2] % 3 == 1 ? 3.05 : 4.02;
  std::int16_t year_offset = 0;
  std::memcpy(&year_offset, data + 3, 2);
  r.epoch.year = 2000 + year_offset;
  r.epoch.month = data[5];
  r.epoch.day = data[6];
  r.epoch.hour = data[7];
  r.epoch.minute = data[8];
  std::memcpy(&r.epoch.second, data + 9, 8);
  for (std::size_t at = head; at + 8 <= size; at += 8) {
    double v = 0.0;
    std::memcpy(&v, data + at, 8);
    r.values.push_back(v);
  }
  r.file = "fuzz";
  r.line = 1;

  NavFile f;
  f.name = "fuzz";
  f.header.version = version;
  f.records = {r, r};
  NavData store;
  std::vector<Problem> problems;
  store.add(f, problems);
  require(store.size() + problems.size() / 2 == 1, "a record neither kept nor reported");
  const auto span = store.span();
  if (!span) return 0;
  for (const double dt : {-1e5, -3600.0, -1.0, 0.0, 0.5, 1799.0, 7200.0, 1e5}) {
    const Time t = add(span->first, dt);
    for (const HealthPolicy h :
         {HealthPolicy::healthy_only, HealthPolicy::healthy_preferred, HealthPolicy::any}) {
      const auto s = store.state(r.sat, t, {.health = h});
      if (s) require(std::abs(s->age_s) <= 14400.0, "a state from a record out of validity");
    }
    // Carried past its window: never beyond the limit, always marked.
    const auto p = store.state(r.sat, t, {.predict = true});
    if (p && p->source == Source::predicted)
      require(std::abs(p->age_s) <= max_predict_s, "a record carried past the limit");
  }
  // A cursor walked forwards over the record's validity and beyond answers as the search.
  for (const HealthPolicy h : {HealthPolicy::healthy_only, HealthPolicy::any}) {
    SelectionCursor cursor;
    const SelectOptions opt{.health = h, .predict = h == HealthPolicy::any};
    for (int k = -24; k <= 48; ++k) {
      const Time t = add(span->first, 317.3 * k);
      require(same(store.state(r.sat, t, opt), store.state(r.sat, t, opt, cursor)),
              "a cursor's answer differs from the search's");
    }
  }
  (void)store.prediction_problems();
  (void)store.orbit_span();
  return 0;
}

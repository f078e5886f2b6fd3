// Arbitrary bytes (plain or gzip) as an almanac. Nothing may crash or hang; the format read
// is the one detection names, every entry kept gives a finite orbit of the radius its
// elements allow, and the set answers for every satellite it lists.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "elvkit/gnss/almanac.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

namespace gnss = elvkit::gnss;

constexpr elvkit::fuzzsupport::Require require{"fuzz_almanac"};

void check(const gnss::Almanac& a, std::string_view bytes) {
  require(gnss::detect_almanac(bytes) == a.format, "read as another format than detected");
  require(a.entries.size() <= bytes.size() + 1, "more entries than bytes");
  gnss::AlmanacSet set;
  std::vector<gnss::Problem> problems;
  set.add(a, problems);
  require(set.size() <= a.entries.size(), "the set invented entries");
  for (const gnss::AlmanacEntry& e : a.entries) {
    for (double dt : {0.0, -86400.0, 7 * 86400.0}) {
      const gnss::SatState s = gnss::almanac_state(e, gnss::add(e.toa, dt));
      const double r = std::hypot(s.pos.x, s.pos.y, s.pos.z);
      const double sma = e.sqrt_a * e.sqrt_a;
      require(std::isfinite(r) && std::isfinite(s.clock_s), "orbit not finite");
      // Between perigee and apogee, with room for rounding.
      require(r >= sma * (1.0 - e.e) * 0.999 && r <= sma * (1.0 + e.e) * 1.001,
              "radius outside perigee to apogee");
      require(s.source == gnss::Source::almanac && s.healthy == e.healthy, "state's tags wrong");
    }
  }
  for (gnss::SatId sat : set.satellites()) {
    const auto& v = set.entries(sat);
    require(!v.empty(), "a listed satellite without entries");
    require(set.state(sat, v.front().toa).has_value(), "no state at an entry's own toa");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Once without a date (10-bit weeks refused), once with one.
  for (const bool dated : {false, true}) {
    gnss::AlmanacReadOptions opt;
    if (dated) opt.near = gnss::from_week_seconds(2250, 0.0);
    try {
      check(gnss::parse_almanac(bytes, "fuzz", opt), bytes);
    } catch (const gnss::InputError&) {
    }
  }
  return 0;
}

// The zone reader on arbitrary bytes: no undefined behaviour, a zone read is consistent (rising
// transitions, type indices in range), the type at any instant is one of the zone's offsets,
// and every instant's local time on the zone's clocks leads back to that instant. The same
// bytes are also read as a TZ rule alone.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "cmdline/cmdline.hpp"
#include "cmdline/tzif.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

namespace cl = elvkit::cmdline;
namespace gnss = elvkit::gnss;

constexpr elvkit::fuzzsupport::Require require{"fuzz_tzif"};
constexpr std::int64_t unix_1980 = gnss::unix_s_at_gps_epoch;
constexpr std::int64_t unix_2099 = 4070908800;  // 2099-01-01

void check_zone(const cl::Zone& z) {
  require(!z.types.empty(), "at least one type");
  require(z.type_of.size() == z.transitions.size(), "a type per transition");
  for (std::size_t k = 1; k < z.transitions.size(); ++k)
    require(z.transitions[k - 1] < z.transitions[k], "transitions rising");
  for (const auto i : z.type_of)
    require(i < z.types.size(), "type index in range");
  const auto offsets = z.offsets();
  std::vector<std::int64_t> probes{std::numeric_limits<std::int64_t>::min(),
                                   std::numeric_limits<std::int64_t>::max(),
                                   0,
                                   unix_1980,
                                   1679792400,
                                   unix_2099};
  for (std::size_t k = 0; k < z.transitions.size() && k < 64; ++k)
    for (const std::int64_t d : {-1, 0, 1})
      if (z.transitions[k] > std::numeric_limits<std::int64_t>::min() + 1 &&
          z.transitions[k] < std::numeric_limits<std::int64_t>::max() - 1)
        probes.push_back(z.transitions[k] + d);
  for (int y = 0; y < 4; ++y)
    probes.push_back(unix_1980 + std::int64_t{y} * 97 * 86400 * 127 + 3601);

  cl::TimeScale scale;
  scale.kind = cl::TimeScale::Kind::local;
  scale.zone = std::make_shared<const cl::Zone>(z);
  for (const std::int64_t u : probes) {
    const cl::ZoneType& t = z.at(u);
    bool listed = false;
    for (const auto o : offsets)
      listed = listed || o == t.utoff_s;
    require(listed, "the offset at an instant is one of the zone's");
    if (u < unix_1980 + 86400 || u > unix_2099) continue;
    // Local time and back: the instant is among those that show its local time.
    const gnss::Time g = gnss::utc_to_gps(gnss::UtcTime{u - unix_1980, 0.0});
    const gnss::Calendar c = cl::on_scale(g, scale);
    if (c.second >= 60.0) continue;
    bool back = false;
    for (const gnss::Time b : cl::from_scale(c, scale))
      back = back || b == g;
    require(back, "local time leads back to its instant");
    (void)cl::TimeFormat{scale, 0}.text(g);
    (void)cl::round_up_on_scale(g, 3600.0, scale);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const cl::ZoneRead r = cl::read_tzif(bytes, "Fuzz/Zone");
  require(r.zone.has_value() == r.problem.empty(), "a zone or a problem");
  if (r.zone) check_zone(*r.zone);
  if (size <= 256) {
    if (const auto rule = cl::parse_tz_rule(bytes))
      check_zone(cl::Zone{"Fuzz/Rule", {}, {}, {rule->standard}, *rule});
  }
  return 0;
}

// skyplan's text inputs on arbitrary bytes: horizon files, sites files, time and receiver
// arguments. Every input is either read or refused (an InputError, a UsageError for times);
// nothing else throws, and what is read keeps its promises (skyline elevations in range, the
// streaming sites reader agreeing with the whole-text one, times within 1980-2099,
// week:seconds landing in its week).
//
// Input: one selector byte (0 horizon, 1 sites, 2 time, 3 receiver; taken modulo 4), then text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>

#include "cmdline/cmdline.hpp"
#include "fuzz/fuzz_support.hpp"
#include "planner/input.hpp"

namespace {

namespace sp = elvkit::skyplan;

constexpr elvkit::fuzzsupport::Require require{"fuzz_skyplan"};

void horizon(const std::string& text) {
  try {
    const auto h = sp::parse_horizon(text, "h");
    require(!h.empty(), "a horizon read has points");
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    for (const double az : {-7.0, 0.0, 0.5, 1.0, 3.14159, 6.2831853, 100.0, nan, inf}) {
      const double e = h.elevation_at(az);
      require(e >= -std::numbers::pi / 2 - 1e-12 && e <= std::numbers::pi / 2 + 1e-12,
              "skyline elevation within [-90, 90] degrees");
    }
    for (std::size_t i = 1; i < h.points().size(); ++i)
      require(h.points()[i - 1].azimuth_rad <= h.points()[i].azimuth_rad, "points sorted");
  } catch (const sp::InputError&) {
  }
}

void sites(const std::string& text) {
  std::vector<sp::Site> whole;
  bool whole_ok = true;
  try {
    whole = sp::parse_sites(text, "s");
  } catch (const sp::InputError&) {
    whole_ok = false;
  }
  std::istringstream in(text);
  sp::SiteReader reader(in, "s");
  std::size_t n = 0;
  bool stream_ok = true;
  try {
    while (const auto s = reader.next()) {
      require(n < whole.size() || !whole_ok, "the reader finds no more sites than the text");
      if (whole_ok)
        require(s->name == whole[n].name && s->lat_deg == whole[n].lat_deg,
                "the reader agrees with the whole text");
      require(!s->name.empty() && std::fabs(s->lat_deg) <= 90, "sites in range");
      ++n;
    }
  } catch (const sp::InputError&) {
    stream_ok = false;
  }
  require(stream_ok == whole_ok, "the reader and the whole text refuse the same inputs");
  if (whole_ok) require(n == whole.size(), "the reader finds every site");
}

void time_arg(const std::string& text) {
  namespace cl = elvkit::cmdline;
  namespace gnss = elvkit::gnss;
  // A fixed "now" so that a replayed input gives the same answer every day.
  const gnss::Time now = gnss::from_week_seconds(2243, 43200.0);
  cl::TypedTime t;
  try {
    t = cl::parse_time("--start", text, cl::TimeScale{}, now);
  } catch (const cl::UsageError&) {
    return;
  }
  require(t.t.frac >= 0.0 && t.t.frac < 1.0, "fraction normalised");
  require(t.t.sec >= 0 && gnss::to_calendar(t.t).year <= 2099, "from 1980-01-06 to 2099");
  if (t.day_end) require(*t.day_end > t.t, "a whole day ends after it begins");
  const auto colon = text.find(':');
  const auto first = text.find_first_not_of(" \t");
  if (colon != std::string::npos && first < colon &&
      text.find_first_not_of("0123456789", first) == colon)
    require(gnss::gps_week(t.t) == std::atoi(text.c_str() + first),
            "week:seconds lands in its week");
}

void receiver(const std::string& text) {
  try {
    const auto s = sp::parse_site_arg(text, "site");
    require(std::fabs(s.lat_deg) <= 90 && s.lon_deg >= -180 && s.lon_deg <= 360, "in range");
  } catch (const sp::InputError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 4) {
    case 0:
      horizon(text);
      break;
    case 1:
      sites(text);
      break;
    case 2:
      time_arg(text);
      break;
    default:
      receiver(text);
  }
  return 0;
}

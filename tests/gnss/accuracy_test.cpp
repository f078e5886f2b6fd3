// Broadcast orbits and clocks of every system against precise orbits of the same days.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "elvkit/gnss/navdata.hpp"
#include "gnss/orbits/broadcast_models.hpp"
#include "tests/support/gnss_data.hpp"
#include "tests/support/measures.hpp"
#include "tests/support/sp3_truth.hpp"

namespace {

using elvkit::testsupport::quantile;

using namespace elvkit::gnss;
using elvkit::testsupport::gnss_data;
using elvkit::testsupport::read_sp3_truth;

// The groups the limits are given for.
std::string group_of(SatId s) {
  if (s.system == System::beidou) return is_beidou_geo(s) ? "C-GEO" : "C";
  return std::string(1, letter(s.system));
}

struct Limit {
  const char* group;
  double median_m;  // 3-D distance; the 99th percentile may be three times this
  // Clock against the precise clocks, median after one constant per system (m; BeiDou's
  // satellites differ by their group delays, so none) and after one per satellite.
  double clock_system_m;
  double clock_satellite_m;
};
constexpr double none = 1e9;
constexpr Limit limits[] = {
    {"G", 2.0, 1.0, 0.5},       {"E", 1.5, 1.0, 0.5}, {"C", 3.0, none, 0.5},
    {"C-GEO", 15.0, none, 0.5}, {"R", 5.0, 3.0, 1.0}, {"J", 3.0, 1.0, 0.5},
};

struct Case {
  const char* nav;
  const char* sp3;
  const char* groups;  // groups that must be compared (each with enough points)
};
// Printed by its navigation file in test names and failures, not as the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.nav;
}

const Case cases[] = {
    {"BRDC00IGS_R_20230010000_01D_MN.rnx.gz", "COD0MGXFIN_20230010000_01D_05M_ORB.SP3.gz",
     "G R E C J"},
    {"BRDC00WRD_R_20213650000_01D_MN.rnx.gz", "WUM0MGXULT_20220010000_01H_05M_ORB.SP3",
     "G E C C-GEO"},
    {"MOJN00DNK_R_20201770000_01D_MN.rnx.gz", "GRG0MGXFIN_20201770000_01D_15M_ORB.SP3.gz", "G R E"},
    {"brdc1360.20g", "COD0MGXFIN_20201360000_01D_05M_ORB.SP3", "R"},
};

class Accuracy : public testing::TestWithParam<Case> {};

TEST_P(Accuracy, MediansAndTailsPerSystemWithinTheBroadcastQuality) {
  const Case& c = GetParam();
  const NavFile nav = read_nav_file(gnss_data(c.nav));
  ASSERT_FALSE(nav.records.empty()) << c.nav;
  NavData store;
  std::vector<Problem> problems = nav.problems;
  store.add(nav, problems);
  for (const Problem& p : problems)
    ADD_FAILURE() << to_string(p);

  std::map<std::string, std::vector<double>> dist;
  std::map<std::string, std::vector<double>> clock_diff;
  std::map<SatId, std::vector<double>> clock_per_sat;
  for (const auto& p : read_sp3_truth(gnss_data(c.sp3))) {
    const auto s = store.state(p.sat, p.t);
    if (!s) continue;
    const double dx = s->pos.x - p.pos.x, dy = s->pos.y - p.pos.y, dz = s->pos.z - p.pos.z;
    const std::string g = group_of(p.sat);
    dist[g].push_back(std::sqrt(dx * dx + dy * dy + dz * dz));
    if (p.clock_s) {
      clock_diff[g].push_back(s->clock_s - *p.clock_s);
      clock_per_sat[p.sat].push_back(s->clock_s - *p.clock_s);
    }
  }
  for (const auto& [g, d] : dist) {
    const Limit* limit = nullptr;
    for (const Limit& l : limits)
      if (g == l.group) limit = &l;
    std::string clock = "-";
    if (clock_diff[g].size() > 10) {
      // One constant per system (the clocks' reference signals differ), then the spread.
      const double offset = quantile(clock_diff[g], 0.5);
      std::vector<double> res;
      for (const double x : clock_diff[g])
        res.push_back(std::abs(x - offset) * speed_of_light_m_s);
      // The same with one constant per satellite (their group delays differ).
      std::vector<double> res_sat;
      for (const auto& [sat, v] : clock_per_sat) {
        if (group_of(sat) != g) continue;
        const double o = quantile(v, 0.5);
        for (const double x : v)
          res_sat.push_back(std::abs(x - o) * speed_of_light_m_s);
      }
      char buf[128];
      std::snprintf(buf, sizeof buf,
                    "offset %.1f ns, median %.2f m, p99 %.2f m; per satellite %.2f m", offset * 1e9,
                    quantile(res, 0.5), quantile(res, 0.99), quantile(res_sat, 0.5));
      clock = buf;
      if (limit != nullptr) {
        EXPECT_LE(quantile(res, 0.5), limit->clock_system_m) << c.nav << " " << g;
        EXPECT_LE(quantile(res_sat, 0.5), limit->clock_satellite_m) << c.nav << " " << g;
      }
    }
    std::printf("%-40s %-6s n=%6zu median %6.2f m p99 %7.2f m max %9.2f m clock: %s\n", c.nav,
                g.c_str(), d.size(), quantile(d, 0.5), quantile(d, 0.99),
                *std::max_element(d.begin(), d.end()), clock.c_str());
    if (limit != nullptr) {
      EXPECT_LE(quantile(d, 0.5), limit->median_m) << c.nav << " " << g;
      EXPECT_LE(quantile(d, 0.99), 3.0 * limit->median_m) << c.nav << " " << g;
    }
  }
  std::string expected = c.groups;
  for (std::size_t at = 0; at < expected.size();) {
    const auto end = std::min(expected.find(' ', at), expected.size());
    const std::string g = expected.substr(at, end - at);
    EXPECT_GE(dist[g].size(), 20u) << c.nav << ": too few points compared for " << g;
    at = end + 1;
  }
}

// Named by the navigation file, so that the test names are the same in every build.
INSTANTIATE_TEST_SUITE_P(Days, Accuracy, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& param_info) {
                           std::string name;
                           for (const char* c = param_info.param.nav; *c != '\0' && *c != '.'; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

TEST(Accuracy, GalileoClocksFromFnavFollowThePreciseClocks) {
  // Precise clocks refer to E1/E5a, F/NAV's signals; I/NAV's refer to E1/E5b. Spread of
  // broadcast minus precise after one constant for the system, 99th percentile (m).
  const NavFile nav = read_nav_file(gnss_data("MOJN00DNK_R_20201770000_01D_MN.rnx.gz"));
  NavData store;
  std::vector<Problem> problems;
  store.add(nav, problems);
  const auto truth = read_sp3_truth(gnss_data("GRG0MGXFIN_20201770000_01D_15M_ORB.SP3.gz"));
  struct Preference {
    const char* what;
    bool fnav_first;
    double p99_max_m;
  };
  const Preference prefs[] = {{"I/NAV first", false, 2.0}, {"F/NAV first", true, 0.6}};
  double p99[2] = {};
  for (std::size_t k = 0; k < 2; ++k) {
    std::vector<double> d;
    for (const auto& p : truth) {
      if (p.sat.system != System::galileo || !p.clock_s) continue;
      const auto s = store.state(p.sat, p.t, {.galileo_fnav_first = prefs[k].fnav_first});
      if (s) d.push_back(s->clock_s - *p.clock_s);
    }
    ASSERT_GT(d.size(), 500u);
    const double offset = quantile(d, 0.5);
    for (double& x : d)
      x = std::abs(x - offset) * speed_of_light_m_s;
    p99[k] = quantile(d, 0.99);
    std::printf("Galileo clocks, %s: n=%zu median %.2f m p99 %.2f m\n", prefs[k].what, d.size(),
                quantile(d, 0.5), p99[k]);
    EXPECT_LE(p99[k], prefs[k].p99_max_m) << prefs[k].what;
  }
  EXPECT_LT(p99[1], p99[0]);
}

}  // namespace

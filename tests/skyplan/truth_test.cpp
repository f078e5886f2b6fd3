// skyplan from the broadcast orbits against the precise orbits of the same day: the
// satellites in view and the PDOP, computed here from the precise positions with a few
// lines of geometry of the test's own.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "elvkit/gnss/time.hpp"
#include "tests/skyplan/run_support.hpp"
#include "tests/support/plain_sky.hpp"
#include "tests/support/sp3_truth.hpp"

namespace {

namespace gnss = elvkit::gnss;
using skyplan_test::csv_rows;
using skyplan_test::run;

constexpr double mask_deg = 10.0;
const std::string systems = "GRECJ";  // what the precise orbits hold

struct Enu {
  double e, n, u;
};

// Elevation (degrees) and unit line of sight of sat from a WGS-84 site.
struct Seen {
  double el_deg;
  Enu los;
};
Seen seen(double lat_deg, double lon_deg, double h, const gnss::Ecef& sat) {
  const double a = 6378137.0, f = 1 / 298.257223563, e2 = f * (2 - f);
  const double la = lat_deg * std::numbers::pi / 180, lo = lon_deg * std::numbers::pi / 180;
  const double nu = a / std::sqrt(1 - e2 * std::sin(la) * std::sin(la));
  const double x = (nu + h) * std::cos(la) * std::cos(lo),
               y = (nu + h) * std::cos(la) * std::sin(lo), z = (nu * (1 - e2) + h) * std::sin(la);
  const double dx = sat.x - x, dy = sat.y - y, dz = sat.z - z;
  const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
  const Enu l{
      (-std::sin(lo) * dx + std::cos(lo) * dy) / r,
      (-std::sin(la) * std::cos(lo) * dx - std::sin(la) * std::sin(lo) * dy + std::cos(la) * dz) /
          r,
      (std::cos(la) * std::cos(lo) * dx + std::cos(la) * std::sin(lo) * dy + std::sin(la) * dz) /
          r};
  return {std::asin(l.u) * 180 / std::numbers::pi, l};
}

// PDOP with one clock per system, from the normal matrix inverted whole.
double pdop(const std::vector<std::pair<Enu, int>>& rows) {
  std::vector<skyplan_test::RefRow> r;
  for (const auto& [l, c] : rows)
    r.push_back({l.e, l.n, l.u, c});
  const auto q = skyplan_test::normal_inverse_diagonal(r);
  return std::sqrt(q[0] + q[1] + q[2]);
}

// (time, sat) of every row of a satellites report, with its line of sight.
std::map<std::pair<std::string, std::string>, Enu> sat_rows(const std::string& csv) {
  std::map<std::pair<std::string, std::string>, Enu> out;
  const auto rows = csv_rows(csv);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const double az = std::stod(rows[i][2]) * std::numbers::pi / 180;
    const double el = std::stod(rows[i][3]) * std::numbers::pi / 180;
    out[{rows[i][0], rows[i][1]}] = {std::cos(el) * std::sin(az), std::cos(el) * std::cos(az),
                                     std::sin(el)};
  }
  return out;
}

TEST(Truth, InViewAndPdopAgainstPreciseOrbits) {
  const std::string dir = std::string(TEST_DATA_DIR) + "/gnss/";
  const auto truth =
      elvkit::testsupport::read_sp3_truth(dir + "COD0MGXFIN_20230010000_01D_05M_ORB.SP3.gz");
  ASSERT_GT(truth.size(), 10000u);
  std::map<std::string, std::vector<const elvkit::testsupport::Sp3Point*>> by_epoch;
  for (const auto& p : truth)
    if (systems.find(letter(p.sat.system)) != std::string::npos)
      by_epoch[gnss::to_iso(p.t)].push_back(&p);

  struct Site {
    double lat, lon, hgt;
  } sites[] = {{35, 139, 50}, {-33.9, 151.2, 60}, {64.1, -21.9, 20}, {-0.2, -78.5, 2850}};
  for (const auto& s : sites) {
    SCOPED_TRACE(testing::Message() << s.lat << "," << s.lon);
    const std::string cmd = std::string(SKYPLAN_EXE) + " --site " + std::to_string(s.lat) + "," +
                            std::to_string(s.lon) + "," + std::to_string(s.hgt) +
                            " --start 2023-01-01T00:00:00 --stop 2023-01-01T23:55:00 --step 300"
                            " --systems " +
                            systems + " " + dir + "BRDC00IGS_R_20230010000_01D_MN.rnx.gz";
    // Every satellite with a broadcast position (mask -90), those in view, and the DOP.
    const auto all = run(cmd + " --mask -90 --report satellites");
    const auto in_view = run(cmd + " --mask " + std::to_string(mask_deg) + " --report satellites");
    const auto epochs = run(cmd + " --mask " + std::to_string(mask_deg) + " --report epochs");
    ASSERT_EQ(all.status, 0);
    ASSERT_EQ(in_view.status, 0);
    ASSERT_EQ(epochs.status, 0);
    const auto have = sat_rows(all.out);
    const auto seen_sp = sat_rows(in_view.out);

    std::size_t compared = 0, agree = 0, pdop_epochs = 0, without_sp3 = 0;
    double worst_pdop_rel = 0;
    const auto ep_rows = csv_rows(epochs.out);
    ASSERT_EQ(ep_rows.size(), 289u);
    const auto pdop_at = std::find(ep_rows[0].begin(), ep_rows[0].end(), "pdop");
    ASSERT_NE(pdop_at, ep_rows[0].end());
    const auto pdop_col = static_cast<std::size_t>(pdop_at - ep_rows[0].begin());
    for (std::size_t k = 1; k < ep_rows.size(); ++k) {
      const std::string& t = ep_rows[k][0];
      std::vector<std::pair<Enu, int>> rows;
      std::set<std::string> in_sp3;
      for (const auto* p : by_epoch[t]) {
        const std::string name = gnss::to_string(p->sat);
        in_sp3.insert(name);
        if (!have.count({t, name})) continue;  // no broadcast record: nothing to compare
        const Seen v = seen(s.lat, s.lon, s.hgt, p->pos);
        const bool truth_in = v.el_deg > mask_deg;
        const bool sp_in = seen_sp.count({t, name}) > 0;
        ++compared;
        if (truth_in == sp_in) {
          ++agree;
        } else {
          EXPECT_LE(std::fabs(v.el_deg - mask_deg), 0.05) << t << " " << name;
        }
        if (truth_in)
          rows.push_back({v.los, static_cast<int>(systems.find(letter(p->sat.system)))});
      }
      // Satellites in view without a precise orbit (BeiDou GEO, a few others) enter the DOP
      // with skyplan's own direction, so both sides have the same satellites.
      for (auto it = seen_sp.lower_bound({t, ""}); it != seen_sp.end() && it->first.first == t;
           ++it)
        if (!in_sp3.count(it->first.second)) {
          rows.push_back({it->second, static_cast<int>(systems.find(it->first.second[0]))});
          ++without_sp3;
        }
      if (ep_rows[k][pdop_col].empty()) continue;
      const double want = pdop(rows);
      const double got = std::stod(ep_rows[k][pdop_col]);
      worst_pdop_rel = std::max(worst_pdop_rel, std::fabs(got - want) / want);
      ++pdop_epochs;
    }
    std::printf(
        "site %g,%g: %zu satellite-epochs, %zu agree (%.3f %%); PDOP at %zu epochs, "
        "worst difference %.4f %% (%zu satellite-epochs in view without precise orbit)\n",
        s.lat, s.lon, compared, agree,
        100.0 * static_cast<double>(agree) / static_cast<double>(compared), pdop_epochs,
        100 * worst_pdop_rel, without_sp3);
    EXPECT_GT(compared, 288u * 60);
    EXPECT_GE(static_cast<double>(agree), 0.995 * static_cast<double>(compared));
    EXPECT_EQ(pdop_epochs, 288u);
    EXPECT_LE(worst_pdop_rel, 0.01);
  }
}

}  // namespace

// The planner's fast evaluation against the plain model over real days: the same
// satellites in view, angles within 1e-9 degrees and DOP within 1e-9 relative, for sites
// from pole to pole, at heights from the sea to aircraft and orbit, with masks below the
// horizon, at it and above it, and a horizon mask.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "elvkit/gnss/navdata.hpp"
#include "elvkit/gnss/rinex_nav.hpp"
#include "elvkit/wgs84.hpp"
#include "planner/plan.hpp"
#include "tests/support/plain_sky.hpp"

namespace sp = elvkit::skyplan;
namespace gnss = elvkit::gnss;
using skyplan_test::PlainSat;

namespace {

constexpr double rad = std::numbers::pi / 180.0;

// The order of systems matters: a system's place in this list becomes the number of its receiver
// clock in the DOP. file is appended to TEST_DATA_DIR and so begins with a slash.
struct Day {
  const char* file;
  const char* start;
  std::vector<gnss::System> systems;
};

gnss::NavData load(const std::string& path) {
  gnss::NavData nav;
  const gnss::NavFile f = gnss::read_nav_file(path);
  std::vector<gnss::Problem> problems;
  nav.add(f, problems);
  return nav;
}

// Both evaluations get the same satellite positions, computed once per epoch, so a difference can
// come only from the geometry, the masks or the DOP and not from the orbits. Counts and the
// presence of a DOP are checked at each epoch; angle and DOP errors are gathered as maxima over
// both days and checked once at the end.
TEST(PlainModel, SameViewAnglesAndDopOverRealDays) {
  const Day days[] = {
      {"/gnss/BRDC00IGS_R_20230010000_01D_MN.rnx.gz",
       "2023-01-01T00:00:00",
       {gnss::System::gps, gnss::System::glonass, gnss::System::galileo, gnss::System::beidou,
        gnss::System::qzss, gnss::System::navic}},
      {"/brdc1820.10n", "2010-07-01T00:00:00", {gnss::System::gps}},
  };
  // Elevation runs linearly between the points and on through north. Used with the 15-degree mask,
  // the hills decide only where they stand higher than it, from azimuth 323 through north to about
  // 79; elsewhere the mask does.
  const sp::Horizon hills({{40 * rad, 25 * rad}, {130 * rad, 2 * rad}, {300 * rad, 12 * rad}});
  struct Mask {
    double deg;
    bool hills;
  };
  const Mask masks[] = {{-5.0, false}, {0.0, false}, {10.0, false}, {15.0, true}};
  const double heights[] = {0.0, 10000.0, 400e3};
  std::size_t epochs = 0, compared_dop = 0, looks = 0;
  double worst_angle_deg = 0.0, worst_dop_rel = 0.0;
  for (const Day& day : days) {
    SCOPED_TRACE(day.file);
    const gnss::NavData nav = load(std::string(TEST_DATA_DIR) + day.file);
    std::vector<gnss::SatId> sats;
    for (const auto id : nav.satellites())
      for (const auto s : day.systems)
        if (id.system == s) sats.push_back(id);
    // One clock number per column. Systems the day does not use get 6, which cannot collide with
    // the at most six real numbers 0 to 5. On the GPS-only day GPS has 0 and every other column 6.
    std::array<int, sp::column_systems.size()> clocks{};
    for (std::size_t c = 0; c < clocks.size(); ++c) {
      clocks[c] = 6;
      for (std::size_t i = 0; i < day.systems.size(); ++i)
        if (day.systems[i] == sp::column_systems[c]) clocks[c] = static_cast<int>(i);
    }
    const auto start = gnss::parse_iso(day.start);
    ASSERT_TRUE(start.has_value());
    // 96 epochs a quarter-hour apart, each with its full set of satellites.
    std::vector<std::vector<sp::SatSample>> block;
    for (int k = 0; k < 96; ++k)
      block.push_back(sp::satellites_at(nav, sats, gnss::add(*start, 900.0 * k), {}));
    const sp::Sky sky(block);
    sp::Scratch scratch;
    std::vector<sp::InView> list;
    // Sites on a 15-degree grid, the poles and the antimeridian included.
    for (double lat = -90; lat <= 90; lat += 15)
      for (double lon = -180; lon < 180; lon += 15 + (lat == 0 ? 0 : 10)) {
        // The sum is never negative (-90 - 180 + 270 = 0), as the cast to an unsigned type needs.
        // Off the equator each 25-degree step in longitude moves the index on by one, so the
        // heights take turns.
        const double h = heights[static_cast<std::size_t>(lat + lon + 270) % 3];
        // The 100 keeps this sum positive too: at -90, -180 it is 6 - 36 + 100 = 70, mask 2. Off
        // the equator the index also moves by one per step, and cycles of 3 and 4 over 15
        // longitudes bring every pair of height and mask at each latitude.
        const Mask& m = masks[static_cast<std::size_t>(std::fabs(lat) / 15 + lon / 5 + 100) % 4];
        const sp::Visibility vis(m.deg * rad,
                                 m.hills ? std::optional<sp::Horizon>(hills) : std::nullopt);
        const auto rx = sp::make_receiver(lat * rad, lon * rad, h);
        const auto o = elvkit::wgs84::geo_to_ecef({lat * rad, lon * rad, h});
        for (std::size_t k = 0; k < block.size(); ++k) {
          SCOPED_TRACE(testing::Message() << lat << " " << lon << " " << h << " m, mask " << m.deg
                                          << (m.hills ? " hills" : "") << ", epoch " << k);
          // The order of block[k] is kept, because looks and list are paired by index below,
          // without comparing satellite names.
          std::vector<PlainSat> plain;
          for (const auto& s : block[k]) {
            const int col = sp::column_of(s.sat.system);
            if (col >= 0)
              plain.push_back(
                  {s.pos.x, s.pos.y, s.pos.z, col, clocks[static_cast<std::size_t>(col)]});
          }
          const auto want =
              skyplan_test::plain_epoch(lat * rad, lon * rad, {o.x, o.y, o.z}, plain, m.deg * rad,
                                        m.hills ? [&](double az) { return hills.elevation_at(az); }
                                                : std::function<double(double)>{});
          list.clear();
          const auto got = sp::evaluate({}, sky[k], rx, vis, clocks, scratch, &list);
          // With no early stop this reaches 39168: 2 days of 96 epochs at 204 sites, 24 on the
          // equator and 15 on each of 12 other latitudes.
          ++epochs;
          ASSERT_EQ(got.in_view, want.in_view);
          ASSERT_EQ(got.per_system, want.per_system);
          ASSERT_EQ(list.size(), want.looks.size());
          for (std::size_t i = 0; i < list.size(); ++i) {
            const double az = list[i].azimuth_rad / rad, el = list[i].elevation_rad / rad;
            double daz = std::fabs(az - want.looks[i].az_deg);
            // Azimuths on either side of north are close although their numbers are not: 359.5
            // against 0.25 differs by 359.25, which becomes 0.75.
            daz = std::min(daz, 360 - daz);
            worst_angle_deg =
                std::max({worst_angle_deg, daz, std::fabs(el - want.looks[i].el_deg)});
            EXPECT_NEAR(list[i].range_m, want.looks[i].range_m, 1e-6);
            ++looks;
          }
          ASSERT_EQ(got.dop.has_value(), want.dop.has_value());
          if (!got.dop) continue;
          // The order must be that of the array in want.dop, since the two are compared by index.
          const double g[5] = {got.dop->gdop, got.dop->pdop, got.dop->hdop, got.dop->vdop,
                               got.dop->tdop};
          for (std::size_t i = 0; i < 5; ++i)
            worst_dop_rel = std::max(worst_dop_rel, std::fabs(g[i] / (*want.dop)[i] - 1));
          ++compared_dop;
        }
      }
  }
  EXPECT_LE(worst_angle_deg, 1e-9);
  EXPECT_LE(worst_dop_rel, 1e-9);
  // Most epochs have a solution and many satellites: the comparison is not empty.
  EXPECT_GT(compared_dop, epochs / 2);
  EXPECT_GT(looks, epochs * 5);
  std::printf(
      "%zu receiver-epochs, %zu with DOP, %zu satellites in view; worst angle %.3g deg, "
      "worst DOP %.3g relative\n",
      epochs, compared_dop, looks, worst_angle_deg, worst_dop_rel);
}

}  // namespace

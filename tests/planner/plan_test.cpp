// The per-epoch view of one receiver: the mask and the horizon, the count per system, the
// DOP's clocks, the epochs of a span and the summary over them.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "planner/plan.hpp"

namespace sp = elvkit::skyplan;
namespace gnss = elvkit::gnss;

namespace {

constexpr double rad = std::numbers::pi / 180.0;

// A satellite 20,000 km away at azimuth and elevation (degrees) from the receiver.
sp::SatSample sat_at(const sp::Receiver& rx, gnss::SatId id, double az_deg, double el_deg) {
  const double az = az_deg * rad, el = el_deg * rad, d = 2.0e7;
  const double e = std::cos(el) * std::sin(az), n = std::cos(el) * std::cos(az), u = std::sin(el);
  const auto& o = rx.frame.origin;
  const auto& a = rx.axes;
  gnss::Ecef p{o.x + d * (e * a.east[0] + n * a.north[0] + u * a.up[0]),
               o.y + d * (e * a.east[1] + n * a.north[1] + u * a.up[1]),
               o.z + d * (e * a.east[2] + n * a.north[2] + u * a.up[2])};
  return {id, p, true, 0.0};
}

constexpr std::array<int, 7> clocks_grecji{0, 1, 2, 3, 4, 5, 6};

class View : public ::testing::Test {
 protected:
  sp::Receiver rx = sp::make_receiver(35 * rad, 139 * rad, 50.0);
  gnss::SatId g(int prn) { return {gnss::System::gps, prn}; }
  gnss::SatId e(int prn) { return {gnss::System::galileo, prn}; }
};

TEST_F(View, MaskAndHorizon) {
  const sp::Visibility vis(10 * rad, sp::Horizon({{90 * rad, 30 * rad}, {270 * rad, 0.0}}));
  // Skyline: 30 in the east falling to 0 in the west, 15 at north and south.
  struct Case {
    double az, el;
    bool in_view;
  } cases[] = {
      {90, 30.5, true},  {90, 29.5, false}, {0, 15.5, true},   {0, 14.5, false},
      {180, 15.5, true}, {270, 10.5, true}, {270, 9.5, false}, {300, 10.5, true},
      {45, 22.0, false}, {45, 23.0, true},  {10, 89.0, true},  {200, -5.0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.az << " " << c.el);
    const auto s = sat_at(rx, g(1), c.az, c.el);
    EXPECT_EQ(vis.visible(sp::look_at(rx, s.pos)), c.in_view);
  }
  // Exactly at the mask is not above it: due east of a receiver at 0 N, 0 E.
  const sp::Visibility flat(0.0);
  const auto l = sp::look_at(sp::make_receiver(0, 0, 0), {6378137.0, 1000.0, 0.0});
  EXPECT_EQ(l.elevation_rad(), 0.0);
  EXPECT_FALSE(flat.visible(l));
}

// The shortcut on the up component decides as the angles do, right at the limits too.
TEST_F(View, ShortcutAgreesWithTheAnglesAtTheLimits) {
  const sp::Horizon hills({{40 * rad, 20 * rad}, {200 * rad, 3 * rad}});
  const sp::Visibility plain(10 * rad), behind(10 * rad, hills);
  const auto exact = [&](const sp::Look& l, bool with_hills) {
    const double el = l.elevation_rad();
    return el > 10 * rad && (!with_hills || el > hills.elevation_at(l.azimuth_rad()));
  };
  int decided = 0;
  for (double az = 0; az < 360; az += 7.5)
    for (const double limit : {10.0, 20.0, hills.elevation_at(az * rad) / rad})
      for (const double off : {-1e-6, -1e-9, -1e-11, -1e-13, 0.0, 1e-13, 1e-11, 1e-9, 1e-6}) {
        const auto l = sp::look_at(rx, sat_at(rx, g(1), az, limit + off / rad).pos);
        EXPECT_EQ(plain.visible(l), exact(l, false)) << az << " " << limit << " " << off;
        EXPECT_EQ(behind.visible(l), exact(l, true)) << az << " " << limit << " " << off;
        ++decided;
      }
  EXPECT_EQ(decided, 48 * 3 * 9);
}

TEST_F(View, CountsPerSystemAndListsInOrder) {
  const sp::Visibility vis(10 * rad);
  const std::vector<sp::SatSample> samples{
      sat_at(rx, g(3), 0, 80),
      sat_at(rx, g(5), 120, 30),
      sat_at(rx, g(7), 240, 5),
      sat_at(rx, e(11), 60, 45),
      sat_at(rx, e(12), 300, 20),
      sat_at(rx, g(9), 200, 40),
      {{gnss::System::sbas, 27}, sat_at(rx, g(1), 10, 50).pos, true, 0.0},
      sat_at(rx, {gnss::System::beidou, 6}, 180, 60),
  };
  std::vector<sp::InView> list;
  const auto r = sp::evaluate({}, samples, rx, vis, clocks_grecji, &list);
  EXPECT_EQ(r.in_view, 7);  // G07 below the mask; SBAS in its own column
  EXPECT_EQ(r.per_system, (std::array<int, 7>{3, 0, 2, 1, 0, 0, 1}));
  ASSERT_EQ(list.size(), 7u);
  EXPECT_EQ(gnss::to_string(list[0].sat), "G03");
  EXPECT_EQ(gnss::to_string(list[3].sat), "E12");
  EXPECT_NEAR(list[2].elevation_rad / rad, 45.0, 1e-9);
  EXPECT_NEAR(list[2].azimuth_rad / rad, 60.0, 1e-9);
  EXPECT_NEAR(list[2].range_m, 2.0e7, 1e-6);
  // Four systems: seven unknowns, seven satellites.
  EXPECT_TRUE(r.dop.has_value());
}

TEST_F(View, TdopFollowsTheFirstSystemAsked) {
  sp::Visibility vis;
  const std::vector<sp::SatSample> samples{
      sat_at(rx, g(1), 0, 85),   sat_at(rx, g(2), 90, 20),  sat_at(rx, g(3), 180, 35),
      sat_at(rx, g(4), 270, 15), sat_at(rx, e(1), 45, 60),  sat_at(rx, e(2), 135, 10),
      sat_at(rx, e(3), 225, 50), sat_at(rx, e(4), 315, 25), sat_at(rx, e(5), 10, 30),
  };
  // --systems GE and --systems EG: the same position DOP, TDOP of G or of E.
  std::array<int, 7> ge{0, 9, 1, 9, 9, 9, 9}, eg{1, 9, 0, 9, 9, 9, 9};
  const auto a = sp::evaluate({}, samples, rx, vis, ge);
  const auto b = sp::evaluate({}, samples, rx, vis, eg);
  ASSERT_TRUE(a.dop && b.dop);
  EXPECT_NEAR(a.dop->pdop, b.dop->pdop, 1e-12);
  EXPECT_GT(std::fabs(a.dop->tdop - b.dop->tdop), 1e-3);
  // G alone under EG: the first system in view is G, and its clock gives TDOP.
  const std::vector<sp::SatSample> only_g(samples.begin(), samples.begin() + 4);
  const auto c = sp::evaluate({}, only_g, rx, vis, eg);
  const auto d = sp::evaluate({}, only_g, rx, vis, ge);
  ASSERT_TRUE(c.dop && d.dop);
  EXPECT_EQ(c.dop->tdop, d.dop->tdop);
}

TEST(Span, EpochsIncludeStopAndDoNotDrift) {
  const gnss::Time t0 = *gnss::from_calendar({2023, 1, 1, 0, 0, 0});
  struct Case {
    double length_s, step_s;
    std::int64_t count;
  } cases[] = {
      {86400, 60, 1441}, {86400, 300, 289},    {0, 60, 1}, {59, 60, 1},      {60, 60, 2},
      {-1, 60, 0},       {86400, 0.1, 864001}, {10, 3, 4}, {60.0005, 60, 2}, {-0.0005, 60, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length_s << " / " << c.step_s);
    const auto s = sp::make_span(t0, gnss::add(t0, c.length_s), c.step_s);
    EXPECT_EQ(s.count, c.count);
  }
  const auto s = sp::make_span(t0, gnss::add(t0, 86400), 0.1);
  const auto last = s.epoch(s.count - 1);
  EXPECT_EQ(last.sec, t0.sec + 86400);
  EXPECT_LT(std::fabs(last.frac), 1e-6);
}

TEST(Summary, CountsFractionsAndWorstPdop) {
  sp::Summary s;
  const auto epoch = [](std::int64_t sec, int n, std::optional<double> pdop) {
    sp::EpochResult r;
    r.t = gnss::Time{sec, 0.0};
    r.in_view = n;
    if (pdop) r.dop = sp::Dop{0, *pdop, 0, 0, 0};
    return r;
  };
  s.add(epoch(100, 9, 1.5));
  s.add(epoch(160, 3, std::nullopt));
  s.add(epoch(220, 5, 7.25));
  s.add(epoch(280, 8, 6.0));
  s.add(epoch(340, 5, 7.25));  // as bad as the earlier one: the first is kept
  EXPECT_EQ(s.epochs, 5);
  EXPECT_EQ(s.min_in_view, 3);
  EXPECT_EQ(s.max_in_view, 9);
  EXPECT_EQ(s.sum_in_view, 30);
  EXPECT_EQ(s.pdop_le_max, 2);
  EXPECT_EQ(s.ge_min, 4);
  EXPECT_EQ(s.ge_8, 2);
  ASSERT_TRUE(s.worst_pdop.has_value());
  EXPECT_EQ(*s.worst_pdop, 7.25);
  EXPECT_EQ(s.worst_pdop_time.sec, 220);
  sp::Summary none;
  none.add(epoch(0, 2, std::nullopt));
  EXPECT_FALSE(none.worst_pdop.has_value());
  EXPECT_EQ(none.min_in_view, 2);

  // Other thresholds count against themselves.
  sp::Summary strict;
  strict.usable = {8, 1.5};
  for (const auto& r : {epoch(100, 9, 1.5), epoch(160, 3, std::nullopt), epoch(220, 8, 6.0)})
    strict.add(r);
  EXPECT_EQ(strict.ge_min, 2);
  EXPECT_EQ(strict.pdop_le_max, 1);
}

TEST(Windows, ConsecutiveUsableEpochs) {
  const auto epoch = [](std::int64_t sec, int n, std::optional<double> pdop) {
    sp::EpochResult r;
    r.t = gnss::Time{sec, 0.0};
    r.in_view = n;
    if (pdop) r.dop = sp::Dop{0, *pdop, 0, 0, 0};
    return r;
  };
  struct Case {
    const char* what;
    std::vector<sp::EpochResult> epochs;
    sp::Thresholds th;
    // start, end, epochs, min_in_view, worst_pdop of each window
    std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t, int, double>> want;
  } cases[] = {
      {"none at all", {}, {}, {}},
      {"never usable", {epoch(0, 3, std::nullopt), epoch(60, 9, 6.5)}, {}, {}},
      {"one epoch", {epoch(0, 3, std::nullopt), epoch(60, 5, 6.0)}, {}, {{60, 60, 1, 5, 6.0}}},
      {"open at both ends",
       {epoch(0, 9, 1.5), epoch(60, 6, 2.5), epoch(120, 4, 9.0), epoch(180, 4, 5.0),
        epoch(240, 7, 2.0)},
       {},
       {{0, 60, 2, 6, 2.5}, {180, 240, 2, 4, 5.0}}},
      {"thresholds asked for",
       {epoch(0, 9, 1.5), epoch(60, 6, 2.5), epoch(120, 4, 9.0)},
       {5, 2.0},
       {{0, 0, 1, 9, 1.5}}},
      // Too few satellites cannot be usable even where a DOP exists.
      {"satellites short", {epoch(0, 4, 1.9)}, {5, 2.0}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sp::WindowFinder f(c.th);
    for (const auto& e : c.epochs)
      f.add(e);
    const auto got = f.windows();
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      const auto [start, end, n, fewest, worst] = c.want[i];
      EXPECT_EQ(got[i].start.sec, start);
      EXPECT_EQ(got[i].end.sec, end);
      EXPECT_EQ(got[i].epochs, n);
      EXPECT_EQ(got[i].min_in_view, fewest);
      EXPECT_EQ(got[i].worst_pdop, worst);
    }
  }
}

}  // namespace

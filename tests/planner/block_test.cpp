// Receivers evaluated side by side in blocks: each lane gives the bits that receiver gives
// alone, whether the block is full or not and whether it culls or not; the culling bound
// keeps a satellite just above the mask of its farthest lane.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "elvkit/gnss/navdata.hpp"
#include "elvkit/gnss/rinex_nav.hpp"
#include "planner/plan.hpp"
#include "planner/summary.hpp"

namespace sp = elvkit::skyplan;
namespace gnss = elvkit::gnss;

namespace {

constexpr double rad = std::numbers::pi / 180.0;
constexpr std::array<int, 7> clocks{0, 1, 2, 3, 4, 5, 6};

// The merged day's satellites of every system at epochs an hour apart.
const std::vector<std::vector<sp::SatSample>>& day() {
  static const std::vector<std::vector<sp::SatSample>> epochs = [] {
    gnss::NavData nav;
    std::vector<gnss::Problem> problems;
    nav.add(gnss::read_nav_file(std::string(TEST_DATA_DIR) +
                                "/gnss/BRDC00IGS_R_20230010000_01D_MN.rnx.gz"),
            problems);
    const auto sats = nav.satellites();
    const gnss::Time t0 = *gnss::parse_iso("2023-01-01T00:00:00");
    std::vector<std::vector<sp::SatSample>> e;
    for (int k = 0; k < 24; ++k)
      e.push_back(sp::satellites_at(nav, sats, gnss::add(t0, 3600.0 * k), {}));
    return e;
  }();
  return epochs;
}

// A satellite 2e7 m from rx at azimuth and elevation (radians).
gnss::Ecef toward(const sp::Receiver& rx, double az, double el, double d = 2.0e7) {
  const double e = std::cos(el) * std::sin(az), n = std::cos(el) * std::cos(az), u = std::sin(el);
  const auto& o = rx.frame.origin;
  const auto& a = rx.axes;
  return {o.x + d * (e * a.east[0] + n * a.north[0] + u * a.up[0]),
          o.y + d * (e * a.east[1] + n * a.north[1] + u * a.up[1]),
          o.z + d * (e * a.east[2] + n * a.north[2] + u * a.up[2])};
}

void expect_same(const sp::EpochResult& a, const sp::EpochResult& b) {
  EXPECT_EQ(a.in_view, b.in_view);
  EXPECT_EQ(a.per_system, b.per_system);
  ASSERT_EQ(a.dop.has_value(), b.dop.has_value());
  if (!a.dop) return;
  // Bit for bit, not near.
  EXPECT_EQ(a.dop->gdop, b.dop->gdop);
  EXPECT_EQ(a.dop->pdop, b.dop->pdop);
  EXPECT_EQ(a.dop->hdop, b.dop->hdop);
  EXPECT_EQ(a.dop->vdop, b.dop->vdop);
  EXPECT_EQ(a.dop->tdop, b.dop->tdop);
}

void expect_same(const std::vector<sp::InView>& a, const std::vector<sp::InView>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].sat, b[i].sat);
    EXPECT_EQ(a[i].azimuth_rad, b[i].azimuth_rad);
    EXPECT_EQ(a[i].elevation_rad, b[i].elevation_rad);
    EXPECT_EQ(a[i].range_m, b[i].range_m);
  }
}

struct Site {
  double lat_deg, lon_deg, hgt_m;
};

struct Case {
  const char* what;
  std::vector<Site> sites;  // one block: 1 to block_lanes receivers
  double mask_deg;
  bool hills;

  // The case's limits, hills or none, and its receivers.
  [[nodiscard]] sp::Visibility visibility() const {
    const sp::Horizon h({{40 * rad, 25 * rad}, {130 * rad, 2 * rad}, {300 * rad, 12 * rad}});
    return sp::Visibility(mask_deg * rad, hills ? std::optional<sp::Horizon>(h) : std::nullopt);
  }
  [[nodiscard]] std::vector<sp::Receiver> receivers() const {
    std::vector<sp::Receiver> rx;
    for (const Site& s : sites)
      rx.push_back(sp::make_receiver(s.lat_deg * rad, s.lon_deg * rad, s.hgt_m));
    return rx;
  }
};

// Grid-like rows of cells, the poles, the antimeridian, scattered sites and heights above
// some orbits; masks below the horizon, at it and high.
std::vector<Case> cases() {
  const auto row = [](double lat, double lon0, double dlon, std::size_t n, double h) {
    std::vector<Site> s;
    for (std::size_t i = 0; i < n; ++i)
      s.push_back({lat, lon0 + dlon * static_cast<double>(i), h});
    return s;
  };
  return {
      {"equator, full block", row(0.5, 10.5, 1.0, 8, 0.0), 10.0, false},
      {"equator, five lanes", row(0.5, 10.5, 1.0, 5, 0.0), 10.0, false},
      {"one lane", row(-33.9, 18.4, 1.0, 1, 20.0), 0.0, false},
      {"antimeridian", row(-45.5, 176.5, 1.0, 8, 0.0), 5.0, false},
      {"north pole row", row(89.5, -180.0, 45.0, 8, 0.0), 10.0, false},
      {"south pole, exactly",
       {{-90.0, 0.0, 0.0}, {-89.0, 90.0, 0.0}, {-89.0, -90.0, 0.0}},
       -5.0,
       false},
      {"negative mask", row(50.5, -0.5, 1.0, 8, 0.0), -5.0, false},
      {"deep negative mask", row(50.5, -0.5, 1.0, 7, 0.0), -60.0, false},
      {"high mask", row(35.5, 135.5, 1.0, 8, 0.0), 60.0, false},
      {"near-zenith mask", row(35.5, 135.5, 0.25, 3, 0.0), 89.9, false},
      {"horizon", row(46.5, 7.5, 1.0, 8, 500.0), 5.0, true},
      {"scattered sites, no culling",
       {{0, 0, 0}, {0, 180, 0}, {90, 0, 0}, {-90, 0, 0}, {10, 90, 0}, {-10, -90, 0}},
       0.0,
       false},
      {"aircraft and above the orbits", row(20.5, 60.5, 1.0, 8, 1.0e4), 0.0, false},
      {"above the orbits", row(20.5, 60.5, 1.0, 4, 3.0e7), 0.0, false},
  };
}

TEST(Blocks, EachLaneAsAloneCulledOrNot) {
  std::size_t culled = 0, lanes = 0;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    const sp::Visibility vis = c.visibility();
    const std::vector<sp::Receiver> rx = c.receivers();
    const sp::ReceiverBlock block = sp::make_block(rx, vis);
    ASSERT_EQ(block.lanes, rx.size());
    sp::ReceiverBlock plain = block;
    plain.cull = false;
    culled += block.cull;
    // Each epoch's satellites, then some at each lane's own position (range 0), some just
    // above and just below its mask, and some just above the culling bound for the centre.
    std::vector<std::vector<sp::SatSample>> epochs = day();
    for (auto& e : epochs) {
      for (std::size_t l = 0; l < rx.size(); ++l) {
        const auto id = [&](int k) {
          return gnss::SatId{gnss::System::galileo, static_cast<int>(40 + 8 * l) + k};
        };
        const auto& o = rx[l].frame.origin;
        e.push_back({id(0), {o.x, o.y, o.z}});
        for (int k = 0; k < 4; ++k) {
          const double az = (20.0 + 90.0 * k) * rad;
          const double limit = std::max(vis.limit_rad(az), -89.0 * rad);
          e.push_back({id(1 + k), toward(rx[l], az, limit + (k % 2 == 0 ? 1e-7 : -1e-7))});
        }
      }
      if (block.cull) {
        // Directions where up . d is just above |d| sin_cull seen from the centre, in four
        // azimuths around the mean up.
        const auto& u = block.up;
        const double h1[3] = {-u[1], u[0], 0.0}, n1 = std::hypot(h1[0], h1[1]);
        const double h2[3] = {u[1] * h1[2] - u[2] * h1[1], u[2] * h1[0] - u[0] * h1[2],
                              u[0] * h1[1] - u[1] * h1[0]};
        const double el = std::asin(block.sin_cull) + 1e-9, d = 2.6e7;
        for (int k = 0; k < 4; ++k) {
          const double a = std::cos(0.5 * std::numbers::pi * k) / n1,
                       b = std::sin(0.5 * std::numbers::pi * k) / n1;
          double p[3];
          for (std::size_t i = 0; i < 3; ++i)
            p[i] = block.centre[i] +
                   d * (std::cos(el) * (a * h1[i] + b * h2[i]) + std::sin(el) * u[i]);
          e.push_back({{gnss::System::beidou, 50 + k}, {p[0], p[1], p[2]}});
        }
      }
    }
    const sp::Sky sky(epochs);
    sp::Scratch scratch;
    for (std::size_t k = 0; k < sky.epochs(); ++k) {
      SCOPED_TRACE(testing::Message() << "epoch " << k);
      std::vector<sp::EpochResult> got(rx.size()), want(rx.size());
      std::vector<std::vector<sp::InView>> got_in(rx.size()), want_in(rx.size());
      sp::evaluate({}, sky[k], block, vis, clocks, scratch, got, got_in);
      sp::evaluate({}, sky[k], plain, vis, clocks, scratch, want, want_in);
      // Every width of the kernel, with and without the lists (the quick path).
      for (const std::size_t width : {std::size_t{2}, std::size_t{4}, std::size_t{8}}) {
        SCOPED_TRACE(testing::Message() << "width " << width);
        std::vector<sp::EpochResult> w(rx.size()), quick(rx.size());
        std::vector<std::vector<sp::InView>> w_in(rx.size());
        sp::evaluate({}, sky[k], block, vis, clocks, scratch, w, w_in, width);
        sp::evaluate({}, sky[k], block, vis, clocks, scratch, quick, {}, width);
        for (std::size_t l = 0; l < rx.size(); ++l) {
          expect_same(w[l], want[l]);
          expect_same(quick[l], want[l]);
          expect_same(w_in[l], want_in[l]);
        }
      }
      for (std::size_t l = 0; l < rx.size(); ++l) {
        SCOPED_TRACE(testing::Message() << "lane " << l);
        std::vector<sp::InView> alone_in;
        const sp::EpochResult alone =
            sp::evaluate({}, sky[k], rx[l], vis, clocks, scratch, &alone_in);
        expect_same(got[l], want[l]);
        expect_same(got[l], alone);
        expect_same(got_in[l], want_in[l]);
        expect_same(got_in[l], alone_in);
        // The satellites just above the lane's own limit are in view, those at it too.
        int own = 0;
        for (const sp::InView& s : got_in[l])
          own += s.sat.system == gnss::System::galileo &&
                 s.sat.prn >= static_cast<int>(40 + 8 * l) &&
                 s.sat.prn < static_cast<int>(48 + 8 * l);
        EXPECT_EQ(own, (vis.mask_rad() < 0.5 * std::numbers::pi ? 1 : 0) + 2);
        ++lanes;
      }
    }
  }
  // Most blocks cull: the culled path is what is compared.
  EXPECT_GE(culled, 10u);
  EXPECT_GT(lanes, 1000u);
}

// A block of lanes that are not all filled reports only its receivers, and one receiver's
// numbers do not depend on which lane it is in or on its neighbours.
TEST(Blocks, LanePlaceAndNeighboursDoNotMatter) {
  const sp::Visibility vis(7.5 * rad);
  const std::vector<sp::Receiver> rx{
      sp::make_receiver(10 * rad, 20 * rad, 0.0), sp::make_receiver(11 * rad, 21 * rad, 0.0),
      sp::make_receiver(-60 * rad, 170 * rad, 0.0), sp::make_receiver(45 * rad, -170 * rad, 0.0),
      sp::make_receiver(10.5 * rad, 20.5 * rad, 100.0)};
  const sp::Sky sky(day());
  sp::Scratch scratch;
  for (std::size_t k = 0; k < sky.epochs(); k += 5) {
    const sp::EpochResult alone = sp::evaluate({}, sky[k], rx[0], vis, clocks, scratch);
    for (std::size_t start = 0; start < rx.size(); ++start) {
      // rx[0] in lane `start` of a block of start + 1 receivers, its neighbours before it.
      std::vector<sp::Receiver> b(rx.begin() + 1, rx.begin() + 1 + static_cast<long>(start));
      b.push_back(rx[0]);
      const sp::ReceiverBlock block = sp::make_block(b, vis);
      sp::EpochResult unused;
      unused.in_view = -1;
      std::vector<sp::EpochResult> out(sp::block_lanes, unused);
      sp::evaluate({}, sky[k], block, vis, clocks, scratch, out);
      expect_same(out[start], alone);
      for (std::size_t l = start + 1; l < sp::block_lanes; ++l)
        EXPECT_EQ(out[l].in_view, -1);
    }
  }
}

// A block's totals make the summaries that adding each lane's epochs one by one makes: every
// count, the extremes, the worst PDOP and its first epoch (an epoch given twice ties), each
// lane under its own thresholds, on every width, and after epochs added one by one.
TEST(Blocks, TotalsAreTheSummariesOfTheEpochs) {
  std::vector<std::vector<sp::SatSample>> epochs = day();
  epochs.insert(epochs.begin() + 7, epochs[6]);
  const sp::Sky sky(epochs);
  const gnss::Time t0 = *gnss::parse_iso("2023-01-01T00:00:00");
  const auto at = [&](std::size_t k) { return gnss::add(t0, 3600.0 * static_cast<double>(k)); };
  const std::size_t before = 5;  // epochs added one by one first
  sp::Scratch scratch;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    const sp::Visibility vis = c.visibility();
    const std::vector<sp::Receiver> rx = c.receivers();
    const sp::ReceiverBlock block = sp::make_block(rx, vis);
    std::vector<sp::Summary> want(rx.size());
    for (std::size_t l = 0; l < rx.size(); ++l)
      want[l].usable = {static_cast<int>(4 + l), 1.5 + 0.6 * static_cast<double>(l)};
    for (std::size_t k = 0; k < sky.epochs(); ++k) {
      std::vector<sp::EpochResult> r(rx.size());
      sp::evaluate(at(k), sky[k], block, vis, clocks, scratch, r);
      for (std::size_t l = 0; l < rx.size(); ++l)
        want[l].add(r[l]);
    }
    for (const std::size_t width :
         {std::size_t{0}, std::size_t{2}, std::size_t{4}, std::size_t{8}}) {
      SCOPED_TRACE(testing::Message() << "width " << width);
      std::vector<sp::Summary> got(rx.size());
      sp::BlockTotals totals;
      for (std::size_t l = 0; l < rx.size(); ++l) {
        got[l].usable = want[l].usable;
        sp::start_lane(totals, l, got[l].usable);
      }
      for (std::size_t k = 0; k < sky.epochs(); ++k) {
        if (k >= before) {
          sp::accumulate(at(k), sky[k], block, vis, clocks, scratch, totals, width);
          continue;
        }
        std::vector<sp::EpochResult> r(rx.size());
        sp::evaluate(at(k), sky[k], block, vis, clocks, scratch, r, {}, width);
        for (std::size_t l = 0; l < rx.size(); ++l)
          got[l].add(r[l]);
      }
      for (std::size_t l = 0; l < rx.size(); ++l) {
        SCOPED_TRACE(testing::Message() << "lane " << l);
        got[l].add(totals, l);
        const sp::Summary &g = got[l], &w = want[l];
        EXPECT_EQ(g.epochs, w.epochs);
        EXPECT_EQ(g.sum_in_view, w.sum_in_view);
        EXPECT_EQ(g.min_in_view, w.min_in_view);
        EXPECT_EQ(g.max_in_view, w.max_in_view);
        EXPECT_EQ(g.ge_min, w.ge_min);
        EXPECT_EQ(g.ge_8, w.ge_8);
        EXPECT_EQ(g.usable_epochs, w.usable_epochs);
        EXPECT_EQ(g.pdop_le_max, w.pdop_le_max);
        ASSERT_EQ(g.worst_pdop.has_value(), w.worst_pdop.has_value());
        if (!w.worst_pdop) continue;
        EXPECT_EQ(*g.worst_pdop, *w.worst_pdop);
        EXPECT_EQ(gnss::diff(g.worst_pdop_time, w.worst_pdop_time), 0.0);
      }
    }
  }
}

}  // namespace

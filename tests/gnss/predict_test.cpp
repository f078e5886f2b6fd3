// Broadcast records carried past their windows against the orbits of later epochs: a
// station's GPS and Galileo records of 2024-05-03 against its records of 2024-05-06, and a
// merged day's first hours carried to the rest of the day against the precise orbits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "elvkit/gnss/navdata.hpp"
#include "gnss/orbits/broadcast_models.hpp"
#include "gnss/orbits/ephemeris.hpp"
#include "tests/support/gnss_data.hpp"
#include "tests/support/measures.hpp"
#include "tests/support/sp3_truth.hpp"

namespace {

using elvkit::testsupport::quantile;

using namespace elvkit::gnss;
using elvkit::testsupport::gnss_data;
using elvkit::testsupport::read_sp3_truth;

NavData store_of(const std::vector<std::string>& names,
                 const std::function<bool(const RawRecord&)>& keep = {}) {
  NavData s;
  for (const std::string& n : names) {
    NavFile f = read_nav_file(gnss_data(n));
    if (keep) std::erase_if(f.records, [&](const RawRecord& r) { return !keep(r); });
    std::vector<Problem> p;
    s.add(f, p);
  }
  return s;
}

// Elevation (rad) of p seen from a receiver on the WGS-84 ellipsoid at lat, lon (rad).
double elevation(double lat, double lon, const Ecef& p) {
  const double a = 6378137.0, e2 = 6.69437999014e-3;
  const double n = a / std::sqrt(1.0 - e2 * std::sin(lat) * std::sin(lat));
  const double rx = n * std::cos(lat) * std::cos(lon), ry = n * std::cos(lat) * std::sin(lon);
  const double rz = n * (1.0 - e2) * std::sin(lat);
  const double dx = p.x - rx, dy = p.y - ry, dz = p.z - rz;
  const double up =
      std::cos(lat) * std::cos(lon) * dx + std::cos(lat) * std::sin(lon) * dy + std::sin(lat) * dz;
  return std::asin(up / std::sqrt(dx * dx + dy * dy + dz * dz));
}

// Per system: 3-D distances and in-view agreement at a 10 degree mask over a few sites
// (pairs within 0.1 degree of the mask left out).
struct Tally {
  std::vector<double> dist_m;
  long agree = 0, compared = 0;
};

void tally(Tally& t, const Ecef& predicted, const Ecef& truth) {
  t.dist_m.push_back(
      std::hypot(predicted.x - truth.x, predicted.y - truth.y, predicted.z - truth.z));
  constexpr double deg = 3.14159265358979323846 / 180.0;
  const double sites[][2] = {
      {78.93, 11.87}, {45.0, 10.0}, {0.0, 100.0}, {-35.0, 150.0}, {40.0, -100.0}};
  for (const auto& s : sites) {
    const double ep = elevation(s[0] * deg, s[1] * deg, predicted) / deg;
    const double et = elevation(s[0] * deg, s[1] * deg, truth) / deg;
    if (std::abs(ep - 10.0) < 0.1 || std::abs(et - 10.0) < 0.1) continue;
    ++t.compared;
    if ((ep > 10.0) == (et > 10.0)) ++t.agree;
  }
}

void print(const char* what, const std::map<char, Tally>& by_system) {
  for (const auto& [sys, t] : by_system)
    if (!t.dist_m.empty())
      std::printf("%s %c: n=%zu median %.2f km p95 %.2f km max %.1f km in view %.3f %%\n", what,
                  sys, t.dist_m.size(), quantile(t.dist_m, 0.5) / 1e3,
                  quantile(t.dist_m, 0.95) / 1e3,
                  *std::max_element(t.dist_m.begin(), t.dist_m.end()) / 1e3,
                  100.0 * static_cast<double>(t.agree) / static_cast<double>(t.compared));
}

TEST(Prediction, StationRecordsCarriedThreeDaysAgainstThatDaysRecords) {
  const NavData before = store_of({"predict/NYA100NOR_S_20241240000_01D_GN.rnx.gz",
                                   "predict/NYA100NOR_S_20241240000_01D_EN.rnx.gz"});
  const NavData after = store_of({"predict/NYA100NOR_S_20241270000_01D_GN.rnx.gz",
                                  "predict/NYA100NOR_S_20241270000_01D_EN.rnx.gz"});
  for (const Problem& p : before.prediction_problems())
    std::printf("not carried: %s\n", to_string(p).c_str());
  const Time day = *from_calendar({2024, 5, 6, 0, 0, 0.0});
  // 2 to 3 days after the last records of 2024-05-03.
  std::map<char, Tally> by_system;
  for (int k = 0; k < 288; ++k) {
    const Time t = add(day, k * 300.0);
    for (const SatId sat : after.satellites()) {
      const auto truth = after.state(sat, t);
      if (!truth) continue;
      ASSERT_FALSE(before.state(sat, t)) << "no record of the day before is valid";
      const auto p = before.state(sat, t, {.predict = true});
      if (!p) continue;
      EXPECT_EQ(p->source, Source::predicted);
      EXPECT_GT(p->age_s, 2 * 86400.0 - 4 * 3600.0);
      tally(by_system[letter(sat.system)], p->pos, truth->pos);
    }
  }
  print("2-3 days", by_system);
  for (const char sys : {'G', 'E'}) {
    const Tally& t = by_system[sys];
    ASSERT_GT(t.dist_m.size(), 1000u) << sys;
    EXPECT_LE(quantile(t.dist_m, 0.5), 5e3) << sys;
    EXPECT_GE(static_cast<double>(t.agree), 0.995 * static_cast<double>(t.compared)) << sys;
  }
}

TEST(Prediction, MergedDayFirstHoursCarriedToItsEndAgainstPreciseOrbits) {
  // Records of 2023-01-01 up to 04:00 only, carried to 12:00-24:00 (8 to 20 hours past the
  // last record), against the precise orbits; every system the file and the orbits share.
  const Time cut = *from_calendar({2023, 1, 1, 4, 0, 0.0});
  const NavData early = store_of({"BRDC00IGS_R_20230010000_01D_MN.rnx.gz"},
                                 [&](const RawRecord& r) { return *from_calendar(r.epoch) < cut; });
  std::map<char, Tally> by_system;
  const Time noon = *from_calendar({2023, 1, 1, 12, 0, 0.0});
  for (const auto& p : read_sp3_truth(gnss_data("COD0MGXFIN_20230010000_01D_05M_ORB.SP3.gz"))) {
    if (p.t < noon) continue;
    const auto s = early.state(p.sat, p.t, {.predict = true});
    if (!s) continue;
    EXPECT_EQ(s->source, Source::predicted);
    tally(by_system[letter(p.sat.system)], s->pos, p.pos);
  }
  print("8-20 hours", by_system);
  // The broadcast models as they stand: a few km for the Keplerian systems; GLONASS by the
  // long-term integration from a state of 04:00 at the latest.
  const std::map<char, double> median_max_m = {
      {'G', 3e3}, {'E', 3e3}, {'C', 5e3}, {'J', 10e3}, {'R', 5e3}};
  for (const auto& [sys, limit] : median_max_m) {
    const Tally& t = by_system[sys];
    ASSERT_GT(t.dist_m.size(), 100u) << sys;
    EXPECT_LE(quantile(t.dist_m, 0.5), limit) << sys;
  }
}

TEST(Prediction, OffByDefaultAndNeverBeyondItsLimit) {
  const NavData s = store_of({"predict/NYA100NOR_S_20241240000_01D_GN.rnx.gz"});
  const SatId g{System::gps, 5};
  const Time later = *from_calendar({2024, 5, 6, 0, 0, 0.0});
  EXPECT_FALSE(s.state(g, later));
  ASSERT_TRUE(s.state(g, later, {.predict = true}));
  const auto span = s.span();
  ASSERT_TRUE(span);
  EXPECT_FALSE(s.state(g, add(span->second, max_predict_s + 3 * 3600.0), {.predict = true}));
  // Before the records: the earliest one carried back.
  const auto back = s.state(g, add(span->first, -86400.0), {.predict = true});
  ASSERT_TRUE(back);
  EXPECT_LT(back->age_s, 0.0);
}

}  // namespace

namespace {

TEST(Prediction, GlonassLongTermModelMeetsTheBroadcastOneAndIgnoresCallOrder) {
  const NavData s = store_of({"BRDC00IGS_R_20230010000_01D_MN.rnx.gz"},
                             [](const RawRecord& r) { return r.sat.system == System::glonass; });
  const auto span = s.span();
  ASSERT_TRUE(span);
  // Within a record's half hour the long-term model and the broadcast one agree.
  std::vector<double> gap_m;
  const NavFile f = read_nav_file(gnss_data("BRDC00IGS_R_20230010000_01D_MN.rnx.gz"));
  for (const RawRecord& r : f.records) {
    if (r.sat.system != System::glonass) continue;
    std::string why;
    auto e = interpret(r, f.header.leap_seconds, why);
    ASSERT_TRUE(e) << why;
    build_glonass_nodes(*e);
    for (const double dt : {-1800.0, 1800.0}) {
      const Time t = add(e->ref, dt);
      const Ecef a = evaluate(*e, t).pos;
      const Ecef b = glonass_long_point(*e, {}, dt > 0 ? 1 : -1, t).pos;
      gap_m.push_back(std::hypot(a.x - b.x, a.y - b.y, a.z - b.z));
    }
  }
  ASSERT_GT(gap_m.size(), 1000u);
  std::printf("long-term against broadcast model at +-30 min: median %.2f m, max %.2f m\n",
              quantile(gap_m, 0.5), *std::max_element(gap_m.begin(), gap_m.end()));
  EXPECT_LE(quantile(gap_m, 0.5), 2.0);
  EXPECT_LE(*std::max_element(gap_m.begin(), gap_m.end()), 20.0);

  // Past the last records, epochs asked forward and, from a fresh store, backward: the same.
  std::vector<Time> times;
  for (int k = 1; k <= 48; ++k)
    times.push_back(add(span->second, k * 1800.0 + 0.5));
  std::vector<std::vector<Ecef>> forward;
  for (const SatId sat : s.satellites()) {
    std::vector<Ecef> row;
    for (const Time t : times) {
      const auto p = s.state(sat, t, {.predict = true});
      row.push_back(p ? p->pos : Ecef{});
    }
    forward.push_back(row);
  }
  // The same epochs asked in reverse order from a fresh store: the same bits.
  const NavData again = store_of({"BRDC00IGS_R_20230010000_01D_MN.rnx.gz"}, [](const RawRecord& r) {
    return r.sat.system == System::glonass;
  });
  const std::vector<SatId> sats = again.satellites();
  for (std::size_t i = sats.size(); i-- > 0;)
    for (std::size_t k = times.size(); k-- > 0;) {
      const auto p = again.state(sats[i], times[k], {.predict = true});
      const Ecef q = p ? p->pos : Ecef{};
      EXPECT_EQ(q.x, forward[i][k].x);
      EXPECT_EQ(q.z, forward[i][k].z);
    }
}

}  // namespace

// Broadcast orbit and clock model: against the IGS precise orbits of the same day, and on
// crafted records where the answer has a closed form.
#include "elevcut/orbit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "elevcut/ephemeris.hpp"
#include "elevcut/navfile.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/measures.hpp"
#include "tests/support/nav_store.hpp"
#include "tests/support/reference_models.hpp"

namespace {

using elvkit::testsupport::distance_m;

using elvkit::EcefPos;
using elvkit::elevcut::GpsTime;
using elvkit::elevcut::ephemeris::eph_value;
using elvkit::elevcut::ephemeris::select_ephemeris;
using elvkit::elevcut::navfile::nav_store;
using elvkit::elevcut::orbit::earth_rotation_rad_s;
using elvkit::elevcut::orbit::sat_clock_bias;
using elvkit::elevcut::orbit::sat_position;
using elvkit::elevcut::orbit::speed_of_light_m_s;
namespace idx = elvkit::elevcut::navfile::idx;

using elvkit::testsupport::load_nav;

// One SP3 epoch: positions in m, clocks in s (NaN where the file marks the clock invalid).
struct Sp3Epoch {
  double sec;  // seconds of GPS week 1590
  std::array<EcefPos, 32> pos;
  std::array<double, 32> clock;
  std::array<bool, 32> present;
};

// The day of igs15904.sp3 starts at second 345600 of week 1590 (Thursday).
constexpr int sp3_week = 1590;
constexpr double sp3_day_start_s = 345600.0;

std::vector<Sp3Epoch> read_sp3(const char* name) {
  std::vector<Sp3Epoch> epochs;
  std::ifstream in(elvkit::testsupport::data_path(name));
  std::string line;
  while (std::getline(in, line)) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    double s = 0.0;
    int prn = 0;
    double x = 0.0, yy = 0.0, z = 0.0, clk = 0.0;
    if (line.rfind("* ", 0) == 0 &&
        std::sscanf(line.c_str(), "* %d %d %d %d %d %lf", &y, &mo, &d, &h, &mi, &s) == 6) {
      Sp3Epoch e{};
      e.sec = sp3_day_start_s + h * 3600.0 + mi * 60.0 + s;
      epochs.push_back(e);
    } else if (!epochs.empty() && line.rfind("PG", 0) == 0 &&
               std::sscanf(line.c_str(), "PG%2d %lf %lf %lf %lf", &prn, &x, &yy, &z, &clk) == 5 &&
               prn >= 1 && prn <= 32) {
      const auto slot = static_cast<std::size_t>(prn - 1);
      Sp3Epoch& e = epochs.back();
      e.pos[slot] = {x * 1000.0, yy * 1000.0, z * 1000.0};
      e.clock[slot] = clk < 999999.0 ? clk * 1e-6 : std::nan("");
      e.present[slot] = true;
    }
  }
  return epochs;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[i];
}

// Broadcast positions of the healthy satellites against the precise orbits (centre of mass;
// the broadcast refers to the antenna phase centre, so metres, not centimetres). The clocks
// too: the precise clocks leave out the periodic relativistic term, which is -2 r.v / c^2,
// and the group delay, so bias + TGD - (-2 r.v / c^2) must match them.
TEST(SatPosition, MatchesPreciseOrbitsOfTheDay) {
  load_nav("brdc1820.10n");
  const std::vector<Sp3Epoch> sp3 = read_sp3("igs15904.sp3");
  ASSERT_EQ(sp3.size(), 96u);
  ASSERT_EQ(nav_store.current_week, sp3_week);

  std::vector<double> pos_err;
  std::vector<double> clock_err;
  for (std::size_t k = 0; k < sp3.size(); ++k) {
    ASSERT_EQ(sp3[k].sec, sp3_day_start_s + 900.0 * static_cast<double>(k));
    for (int prn = 1; prn <= 32; ++prn) {
      const auto slot = static_cast<std::size_t>(prn - 1);
      const GpsTime t{sp3_week, sp3[k].sec};
      if (!sp3[k].present[slot] || std::isnan(sp3[k].clock[slot]) ||
          select_ephemeris(prn, t, -1) == 0 || eph_value(prn, idx::health) != 0.0) {
        continue;
      }
      pos_err.push_back(distance_m(sat_position(prn, t, 0.0), sp3[k].pos[slot]));

      // Velocity by central difference of the neighbouring epochs (error ~0.3 %).
      if (k == 0 || k + 1 == sp3.size() || !sp3[k - 1].present[slot] || !sp3[k + 1].present[slot]) {
        continue;
      }
      const EcefPos& a = sp3[k - 1].pos[slot];
      const EcefPos& b = sp3[k + 1].pos[slot];
      const EcefPos& r = sp3[k].pos[slot];
      const double rv = (r.x * (b.x - a.x) + r.y * (b.y - a.y) + r.z * (b.z - a.z)) / 1800.0;
      const double rel = -2.0 * rv / (speed_of_light_m_s * speed_of_light_m_s);
      const double model = sat_clock_bias(prn, t, 0.0) + eph_value(prn, idx::tgd) - rel;
      clock_err.push_back(std::fabs(model - sp3[k].clock[slot]));
    }
  }
  ASSERT_GT(pos_err.size(), 2000u);
  const double median = percentile(pos_err, 0.5);
  const double p99 = percentile(pos_err, 0.99);
  const double worst = percentile(pos_err, 1.0);
  std::printf("position error over %zu cases: median %.3f m, p99 %.3f m, max %.3f m\n",
              pos_err.size(), median, p99, worst);
  EXPECT_LT(median, 2.0);
  EXPECT_LT(p99, 6.0);
  EXPECT_LT(worst, 10.0);

  ASSERT_GT(clock_err.size(), 2000u);
  const double clock_median = percentile(clock_err, 0.5);
  const double clock_worst = percentile(clock_err, 1.0);
  std::printf("clock error over %zu cases: median %.2f ns, max %.2f ns\n", clock_err.size(),
              clock_median * 1e9, clock_worst * 1e9);
  EXPECT_LT(clock_median, 5e-9);
  EXPECT_LT(clock_worst, 20e-9);
}

// A crafted record of GPS week 1600 for PRN 7, alone in the store.
constexpr int craft_prn = 7;
constexpr int craft_week = 1600;
constexpr double craft_toe = 7200.0;

struct Craft {
  double ecc = 0.0;
  double i0 = 0.0;
  double harmonics = 0.0;  // scale of the six second-harmonic terms
  double idot = 0.0;
  double af0 = 1.5e-4;
  double af1 = 0.0;
  double af2 = 0.0;
  double tgd = -4.5e-9;
};

elvkit::elevcut::navfile::NavRecord make_record(const Craft& c) {
  elvkit::elevcut::navfile::NavRecord rec{};
  rec.week = craft_week;
  auto& v = rec.value;
  v[idx::toc] = craft_toe - 100.0;  // toc apart from toe, so mixing them up shows
  v[idx::af0] = c.af0;
  v[idx::af1] = c.af1;
  v[idx::af2] = c.af2;
  v[idx::crs] = 40.0 * c.harmonics;
  v[idx::delta_n] = 4.5e-9;
  v[idx::m0] = 0.5;
  v[idx::cuc] = 2e-6 * c.harmonics;
  v[idx::ecc] = c.ecc;
  v[idx::cus] = 8e-6 * c.harmonics;
  v[idx::sqrt_a] = 5153.6;
  v[idx::toe] = craft_toe;
  v[idx::cic] = 1e-7 * c.harmonics;
  v[idx::omega0] = 1.1;
  v[idx::cis] = -6e-8 * c.harmonics;
  v[idx::i0] = c.i0;
  v[idx::crc] = 250.0 * c.harmonics;
  v[idx::omega] = 0.3;
  v[idx::omega_dot] = -8e-9;
  v[idx::idot] = c.idot;
  v[idx::gps_week] = craft_week;
  v[idx::tgd] = c.tgd;
  return rec;
}

// Puts rec in the store as the only record of craft_prn and selects it at t: toc and the
// transmission time are set near t, since only the selection looks at them.
void select_crafted(elvkit::elevcut::navfile::NavRecord rec, GpsTime t, bool keep_toc = false) {
  elvkit::testsupport::reset_store();
  const double t_in_rec_week = (t.week - rec.week) * 604800.0 + t.sec;
  if (!keep_toc) {
    rec.value[idx::toc] = t_in_rec_week;
  }
  rec.value[idx::ttm] = t_in_rec_week - 60.0;
  nav_store.records[craft_prn - 1][0] = rec;
  nav_store.record_count[craft_prn - 1] = 1;
  ASSERT_EQ(select_ephemeris(craft_prn, t, -1), 1);
}

// A circular orbit in the equator plane: the satellite stands at the angle
// M0 + n tk + omega + OMEGA0 + (OMEGAdot - earth rate) tr - earth rate * toe from the x axis,
// at radius A, with tk = tr the unfolded time from toe (week difference included).
TEST(SatPosition, CircularEquatorialOrbitFollowsClosedForm) {
  struct Case {
    int week;
    double sec;
  };
  const Case cases[] = {
      {craft_week, craft_toe},             // at toe
      {craft_week, craft_toe + 3600.0},    // an hour later
      {craft_week, craft_toe - 5000.0},    // before toe
      {craft_week + 1, craft_toe},         // a week later: tk = 604800, not folded
      {craft_week - 1, craft_toe + 10.0},  // the week before
      {craft_week, 700000.0},              // seconds beyond the week, used as they are
  };
  const elvkit::elevcut::navfile::NavRecord rec = make_record({});
  const double sqrt_a = rec.value[idx::sqrt_a];
  const double n = std::sqrt(3.986005e14 / (sqrt_a * sqrt_a * sqrt_a * sqrt_a * sqrt_a * sqrt_a)) +
                   rec.value[idx::delta_n];
  for (const Case& c : cases) {
    const GpsTime t{c.week, c.sec};
    select_crafted(rec, t);
    const double tk = (c.week - craft_week) * 604800.0 + c.sec - craft_toe;
    const double angle =
        rec.value[idx::m0] + n * tk + rec.value[idx::omega] + rec.value[idx::omega0] +
        (rec.value[idx::omega_dot] - earth_rotation_rad_s) * tk - earth_rotation_rad_s * craft_toe;
    const double a = sqrt_a * sqrt_a;
    const EcefPos p = sat_position(craft_prn, t, 0.0);
    SCOPED_TRACE(testing::Message() << "week " << c.week << " sec " << c.sec);
    EXPECT_NEAR(p.x, a * std::cos(angle), 1e-3);
    EXPECT_NEAR(p.y, a * std::sin(angle), 1e-3);
    EXPECT_NEAR(p.z, 0.0, 1e-3);
  }
}

// A range of c metres: orbit and clock one second earlier, the node longitude (the Earth-fixed
// frame) at t itself, so the position is the one of t - 1 s turned about z by
// (OMEGAdot - earth rate) * 1 s.
TEST(SatPosition, RangeDelaysOrbitButNotEarthFrame) {
  Craft c;
  c.ecc = 0.012;
  c.i0 = 0.95;
  c.harmonics = 1.0;
  c.idot = 3e-10;
  const elvkit::elevcut::navfile::NavRecord rec = make_record(c);
  for (const double sec : {craft_toe + 1234.0, craft_toe - 7000.0, 604799.0}) {
    const GpsTime t{craft_week, sec};
    select_crafted(rec, t);
    const EcefPos delayed = sat_position(craft_prn, t, speed_of_light_m_s);
    const EcefPos earlier = sat_position(craft_prn, {craft_week, sec - 1.0}, 0.0);
    const double turn = rec.value[idx::omega_dot] - earth_rotation_rad_s;
    SCOPED_TRACE(testing::Message() << "sec " << sec);
    EXPECT_NEAR(delayed.x, earlier.x * std::cos(turn) - earlier.y * std::sin(turn), 1e-5);
    EXPECT_NEAR(delayed.y, earlier.x * std::sin(turn) + earlier.y * std::cos(turn), 1e-5);
    EXPECT_NEAR(delayed.z, earlier.z, 1e-5);
    // The rotation is about 2 km at this radius: a model ignoring it fails above.
    EXPECT_GT(distance_m(delayed, earlier), 1000.0);
  }
}

TEST(SatClockBias, NoDriftAndCircularOrbitGiveBiasMinusGroupDelay) {
  Craft c;
  c.af0 = -2.25e-4;
  c.tgd = 5.5e-9;
  const elvkit::elevcut::navfile::NavRecord rec = make_record(c);
  for (const GpsTime t : {GpsTime{craft_week, craft_toe}, GpsTime{craft_week, craft_toe + 7000.0},
                          GpsTime{craft_week + 1, 30.0}}) {
    select_crafted(rec, t);
    EXPECT_EQ(sat_clock_bias(craft_prn, t, 0.0), c.af0 - c.tgd);
    EXPECT_EQ(sat_clock_bias(craft_prn, t, speed_of_light_m_s), c.af0 - c.tgd);
  }
}

// The polynomial runs from toc (not toe) over the unfolded clock time.
TEST(SatClockBias, PolynomialRunsFromTimeOfClock) {
  Craft c;
  c.af1 = 2e-11;
  c.af2 = 1e-17;
  const elvkit::elevcut::navfile::NavRecord rec = make_record(c);
  const double toc = rec.value[idx::toc];
  struct Case {
    GpsTime t;
    double dt;  // s from toc
  };
  const Case cases[] = {
      {{craft_week, toc}, 0.0},
      {{craft_week, toc + 3000.0}, 3000.0},
      {{craft_week, toc - 7000.0}, -7000.0},
  };
  for (const Case& k : cases) {
    select_crafted(rec, k.t, /*keep_toc=*/true);
    const double want = c.af0 + c.af1 * k.dt + c.af2 * k.dt * k.dt - c.tgd;
    EXPECT_NEAR(sat_clock_bias(craft_prn, k.t, 0.0), want, 1e-18) << "dt " << k.dt;
  }
}

// A range of c metres evaluates the clock, relativistic term included, one second earlier.
TEST(SatClockBias, RangeOfOneLightSecondIsOneSecondEarlier) {
  Craft c;
  c.ecc = 0.02;
  c.af1 = 3e-9;  // large, so one second shows well above rounding
  c.af2 = 1e-15;
  const elvkit::elevcut::navfile::NavRecord rec = make_record(c);
  for (const double sec : {craft_toe, craft_toe + 4000.0, craft_toe - 6000.0}) {
    const GpsTime t{craft_week, sec};
    select_crafted(rec, t, /*keep_toc=*/true);
    const double delayed = sat_clock_bias(craft_prn, t, speed_of_light_m_s);
    EXPECT_EQ(delayed, sat_clock_bias(craft_prn, {craft_week, sec - 1.0}, 0.0)) << sec;
    EXPECT_NE(delayed, sat_clock_bias(craft_prn, t, 0.0)) << sec;
  }
}

// Without a selected record neither computation returns: the lookup ends the program.
TEST(OrbitDeathTest, NoSelectedRecordExitsWithStatusTwo) {
  using Fn = double (*)(int, GpsTime);
  const Fn calls[] = {
      [](int prn, GpsTime t) { return sat_position(prn, t, 0.0).x; },
      [](int prn, GpsTime t) { return sat_clock_bias(prn, t, 0.0); },
  };
  const GpsTime t{craft_week, craft_toe};
  for (const Fn call : calls) {
    // No records at all for the PRN.
    elvkit::testsupport::reset_store();
    EXPECT_EQ(select_ephemeris(craft_prn, t, -1), 0);
    EXPECT_EXIT(call(craft_prn, t), testing::ExitedWithCode(2), "Missing ephemeris: PRN=7\\.");

    // A selection that succeeded, then failed at a later epoch.
    select_crafted(make_record({}), t);
    const GpsTime later{craft_week, craft_toe + 20000.0};
    EXPECT_EQ(select_ephemeris(craft_prn, later, -1), 0);
    EXPECT_EXIT(call(craft_prn, later), testing::ExitedWithCode(2), "Missing ephemeris: PRN=7\\.");
  }
}

// The clock correction written out literally, as the position is in the reference models.
double plain_clock_bias(int prn, GpsTime t, double range) {
  const double week_s = (t.week - eph_value(prn, idx::gps_week)) * 604800.0;
  const double tau = range / speed_of_light_m_s;
  const double tk = week_s + t.sec - eph_value(prn, idx::toe) - tau;
  const double sqrt_a = eph_value(prn, idx::sqrt_a);
  const double n = std::sqrt(3.986005e14) / sqrt_a / sqrt_a / sqrt_a + eph_value(prn, idx::delta_n);
  const double m = eph_value(prn, idx::m0) + n * tk;
  const double e = eph_value(prn, idx::ecc);
  double ea = m;
  for (int i = 0; i < 10; ++i)
    ea = m + e * std::sin(ea);
  const double dtr = (std::sqrt(3.986005e14) * (-2.0) / speed_of_light_m_s / speed_of_light_m_s) *
                     eph_value(prn, idx::ecc) * eph_value(prn, idx::sqrt_a) * std::sin(ea);
  const double dt = week_s + t.sec - eph_value(prn, idx::toc) - tau;
  const double af2 = eph_value(prn, idx::af2);
  return eph_value(prn, idx::af0) + eph_value(prn, idx::af1) * dt + af2 * dt * dt + dtr -
         eph_value(prn, idx::tgd);
}

std::uint64_t bits(double v) {
  return std::bit_cast<std::uint64_t>(v);
}

// Position and clock from the per-record terms, with the Kepler loop stopped at its fixed
// point, against the literal formula: the same bits for every record of the test files and
// for records far outside any broadcast (where the loop does not settle, or settles on NaN).
TEST(SatPosition, SameBitsAsTheLiteralFormula) {
  const auto expect_same = [](int prn, GpsTime t) {
    for (const double range : {0.0, 2.2e7}) {
      const EcefPos got = sat_position(prn, t, range);
      const EcefPos want = elvkit::testsupport::plain_sat_position(prn, t, range);
      ASSERT_EQ(bits(got.x), bits(want.x))
          << "PRN " << prn << " at " << t.sec << " range " << range;
      ASSERT_EQ(bits(got.y), bits(want.y)) << "PRN " << prn << " at " << t.sec;
      ASSERT_EQ(bits(got.z), bits(want.z)) << "PRN " << prn << " at " << t.sec;
      ASSERT_EQ(bits(sat_clock_bias(prn, t, range)), bits(plain_clock_bias(prn, t, range)))
          << "PRN " << prn << " at " << t.sec;
    }
  };
  int checked = 0;
  for (const char* name : {"brdc1820.10n", "07590920.05n", "minimal2.10n"}) {
    load_nav(name);
    const int week = nav_store.current_week;
    for (int prn = 1; prn <= 32; ++prn) {
      const auto slot = static_cast<std::size_t>(prn - 1);
      for (int n = 0; n < nav_store.record_count[slot]; ++n) {
        nav_store.selected[slot] = n;  // every record, at times around its toe and far off
        const auto& rec = nav_store.records[slot][static_cast<std::size_t>(n)];
        const double toe = (rec.week - week) * 604800.0 + rec.value[idx::toe];
        for (double dt = -9000.0; dt <= 9000.0; dt += 137.3)
          expect_same(prn, {week, toe + dt});
        for (const double far : {-3e5, 6e5, 1e8})
          expect_same(prn, {week, toe + far});
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 300);

  struct Odd {
    const char* what;
    double ecc, sqrt_a;
  };
  const double nan = std::nan("");
  const Odd odd[] = {
      {"e 0.9: slow convergence", 0.9, 5153.6},
      {"e 1", 1.0, 5153.6},
      {"e 1.7: no convergence", 1.7, 5153.6},
      {"e -0.3", -0.3, 5153.6},
      {"e NaN", nan, 5153.6},
      {"sqrt(A) 0", 0.01, 0.0},
      {"sqrt(A) -1", 0.01, -1.0},
      {"sqrt(A) NaN", 0.01, nan},
      {"sqrt(A) 1e200", 0.01, 1e200},
  };
  for (const Odd& o : odd) {
    SCOPED_TRACE(o.what);
    elvkit::elevcut::navfile::NavRecord rec = make_record({});
    rec.value[idx::ecc] = o.ecc;
    rec.value[idx::sqrt_a] = o.sqrt_a;
    for (const double sec : {craft_toe, craft_toe + 1000.0, craft_toe - 3333.3, 604000.0}) {
      select_crafted(rec, {craft_week, sec});
      expect_same(craft_prn, {craft_week, sec});
    }
  }
}

}  // namespace

// The ephemeris store: what it keeps, what the selection picks, and what the orbits give
// where records of one satellite meet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "elvkit/gnss/navdata.hpp"
#include "gnss/orbits/broadcast_models.hpp"
#include "gnss/orbits/ephemeris.hpp"
#include "tests/support/gnss_data.hpp"
#include "tests/support/measures.hpp"

namespace {

using elvkit::testsupport::at;
using elvkit::testsupport::distance_m;

using namespace elvkit::gnss;
using elvkit::testsupport::gnss_data;

// Real records of 2023-01-01 (RINEX 3.05): G01 LNAV at 00:00 (fit 4 h), E01 F/NAV and
// I/NAV at 00:00, R01 at 00:15 UTC, C01 (GEO) at 00:00 BDT, S23 at 00:00:16.
constexpr const char* header3 =
    "     3.05           NAVIGATION DATA     MIXED               RINEX VERSION / TYPE\n"
    "                                                            END OF HEADER\n";
constexpr const char* g01 =
    "G01 2023 01 01 00 00 00 2.255253493786e-04-1.000444171950e-11 0.000000000000e+00\n"
    "     6.200000000000e+01-1.181250000000e+02 3.778371591120e-09-2.914035574030e+00\n"
    "    -6.141141057014e-06 1.205405697692e-02 6.459653377533e-06 5.153646537781e+03\n"
    "     0.000000000000e+00 1.303851604462e-07-2.561398587468e+00 1.676380634308e-08\n"
    "     9.891051591510e-01 2.656875000000e+02 9.376453384101e-01-7.877470327130e-09\n"
    "    -1.314340457212e-10 1.000000000000e+00 2.243000000000e+03 0.000000000000e+00\n"
    "     2.000000000000e+00 0.000000000000e+00 4.656612873077e-09 6.200000000000e+01\n"
    "    -7.182000000000e+03 4.000000000000e+00\n";
constexpr const char* e01_fnav_inav =
    "E01 2023 01 01 00 00 00-5.878245574422e-04-6.949107955734e-12 0.000000000000e+00\n"
    "     0.000000000000e+00 1.277187500000e+02 2.951908673131e-09-2.021071835217e+00\n"
    "     5.835667252541e-06 2.534799277782e-04 7.798895239830e-06 5.440615291595e+03\n"
    "     0.000000000000e+00-1.490116119385e-08 2.725267026516e+00 2.048909664154e-08\n"
    "     9.714546024007e-01 1.765312500000e+02 1.930813672311e-01-5.539873615115e-09\n"
    "     7.500312418118e-11 2.580000000000e+02 2.243000000000e+03 0.000000000000e+00\n"
    "     3.120000000000e+00 0.000000000000e+00 0.000000000000e+00 0.000000000000e+00\n"
    "     7.000000000000e+02\n"
    "E01 2023 01 01 00 00 00-5.878253141418e-04-6.963318810449e-12 0.000000000000e+00\n"
    "     0.000000000000e+00 1.277187500000e+02 2.951908673131e-09-2.021071835217e+00\n"
    "     5.835667252541e-06 2.534799277782e-04 7.798895239830e-06 5.440615291595e+03\n"
    "     0.000000000000e+00-1.490116119385e-08 2.725267026516e+00 2.048909664154e-08\n"
    "     9.714546024007e-01 1.765312500000e+02 1.930813672311e-01-5.539873615115e-09\n"
    "     7.500312418118e-11 5.130000000000e+02 2.243000000000e+03 0.000000000000e+00\n"
    "     3.120000000000e+00 0.000000000000e+00 0.000000000000e+00 0.000000000000e+00\n"
    "     6.640000000000e+02\n";
constexpr const char* r01 =
    "R01 2023 01 01 00 15 00 2.048350870609e-05 0.000000000000e+00 0.000000000000e+00\n"
    "     1.855895410156e+04 2.283813476562e+00-0.000000000000e+00 0.000000000000e+00\n"
    "    -4.860471191406e+03 3.012857437134e-01-0.000000000000e+00 1.000000000000e+00\n"
    "    -1.680843750000e+04 2.435156822205e+00 2.793967723846e-09 0.000000000000e+00\n";
constexpr const char* c01 =
    "C01 2023 01 01 00 00 00 9.237574413420e-04-3.637090628670e-12 0.000000000000e+00\n"
    "     1.000000000000e+00 3.817968750000e+02-3.762656729760e-09 4.538029886590e-01\n"
    "     1.247832551600e-05 6.316911894830e-04-5.510635674000e-06 6.493338190080e+03\n"
    "     0.000000000000e+00-5.448237061500e-08-3.015315086420e+00 2.421438694000e-08\n"
    "     6.570690847650e-02 1.617343750000e+02-1.199303693870e+00 4.905561479180e-09\n"
    "    -3.578720496640e-10 0.000000000000e+00 8.870000000000e+02 0.000000000000e+00\n"
    "     2.000000000000e+00 0.000000000000e+00-4.699999944790e-09-1.000000000000e-08\n"
    "     0.999900000000e+09 0.000000000000e+00\n";
constexpr const char* s23 =
    "S23 2023 01 01 00 00 16 1.000000000000e-08 0.000000000000e+00 3.456300000000e+05\n"
    "     3.594460000000e+04 1.000000000000e-03 0.000000000000e+00 0.000000000000e+00\n"
    "     2.204414000000e+04 0.000000000000e+00 0.000000000000e+00 3.276700000000e+04\n"
    "     0.000000000000e+00 0.000000000000e+00 0.000000000000e+00 9.200000000000e+01\n";

NavFile file_of(const std::string& records, const std::string& header = header3) {
  return parse_nav(header + records, "fixture.rnx");
}

// A copy of the single record of text with its epoch moved by dt seconds (and toe with it,
// for Keplerian records, with the elements of the same orbit).
RawRecord shifted(const char* text, double dt) {
  RawRecord r = file_of(text).records.at(0);
  r.epoch = to_calendar(add(*from_calendar(r.epoch), dt));
  if (r.sat.system != System::glonass && r.sat.system != System::sbas) {
    // The same orbit from the new toe: mean anomaly, node and inclination carried by dt.
    const double a = r.values[10] * r.values[10];
    const double gm = r.sat.system == System::gps ? 3.986005e14 : 3.986004418e14;
    r.values[6] += (std::sqrt(gm / (a * a * a)) + r.values[5]) * dt;
    // toe in seconds of its own week; the node counts from that week's start.
    const double toe = r.values[11] + dt;
    const double toe_in_week = std::fmod(toe + 604800.0, 604800.0);
    r.values[13] += r.values[18] * dt + 7.2921151467e-5 * (toe_in_week - toe);
    r.values[15] += r.values[19] * dt;
    r.values[11] = toe_in_week;
  }
  return r;
}

// r with values[field] set to value.
RawRecord with_field(RawRecord r, std::size_t field, double value) {
  r.values.at(field) = value;
  return r;
}

NavData store_of(std::vector<RawRecord> records, std::vector<Problem>* problems = nullptr) {
  NavFile f = file_of("");
  f.records = std::move(records);
  NavData s;
  std::vector<Problem> p;
  s.add(f, p);
  if (problems != nullptr) *problems = p;
  return s;
}

constexpr SatId G01{System::gps, 1};
constexpr SatId E01{System::galileo, 1};
constexpr SatId R01{System::glonass, 1};
constexpr SatId C01{System::beidou, 1};
constexpr SatId S23{System::sbas, 23};

TEST(Store, KeepsRecordsInTimeOrderAndDuplicatesOnce) {
  const RawRecord a = shifted(g01, 0), b = shifted(g01, 7200), c = shifted(g01, -7200);
  // Same toe, another issue of data: a second set, kept.
  const RawRecord b2 = with_field(shifted(g01, 7200), 3, 63.0);
  const NavData s = store_of({b, a, c, b, a, b2});
  EXPECT_EQ(s.size(), 4u);
  ASSERT_TRUE(s.span());
  EXPECT_EQ(s.span()->first, at(2022, 12, 31, 22, 0));
  EXPECT_EQ(s.span()->second, at(2023, 1, 1, 2, 0));
  EXPECT_EQ(s.satellites(), std::vector<SatId>{G01});

  // Adding the same file again changes nothing.
  NavData twice = store_of({a, b});
  std::vector<Problem> p;
  NavFile f = file_of("");
  f.records = {a, b};
  twice.add(f, p);
  EXPECT_EQ(twice.size(), 2u);
}

TEST(Store, EmptyStoreHasNoSpanAndNoStates) {
  const NavData s;
  EXPECT_EQ(s.size(), 0u);
  EXPECT_FALSE(s.span());
  EXPECT_TRUE(s.satellites().empty());
  EXPECT_FALSE(s.state(G01, at(2023, 1, 1, 0, 0)));
}

// Which record the selection takes for an epoch: its reference time, or none.
struct Pick {
  const char* what;
  SatId sat;
  Time t;
  bool found;
  Time ref;
};

TEST(Selection, NearestHealthyRecordWithinEachSystemsValidity) {
  // GPS at 00:00 and 02:00 (fit 4 h: +-2 h); Galileo at 00:00 (30 min before to 4 h after);
  // GLONASS at 00:15:18 GPS (+-30 min); SBAS at 00:00:16 (+-360 s); BeiDou at 00:00:14 GPS.
  const NavData s =
      store_of({shifted(g01, 0), shifted(g01, 7200), file_of(e01_fnav_inav).records[1],
                file_of(r01).records[0], file_of(s23).records[0], file_of(c01).records[0]});
  const Time g0 = at(2023, 1, 1, 0, 0), g2 = at(2023, 1, 1, 2, 0);
  const Time r0 = at(2023, 1, 1, 0, 15, 18), s0 = at(2023, 1, 1, 0, 0, 16);
  const Time c0 = at(2023, 1, 1, 0, 0, 14);
  const Pick picks[] = {
      {"GPS just before the middle", G01, at(2023, 1, 1, 0, 59, 59), true, g0},
      {"GPS tie goes to the later record", G01, at(2023, 1, 1, 1, 0), true, g2},
      {"GPS first edge of the fit", G01, at(2022, 12, 31, 22, 0), true, g0},
      {"GPS before the fit", G01, at(2022, 12, 31, 21, 59, 59), false, {}},
      {"GPS last edge of the fit", G01, at(2023, 1, 1, 4, 0), true, g2},
      {"GPS after the fit", G01, at(2023, 1, 1, 4, 0, 1), false, {}},
      {"Galileo 30 min before toe", E01, at(2022, 12, 31, 23, 30), true, g0},
      {"Galileo 31 min before toe", E01, at(2022, 12, 31, 23, 29), false, {}},
      {"Galileo 4 h after toe", E01, at(2023, 1, 1, 4, 0), true, g0},
      {"Galileo past 4 h", E01, at(2023, 1, 1, 4, 0, 1), false, {}},
      {"GLONASS tb is UTC + 18 s", R01, r0, true, r0},
      {"GLONASS 30 min after tb", R01, at(2023, 1, 1, 0, 45, 18), true, r0},
      {"GLONASS past 30 min", R01, at(2023, 1, 1, 0, 45, 19), false, {}},
      {"GLONASS before 30 min", R01, at(2022, 12, 31, 23, 45, 17), false, {}},
      {"SBAS within 360 s", S23, at(2023, 1, 1, 0, 6, 16), true, s0},
      {"SBAS past 360 s", S23, at(2023, 1, 1, 0, 6, 17), false, {}},
      {"BeiDou toc is BDT + 14 s", C01, c0, true, c0},
      {"BeiDou past 1 h", C01, at(2023, 1, 1, 1, 0, 15), false, {}},
      {"unknown satellite", SatId{System::gps, 2}, g0, false, {}},
  };
  for (const Pick& p : picks) {
    const auto st = s.state(p.sat, p.t);
    ASSERT_EQ(st.has_value(), p.found) << p.what;
    if (!st) continue;
    EXPECT_EQ(st->ref, p.ref) << p.what;
    EXPECT_DOUBLE_EQ(st->age_s, diff(p.t, p.ref)) << p.what;
  }
}

TEST(Selection, ToeTakenInTheWeekNearestToc) {
  // toc 16 s before the week ends, toe at 0 s of week: the toe of the next week. And toe
  // 604784 with toc 16 s into a week: the week before.
  struct Case {
    double toc_shift_s;  // from 2023-01-01 00:00 (week 2243, sow 0)
    double toe_sow;
    Time toe;
  };
  const Case cases[] = {
      {-16.0, 0.0, at(2023, 1, 1, 0, 0)},
      {16.0, 604784.0, at(2022, 12, 31, 23, 59, 44)},
      {7200.0, 7200.0, at(2023, 1, 1, 2, 0)},
  };
  for (const Case& c : cases) {
    std::string why;
    const auto e =
        interpret(with_field(shifted(g01, c.toc_shift_s), 11, c.toe_sow), std::nullopt, why);
    ASSERT_TRUE(e) << why;
    EXPECT_EQ(e->ref, c.toe) << c.toc_shift_s;
  }
}

TEST(Selection, HealthPolicies) {
  // 00:00 healthy, 02:00 flagged unhealthy (health 63); fit 4 h: +-2 h each.
  const NavData s = store_of({shifted(g01, 0), with_field(shifted(g01, 7200), 24, 63.0)});
  const Time g0 = at(2023, 1, 1, 0, 0), g2 = at(2023, 1, 1, 2, 0);
  struct Case {
    const char* what;
    HealthPolicy policy;
    Time t;
    bool found;
    Time ref;
  };
  const Case cases[] = {
      {"healthy only: the healthy record, though further", HealthPolicy::healthy_only,
       at(2023, 1, 1, 1, 30), true, g0},
      {"healthy only: nothing past its fit",
       HealthPolicy::healthy_only,
       at(2023, 1, 1, 2, 30),
       false,
       {}},
      {"healthy preferred: the healthy record where valid", HealthPolicy::healthy_preferred,
       at(2023, 1, 1, 1, 30), true, g0},
      {"healthy preferred: the unhealthy one past it", HealthPolicy::healthy_preferred,
       at(2023, 1, 1, 2, 30), true, g2},
      {"any: the nearest", HealthPolicy::any, at(2023, 1, 1, 1, 30), true, g2},
      {"any: the nearest, healthy", HealthPolicy::any, at(2023, 1, 1, 0, 30), true, g0},
  };
  for (const Case& c : cases) {
    const auto st = s.state(G01, c.t, {.health = c.policy});
    ASSERT_EQ(st.has_value(), c.found) << c.what;
    if (!st) continue;
    EXPECT_EQ(st->ref, c.ref) << c.what;
    EXPECT_EQ(st->healthy, c.ref == g0) << c.what;
  }
}

TEST(Selection, HealthRulesPerSystem) {
  struct Case {
    const char* what;
    RawRecord rec;
    bool healthy;
  };
  const RawRecord inav = file_of(e01_fnav_inav).records[1];
  const RawRecord fnav = file_of(e01_fnav_inav).records[0];
  const Case cases[] = {
      {"GPS health 0", shifted(g01, 0), true},
      {"GPS any health bit", with_field(shifted(g01, 0), 24, 1.0), false},
      {"I/NAV with an E5a bit only", with_field(inav, 24, 0x08), true},
      {"I/NAV with an E1-B bit", with_field(inav, 24, 0x01), false},
      {"I/NAV with an E5b bit", with_field(inav, 24, 0x80), false},
      {"F/NAV with an E5a bit", with_field(fnav, 24, 0x10), false},
      {"F/NAV with an E1-B bit only", with_field(fnav, 24, 0x02), true},
      {"I/NAV without an accuracy prediction", with_field(inav, 23, -1.0), false},
      {"GLONASS Bn set", with_field(shifted(r01, 0), 6, 1.0), false},
      {"BeiDou SatH1 set", with_field(shifted(c01, 0), 24, 1.0), false},
      {"SBAS healthy", with_field(shifted(s23, 0), 6, 0.0), true},
      {"SBAS ranging off", with_field(shifted(s23, 0), 6, 1.0), false},
      {"SBAS health unknown, accuracy given", with_field(shifted(s23, 0), 6, 31.0), true},
      {"SBAS do not use", with_field(shifted(s23, 0), 6, 63.0), false},
  };
  for (const Case& c : cases) {
    std::string why;
    const auto e = interpret(c.rec, std::nullopt, why);
    ASSERT_TRUE(e) << c.what << ": " << why;
    EXPECT_EQ(e->healthy, c.healthy) << c.what;
  }
}

// g01's orbit as a GPS or QZSS CNAV record (eight lines: A-dot and delta-n-dot zero, the
// health bits at 24) or as a QZSS LNAV record with its fit flag.
RawRecord as_cnav(System system, double health) {
  RawRecord r = shifted(g01, 0);
  r.sat = {system, 1};
  r.message = Message::cnav;
  r.values.resize(3 + 4 * 8, 0.0);
  r.values[3] = 0.0;   // A-dot, m/s
  r.values[20] = 0.0;  // delta-n-dot, rad/s^2
  r.values[24] = health;
  r.values[31] = -7182.0;  // transmission time, s of week
  return r;
}

TEST(Selection, CnavHealthBitsAndQzssFitFlag) {
  struct Health {
    const char* what;
    RawRecord rec;
    bool healthy;
  };
  // The three signal bits: L1 (4), L2 (2), L5 (1); L5 is not looked at.
  const Health health[] = {
      {"GPS CNAV all clear", as_cnav(System::gps, 0.0), true},
      {"GPS CNAV L1 bit", as_cnav(System::gps, 4.0), false},
      {"GPS CNAV L2 bit", as_cnav(System::gps, 2.0), false},
      {"GPS CNAV L5 bit only", as_cnav(System::gps, 1.0), true},
      {"QZSS CNAV L5 bit only", as_cnav(System::qzss, 1.0), true},
      {"QZSS CNAV L1 bit", as_cnav(System::qzss, 4.0), false},
  };
  for (const Health& c : health) {
    std::string why;
    const auto e = interpret(c.rec, std::nullopt, why);
    ASSERT_TRUE(e) << c.what << ": " << why;
    EXPECT_EQ(e->healthy, c.healthy) << c.what;
  }

  // QZSS LNAV writes a fit flag, not hours: 0 is +-1 h about toe, 1 is +-2 h.
  struct Fit {
    double flag;
    double offset_s;
    bool found;
  };
  const Fit fits[] = {
      {0.0, 3600.0, true}, {0.0, 3601.0, false}, {0.0, -3600.0, true},
      {1.0, 7200.0, true}, {1.0, 7201.0, false}, {1.0, -7201.0, false},
  };
  const SatId j01{System::qzss, 1};
  for (const Fit& c : fits) {
    RawRecord r = with_field(shifted(g01, 0), 28, c.flag);
    r.sat = j01;
    const NavData s = store_of({r});
    EXPECT_EQ(s.state(j01, add(at(2023, 1, 1, 0, 0), c.offset_s)).has_value(), c.found)
        << "flag " << c.flag << " at " << c.offset_s << " s";
  }
}

TEST(Selection, GalileoPositionsFromInavAndFnavKeptApart) {
  const NavFile f = file_of(e01_fnav_inav);
  ASSERT_EQ(f.records.size(), 2u);
  const Time t = at(2023, 1, 1, 0, 30);
  const NavData both = store_of(f.records);
  EXPECT_EQ(both.size(), 2u);  // same toe and IODnav, different messages
  ASSERT_TRUE(both.state(E01, t));
  EXPECT_EQ(both.state(E01, t)->message, Message::inav);
  // Without a valid I/NAV record the F/NAV one is used, with its own clock.
  RawRecord sick = f.records[1];
  sick.values[24] = 1.0;
  const NavData fnav_only = store_of({f.records[0], sick});
  const auto s = fnav_only.state(E01, t);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->message, Message::fnav);
  EXPECT_LT(distance_m(s->pos, both.state(E01, t)->pos), 1e-6);
  EXPECT_NE(s->clock_s, both.state(E01, t)->clock_s);
  // F/NAV first where asked (for clocks on E1/E5a), I/NAV where F/NAV has nothing valid.
  const auto fnav_first = both.state(E01, t, {.galileo_fnav_first = true});
  ASSERT_TRUE(fnav_first);
  EXPECT_EQ(fnav_first->message, Message::fnav);
  EXPECT_EQ(fnav_first->clock_s, s->clock_s);
  RawRecord sick_fnav = f.records[0];
  sick_fnav.values[24] = 0x10;  // an E5a health bit
  const auto inav = store_of({sick_fnav, f.records[1]}).state(E01, t, {.galileo_fnav_first = true});
  ASSERT_TRUE(inav);
  EXPECT_EQ(inav->message, Message::inav);
}

TEST(Store, CopiesOfOneSetTheLastTransmittedStandsWhateverTheOrder) {
  // C14's 21:00 BDT set twice: SatH1 1, then 0 transmitted 120 s later. At 20:30 BDT the
  // healthy copy is used, from either file order and either record order.
  const NavFile file = read_nav_file(gnss_data("BRD400DLR_S_20230710000_C14_excerpt.rnx"));
  ASSERT_EQ(file.records.size(), 2u);
  const SatId c14{System::beidou, 14};
  const Time t = at(2023, 3, 12, 20, 30, 14);  // 20:30 BDT
  const Time ref = at(2023, 3, 12, 21, 0, 14);
  NavFile first = file, second = file;
  first.records = {file.records[0]};
  second.records = {file.records[1]};
  const std::vector<std::vector<const NavFile*>> orders = {
      {&file}, {&first, &second}, {&second, &first}};
  NavFile reversed = file;
  std::swap(reversed.records[0], reversed.records[1]);
  std::vector<std::vector<const NavFile*>> all = orders;
  all.push_back({&reversed});
  for (const auto& files : all) {
    NavData s;
    std::vector<Problem> p;
    for (const NavFile* f : files)
      s.add(*f, p);
    EXPECT_EQ(s.size(), 1u);
    const auto st = s.state(c14, t);
    ASSERT_TRUE(st) << files.size() << " files";
    EXPECT_EQ(st->ref, ref);
    EXPECT_TRUE(st->healthy);
  }

  // Transmission times equal or not written: the copy flagged unhealthy stands.
  struct Case {
    const char* what;
    double tx_healthy, tx_sick;  // values[27], s of week; 0.9999e9 is "not known"
    bool healthy;
  };
  const Case cases[] = {
      {"healthy copy sent later", 75720.0, 75600.0, true},
      {"unhealthy copy sent later", 75600.0, 75720.0, false},
      {"sent together", 75600.0, 75600.0, false},
      {"neither time known", 0.9999e9, 0.9999e9, false},
      {"only the healthy copy's time known", 75600.0, 0.9999e9, true},
  };
  for (const Case& c : cases) {
    const RawRecord good = with_field(with_field(file.records[0], 24, 0.0), 27, c.tx_healthy);
    const RawRecord sick = with_field(with_field(file.records[0], 24, 1.0), 27, c.tx_sick);
    for (const auto& recs : {std::vector{good, sick}, std::vector{sick, good}}) {
      const auto st = store_of(recs).state(c14, ref, {.health = HealthPolicy::any});
      ASSERT_TRUE(st) << c.what;
      EXPECT_EQ(st->healthy, c.healthy) << c.what;
    }
  }
}

TEST(Store, ImplausibleRecordsLeftOutWithAWarning) {
  struct Left {
    SatId sat;
    Time ref;
  };
  struct Case {
    const char* what;
    std::vector<RawRecord> records;
    std::vector<Left> out;  // records left out, each with one problem
  };
  const NavFile glo = read_nav_file(gnss_data("BRDC00IGS_R_20240010000_R12_R16_excerpt.rnx"));
  const NavFile gps = read_nav_file(elvkit::testsupport::data_path("brdc1820.10n"));
  const SatId r16{System::glonass, 16};
  // G01 at 02:00 half an orbit away from where its 00:00 and 04:00 sets put it.
  const RawRecord off = with_field(shifted(g01, 7200), 6, -2.914035574030 + 3.14159);
  const Case cases[] = {
      {"R16 carrying R12's state at 11:15 and 11:45 UTC",
       glo.records,
       {{r16, at(2024, 1, 1, 11, 15, 18)}, {r16, at(2024, 1, 1, 11, 45, 18)}}},
      {"G01 of 06:00 a copy of G23's", gps.records, {{G01, at(2010, 7, 1, 6, 0)}}},
      {"a set far from its neighbours, which agree",
       {shifted(g01, 0), off, shifted(g01, 14400), shifted(g01, 3600)},
       {{G01, at(2023, 1, 1, 2, 0)}}},
      {"two sets that disagree, nothing to tell which is right", {shifted(g01, 0), off}, {}},
  };
  for (const Case& c : cases) {
    for (const bool reverse : {false, true}) {
      std::vector<RawRecord> recs = c.records;
      if (reverse) std::reverse(recs.begin(), recs.end());
      std::vector<Problem> p;
      const NavData s = store_of(recs, &p);
      EXPECT_EQ(s.size(), recs.size() - c.out.size()) << c.what;
      ASSERT_EQ(p.size(), c.out.size()) << c.what;
      for (const Left& l : c.out) {
        // Not used, not even where nothing else is valid.
        const auto st = s.state(l.sat, l.ref, {.health = HealthPolicy::any});
        EXPECT_TRUE(!st || st->ref != l.ref) << c.what;
        const std::string name = to_string(l.sat) + " record of " + to_iso(l.ref);
        EXPECT_TRUE(std::any_of(
            p.begin(), p.end(),
            [&](const Problem& q) { return q.what.find(name) != std::string::npos && q.line > 0; }))
            << c.what << ": " << name;
      }
    }
  }
  // R12 keeps its own records, copies included.
  const NavData s = store_of(glo.records);
  const auto r12 = s.state({System::glonass, 12}, at(2024, 1, 1, 11, 45, 18));
  ASSERT_TRUE(r12);
  EXPECT_EQ(r12->ref, at(2024, 1, 1, 11, 45, 18));
  // A second add of the same records reports nothing new.
  NavData again = store_of(glo.records);
  std::vector<Problem> p;
  NavFile f = glo;
  again.add(f, p);
  EXPECT_TRUE(p.empty());
}

TEST(Store, OrbitSpanWhereValidOrbitsAreOutliersApart) {
  // A day of G01 sets every 2 h and one set 8 weeks before: the span is the day's.
  std::vector<RawRecord> day;
  for (int h = 0; h <= 24; h += 2)
    day.push_back(shifted(g01, h * 3600.0));
  std::vector<RawRecord> with_stale = day;
  with_stale.push_back(shifted(g01, -56 * 86400.0));
  const NavData s = store_of(with_stale);
  const auto span = s.orbit_span();
  ASSERT_TRUE(span);
  EXPECT_EQ(span->first_ref, at(2023, 1, 1, 0, 0));
  EXPECT_EQ(span->last_ref, at(2023, 1, 2, 0, 0));
  EXPECT_EQ(span->first, at(2022, 12, 31, 22, 0));  // fit 4 h: 2 h before the first toe
  EXPECT_EQ(span->last, at(2023, 1, 2, 2, 0));
  ASSERT_EQ(span->outliers.size(), 1u);
  EXPECT_NE(span->outliers[0].what.find("G01 record of 2022-11-06T00:00:00"), std::string::npos);

  // One record: its validity window.
  const auto one = store_of({shifted(g01, 0)}).orbit_span();
  ASSERT_TRUE(one);
  EXPECT_EQ(one->first, at(2022, 12, 31, 22, 0));
  EXPECT_EQ(one->last, at(2023, 1, 1, 2, 0));
  EXPECT_TRUE(one->outliers.empty());

  // Health policy and systems decide which records count.
  const NavData sick = store_of({with_field(shifted(g01, 0), 24, 1.0)});
  EXPECT_FALSE(sick.orbit_span());
  EXPECT_TRUE(sick.orbit_span({.health = HealthPolicy::any}));
  EXPECT_FALSE(s.orbit_span({}, {System::galileo}));
  EXPECT_FALSE(NavData{}.orbit_span());
}

TEST(Glonass, ResultsDoNotDependOnTheOrderOfCalls) {
  const NavData a = store_of({file_of(r01).records[0]});
  const NavData b = store_of({file_of(r01).records[0]});
  std::vector<Time> times;
  for (int k = -30; k <= 30; ++k)
    times.push_back(add(at(2023, 1, 1, 0, 15, 18), k * 59.5));
  std::vector<Ecef> forward;
  for (const Time t : times)
    forward.push_back(a.state(R01, t)->pos);
  for (std::size_t i = times.size(); i-- > 0;) {
    const Ecef p = b.state(R01, times[i])->pos;
    EXPECT_EQ(p.x, forward[i].x);
    EXPECT_EQ(p.y, forward[i].y);
    EXPECT_EQ(p.z, forward[i].z);
  }
}

TEST(Glonass, GridAndShortStepMatchAFineIntegration) {
  std::string why;
  auto e = interpret(file_of(r01).records[0], std::nullopt, why);
  ASSERT_TRUE(e);
  build_glonass_nodes(*e);
  for (const double dt : {-1800.0, -1234.5, -29.0, 0.0, 31.0, 917.25, 1800.0}) {
    State6 fine = e->state;
    const int steps = static_cast<int>(std::abs(dt));
    for (int i = 0; i < steps; ++i)
      fine = glonass_rk4_step(fine, e->acc, dt / steps);
    const OrbitPoint p = evaluate(*e, add(e->ref, dt));
    EXPECT_LT(distance_m(p.pos, {fine[0], fine[1], fine[2]}), 0.01) << dt;
  }
  // The clock is -tau_n + gamma_n (t - tb), here gamma_n = 0.
  EXPECT_DOUBLE_EQ(evaluate(*e, add(e->ref, 600.0)).clock_s, 2.048350870609e-05);
}

TEST(Glonass, LeapSecondsFromTheTableWhereItIsKnownElseTheHeader) {
  // A header's count holds for when its file was written: a record of 2017-01-01 00:15 UTC,
  // after the leap second, in a file whose header still says 17, takes the table's 18.
  struct Case {
    const char* what;
    double shift_s;  // from the record's 2023-01-01 00:15 UTC
    std::optional<int> header;
    double gps_minus_utc_s;
  };
  const Time r0 = at(2023, 1, 1, 0, 15);
  const double to_2017 = diff(at(2017, 1, 1, 0, 15), r0);
  const double to_2016 = diff(at(2016, 12, 31, 23, 45), r0);
  const double to_2027 = diff(at(2027, 1, 1, 0, 15), r0);
  const Case cases[] = {
      {"no header count: the table", 0.0, std::nullopt, 18.0},
      {"a header count the table contradicts", 0.0, 17, 18.0},
      {"after a leap second, header from before it", to_2017, 17, 18.0},
      {"before that leap second", to_2016, 17, 17.0},
      {"past the table's end: the header", to_2027, 19, 19.0},
      {"past the table's end without a header: the last count", to_2027, std::nullopt, 18.0},
  };
  for (const Case& c : cases) {
    std::string why;
    const auto e = interpret(shifted(r01, c.shift_s), c.header, why);
    ASSERT_TRUE(e) << c.what << ": " << why;
    EXPECT_EQ(diff(e->ref, add(r0, c.shift_s)), c.gps_minus_utc_s) << c.what;
  }
}

TEST(Sbas, PositionFromStateVelocityAndAcceleration) {
  const NavData s = store_of({file_of(s23).records[0]});
  const auto st = s.state(S23, at(2023, 1, 1, 0, 2, 16));
  ASSERT_TRUE(st);
  // x moves 1 m/s for 120 s; the clock is a_Gf0.
  EXPECT_NEAR(st->pos.x, 3.594460e7 + 120.0, 1e-6);
  EXPECT_NEAR(st->pos.y, 2.204414e7, 1e-6);
  EXPECT_DOUBLE_EQ(st->clock_s, 1e-8);
}

TEST(Store, MalformedRecordsLeftOutWithWhereAndWhy) {
  struct Case {
    const char* what;
    RawRecord rec;
    const char* why;  // part of the message
  };
  RawRecord short_gps = shifted(g01, 0);
  short_gps.values.resize(20);
  RawRecord bad_date = shifted(g01, 0);
  bad_date.epoch.month = 13;
  RawRecord gal_as_d1 = file_of(e01_fnav_inav).records[1];
  gal_as_d1.message = Message::d1;
  RawRecord glo_zero = file_of(r01).records[0];
  glo_zero.values[3] = glo_zero.values[7] = glo_zero.values[11] = 0.0;
  RawRecord short_glo = file_of(r01).records[0];
  short_glo.values.resize(10);
  const Case cases[] = {
      {"too few fields", short_gps, "too few fields"},
      {"month 13", bad_date, "epoch"},
      {"sqrt(A) zero", with_field(shifted(g01, 0), 10, 0.0), "semi-major axis"},
      {"eccentricity 1", with_field(shifted(g01, 0), 8, 1.0), "eccentricity"},
      {"toe beyond the week", with_field(shifted(g01, 0), 11, 700000.0), "toe"},
      {"not a number", with_field(shifted(g01, 0), 5, std::nan("")), "finite"},
      {"Galileo D1", gal_as_d1, "no D1 message for system E"},
      {"GLONASS at the centre", glo_zero, "position"},
      {"GLONASS too short", short_glo, "too few fields"},
  };
  for (const Case& c : cases) {
    std::vector<Problem> problems;
    RawRecord rec = c.rec;
    rec.line = 42;
    // The bad record between two good ones: they stay.
    const NavData s = store_of({shifted(g01, -7200), rec, shifted(g01, 7200)}, &problems);
    EXPECT_EQ(s.size(), 2u) << c.what;
    ASSERT_EQ(problems.size(), 1u) << c.what;
    EXPECT_EQ(problems[0].line, 42u) << c.what;
    EXPECT_EQ(problems[0].file, "fixture.rnx") << c.what;
    EXPECT_NE(problems[0].what.find(c.why), std::string::npos)
        << c.what << ": " << problems[0].what;
  }
}

// The RINEX 4 files: every record read, and where consecutive records of a satellite meet
// (half way between their reference times, both valid) positions and clocks agree.
class Rinex4 : public testing::TestWithParam<const char*> {};

TEST_P(Rinex4, EveryRecordReadAndConsecutiveRecordsMeet) {
  const NavFile f = read_nav_file(gnss_data(GetParam()));
  ASSERT_GT(f.records.size(), 20u);
  std::vector<Ephemeris> eph;
  for (const RawRecord& r : f.records) {
    std::string why;
    auto e = interpret(r, f.header.leap_seconds, why);
    ASSERT_TRUE(e) << r.file << ":" << r.line << ": " << why;
    if (e->model == OrbitModel::glonass) build_glonass_nodes(*e);
    eph.push_back(std::move(*e));
  }
  NavData store;
  std::vector<Problem> problems = f.problems;
  store.add(f, problems);
  for (const Problem& p : problems)
    ADD_FAILURE() << to_string(p);

  int pairs = 0;
  for (std::size_t i = 0; i < eph.size(); ++i) {
    const Ephemeris* next = nullptr;
    for (std::size_t j = 0; j < eph.size(); ++j)
      if (eph[j].sat == eph[i].sat && eph[j].message == eph[i].message && eph[i].ref < eph[j].ref &&
          (next == nullptr || eph[j].ref < next->ref))
        next = &eph[j];
    if (next == nullptr) continue;
    const double gap = diff(next->ref, eph[i].ref);
    if (gap / 2 > eph[i].valid_after_s || gap / 2 > next->valid_before_s) continue;
    const Time mid = add(eph[i].ref, gap / 2);
    const OrbitPoint a = evaluate(eph[i], mid), b = evaluate(*next, mid);
    EXPECT_LT(distance_m(a.pos, b.pos), 10.0)
        << to_string(eph[i].sat) << " " << to_string(eph[i].message) << " " << to_iso(mid);
    EXPECT_LT(std::abs(a.clock_s - b.clock_s) * speed_of_light_m_s, 2.0)
        << to_string(eph[i].sat) << " " << to_string(eph[i].message) << " " << to_iso(mid);
    ++pairs;
  }
  EXPECT_GT(pairs, 10);
}

INSTANTIATE_TEST_SUITE_P(Files, Rinex4,
                         testing::Values("BRD400DLR_S_20230710000_01D_MN_excerpt.rnx",
                                         "KMS300DNK_R_20221591000_01H_MN.rnx.gz"));

// Two messages of one satellite, where both are valid: the legacy and the civil elements
// (A-dot, delta-n-dot, toe at toc), and Galileo's two, agree to the broadcast quality.
TEST(Rinex4, MessagesOfOneSatelliteAgree) {
  struct Case {
    SatId sat;
    Message a, b;
  };
  const Case cases[] = {
      {G01, Message::lnav, Message::cnav},
      {{System::qzss, 2}, Message::lnav, Message::cnav},
      {{System::qzss, 2}, Message::lnav, Message::cnv2},
      {E01, Message::inav, Message::fnav},
      {{System::beidou, 19}, Message::cnv1, Message::cnv2},
  };
  const NavFile f = read_nav_file(gnss_data("BRD400DLR_S_20230710000_01D_MN_excerpt.rnx"));
  for (const Case& c : cases) {
    std::vector<Ephemeris> a, b;
    for (const RawRecord& r : f.records) {
      if (r.sat != c.sat) continue;
      std::string why;
      auto e = interpret(r, f.header.leap_seconds, why);
      ASSERT_TRUE(e) << why;
      if (e->message == c.a) a.push_back(*e);
      if (e->message == c.b) b.push_back(*e);
    }
    ASSERT_EQ(a.size(), 2u) << to_string(c.sat) << " " << to_string(c.a);
    ASSERT_EQ(b.size(), 2u) << to_string(c.sat) << " " << to_string(c.b);
    int compared = 0;
    for (const Ephemeris& x : a)
      for (const Ephemeris& y : b)
        for (double dt = -x.valid_before_s; dt <= x.valid_after_s; dt += 300.0) {
          const Time t = add(x.ref, dt);
          const double age = diff(t, y.ref);
          if (age < -y.valid_before_s || age > y.valid_after_s) continue;
          const OrbitPoint p = evaluate(x, t), q = evaluate(y, t);
          EXPECT_LT(distance_m(p.pos, q.pos), 3.0) << to_string(c.sat) << " " << to_iso(t);
          EXPECT_LT(std::abs(p.clock_s - q.clock_s) * speed_of_light_m_s, 1.0)
              << to_string(c.sat) << " " << to_iso(t);
          ++compared;
        }
    EXPECT_GT(compared, 10) << to_string(c.sat);
  }
}

}  // namespace

namespace {

TEST(Prediction, RecordsThatWouldGoWrongAreNotCarried) {
  struct Case {
    const char* what;
    std::vector<RawRecord> records;
    std::optional<Time> carried;  // reference time of the record carried, nullopt for none
    bool problem;                 // a prediction problem is listed
  };
  std::vector<RawRecord> day;
  for (int h = 0; h <= 24; h += 2)
    day.push_back(shifted(g01, h * 3600.0));
  std::vector<RawRecord> stale = day;
  stale.push_back(shifted(g01, 56 * 86400.0));  // healthy, 8 weeks after the rest
  // Crs 9,000 km: the orbit leaves its radius (with neighbours it would be left out as
  // implausible; alone nothing tells but the radius).
  const std::vector<RawRecord> wild = {with_field(shifted(g01, 0), 4, 9e6)};
  std::vector<RawRecord> sick = day;
  sick.back() = with_field(sick.back(), 24, 1.0);
  const Case cases[] = {
      {"the latest record", day, at(2023, 1, 2, 0, 0), false},
      {"a stale record weeks away", stale, at(2023, 1, 2, 0, 0), true},
      {"an orbit leaving its radius", wild, std::nullopt, true},
      {"an unhealthy latest record", sick, at(2023, 1, 1, 22, 0), false},
  };
  for (const Case& c : cases) {
    const NavData s = store_of(c.records);
    EXPECT_EQ(!s.prediction_problems().empty(), c.problem) << c.what;
    const auto st = s.state(G01, at(2023, 1, 3, 0, 0), {.predict = true});
    ASSERT_EQ(st.has_value(), c.carried.has_value()) << c.what;
    if (!st) continue;
    EXPECT_EQ(st->ref, *c.carried) << c.what;
    EXPECT_EQ(st->source, Source::predicted) << c.what;
    EXPECT_EQ(st->age_s, diff(at(2023, 1, 3, 0, 0), *c.carried)) << c.what;
    // Within a record's window the broadcast source answers as ever.
    EXPECT_EQ(s.state(G01, at(2023, 1, 1, 12, 0), {.predict = true})->source, Source::broadcast);
  }
}

}  // namespace

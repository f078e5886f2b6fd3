// Precise orbits: interpolation held against the nodes a thinned file dropped, the file's own
// values at its nodes, nothing beyond the ends or across gaps, days merged into one series.
#include "elvkit/gnss/precise.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/support/gnss_data.hpp"
#include "tests/support/measures.hpp"

namespace {

using elvkit::testsupport::at;
using elvkit::testsupport::quantile;

namespace gnss = elvkit::gnss;
using elvkit::testsupport::gnss_data;
using gnss::PreciseOrbits;
using gnss::SatId;
using gnss::Sp3Entry;
using gnss::Sp3Epoch;
using gnss::Sp3File;
using gnss::Sp3Position;
using gnss::System;
using gnss::Time;

const std::string cod_2023 = "COD0MGXFIN_20230010000_01D_05M_ORB.SP3.gz";

// The epochs of f whose time of day is a multiple of step_s, with the header's interval.
Sp3File thinned(const Sp3File& f, int step_s) {
  Sp3File g = f;
  g.epochs.clear();
  for (const Sp3Epoch& e : f.epochs)
    if (e.t.frac == 0.0 && e.t.sec % step_s == 0) g.epochs.push_back(e);
  g.header.interval_s = step_s;
  return g;
}

PreciseOrbits orbits_of(const std::vector<Sp3File>& files) {
  PreciseOrbits o;
  std::vector<gnss::Problem> problems;
  for (const Sp3File& f : files)
    o.add(f, problems);
  EXPECT_TRUE(problems.empty());
  return o;
}

double distance_m(const gnss::Ecef& p, const Sp3Position& q) {
  return std::hypot(p.x - q.x_km * 1000.0, p.y - q.y_km * 1000.0, p.z - q.z_km * 1000.0);
}

// A file of one satellite on a circular orbit at 15-minute nodes, for the gap rules.
Sp3File circle(int nodes) {
  Sp3File f;
  f.name = "circle";
  f.header.interval_s = 900.0;
  const Time t0 = at(2023, 1, 1, 0, 0, 0.0);
  for (int k = 0; k < nodes; ++k) {
    const double u = 2.0 * M_PI * 900.0 * k / 43080.0;
    f.epochs.push_back({gnss::add(t0, 900.0 * k),
                        {{{System::gps, 1},
                          Sp3Position{26560.0 * std::cos(u), 26560.0 * std::sin(u), 1000.0},
                          10.0 + 0.001 * k}}});
  }
  return f;
}

// ---- accuracy -----------------------------------------------------------------------------

TEST(PreciseAccuracy, FifteenMinuteNodesAgainstTheDroppedFiveMinuteEpochs) {
  // The 5-minute file thinned to 15 minutes and interpolated at the epochs it dropped (two of
  // every three), against the values the full file holds there. Goals for GPS and Galileo:
  // 1 cm median, 5 cm 99th percentile; the others at what they reach, with margin.
  const Sp3File full = gnss::read_sp3_file(gnss_data(cod_2023));
  const PreciseOrbits o = orbits_of({thinned(full, 900)});
  struct Limit {
    System system;
    double median_m, p99_m;
  };
  const Limit limits[] = {{System::gps, 0.01, 0.05},
                          {System::galileo, 0.01, 0.05},
                          {System::glonass, 0.02, 0.10},
                          {System::beidou, 0.02, 0.20},
                          {System::qzss, 0.02, 0.20}};
  std::map<System, std::vector<double>> errors;
  std::map<System, std::vector<double>> clock_errors;
  for (const Sp3Epoch& e : full.epochs) {
    if (e.t.sec % 900 == 0) continue;
    for (const Sp3Entry& s : e.sats) {
      if (!s.pos) continue;
      const auto st = o.state(s.sat, e.t);
      if (!st) continue;
      errors[s.sat.system].push_back(distance_m(st->pos, *s.pos));
      if (st->clock_valid && s.clock_us)
        clock_errors[s.sat.system].push_back(std::fabs(st->clock_s - *s.clock_us * 1e-6));
    }
  }
  for (const Limit& l : limits) {
    const std::vector<double>& v = errors[l.system];
    ASSERT_GT(v.size(), 500u) << gnss::letter(l.system);
    const double median = quantile(v, 0.5), p99 = quantile(v, 0.99);
    std::printf(
        "%c: %zu positions, median %.4f m, 99th percentile %.4f m; clocks (linear) "
        "median %.3f ns\n",
        gnss::letter(l.system), v.size(), median, p99,
        clock_errors[l.system].empty() ? 0.0 : quantile(clock_errors[l.system], 0.5) * 1e9);
    EXPECT_LE(median, l.median_m) << gnss::letter(l.system);
    EXPECT_LE(p99, l.p99_m) << gnss::letter(l.system);
  }
}

TEST(PreciseNodes, AtANodeTheFileValuesExactly) {
  const Sp3File f = gnss::read_sp3_file(gnss_data(cod_2023));
  const PreciseOrbits o = orbits_of({f});
  std::size_t nodes = 0;
  for (const Sp3Epoch& e : f.epochs)
    for (const Sp3Entry& s : e.sats) {
      const auto st = o.state(s.sat, e.t);
      ASSERT_EQ(st.has_value(), s.pos.has_value()) << to_string(s.sat);
      if (!st) continue;
      ++nodes;
      EXPECT_EQ(st->pos.x, s.pos->x_km * 1000.0);
      EXPECT_EQ(st->pos.y, s.pos->y_km * 1000.0);
      EXPECT_EQ(st->pos.z, s.pos->z_km * 1000.0);
      ASSERT_EQ(st->clock_valid, s.clock_us.has_value()) << to_string(s.sat);
      if (s.clock_us) {
        EXPECT_EQ(st->clock_s, *s.clock_us * 1e-6);
      }
      EXPECT_EQ(st->source, gnss::Source::sp3);
      EXPECT_EQ(st->ref, e.t);
      EXPECT_EQ(st->age_s, 0.0);
    }
  EXPECT_GT(nodes, 30000u);
  EXPECT_EQ(o.size(), nodes);
}

// ---- where nothing is given ------------------------------------------------------------------

TEST(PreciseCoverage, NothingBeyondTheEndsOrAcrossGaps) {
  // 40 nodes; node 20 without a position and node 30 without a clock; a satellite listed
  // with no position at all.
  Sp3File f = circle(40);
  f.epochs[20].sats[0].pos.reset();
  f.epochs[30].sats[0].clock_us.reset();
  for (Sp3Epoch& e : f.epochs)
    e.sats.push_back({{System::gps, 2}, std::nullopt, 1.0});
  const PreciseOrbits o = orbits_of({f});
  const Time t0 = f.epochs.front().t;
  const auto at_node = [&](double k) { return gnss::add(t0, 900.0 * k); };
  struct Case {
    double node;  // in node intervals from the first
    bool pos, clock;
  };
  const Case cases[] = {
      {-0.01, false, false},  // before the first node
      {0.0, true, true},     {0.5, true, true},    {18.5, true, true},
      {19.0, true, true},    // the node before the gap
      {19.5, false, false},  // across the missing position
      {20.0, false, false},  {20.5, false, false}, {21.0, true, true},  // the node after it
      {29.5, true, false},  // the clock between 29 and 31 is not invented
      {30.0, true, false},   {30.5, true, false},  {31.0, true, true},
      {38.5, true, true},    {39.0, true, true},   {39.01, false, false},  // after the last node
  };
  for (const Case& c : cases) {
    const auto st = o.state({System::gps, 1}, at_node(c.node));
    ASSERT_EQ(st.has_value(), c.pos) << c.node;
    if (!st) continue;
    EXPECT_EQ(st->clock_valid, c.clock) << c.node;
    EXPECT_LE(std::fabs(st->age_s), 450.0) << c.node;
    EXPECT_NEAR(std::hypot(st->pos.x, st->pos.y), 26560e3, 1.0) << c.node;
  }
  EXPECT_FALSE(o.state({System::gps, 2}, at_node(5)));
  EXPECT_FALSE(o.state({System::gps, 3}, at_node(5)));
  EXPECT_EQ(o.satellites(), (std::vector<SatId>{{System::gps, 1}}));
  EXPECT_EQ(o.span({System::gps, 1}), (std::pair{t0, at_node(39)}));
  EXPECT_FALSE(o.span({System::gps, 2}));
}

TEST(PreciseCoverage, ShortRunsAndWideSpacing) {
  // A run of fewer than the least number of nodes gives only its nodes; nodes twice the
  // stated interval apart have a gap between them.
  Sp3File f = circle(30);
  f.epochs.erase(f.epochs.begin() + 15);  // gap between the old nodes 14 and 16
  for (int k = 0; k < 9; ++k)
    f.epochs[static_cast<std::size_t>(k)].sats[0].pos.reset();  // first run: nodes 9-14
  const PreciseOrbits o = orbits_of({f});
  const Time t0 = f.epochs.front().t;
  const auto at_node = [&](double k) { return gnss::add(t0, 900.0 * k); };
  EXPECT_TRUE(o.state({System::gps, 1}, at_node(10)));
  EXPECT_FALSE(o.state({System::gps, 1}, at_node(10.5)));
  EXPECT_FALSE(o.state({System::gps, 1}, at_node(15)));
  EXPECT_TRUE(o.state({System::gps, 1}, at_node(16.5)));
}

// ---- several files -------------------------------------------------------------------------

TEST(PreciseMerge, TwoHalvesWithTheirSharedEpochAreOneSeries) {
  // The day cut at 12:00, the 12:00 epoch in both halves as two consecutive daily files hold
  // midnight: merged in either order, every state equals that of the whole file.
  const Sp3File full = thinned(gnss::read_sp3_file(gnss_data(cod_2023)), 900);
  Sp3File am = full, pm = full;
  const Time noon = at(2023, 1, 1, 12, 0, 0.0);
  std::erase_if(am.epochs, [&](const Sp3Epoch& e) { return e.t > noon; });
  std::erase_if(pm.epochs, [&](const Sp3Epoch& e) { return e.t < noon; });
  const PreciseOrbits whole = orbits_of({full});
  for (const auto& order : {std::vector{am, pm}, std::vector{pm, am}}) {
    const PreciseOrbits o = orbits_of(order);
    EXPECT_EQ(o.size(), whole.size());
    EXPECT_EQ(o.satellites(), whole.satellites());
    for (const SatId sat : whole.satellites())
      for (double h = 10.0; h <= 14.0; h += 1.0 / 12.0) {
        const Time t = gnss::add(at(2023, 1, 1, 0, 0, 0.0), h * 3600.0);
        const auto a = whole.state(sat, t), b = o.state(sat, t);
        ASSERT_EQ(a.has_value(), b.has_value()) << to_string(sat) << " " << h;
        if (!a) continue;
        EXPECT_EQ(a->pos.x, b->pos.x) << to_string(sat) << " " << h;
        EXPECT_EQ(a->clock_s, b->clock_s) << to_string(sat) << " " << h;
      }
  }
}

TEST(PreciseTimeScale, EpochsTakenToGpsTime) {
  // The same nodes stated on other scales land on the GPS instants (2023: GPS - UTC = 18 s).
  struct Case {
    const char* scale;
    double gps_minus_file_s;
  };
  const Case cases[] = {{"GPS", 0.0},   {"GAL", 0.0},  {"BDT", 14.0},
                        {"TAI", -19.0}, {"UTC", 18.0}, {"GLO", 18.0 - 10800.0}};
  for (const Case& c : cases) {
    Sp3File f = circle(12);
    f.header.time_system = c.scale;
    const PreciseOrbits o = orbits_of({f});
    const auto span = o.span();
    ASSERT_TRUE(span) << c.scale;
    EXPECT_EQ(span->first, gnss::add(f.epochs.front().t, c.gps_minus_file_s)) << c.scale;
  }
  Sp3File f = circle(12);
  f.header.time_system = "XYZ";
  PreciseOrbits o;
  std::vector<gnss::Problem> problems;
  o.add(f, problems);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(to_string(problems[0]),
            "circle:1: time system 'XYZ' not known, epochs read as GPS time");
  EXPECT_EQ(o.span()->first, f.epochs.front().t);
}

}  // namespace

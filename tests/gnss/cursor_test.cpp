// Cursors (gnss::OrbitCursor, gnss::SelectionCursor) keep a satellite's choice between calls:
// every answer must be the one the call without a cursor gives, at the instants where a rule
// flips and either side of them, with epochs in time order, backwards and jumping about,
// over real days with gaps, unhealthy and implausible records, precise orbits, almanacs and
// prediction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "elvkit/gnss/orbits.hpp"
#include "tests/support/gnss_data.hpp"
#include "tests/support/measures.hpp"

namespace {

using elvkit::testsupport::at;

namespace gnss = elvkit::gnss;
using elvkit::testsupport::data_path;
using elvkit::testsupport::gnss_data;
using gnss::HealthPolicy;
using gnss::SatId;
using gnss::System;
using gnss::Time;

std::vector<Time> walk(Time from, Time to, double step) {
  std::vector<Time> v;
  for (double s = 0.0; !(to < gnss::add(from, s)); s += step)
    v.push_back(gnss::add(from, s));
  return v;
}

bool same(const std::optional<gnss::SatState>& a, const gnss::SatState* b) {
  if (a.has_value() != (b != nullptr)) return false;
  if (!a) return true;
  return a->pos.x == b->pos.x && a->pos.y == b->pos.y && a->pos.z == b->pos.z &&
         a->clock_s == b->clock_s && a->healthy == b->healthy && a->source == b->source &&
         a->message == b->message && a->ref == b->ref && a->age_s == b->age_s;
}

struct Tally {
  std::size_t asked = 0, found = 0, failed = 0;
  std::vector<Time> refs;  // reference times of the broadcast and predicted answers
};

// One satellite at times in the order given, one cursor for all of them.
void compare(const gnss::Orbits& o, SatId sat, const gnss::OrbitOptions& opt,
             const std::vector<Time>& times, Tally& tally) {
  gnss::OrbitCursor cursor;
  for (const Time t : times) {
    const auto plain = o.state(sat, t, opt);
    const auto kept = o.state(sat, t, opt, cursor);
    ++tally.asked;
    if (!same(plain, kept) && tally.failed++ < 10) {
      ADD_FAILURE() << to_string(sat) << " at " << to_iso(t) << " +" << t.frac << ": "
                    << (plain ? std::string(to_string(plain->source)) + " of " + to_iso(plain->ref)
                              : "none")
                    << " without the cursor, "
                    << (kept ? std::string(to_string(kept->source)) + " of " + to_iso(kept->ref)
                             : "none")
                    << " with it";
    }
    if (plain) {
      ++tally.found;
      if (plain->source == gnss::Source::broadcast || plain->source == gnss::Source::predicted)
        tally.refs.push_back(plain->ref);
    }
  }
}

// Instants near which a rule may flip for records of these reference times: the validity
// ends of every system, the search's reach and the midpoints between neighbouring records;
// each with offsets about the cursor's margin (1e-6 s) and a whole second either side.
std::vector<Time> near_flips(std::vector<Time> refs) {
  std::sort(refs.begin(), refs.end());
  refs.erase(std::unique(refs.begin(), refs.end()), refs.end());
  std::vector<Time> flips;
  for (std::size_t i = 0; i < refs.size(); ++i) {
    for (const double d : {0.0, 360.0, 1800.0, 3600.0, 5400.0, 7200.0, 14400.0}) {
      flips.push_back(gnss::add(refs[i], d));
      flips.push_back(gnss::add(refs[i], -d));
    }
    for (std::size_t k = i + 1; k < std::min(refs.size(), i + 3); ++k)
      flips.push_back(gnss::add(refs[i], 0.5 * gnss::diff(refs[k], refs[i])));
  }
  std::vector<Time> times;
  for (const Time f : flips)
    for (const double d : {-1.0, -2e-6, -4e-7, 0.0, 4e-7, 2e-6, 1.0})
      times.push_back(gnss::add(f, d));
  return times;
}

struct Walk {
  const char* name;
  gnss::OrbitOptions opt;
  Time from, to;
  double step;  // s
};

gnss::OrbitOptions options(HealthPolicy h, bool predict, bool fnav_first = false) {
  gnss::OrbitOptions o;
  o.select.health = h;
  o.select.predict = predict;
  o.select.galileo_fnav_first = fnav_first;
  return o;
}

// Every satellite along each run's walk (in time order, then backwards), and the first of
// each system also at the instants near its flips, sorted and as met.
Tally compare_runs(const gnss::Orbits& o, const std::vector<Walk>& runs) {
  Tally all;
  const std::vector<SatId> sats = o.satellites();
  for (const Walk& r : runs) {
    SCOPED_TRACE(r.name);
    std::vector<Time> times = walk(r.from, r.to, r.step);
    std::vector<System> flipped;
    for (const SatId s : sats) {
      Tally one;
      compare(o, s, r.opt, times, one);
      std::vector<Time> back(times.rbegin(), times.rend());
      compare(o, s, r.opt, back, one);
      if (std::find(flipped.begin(), flipped.end(), s.system) == flipped.end() &&
          !one.refs.empty()) {
        flipped.push_back(s.system);
        std::vector<Time> near = near_flips(one.refs);
        compare(o, s, r.opt, near, one);
        std::sort(near.begin(), near.end());
        compare(o, s, r.opt, near, one);
      }
      all.asked += one.asked;
      all.found += one.found;
      all.failed += one.failed;
    }
  }
  EXPECT_EQ(all.failed, 0u);
  return all;
}

TEST(OrbitCursor, SameAsTheSearchOnAMergedDayWithPreciseOrbitsAndAlmanacs) {
  // 2023-01-01: every system, unhealthy records; precise orbits from 06:00 to 12:00 only;
  // a GPS almanac moved to 2023-01-02 12:00, one entry unhealthy, competing with records
  // carried past the day.
  gnss::Orbits o;
  std::vector<gnss::Problem> problems;
  gnss::Sp3File sp3 = gnss::read_sp3_file(gnss_data("COD0MGXFIN_20230010000_01D_05M_ORB.SP3.gz"));
  std::erase_if(sp3.epochs, [](const gnss::Sp3Epoch& e) {
    return e.t < at(2023, 1, 1, 6, 0, 0.0) || e.t > at(2023, 1, 1, 12, 0, 0.0);
  });
  o.precise.add(sp3, problems);
  o.broadcast.add(gnss::read_nav_file(gnss_data("BRDC00IGS_R_20230010000_01D_MN.rnx.gz")),
                  problems);
  gnss::Almanac alm = gnss::read_almanac_file(gnss_data("almanac/yuma-2016-03-02.txt"),
                                              {at(2016, 3, 2, 0, 0, 0.0), std::nullopt});
  ASSERT_GE(alm.entries.size(), 2u);
  for (gnss::AlmanacEntry& e : alm.entries) {
    e.toa = at(2023, 1, 2, 12, 0, 0.0);
    e.week_start = at(2023, 1, 1, 0, 0, 0.0);
  }
  alm.entries[1].health = 63;
  alm.entries[1].healthy = false;
  o.almanacs.add(alm, problems);
  const std::vector<Walk> runs = {
      {"healthy only", options(HealthPolicy::healthy_only, false), at(2022, 12, 31, 23, 0, 0.0),
       at(2023, 1, 2, 1, 0, 0.0), 240.0},
      {"healthy preferred, 7.3 s", options(HealthPolicy::healthy_preferred, false),
       at(2023, 1, 1, 5, 30, 0.0), at(2023, 1, 1, 6, 30, 0.0), 7.3},
      {"any health, F/NAV first", options(HealthPolicy::any, false, true),
       at(2023, 1, 1, 0, 0, 0.0), at(2023, 1, 2, 0, 0, 0.0), 293.0},
      {"predicted and almanacs", options(HealthPolicy::healthy_preferred, true),
       at(2023, 1, 1, 20, 0, 0.0), at(2023, 1, 2, 16, 0, 0.0), 631.0},
  };
  const Tally t = compare_runs(o, runs);
  EXPECT_GT(t.found, 200000u);
}

TEST(OrbitCursor, SameAsTheSearchAcrossDaysOfPrediction) {
  // One station's GPS and Galileo records of 2024-05-03, carried three days on.
  std::vector<gnss::Problem> problems;
  gnss::Orbits o;
  for (const char* f : {"predict/NYA100NOR_S_20241240000_01D_GN.rnx.gz",
                        "predict/NYA100NOR_S_20241240000_01D_EN.rnx.gz"})
    o.broadcast.add(gnss::read_nav_file(gnss_data(f)), problems);
  const std::vector<Walk> runs = {
      {"predicted", options(HealthPolicy::healthy_only, true), at(2024, 5, 2, 22, 0, 0.0),
       at(2024, 5, 6, 0, 0, 0.0), 600.0},
      {"healthy only, 1 s", options(HealthPolicy::healthy_only, false), at(2024, 5, 3, 11, 0, 0.0),
       at(2024, 5, 3, 12, 0, 0.0), 1.0},
  };
  const Tally t = compare_runs(o, runs);
  EXPECT_GT(t.found, 50000u);
}

TEST(OrbitCursor, SameAsTheSearchWithAnImplausibleRecordAndTheDaysEnd) {
  // GPS, 2010-07-01: G01's record of 06:00 is G23's and left out; the records end before
  // the day does.
  std::vector<gnss::Problem> problems;
  gnss::Orbits o;
  o.broadcast.add(gnss::read_nav_file(data_path("brdc1820.10n")), problems);
  const std::vector<Walk> runs = {
      {"healthy preferred, 1 s", options(HealthPolicy::healthy_preferred, false),
       at(2010, 7, 1, 5, 0, 0.0), at(2010, 7, 1, 7, 0, 0.0), 1.0},
      {"healthy only, 0.37 s", options(HealthPolicy::healthy_only, false),
       at(2010, 7, 1, 23, 50, 0.0), at(2010, 7, 2, 0, 10, 0.0), 0.37},
  };
  const Tally t = compare_runs(o, runs);
  EXPECT_GT(t.found, 100000u);
}

TEST(OrbitCursor, AnotherSatelliteOrOptionsStartAfresh) {
  std::vector<gnss::Problem> problems;
  gnss::Orbits o;
  o.broadcast.add(gnss::read_nav_file(gnss_data("BRDC00IGS_R_20230010000_01D_MN.rnx.gz")),
                  problems);
  const gnss::OrbitOptions healthy = options(HealthPolicy::healthy_only, false);
  const gnss::OrbitOptions any = options(HealthPolicy::any, false);
  gnss::OrbitCursor cursor;
  const std::vector<SatId> sats = o.satellites();
  std::size_t found = 0;
  for (const Time t : walk(at(2023, 1, 1, 0, 0, 0.0), at(2023, 1, 1, 3, 0, 0.0), 60.0))
    for (const SatId s : sats)
      for (const gnss::OrbitOptions& opt : {healthy, any}) {
        const auto plain = o.state(s, t, opt);
        EXPECT_TRUE(same(plain, o.state(s, t, opt, cursor))) << to_string(s) << " " << to_iso(t);
        if (plain) ++found;
      }
  EXPECT_GT(found, 10000u);
  // A satellite no source knows.
  EXPECT_FALSE(o.state(SatId{System::gps, 99}, at(2023, 1, 1, 0, 0, 0.0), healthy, cursor));
}

}  // namespace

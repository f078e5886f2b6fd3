// nav2sp3 without a process: its SP3 output read back and held against the precise orbits of
// the same day; the span of epochs; merging files; an output file that is never half-written.
#include "nav2sp3/cli.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "elvkit/gnss/sp3.hpp"
#include "tests/support/cli_run.hpp"
#include "tests/support/gnss_data.hpp"
#include "tests/support/measures.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using elvkit::testsupport::quantile;

namespace fs = std::filesystem;
namespace gnss = elvkit::gnss;
using elvkit::nav2sp3::run;
using elvkit::testsupport::gnss_data;
using gnss::SatId;
using gnss::System;

const std::string mojn = "MOJN00DNK_R_20201770000_01D_MN.rnx.gz";
const std::string grg = "GRG0MGXFIN_20201770000_01D_15M_ORB.SP3.gz";

using elvkit::testsupport::Outcome;

Outcome nav2sp3(const std::vector<std::string>& args) {
  return elvkit::testsupport::run_cli(run, args);
}

using elvkit::testsupport::TempDir;

std::string group_of(SatId s) {
  if (s.system == System::beidou && (s.prn <= 5 || (s.prn >= 59 && s.prn <= 63))) return "C-GEO";
  return std::string(1, gnss::letter(s.system));
}

// ---- accuracy of what the program writes -----------------------------------------------

// Limits: median 3-D distance per group, the 99th percentile at most three times that.
struct Limit {
  const char* group;
  double median_m;
};
constexpr Limit limits[] = {{"G", 2.0},      {"E", 1.5}, {"C", 3.0},
                            {"C-GEO", 15.0}, {"R", 5.0}, {"J", 3.0}};

struct AccuracyCase {
  const char* nav;
  const char* sp3;
  const char* start;
  const char* stop;
  const char* step;
  std::vector<std::string> groups;  // groups that must be compared, with enough positions
};

const AccuracyCase accuracy_cases[] = {
    {"MOJN00DNK_R_20201770000_01D_MN.rnx.gz",
     "GRG0MGXFIN_20201770000_01D_15M_ORB.SP3.gz",
     "2020-06-25T00:00:00",
     "2020-06-25T23:45:00",
     "900",
     {"G", "R", "E"}},
    {"BRDC00IGS_R_20230010000_01D_MN.rnx.gz",
     "COD0MGXFIN_20230010000_01D_05M_ORB.SP3.gz",
     "2023-01-01T00:00:00",
     "2023-01-01T23:55:00",
     "300",
     {"G", "R", "E", "C", "J"}},
    {"BRDC00WRD_R_20213650000_01D_MN.rnx.gz",
     "WUM0MGXULT_20220010000_01H_05M_ORB.SP3",
     "2021-12-31T00:00:00",
     "2021-12-31T01:00:00",
     "300",
     {"G", "E", "C", "C-GEO"}},
    {"brdc1360.20g",
     "COD0MGXFIN_20201360000_01D_05M_ORB.SP3",
     "2020-05-15T14:20:00",
     "2020-05-15T15:40:00",
     "300",
     {"R"}},
};

// nav2sp3's own SP3 output, read back with the library's reader, against the precise orbits
// of the same day at the epochs both hold.
TEST(Nav2sp3Accuracy, OutputAgainstPreciseOrbits) {
  for (const AccuracyCase& c : accuracy_cases) {
    SCOPED_TRACE(c.nav);
    TempDir dir;
    const std::string out = dir / "out.sp3";
    const Outcome r = nav2sp3(
        {"--start", c.start, "--stop", c.stop, "--step", c.step, "-o", out, gnss_data(c.nav)});
    ASSERT_EQ(r.status, 0) << r.err;
    const gnss::Sp3File ours = gnss::read_sp3_file(out);
    EXPECT_TRUE(ours.problems.empty());
    const gnss::Sp3File truth = gnss::read_sp3_file(gnss_data(c.sp3));

    std::map<gnss::Time, const gnss::Sp3Epoch*> ours_at;
    for (const gnss::Sp3Epoch& e : ours.epochs)
      ours_at[e.t] = &e;
    std::map<std::string, std::vector<double>> dist, clock_diff;
    for (const gnss::Sp3Epoch& te : truth.epochs) {
      const auto oe = ours_at.find(te.t);
      if (oe == ours_at.end()) continue;
      std::map<SatId, const gnss::Sp3Entry*> mine;
      for (const gnss::Sp3Entry& e : oe->second->sats)
        mine[e.sat] = &e;
      for (const gnss::Sp3Entry& p : te.sats) {
        const auto it = mine.find(p.sat);
        if (it == mine.end() || !it->second->pos || !p.pos) continue;
        const gnss::Sp3Position& a = *it->second->pos;
        const double dx = a.x_km - p.pos->x_km, dy = a.y_km - p.pos->y_km,
                     dz = a.z_km - p.pos->z_km;
        dist[group_of(p.sat)].push_back(1000.0 * std::sqrt(dx * dx + dy * dy + dz * dz));
        if (p.clock_us && it->second->clock_us)
          clock_diff[group_of(p.sat)].push_back(*it->second->clock_us - *p.clock_us);
      }
    }
    for (const std::string& g : c.groups)
      EXPECT_GE(dist[g].size(), 20u) << g << ": too few positions compared";
    for (const Limit& l : limits) {
      const auto& d = dist[l.group];
      if (d.empty()) continue;
      const double median = quantile(d, 0.5), p99 = quantile(d, 0.99);
      // Clocks: one constant per group (the reference signals differ), then the spread.
      std::string clock = "-";
      if (clock_diff[l.group].size() > 10) {
        const double offset_us = quantile(clock_diff[l.group], 0.5);
        std::vector<double> res;
        for (const double x : clock_diff[l.group])
          res.push_back(std::fabs(x - offset_us) * 1e-6 * 299792458.0);
        char buf[80];
        std::snprintf(buf, sizeof buf, "offset %.1f ns, median %.2f m", offset_us * 1e3,
                      quantile(res, 0.5));
        clock = buf;
      }
      std::printf("%-38s %-5s n=%5zu median %5.2f m p99 %6.2f m; clock %s\n", c.nav, l.group,
                  d.size(), median, p99, clock.c_str());
      EXPECT_LE(median, l.median_m) << l.group;
      EXPECT_LE(p99, 3.0 * l.median_m) << l.group;
    }
  }
}

// ---- what the program writes -------------------------------------------------------------

TEST(Nav2sp3Output, EpochsSatellitesAndHeader) {
  const Outcome r = nav2sp3({"--systems", "GE", "--start", "2020-06-25T12:00:00", "--stop",
                             "2020-06-25T13:00:00", "--step", "600", gnss_data(mojn)});
  ASSERT_EQ(r.status, 0) << r.err;
  const gnss::Sp3File f = gnss::parse_sp3(r.out, "out");
  EXPECT_TRUE(f.problems.empty());
  EXPECT_EQ(f.header.version, 'd');
  EXPECT_EQ(f.header.orbit_type, "BCT");
  EXPECT_EQ(f.header.time_system, "GPS");
  EXPECT_EQ(f.header.file_type, 'M');
  EXPECT_EQ(f.header.interval_s, 600.0);
  ASSERT_EQ(f.epochs.size(), 7u);  // 12:00 to 13:00 inclusive
  EXPECT_EQ(f.epochs.back().t, gnss::parse_iso("2020-06-25T13:00:00"));
  // GPS before Galileo, each by number; only the systems asked for.
  ASSERT_FALSE(f.header.sats.empty());
  EXPECT_TRUE(std::is_sorted(f.header.sats.begin(), f.header.sats.end(), [](SatId a, SatId b) {
    return (a.system == System::gps) != (b.system == System::gps) ? a.system == System::gps
                                                                  : a.prn < b.prn;
  }));
  for (const SatId s : f.header.sats)
    EXPECT_TRUE(s.system == System::gps || s.system == System::galileo) << to_string(s);
  // Every listed satellite at every epoch, with a position at one epoch at least.
  std::map<SatId, int> with_pos;
  for (const gnss::Sp3Epoch& e : f.epochs) {
    ASSERT_EQ(e.sats.size(), f.header.sats.size());
    for (const gnss::Sp3Entry& s : e.sats) {
      EXPECT_EQ(s.pos.has_value(), s.clock_us.has_value()) << to_string(s.sat);
      with_pos[s.sat] += s.pos ? 1 : 0;
    }
  }
  for (const SatId s : f.header.sats)
    EXPECT_GT(with_pos[s], 0) << to_string(s);
  // A GPS broadcast position sits at GPS altitude.
  const auto& p = *f.epochs[0].sats[0].pos;
  EXPECT_NEAR(std::hypot(p.x_km, p.y_km, p.z_km), 26560.0, 300.0);
}

// An input's name longer than a comment line goes on over more lines, not cut: the file can
// be found again from its header.
TEST(Nav2sp3Output, LongInputNamesAreWrappedNotCut) {
  TempDir dir;
  const std::string folder = dir / std::string(60, 'f') + "/" + std::string(50, 'g');
  fs::create_directories(folder);
  const std::string name = folder + "/" + std::string(40, 'n') + ".10n";
  fs::copy_file(elvkit::testsupport::data_path("brdc1820.10n"), name);
  const Outcome o = nav2sp3({"--start", "2010-07-01T12:00", "--stop", "2010-07-01T12:00", name});
  ASSERT_EQ(o.status, 0) << o.err;
  std::istringstream lines(o.out);
  std::string line, joined;
  bool input = false;
  while (std::getline(lines, line) && line.rfind("*  ", 0) != 0) {
    if (line.rfind("/* input: ", 0) == 0) {
      input = true;
      joined = line.substr(10);
    } else if (input && line.rfind("/*   ", 0) == 0) {
      joined += line.substr(5);
    } else {
      input = false;
    }
    EXPECT_LE(line.size(), 80u) << line;
  }
  EXPECT_EQ(joined, name);
}

TEST(Nav2sp3Output, GeostationaryOnTheEquatorKeepsItsPosition) {
  // S23 and S36 broadcast Z = 0 exactly all day; their positions are written and read back
  // at every epoch, on the equator at geostationary radius.
  const Outcome r = nav2sp3({"--systems", "S", gnss_data("BRDC00IGS_R_20230010000_01D_MN.rnx.gz")});
  ASSERT_EQ(r.status, 0) << r.err;
  const gnss::Sp3File f = gnss::parse_sp3(r.out, "out");
  ASSERT_EQ(f.epochs.size(), 288u);
  std::map<SatId, int> with_pos;
  for (const gnss::Sp3Epoch& e : f.epochs)
    for (const gnss::Sp3Entry& s : e.sats)
      if (s.pos && (s.sat.prn == 23 || s.sat.prn == 36)) {
        ++with_pos[s.sat];
        EXPECT_LE(std::fabs(s.pos->z_km), 1e-6);
        EXPECT_NEAR(std::hypot(s.pos->x_km, s.pos->y_km), 42164.0, 10.0);
      }
  EXPECT_EQ(with_pos[(SatId{System::sbas, 23})], 288);
  EXPECT_EQ(with_pos[(SatId{System::sbas, 36})], 288);
}

TEST(Nav2sp3Output, FractionalStepKeepsTheGrid) {
  // 0.1 s steps summed a thousand times would drift; the epochs are start + k * step.
  const Outcome r = nav2sp3({"--systems", "G", "--start", "2020-06-25T12:00:00", "--stop",
                             "2020-06-25T12:01:40", "--step", "0.1", gnss_data(mojn)});
  ASSERT_EQ(r.status, 0) << r.err;
  const gnss::Sp3File f = gnss::parse_sp3(r.out, "out");
  ASSERT_EQ(f.epochs.size(), 1001u);
  EXPECT_EQ(r.out.find("*  2020  6 25 12  1 40.00000000"), r.out.rfind("*  2020"));
  EXPECT_NE(r.out.find("*  2020  6 25 12  0 33.30000000\n"), std::string::npos);
}

TEST(Nav2sp3Output, SeveralFilesMerge) {
  // The same records twice are kept once: the output is that of one copy, but for the
  // comment naming the inputs.
  const auto body = [](const std::string& s) { return s.substr(s.find("\n*  ")); };
  const std::vector<std::string> span{"--start", "2020-06-25T06:00:00", "--stop",
                                      "2020-06-25T07:00:00"};
  auto args = span;
  args.push_back(gnss_data(mojn));
  const Outcome once = nav2sp3(args);
  args.push_back(gnss_data(mojn));
  const Outcome twice = nav2sp3(args);
  ASSERT_EQ(once.status, 0) << once.err;
  ASSERT_EQ(twice.status, 0) << twice.err;
  EXPECT_EQ(body(twice.out), body(once.out));
  // A GLONASS RINEX 2 file of another day adds its satellites' records: its satellites are
  // listed over a span reaching both days.
  const Outcome both =
      nav2sp3({"--systems", "R", "--start", "2020-05-15T12:00:00", "--stop", "2020-06-25T12:00:00",
               "--step", "86400", gnss_data(mojn), gnss_data("brdc1360.20g")});
  ASSERT_EQ(both.status, 0) << both.err;
  const gnss::Sp3File f = gnss::parse_sp3(both.out, "both");
  ASSERT_EQ(f.epochs.size(), 42u);
  std::size_t first = 0, last = 0;
  for (const auto& e : f.epochs.front().sats)
    first += e.pos ? 1u : 0u;
  for (const auto& e : f.epochs.back().sats)
    last += e.pos ? 1u : 0u;
  EXPECT_GE(first, 5u);
  EXPECT_GE(last, 5u);
  for (std::size_t k = 1; k + 1 < f.epochs.size(); ++k)
    for (const auto& e : f.epochs[k].sats)
      EXPECT_FALSE(e.pos) << "no record covers day " << k;
}

TEST(Nav2sp3Output, SameTextOnAnyNumberOfThreads) {
  // Epochs are computed and formatted side by side in blocks and written in turn: the text
  // is the same on one thread and on several, for a span that ends inside a block and for
  // both first passes (broadcast records alone; a precise file beside them, asked at every
  // epoch).
  const std::string nav = gnss_data("BRDC00IGS_R_20230010000_01D_MN.rnx.gz");
  const std::string sp3 = gnss_data("COD0MGXFIN_20230010000_01D_05M_ORB.SP3.gz");
  const std::vector<std::vector<std::string>> inputs = {{nav}, {sp3, nav}};
  for (const auto& files : inputs) {
    std::vector<std::string> args{
        "--start", "2023-01-01T10:00:00", "--stop", "2023-01-01T12:03:30", "--step", "30"};
    args.insert(args.end(), files.begin(), files.end());
    std::string first;
    for (const char* threads : {"1", "2", "7"}) {
      auto a = args;
      a.insert(a.begin(), {"--threads", threads});
      const Outcome r = nav2sp3(a);
      ASSERT_EQ(r.status, 0) << r.err;
      if (first.empty())
        first = r.out;
      else
        EXPECT_EQ(r.out, first) << files.size() << " files, " << threads << " threads";
    }
    EXPECT_EQ(gnss::parse_sp3(first, "out").epochs.size(), 248u);
  }
}

TEST(Nav2sp3Output, AllHealthAddsUnhealthyRecords) {
  // The station file holds records flagged unhealthy: taking them gives more positions and
  // lists every satellite the healthy run lists.
  auto positions = [](const gnss::Sp3File& f) {
    std::size_t n = 0;
    for (const gnss::Sp3Epoch& e : f.epochs)
      for (const gnss::Sp3Entry& s : e.sats)
        n += s.pos ? 1u : 0u;
    return n;
  };
  const Outcome healthy = nav2sp3({gnss_data(mojn)});
  ASSERT_EQ(healthy.status, 0) << healthy.err;
  const gnss::Sp3File h = gnss::parse_sp3(healthy.out, "healthy");
  // --all-health: unhealthy records only where no healthy one is valid; --any-health: the
  // nearest record whatever its health. Both add positions and keep every satellite.
  for (const char* flag : {"--all-health", "--any-health"}) {
    const Outcome all = nav2sp3({flag, gnss_data(mojn)});
    ASSERT_EQ(all.status, 0) << flag << ": " << all.err;
    const gnss::Sp3File a = gnss::parse_sp3(all.out, "all");
    EXPECT_GT(positions(a), positions(h)) << flag;
    for (const SatId s : h.header.sats)
      EXPECT_NE(std::find(a.header.sats.begin(), a.header.sats.end(), s), a.header.sats.end())
          << flag << ": " << to_string(s);
  }
  const Outcome both = nav2sp3({"--all-health", "--any-health", gnss_data(mojn)});
  EXPECT_EQ(both.status, 2);
  EXPECT_EQ(both.err, "nav2sp3: --all-health and --any-health: give one of them\n");
}

// ---- other orbit sources -----------------------------------------------------------------

TEST(Nav2sp3Sources, AnySourceWrittenAndNamed) {
  // Precise orbits, broadcast records, both, and an almanac alone: each source's positions,
  // named in the header's comments, with the orbit type that says what they are.
  struct Case {
    std::vector<std::string> inputs;
    std::vector<std::string> extra;  // options
    const char* orbit_type;
    const char* sources_comment;  // nullptr: broadcast alone, no such line
  };
  const std::string cod = gnss_data("COD0MGXFIN_20230010000_01D_05M_ORB.SP3.gz");
  const std::string brdc = gnss_data("BRDC00IGS_R_20230010000_01D_MN.rnx.gz");
  const Case cases[] = {
      {{cod}, {}, "FIT", "sources (positions): sp3 "},
      {{brdc}, {}, "BCT", nullptr},
      // Broadcast before the precise day starts, precise from its first node on.
      {{brdc, cod},
       {"--start", "2022-12-31T23:00:00", "--stop", "2023-01-01T02:00:00"},
       "BCT",
       "sources (positions): sp3 279 broadcast 124"},
      {{gnss_data("almanac/multi-2023-02.alm")},
       {"--start", "2023-02-20T00:00:00", "--stop", "2023-02-20T12:00:00"},
       "EXT",
       "sources (positions): almanac "},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"--systems", "G", "--step", "900"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.insert(args.end(), c.inputs.begin(), c.inputs.end());
    const Outcome r = nav2sp3(args);
    ASSERT_EQ(r.status, 0) << c.inputs[0] << "\n" << r.err;
    const gnss::Sp3File f = gnss::parse_sp3(r.out, "out");
    EXPECT_TRUE(f.problems.empty()) << c.inputs[0];
    EXPECT_EQ(f.header.orbit_type, c.orbit_type) << c.inputs[0];
    const auto has = [&](const std::string& start) {
      return std::any_of(f.header.comments.begin(), f.header.comments.end(),
                         [&](const std::string& l) { return l.starts_with(start); });
    };
    if (c.sources_comment) {
      EXPECT_TRUE(has(c.sources_comment)) << c.inputs[0] << "\n" << r.out.substr(0, 2400);
    } else {
      EXPECT_FALSE(has("sources")) << c.inputs[0];
    }
    ASSERT_GT(f.epochs.size(), 10u) << c.inputs[0];
    EXPECT_GT(f.header.sats.size(), 20u) << c.inputs[0];
  }
  // Written precise orbits hold the file's own values at its nodes.
  const Outcome r = nav2sp3({"--systems", "G", "--step", "300", cod});
  ASSERT_EQ(r.status, 0) << r.err;
  const gnss::Sp3File mine = gnss::parse_sp3(r.out, "mine");
  const gnss::Sp3File theirs = gnss::read_sp3_file(cod);
  ASSERT_EQ(mine.epochs.size(), theirs.epochs.size());
  std::size_t same = 0;
  for (std::size_t k = 0; k < mine.epochs.size(); ++k)
    for (const gnss::Sp3Entry& e : mine.epochs[k].sats)
      for (const gnss::Sp3Entry& t : theirs.epochs[k].sats)
        if (t.sat == e.sat && t.pos && e.pos) {
          EXPECT_EQ(e.pos->x_km, t.pos->x_km);
          EXPECT_EQ(e.clock_us, t.clock_us);
          ++same;
        }
  EXPECT_GT(same, 8000u);
}

// ---- the span of epochs ------------------------------------------------------------------

TEST(Nav2sp3Span, DefaultsAndLimits) {
  const Outcome whole = nav2sp3({"--systems", "G", gnss_data(mojn)});
  ASSERT_EQ(whole.status, 0) << whole.err;
  const gnss::Sp3File f = gnss::parse_sp3(whole.out, "whole");
  ASSERT_FALSE(f.epochs.empty());
  // The first epoch is on the 300 s grid of its day.
  EXPECT_EQ(f.epochs.front().t.sec % 300, 0);
  EXPECT_EQ(f.epochs.front().t.frac, 0.0);
  EXPECT_EQ(f.header.interval_s, 300.0);
  // The whole day is in it.
  EXPECT_LE(f.epochs.front().t, *gnss::parse_iso("2020-06-25T00:00:00"));
  EXPECT_GE(f.epochs.back().t, *gnss::parse_iso("2020-06-25T22:00:00"));

  // A span of no satellite: nothing written, status 1.
  const Outcome empty =
      nav2sp3({"--start", "2021-01-01T00:00:00", "--stop", "2021-01-01T01:00:00", gnss_data(mojn)});
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.out, "");
  EXPECT_EQ(empty.err,
            "nav2sp3: no satellite has a valid ephemeris from 2021-01-01T00:00:00 to "
            "2021-01-01T01:00:00\n");
  // A start after the files' last record, stop left to its default: no epochs.
  const Outcome late = nav2sp3({"--start", "2021-01-01T00:00:00", gnss_data(mojn)});
  EXPECT_EQ(late.status, 2);
  EXPECT_EQ(late.out, "");
  EXPECT_EQ(late.err.substr(0, 50), "nav2sp3: no epochs: the start 2021-01-01T00:00:00 ");
  // More epochs than the header can count.
  const Outcome many = nav2sp3({"--start", "2020-01-01T00:00:00", "--stop", "2020-12-31T00:00:00",
                                "--step", "1", gnss_data(mojn)});
  EXPECT_EQ(many.status, 2);
  EXPECT_EQ(many.err,
            "nav2sp3: 2020-01-01T00:00:00 to 2020-12-31T00:00:00 every 1 s is more than "
            "9999999 epochs\n");
}

TEST(Nav2sp3Span, TypedOnTheTimeScale) {
  // The same hour typed in UTC and in local time: the SP3 file's epochs are GPS time, 18 s
  // ahead of UTC in 2020.
  const gnss::Time first = *gnss::parse_iso("2020-06-25T12:00:18");
  for (const std::vector<std::string>& scale :
       {std::vector<std::string>{"--time-scale", "utc"}, {"--utc-offset", "+02:00"}}) {
    std::vector<std::string> args = scale;
    const bool utc = scale[0] == "--time-scale";
    for (const char* a :
         {"--systems", "G", "--start", utc ? "2020-06-25T12:00" : "2020-06-25T14:00", "--stop",
          utc ? "2020-06-25T13:00Z" : "2020-06-25T15:00"})
      args.emplace_back(a);
    args.push_back(gnss_data(mojn));
    const Outcome r = nav2sp3(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const gnss::Sp3File f = gnss::parse_sp3(r.out, "scale");
    ASSERT_EQ(f.epochs.size(), 13u) << scale[1];
    EXPECT_EQ(f.epochs.front().t, first) << scale[1];
  }
  const Outcome bad = nav2sp3({"--time-scale", "tai", gnss_data(mojn)});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "nav2sp3: --time-scale: unknown scale 'tai' (gps, utc or local)\n");
}

TEST(Nav2sp3Span, FollowsWhereOrbitsAre) {
  // One record whose reference time is off the step grid: its validity window (toe 17:51:44,
  // fit 4 h), not an empty span.
  const std::string one = elvkit::testsupport::data_path("minimal2.10n");
  const Outcome single = nav2sp3({one});
  ASSERT_EQ(single.status, 0) << single.err;
  const gnss::Sp3File f = gnss::parse_sp3(single.out, "single");
  ASSERT_FALSE(f.epochs.empty());
  EXPECT_EQ(f.epochs.front().t, *gnss::parse_iso("1999-09-02T15:55:00"));
  EXPECT_EQ(f.epochs.back().t, *gnss::parse_iso("1999-09-02T19:50:00"));

  // A record 21 years from the rest does not stretch the span; it is reported.
  const Outcome day = nav2sp3({"--systems", "G", gnss_data(mojn)});
  const Outcome stale = nav2sp3({"--systems", "G", one, gnss_data(mojn)});
  ASSERT_EQ(stale.status, 0) << stale.err;
  EXPECT_EQ(stale.out.substr(0, 200), day.out.substr(0, 200));
  EXPECT_NE(stale.err.find("minimal2.10n:3: warning: G06 record of 1999-09-02T17:51:44 lies 7601 "
                           "days from the other records' validity; left out of the span"),
            std::string::npos)
      << stale.err;
  // Given times are taken as they are, and nothing is reported.
  const Outcome asked = nav2sp3({"--systems", "G", "--start", "2020-06-25T00:00:00", "--stop",
                                 "2020-06-25T01:00:00", one, gnss_data(mojn)});
  EXPECT_EQ(asked.status, 0);
  EXPECT_EQ(asked.err, "");
}

TEST(Nav2sp3Predict, RecordsCarriedOnlyWhenAsked) {
  const std::string day124 = gnss_data("predict/NYA100NOR_S_20241240000_01D_GN.rnx.gz");
  const std::vector<std::string> later = {
      "--start", "2024-05-06T00:00:00", "--stop", "2024-05-06T01:00:00", "--step", "900"};
  std::vector<std::string> args = later;
  args.push_back(day124);
  const Outcome off = nav2sp3(args);
  EXPECT_EQ(off.status, 1);
  args.insert(args.begin(), "--predict");
  const Outcome on = nav2sp3(args);
  ASSERT_EQ(on.status, 0) << on.err;
  const gnss::Sp3File f = gnss::parse_sp3(on.out, "predicted");
  ASSERT_EQ(f.epochs.size(), 5u);
  EXPECT_GE(f.header.sats.size(), 28u);
  EXPECT_NE(on.out.find("records carried on (predicted)"), std::string::npos);
  for (const auto& e : f.epochs)
    for (const auto& s : e.sats)
      EXPECT_TRUE(s.pos.has_value()) << gnss::to_string(s.sat);
}

// ---- the output file ---------------------------------------------------------------------

TEST(Nav2sp3OutputFile, WrittenWholeOrNotAtAll) {
  TempDir dir;
  const std::vector<std::string> span{"--systems",           "E",      "--start",
                                      "2020-06-25T06:00:00", "--stop", "2020-06-25T06:30:00"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> a = span;
    a.insert(a.end(), more.begin(), more.end());
    return nav2sp3(a);
  };
  const std::string out = dir / "out.sp3";
  const Outcome ok = with({"-o", out, gnss_data(mojn)});
  ASSERT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(ok.out, "");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"out.sp3"});
  std::ifstream in(out);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(text, with({gnss_data(mojn)}).out);

  // An unreadable input after a good one: the earlier output stays as it was, no leftovers.
  const Outcome bad = with({"-o", out, gnss_data(mojn), dir / "missing.rnx"});
  EXPECT_EQ(bad.status, 2);
  std::ifstream again(out);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), std::istreambuf_iterator<char>()),
            text);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"out.sp3"});

  // Nothing to write: no file at all.
  const Outcome none = nav2sp3({"--start", "2021-01-01T00:00:00", "--stop", "2021-01-01T01:00:00",
                                "-o", dir / "none.sp3", gnss_data(mojn)});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"out.sp3"});

  // Where the file cannot go: status 1, said so, nothing left behind.
  fs::create_directory(dir / "sub");
  for (const std::string& target : {dir / "no-such-dir/out.sp3", dir / "sub"}) {
    const Outcome r = with({"-o", target, gnss_data(mojn)});
    EXPECT_EQ(r.status, 1) << target;
    EXPECT_EQ(r.err.rfind("nav2sp3: cannot write " + target + ": ", 0), 0u) << r.err;
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"out.sp3", "sub"}));
    EXPECT_TRUE(fs::is_empty(dir / "sub"));
  }
}

// On a terminal: a summary line of what was written (the progress bar cleared before it);
// --quiet keeps the terminal clean; "-o -" is standard output.
TEST(Nav2sp3Terminal, SummaryLineAndQuiet) {
  const std::vector<std::string> args{
      "--systems",           "G",      "--start", "2020-06-25T12:00:00", "--stop",
      "2020-06-25T12:20:00", "--step", "600",     gnss_data(mojn)};
  std::ostringstream out, err;
  ASSERT_EQ(run(args, out, err, true), 0) << err.str();
  const gnss::Sp3File f = gnss::parse_sp3(out.str(), "out");
  const std::string want = "nav2sp3: " + std::to_string(f.header.sats.size()) +
                           " satellites x 3 epochs to standard output\n";
  const std::string e = err.str();
  ASSERT_GE(e.size(), want.size());
  EXPECT_EQ(e.substr(e.size() - want.size()), want);

  auto quiet = args;
  quiet.insert(quiet.begin(), {"-q", "-o", "-"});
  std::ostringstream q_out, q_err;
  ASSERT_EQ(run(quiet, q_out, q_err, true), 0);
  // The warnings stay (G06's record ends at 12:10), the bar and the summary line go.
  EXPECT_EQ(q_err.str(),
            "nav2sp3: warning: 2 of 3 epochs lack orbits for 1 satellite (G06; 2 of 69 positions "
            "without orbits), from 2020-06-25T12:10:00 to 2020-06-25T12:20:00; --predict, an "
            "almanac or the navigation file of those days would help\n");
  EXPECT_EQ(q_out.str(), out.str());
}

}  // namespace

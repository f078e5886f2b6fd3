// Every orbit source in one: the best source per satellite and epoch, the span where orbits
// exist, and inputs told apart by their content, plain or gzip, mixed in one run.
#include "elvkit/gnss/orbits.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/gnss_data.hpp"
#include "tests/support/gzip.hpp"
#include "tests/support/measures.hpp"

namespace {

using elvkit::testsupport::at;

namespace gnss = elvkit::gnss;
namespace fs = std::filesystem;
using elvkit::testsupport::gnss_data;
using gnss::OrbitInputKind;
using gnss::SatId;
using gnss::Source;
using gnss::System;
using gnss::Time;

const std::string brdc_2023 = "BRDC00IGS_R_20230010000_01D_MN.rnx.gz";
const std::string cod_2023 = "COD0MGXFIN_20230010000_01D_05M_ORB.SP3.gz";

// A file of its own in the temporary folder, removed afterwards.
class TempFile {
 public:
  TempFile(const std::string& name, const std::string& bytes)
      : path_(fs::temp_directory_path() / ("orbits_test_" + std::to_string(::getpid()) + name)) {
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  ~TempFile() { fs::remove(path_); }
  [[nodiscard]] std::string path() const { return path_; }

 private:
  fs::path path_;
};

// The 2023-01-01 precise orbits from 06:00 to 12:00 only, broadcast records of the whole day.
gnss::Orbits day_with_precise_morning() {
  gnss::Orbits o;
  std::vector<gnss::Problem> problems;
  gnss::Sp3File sp3 = gnss::read_sp3_file(gnss_data(cod_2023));
  std::erase_if(sp3.epochs, [](const gnss::Sp3Epoch& e) {
    return e.t < at(2023, 1, 1, 6, 0, 0.0) || e.t > at(2023, 1, 1, 12, 0, 0.0);
  });
  o.precise.add(sp3, problems);
  o.broadcast.add(gnss::read_nav_file(gnss_data(brdc_2023)), problems);
  return o;
}

// ---- the best source --------------------------------------------------------------------

// Satellites left out by the user get no state from any source, with or without a cursor,
// over [from, until); the others are untouched.
TEST(OrbitsChoice, LeftOutSatellitesHaveNoState) {
  const gnss::Orbits o = day_with_precise_morning();
  const SatId g01{System::gps, 1}, g02{System::gps, 2}, e11{System::galileo, 11};
  gnss::OrbitOptions opt;
  opt.exclude.add({g01, at(2023, 1, 1, 7, 0, 0.0), at(2023, 1, 1, 9, 0, 0.0), "", "test"});
  opt.exclude.add({e11, std::nullopt, std::nullopt, "", "test"});
  struct Case {
    SatId sat;
    Time t;
    bool left_out;
  } cases[] = {
      {g01, at(2023, 1, 1, 6, 59, 59.0), false},  // precise, before the outage
      {g01, at(2023, 1, 1, 7, 0, 0.0), true},     // its first instant
      {g01, at(2023, 1, 1, 8, 59, 59.0), true},
      {g01, at(2023, 1, 1, 9, 0, 0.0), false},  // its end is not in it
      {g02, at(2023, 1, 1, 8, 0, 0.0), false},
      {e11, at(2023, 1, 1, 8, 0, 0.0), true},   // precise
      {e11, at(2023, 1, 1, 20, 0, 0.0), true},  // broadcast
  };
  gnss::OrbitCursor cursor;
  for (const Case& c : cases) {
    SCOPED_TRACE(to_string(c.sat) + " " + to_iso(c.t));
    ASSERT_TRUE(o.state(c.sat, c.t));  // every case has an orbit
    EXPECT_EQ(!o.state(c.sat, c.t, opt), c.left_out);
    EXPECT_EQ(o.state(c.sat, c.t, opt, cursor) == nullptr, c.left_out);
  }
}

TEST(OrbitsChoice, PreciseThenBroadcastThenAlmanac) {
  gnss::Orbits o = day_with_precise_morning();
  // An almanac entry of G01 for the next day (elements of its 2016 almanac, moved): used
  // only where nothing better covers; a second one flagged unhealthy for G02.
  gnss::Almanac alm = gnss::read_almanac_file(gnss_data("almanac/yuma-2016-03-02.txt"),
                                              {at(2016, 3, 2, 0, 0, 0.0), std::nullopt});
  ASSERT_GE(alm.entries.size(), 2u);
  alm.entries.resize(2);
  for (gnss::AlmanacEntry& e : alm.entries) {
    e.toa = at(2023, 1, 3, 0, 0, 0.0);
    e.week_start = at(2023, 1, 1, 0, 0, 0.0);
  }
  alm.entries[1].sat = {System::gps, 2};
  alm.entries[1].health = 63;
  alm.entries[1].healthy = false;
  std::vector<gnss::Problem> problems;
  o.almanacs.add(alm, problems);

  struct Case {
    SatId sat;
    Time t;
    std::optional<Source> want;
  };
  const SatId g01{System::gps, 1}, g02{System::gps, 2}, e11{System::galileo, 11};
  const Case cases[] = {
      {g01, at(2023, 1, 1, 8, 2, 30.0), Source::sp3},
      {e11, at(2023, 1, 1, 12, 0, 0.0), Source::sp3},        // the last precise node
      {e11, at(2023, 1, 1, 12, 0, 1.0), Source::broadcast},  // just past it
      {g01, at(2023, 1, 1, 3, 0, 0.0), Source::broadcast},
      {g01, at(2023, 1, 3, 0, 0, 0.0), Source::almanac},  // a day past the records
      {g02, at(2023, 1, 3, 0, 0, 0.0), std::nullopt},     // its entry is unhealthy
      {e11, at(2023, 1, 3, 0, 0, 0.0), std::nullopt},     // no almanac of it
  };
  for (const Case& c : cases) {
    const auto st = o.state(c.sat, c.t);
    ASSERT_EQ(st.has_value(), c.want.has_value()) << to_string(c.sat) << " " << to_iso(c.t);
    if (st) {
      EXPECT_EQ(st->source, *c.want) << to_string(c.sat) << " " << to_iso(c.t);
    }
  }
  // The precise orbit and the broadcast record agree to metres where both cover.
  const Time t = at(2023, 1, 1, 9, 0, 0.0);
  const auto p = o.precise.state(g01, t);
  const auto b = o.broadcast.state(g01, t);
  ASSERT_TRUE(p && b);
  EXPECT_LT(std::hypot(p->pos.x - b->pos.x, p->pos.y - b->pos.y, p->pos.z - b->pos.z), 5.0);
  // Almanacs can be turned off; unhealthy entries taken where the selection takes them.
  gnss::OrbitOptions no_almanac;
  no_almanac.use_almanac = false;
  EXPECT_FALSE(o.state(g01, at(2023, 1, 3, 0, 0, 0.0), no_almanac));
  gnss::OrbitOptions any;
  any.select.health = gnss::HealthPolicy::any;
  const auto unhealthy = o.state(g02, at(2023, 1, 3, 0, 0, 0.0), any);
  ASSERT_TRUE(unhealthy);
  EXPECT_FALSE(unhealthy->healthy);
  EXPECT_EQ(o.sources(), (std::vector<Source>{Source::sp3, Source::broadcast, Source::almanac}));
}

TEST(OrbitsSpan, WhereTheSourcesGiveOrbits) {
  const gnss::Orbits o = day_with_precise_morning();
  const auto span = o.span();
  ASSERT_TRUE(span);
  const auto nav = o.broadcast.orbit_span();
  ASSERT_TRUE(nav);
  EXPECT_EQ(span->first, std::min(nav->first_ref, at(2023, 1, 1, 6, 0, 0.0)));
  EXPECT_EQ(span->second, std::max(nav->last_ref, at(2023, 1, 1, 12, 0, 0.0)));
  // Precise orbits alone, and per system.
  gnss::Orbits precise_only;
  std::vector<gnss::Problem> problems;
  precise_only.precise.add(gnss::read_sp3_file(gnss_data(cod_2023)), problems);
  EXPECT_EQ(precise_only.span(), (std::pair{at(2023, 1, 1, 0, 0, 0.0), at(2023, 1, 2, 0, 0, 0.0)}));
  EXPECT_FALSE(precise_only.span({}, {System::navic}));
  EXPECT_FALSE(gnss::Orbits{}.span());
}

// The default span starts and ends where the records give orbits for at least half as many
// satellites as they ever do: a station file's records of the evening before, valid for a few
// satellites, stay out; a whole day, one record's window and precise orbits stay whole.
TEST(OrbitsSpan, WhereCoverageReachesHalfItsMost) {
  using elvkit::testsupport::data_path;
  struct Case {
    std::string path;
    std::vector<System> systems;
    Time raw_first, raw_last, first, last;
  };
  const Case cases[] = {
      {gnss_data("MOJN00DNK_R_20201770000_01D_MN.rnx.gz"),
       {},
       at(2020, 6, 24, 20, 10, 0.0),
       at(2020, 6, 26, 0, 0, 0.0),
       at(2020, 6, 24, 22, 30, 0.0),
       at(2020, 6, 26, 0, 0, 0.0)},
      {gnss_data("KMS300DNK_R_20221591000_01H_MN.rnx.gz"),
       {},
       at(2022, 6, 8, 6, 30, 0.0),
       at(2022, 6, 8, 12, 0, 0.0),
       at(2022, 6, 8, 8, 5, 0.0),
       at(2022, 6, 8, 12, 0, 0.0)},
      {gnss_data(brdc_2023),
       {},
       at(2022, 12, 31, 23, 30, 0.0),
       at(2023, 1, 2, 0, 0, 0.0),
       at(2022, 12, 31, 23, 30, 0.0),
       at(2023, 1, 2, 0, 0, 0.0)},
      // One GPS record: its validity window, whole.
      {data_path("minimal2.10n"),
       {System::gps},
       at(1999, 9, 2, 15, 51, 44.0),
       at(1999, 9, 2, 19, 51, 44.0),
       at(1999, 9, 2, 15, 51, 44.0),
       at(1999, 9, 2, 19, 51, 44.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    gnss::Orbits o;
    std::vector<gnss::Problem> problems;
    o.broadcast.add(gnss::read_nav_file(c.path), problems);
    const auto raw = o.raw_span({}, c.systems);
    const auto span = o.span({}, c.systems);
    ASSERT_TRUE(raw && span);
    EXPECT_EQ(gnss::to_iso(raw->first), gnss::to_iso(c.raw_first));
    EXPECT_EQ(gnss::to_iso(raw->second), gnss::to_iso(c.raw_last));
    EXPECT_EQ(gnss::to_iso(span->first), gnss::to_iso(c.first));
    EXPECT_EQ(gnss::to_iso(span->second), gnss::to_iso(c.last));
  }
  // Records carried on give orbits everywhere in the raw span: nothing is cut.
  gnss::Orbits mojn;
  std::vector<gnss::Problem> problems;
  mojn.broadcast.add(gnss::read_nav_file(gnss_data("MOJN00DNK_R_20201770000_01D_MN.rnx.gz")),
                     problems);
  gnss::OrbitOptions predict;
  predict.select.predict = true;
  EXPECT_EQ(mojn.span(predict), mojn.raw_span(predict));
}

// ---- inputs by content --------------------------------------------------------------------

TEST(OrbitInputs, KindByContentPlainOrGzip) {
  struct Case {
    std::string name;
    std::optional<OrbitInputKind> kind;
  };
  const Case files[] = {
      {brdc_2023, OrbitInputKind::rinex_nav},
      {"brdc1360.20g", OrbitInputKind::rinex_nav},
      {"BRD400DLR_S_20230710000_01D_MN_excerpt.rnx", OrbitInputKind::rinex_nav},
      {cod_2023, OrbitInputKind::sp3},
      {"WUM0MGXULT_20220010000_01H_05M_ORB.SP3", OrbitInputKind::sp3},
      {"almanac/yuma-2016-03-02.txt", OrbitInputKind::almanac},
      {"almanac/sem-2016-03-02.al3", OrbitInputKind::almanac},
      {"almanac/galileo-2024-10-15.xml", OrbitInputKind::almanac},
      {"almanac/multi-2023-02.alm", OrbitInputKind::almanac},
  };
  for (const Case& c : files) {
    const std::string bytes = elvkit::testsupport::inflate_file(gnss_data(c.name));
    EXPECT_EQ(gnss::detect_orbit_input(bytes), c.kind) << c.name;
    EXPECT_EQ(gnss::detect_orbit_input(elvkit::testsupport::gzip_of(bytes)), c.kind) << c.name;
  }
  const Case texts[] = {
      {"", std::nullopt},
      {"#eP2023  1  1  0  0  0.00000000     288 ORBIT IGS20 FIT  COD\n", std::nullopt},
      {"#dX2023\n", std::nullopt},
      {"#cV2023  1  1\n", OrbitInputKind::sp3},
      // An SP3 first line that carries a RINEX label past its fields is SP3 (a fuzz finding).
      {"#dP2021 12 31  0  0  0.00000000     576   u+U IGS14 FIT  WHURINEX VERSION / TYPE\n",
       OrbitInputKind::sp3},
      {"hello\nworld\n", std::nullopt},
      {std::string(60, ' ') + "RINEX VERSION / TYPE\n", OrbitInputKind::rinex_nav},
      {std::string("\x1f\x8b\x08\x00", 4), std::nullopt},  // a gzip header and nothing more
  };
  for (const Case& c : texts)
    EXPECT_EQ(gnss::detect_orbit_input(c.name), c.kind) << c.name;
}

TEST(OrbitInputs, MixedInputsInOneRun) {
  // Navigation and precise orbits of 2023-01-01 and a planner almanac of February, whose
  // weeks need no outside date; the almanac named first is still read.
  const std::vector<std::string> paths{gnss_data("almanac/multi-2023-02.alm"), gnss_data(brdc_2023),
                                       gnss_data(cod_2023)};
  const gnss::OrbitInputs in = gnss::read_orbit_inputs(paths);
  ASSERT_EQ(in.files.size(), 3u);
  EXPECT_EQ(in.files[0].kind, OrbitInputKind::almanac);
  EXPECT_EQ(in.files[1].kind, OrbitInputKind::rinex_nav);
  EXPECT_EQ(in.files[2].kind, OrbitInputKind::sp3);
  EXPECT_EQ(in.files[2].records, 289u);  // both midnights
  EXPECT_GT(in.files[0].records, 50u);
  EXPECT_GT(in.orbits.broadcast.size(), 1000u);
  EXPECT_GT(in.orbits.precise.size(), 30000u);
  EXPECT_FALSE(in.orbits.almanacs.empty());
  for (const System s :
       {System::gps, System::glonass, System::galileo, System::beidou, System::qzss, System::sbas})
    EXPECT_TRUE(in.present.count(s)) << gnss::letter(s);
  // Only the systems asked for are interpreted; what the files hold is still known.
  gnss::OrbitInputOptions gps;
  gps.systems = {System::gps};
  const gnss::OrbitInputs g = gnss::read_orbit_inputs({gnss_data(brdc_2023)}, gps);
  for (const SatId s : g.orbits.broadcast.satellites())
    EXPECT_EQ(s.system, System::gps);
  EXPECT_TRUE(g.present.count(System::galileo));
}

TEST(OrbitInputs, AlmanacWeekFromTheOtherInputsOrTheRun) {
  // YUMA weeks are modulo 1024: resolved from the option, else from the other inputs' span;
  // alone and without a date the reader's message stands.
  const std::string yuma = gnss_data("almanac/yuma-2016-03-02.txt");
  gnss::OrbitInputOptions near;
  near.near = at(2016, 3, 2, 0, 0, 0.0);
  const gnss::OrbitInputs in = gnss::read_orbit_inputs({yuma}, near);
  const auto span = in.orbits.span();
  ASSERT_TRUE(span);
  EXPECT_LT(std::fabs(gnss::diff(span->first, at(2016, 3, 2, 0, 0, 0.0))), 7 * 86400.0);
  EXPECT_THROW((void)gnss::read_orbit_inputs({yuma}), gnss::InputError);
}

TEST(OrbitInputs, UnreadableInputsSayWhichAndWhy) {
  const TempFile text("text", "not an orbit file\n");
  const TempFile empty("empty", "");
  const TempFile obs(
      "obs", "     3.04           OBSERVATION DATA    M                   RINEX VERSION / TYPE\n");
  const TempFile cut_sp3("sp3", "#dP\n");
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {text.path(), text.path() + ": not a RINEX navigation, SP3 or almanac file"},
      {empty.path(), empty.path() + ": empty file"},
      {obs.path(), obs.path() + ": not a navigation file (file type \"O\")"},
      {"/nonexistent/x.rnx", "/nonexistent/x.rnx: No such file or directory"},
  };
  for (const Case& c : cases) {
    try {
      (void)gnss::read_orbit_inputs({gnss_data(brdc_2023), c.path});
      ADD_FAILURE() << c.path << " read";
    } catch (const gnss::InputError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // A cut SP3 file reads with problems, not as an error.
  const gnss::OrbitInputs in = gnss::read_orbit_inputs({cut_sp3.path()});
  EXPECT_FALSE(in.problems.empty());
  EXPECT_FALSE(in.orbits.span());
}

}  // namespace

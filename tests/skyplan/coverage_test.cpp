// Which source each position comes from, and the epochs the inputs give no orbit for: counted,
// warned of once, and a run with no orbit at all writes nothing.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "skyplan/cli.hpp"
#include "tests/support/cli_run.hpp"
#include "tests/support/gnss_data.hpp"

namespace cli = elvkit::skyplan::cli;

namespace {

using Args = std::vector<std::string>;

using elvkit::testsupport::Outcome;

Outcome skyplan(const Args& args) {
  return elvkit::testsupport::run_cli(cli::run, args);
}

using elvkit::testsupport::gnss_data;

const std::string brdc = gnss_data("BRDC00IGS_R_20230010000_01D_MN.rnx.gz");
const std::string cod = gnss_data("COD0MGXFIN_20230010000_01D_05M_ORB.SP3.gz");
const Args tokyo{"--site", "35.68,139.77,40"};

Args with(Args extra) {
  Args a = tokyo;
  a.insert(a.end(), extra.begin(), extra.end());
  return a;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

TEST(Coverage, SourceOfEachSatelliteRow) {
  // Precise orbits where they are, broadcast records before them: the rows say which.
  struct Case {
    Args inputs;
    const char* time;
    const char* source;
  };
  const Case cases[] = {
      {{cod}, "2023-01-01T06:00:00", ",sp3\n"},
      {{cod}, "2023-01-01T06:02:30", ",sp3\n"},
      {{brdc}, "2023-01-01T06:00:00", ",broadcast\n"},
      {{brdc, cod}, "2023-01-01T06:00:00", ",sp3\n"},
      {{brdc, cod}, "2022-12-31T23:55:00", ",broadcast\n"},
  };
  for (const Case& c : cases) {
    Args a =
        with({"--systems", "G", "--report", "satellites", "--start", c.time, "--stop", c.time});
    a.insert(a.end(), c.inputs.begin(), c.inputs.end());
    const Outcome r = skyplan(a);
    ASSERT_EQ(r.status, 0) << c.time << "\n" << r.err;
    const std::size_t rows = count(r.out, "\n") - 1;
    EXPECT_GT(rows, 5u) << c.time;
    EXPECT_EQ(count(r.out, c.source), rows) << c.time << "\n" << r.out;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
              "time_gps,sat,azimuth_deg,elevation_deg,range_m,healthy,age_s,source");
  }
}

TEST(Coverage, EpochsWithoutOrbitsCountedAndWarnedOnce) {
  // The precise day alone, asked for an hour past its end: the epochs after 00:00 of the
  // next day have no orbit; one warning says how many and from when to when.
  const Outcome r = skyplan(with({"--systems", "G", "--step", "600", "--start",
                                  "2023-01-01T23:30:00", "--stop", "2023-01-02T00:30:00", cod}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "skyplan: warning: 3 of 7 epochs lack orbits for 31 satellites (G01, G02, G03, G04, "
            "G05, G06, G07, G08, G09, G10 and 21 more; 93 satellite-epochs), from "
            "2023-01-02T00:10:00 to 2023-01-02T00:30:00; --predict, an almanac or the navigation "
            "file of those days would help\n");
  // The epochs report: no_orbit is the last column.
  std::istringstream lines(r.out);
  std::string l;
  std::vector<std::string> last;
  while (std::getline(lines, l))
    last.push_back(l.substr(l.rfind(',') + 1));
  ASSERT_EQ(last.size(), 8u);
  EXPECT_EQ(last, (std::vector<std::string>{"no_orbit", "0", "0", "0", "0", "31", "31", "31"}));
  // The summary counts the epochs.
  const Outcome s =
      skyplan(with({"--systems", "G", "--step", "600", "--start", "2023-01-01T23:30:00", "--stop",
                    "2023-01-02T00:30:00", "--report", "summary", cod}));
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(s.out.substr(s.out.rfind(',') + 1), "3\n");
}

TEST(Coverage, NoOrbitAtAnyEpochWritesNothing) {
  const Outcome r = skyplan(with({"--start", "2023-01-09T00:00:00", "--stop", "2023-01-09T01:00:00",
                                  "--systems", "GE", brdc, cod}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "skyplan: no orbit for any satellite of the systems asked for (GE) from "
            "2023-01-09T00:00:00 to 2023-01-09T01:00:00; --predict, an almanac or the "
            "navigation file of those days would help\n");
}

TEST(Coverage, DefaultSpanIsWhereTheInputsGiveOrbits) {
  // Precise orbits alone: their first to their last node, both midnights.
  const Outcome r = skyplan(with({"--systems", "G", "--step", "3600", cod}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count(r.out, "\n"), 26u);  // header and 25 epochs
  EXPECT_NE(r.out.find("\n2023-01-01T00:00:00,"), std::string::npos);
  EXPECT_NE(r.out.find("\n2023-01-02T00:00:00,"), std::string::npos);
}

}  // namespace

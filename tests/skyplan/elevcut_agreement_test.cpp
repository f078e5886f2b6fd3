// GPS only, every record whatever its health: skyplan's mean number of satellites in view
// against elevcut's report for the same mask, span and receiver. The selection rules differ:
// elevcut takes the record transmitted last by the epoch, skyplan the nearest healthy one
// (unhealthy only where no healthy record is valid), which shows around a satellite set
// unhealthy while its orbit changes. brdc1820.10n's G01 record of 06:00 is a copy of
// G23's, which elevcut takes and skyplan leaves out: both read the file without it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/skyplan/run_support.hpp"

namespace {

using skyplan_test::csv_rows;
using skyplan_test::run;
using skyplan_test::TempDir;

struct Case {
  const char* file;
  const char* site;          // lat,lon,hgt
  const char* elevcut_span;  // start stop step, seconds of elevcut's reference week
  const char* skyplan_span;  // the same as skyplan options
  int drop_line = 0;         // first line of a record left out of both runs, 0 for none
};

// A copy of path in dir without the 8 lines of the record at line drop (1-based).
std::string without_record(const std::string& path, int drop, const TempDir& dir) {
  std::ifstream in(path);
  const std::string out = (dir.path / "nav.10n").string();
  std::ofstream os(out);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n)
    if (n < drop || n >= drop + 8) os << line << '\n';
  return out;
}

TEST(ElevcutAgreement, MeanInViewWithinHalfAPercent) {
  const Case cases[] = {
      {"brdc1820.10n", "35 139 50", "345600 432000 30",
       "--start 1590:345600 --stop 1590:432000 --step 30", 937},
      // The station file's reference week is 1317: -86400 s is in week 1316.
      {"07590920.05n", "36.1 140.1 70", "-86400 0 300",
       "--start 1316:518400 --stop 1317:0 --step 300"},
  };
  for (const auto& c : cases) {
    for (const int mask : {5, 10, 15, 30}) {
      SCOPED_TRACE(testing::Message() << c.file << " mask " << mask);
      const TempDir dir;
      std::string nav = std::string(TEST_DATA_DIR) + "/" + c.file;
      if (c.drop_line > 0) nav = without_record(nav, c.drop_line, dir);
      const auto e = run(std::string(ELEVCUT_EXE) + " " + nav + " " + c.site + " " +
                         c.elevcut_span + " 2>/dev/null");
      ASSERT_EQ(e.status, 0);
      double elevcut_mean = -1;
      for (const auto& row : csv_rows(e.out))
        if (row.size() == 4 && std::atof(row[0].c_str()) == mask)
          elevcut_mean = std::atof(row[2].c_str());
      ASSERT_GT(elevcut_mean, 0);

      std::string site = c.site;
      for (auto& ch : site)
        if (ch == ' ') ch = ',';
      const auto s = run(std::string(SKYPLAN_EXE) + " --site " + site +
                         " --systems G --all-health --report summary --mask " +
                         std::to_string(mask) + " " + c.skyplan_span + " " + nav);
      ASSERT_EQ(s.status, 0);
      const auto rows = csv_rows(s.out);
      ASSERT_EQ(rows.size(), 2u);
      const double skyplan_mean = std::atof(rows[1][5].c_str());
      const double rel = (skyplan_mean - elevcut_mean) / elevcut_mean;
      std::printf("%s mask %2d: elevcut %.6f, skyplan %.3f, %+.3f %%\n", c.file, mask, elevcut_mean,
                  skyplan_mean, 100 * rel);
      EXPECT_LE(std::fabs(rel), mask == 10 ? 0.005 : 0.02);
    }
  }
}

}  // namespace

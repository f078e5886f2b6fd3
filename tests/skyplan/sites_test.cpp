// --sites gives each site the summary a run with --site gives it, whether the span's
// positions are held whole (a short span) or go in blocks of epochs (a day at 1 s).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/skyplan/run_support.hpp"

namespace {

using skyplan_test::csv_rows;
using skyplan_test::run;

TEST(Sites, SameSummaryAsOneSiteAtATime) {
  const skyplan_test::TempDir tmp;
  const auto& dir = tmp.path;
  const struct {
    const char* name;
    const char* coords;
  } sites[] = {
      {"Tokyo", "35.68,139.77,40"}, {"Quito", "-0.18,-78.47,2850"}, {"Svalbard", "78.22,15.65,10"}};
  {
    std::ofstream f(dir / "sites.csv");
    for (const auto& s : sites)
      f << s.name << ',' << s.coords << '\n';
  }
  const std::string nav = std::string(" ") + TEST_DATA_DIR + "/brdc1820.10n";
  for (const char* span : {"--step 300", "--step 1"}) {  // 289 epochs; 86401 in blocks
    SCOPED_TRACE(span);
    const auto all = run(std::string(SKYPLAN_EXE) + " --sites " + (dir / "sites.csv").string() +
                         " " + span + nav);
    ASSERT_EQ(all.status, 0);
    const auto rows = csv_rows(all.out);
    ASSERT_EQ(rows.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i) {
      const auto one = run(std::string(SKYPLAN_EXE) + " --site " + sites[i].coords +
                           " --report summary " + span + nav);
      ASSERT_EQ(one.status, 0);
      auto want = csv_rows(one.out).at(1);
      want[0] = sites[i].name;
      EXPECT_EQ(rows[i + 1], want);
    }
  }
}

}  // namespace

// One point gets the same numbers as one site, inside a --sites file and as a --grid cell:
// boxes across the antimeridian and over a pole whose cells fill the planner's blocks
// partly and span rows, masks below the horizon and high with a horizon file.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/skyplan/run_support.hpp"

namespace {

using skyplan_test::csv_rows;
using skyplan_test::run;

const std::string nav =
    std::string(" ") + TEST_DATA_DIR + "/gnss/BRDC00IGS_R_20230010000_01D_MN.rnx.gz";
const std::string day = " --start 2023-01-01T00:00:00 --stop 2023-01-02T00:00:00 --step 900";
constexpr std::size_t summary_columns = 14;

std::string skyplan(const std::string& args) {
  const auto r = run(std::string(SKYPLAN_EXE) + " " + args + " 2>/dev/null");
  EXPECT_EQ(r.status, 0) << args << "\n" << r.out;
  return r.out;
}

TEST(OneKernel, PointAsSiteAsSitesRowAsGridCell) {
  const skyplan_test::TempDir tmp;
  const std::string hills = (tmp.path / "hills.txt").string();
  {
    std::ofstream f(hills);
    f << "0 20\n90 55\n180 3\n270 30\n";
  }
  const struct {
    const char* what;
    const char* grid;
    std::string options;
  } cases[] = {
      {"antimeridian, 21 cells, mask below the horizon", "-20:10:10,170:187.5:2.5", " --mask -5"},
      {"north pole, 18 cells, high mask and hills", "80:90:5,-180:180:40",
       " --mask 40 --horizon " + hills},
      {"south pole, 12 cells at an aircraft's height", "-90:-75:5,-180:180:90",
       " --grid-height 9000 --mask 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto cells =
        csv_rows(skyplan(std::string("--grid ") + c.grid + c.options + day + " --threads 3" + nav));
    ASSERT_GE(cells.size(), 13u);
    const std::string sites_file = (tmp.path / "cells.csv").string();
    {
      std::ofstream f(sites_file);
      for (std::size_t i = 1; i < cells.size(); ++i)
        f << cells[i][0] << ',' << cells[i][1] << ',' << cells[i][2] << ',' << cells[i][3] << '\n';
    }
    std::string site_options = c.options;
    if (const auto at = site_options.find(" --grid-height"); at != std::string::npos)
      site_options.erase(at, std::string(" --grid-height 9000").size());
    const auto sites = csv_rows(skyplan("--sites " + sites_file + site_options + day + nav));
    ASSERT_EQ(sites.size(), cells.size());
    for (std::size_t i = 1; i < cells.size(); ++i) {
      SCOPED_TRACE(cells[i][0]);
      ASSERT_GE(cells[i].size(), summary_columns);
      EXPECT_EQ(std::vector<std::string>(cells[i].begin(), cells[i].begin() + summary_columns),
                sites[i]);
    }
    // The first cell, one in the middle and the last, each alone.
    for (const std::size_t i : {std::size_t{1}, cells.size() / 2, cells.size() - 1}) {
      SCOPED_TRACE(cells[i][0]);
      auto one = csv_rows(skyplan("--site " + cells[i][1] + ',' + cells[i][2] + ',' + cells[i][3] +
                                  " --report summary" + site_options + day + nav))
                     .at(1);
      one[0] = cells[i][0];
      EXPECT_EQ(one, sites[i]);
    }
  }
}

}  // namespace

// skyplan with an elevation model: the README's valley (docs/terrain/valley.tif) under one
// site, sites and a grid; the horizon written and used again without the model; the terrain
// and a horizon file combined; the usable-hours map over the hillshade; the usage errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "planner/dem.hpp"
#include "skyplan/cli.hpp"
#include "skyplan/run.hpp"

namespace {

namespace cli = elvkit::skyplan::cli;
using Args = std::vector<std::string>;

const std::string valley = std::string(SOURCE_DIR) + "/docs/terrain/valley.tif";
const std::string nav = std::string(TEST_DATA_DIR) + "/gnss/BRDC00IGS_R_20230010000_01D_MN.rnx.gz";

struct Outcome {
  int status;
  std::string out, err;
};

Outcome skyplan(Args args) {
  args.insert(args.end(), {"--start", "2023-01-01T00:00", "--stop", "2023-01-01T12:00", "--step",
                           "600", "--systems", "GE", "--threads", "3", nav});
  std::ostringstream out, err;
  const int status = cli::run(args, out, err);
  return {status, out.str(), err.str()};
}

std::filesystem::path temp_dir() {
  auto d = std::filesystem::temp_directory_path() /
           ("terrain_run_test_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  std::filesystem::create_directories(d);
  return d;
}

// The report's lines after the header.
std::vector<std::string> rows(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line))
    out.push_back(line);
  return out;
}

// In the valley's floor, under both ridges.
constexpr const char* floor_site = "46.4908,8.0749,950";

TEST(TerrainRun, TheWrittenHorizonServesWithoutTheModel) {
  if (!elvkit::skyplan::dem_built()) GTEST_SKIP() << "built without GDAL";
  const auto dir = temp_dir();
  const std::string written = dir / "valley-horizon.txt";
  const Outcome with_dem = skyplan(
      {"--site", floor_site, "--dem", valley, "--write-horizon", written, "--report", "summary"});
  ASSERT_EQ(with_dem.status, 0) << with_dem.err;
  const Outcome from_file =
      skyplan({"--site", floor_site, "--horizon", written, "--report", "summary"});
  ASSERT_EQ(from_file.status, 0) << from_file.err;
  EXPECT_EQ(from_file.out, with_dem.out);
  // The valley takes satellites away from the open sky.
  const Outcome open = skyplan({"--site", floor_site, "--report", "summary"});
  ASSERT_EQ(open.status, 0) << open.err;
  EXPECT_NE(open.out, with_dem.out);
  std::ifstream in(written);
  std::string first;
  std::getline(in, first);
  EXPECT_NE(first.find("ground 89"), std::string::npos) << first;  // the model's floor
}

TEST(TerrainRun, TheReadmesPlannedDay) {
  if (!elvkit::skyplan::dem_built()) GTEST_SKIP() << "built without GDAL";
  // The README's screen, run as printed there (its span and thresholds, not this file's).
  std::ostringstream out, err;
  ASSERT_EQ(cli::run({"--site", "46.5043,8.0793,1000", "--dem", valley, "--systems", "G",
                      "--min-sats", "6", "--max-pdop", "4", "--start", "2023-01-01", "--step",
                      "300", "--report", "summary", nav},
                     out, err),
            0)
      << err.str();
  EXPECT_EQ(rows(out.str()),
            std::vector<std::string>{"site,46.5043,8.0793,1000,288,6.514,5,9,0.9062,0.9340,0.1181,"
                                     "20.514,2023-01-01T18:45:00,0"});
}

TEST(TerrainRun, TheTerrainAndAHorizonFileTakeTheHigher) {
  if (!elvkit::skyplan::dem_built()) GTEST_SKIP() << "built without GDAL";
  const auto dir = temp_dir();
  const std::string high = dir / "high.txt", low = dir / "low.txt";
  std::ofstream(high) << "0 40\n180 40\n";  // above every ridge of the valley (29 degrees)
  std::ofstream(low) << "0 -5\n";
  const Args site{"--site", floor_site, "--report", "satellites"};
  auto with = [&](Args extra) {
    Args a = site;
    a.insert(a.end(), extra.begin(), extra.end());
    const Outcome r = skyplan(a);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  };
  EXPECT_EQ(with({"--dem", valley, "--horizon", high}), with({"--horizon", high}));
  EXPECT_EQ(with({"--dem", valley, "--horizon", low}), with({"--dem", valley}));
}

TEST(TerrainRun, SitesAndGridCellsEachGetTheirOwnTerrain) {
  if (!elvkit::skyplan::dem_built()) GTEST_SKIP() << "built without GDAL";
  const auto dir = temp_dir();
  // Three cells across the valley: the western ridge, the floor and the eastern slope.
  const Outcome grid = skyplan(
      {"--grid", "46.49:46.492:0.002,8.01:8.16:0.05", "--grid-height", "950", "--dem", valley});
  ASSERT_EQ(grid.status, 0) << grid.err;
  const auto cells = rows(grid.out);
  ASSERT_EQ(cells.size(), 3u);
  std::ofstream(dir / "sites.csv") << "46.491_8.035,46.491,8.035,950\n"
                                   << "46.491_8.085,46.491,8.085,950\n"
                                   << "46.491_8.135,46.491,8.135,950\n";
  const Outcome sites = skyplan({"--sites", dir / "sites.csv", "--dem", valley});
  ASSERT_EQ(sites.status, 0) << sites.err;
  const auto per_site = rows(sites.out);
  ASSERT_EQ(per_site.size(), 3u);
  // From the height on: the grid's rows carry the summary's columns, then the counts for a
  // merge (the cells' names are their centres as the grid computes them).
  auto from_height = [](const std::string& row) {
    std::size_t at = 0;
    for (int k = 0; k < 3; ++k)
      at = row.find(',', at) + 1;
    return row.substr(at);
  };
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string site = from_height(per_site[i]);
    EXPECT_EQ(from_height(cells[i]).rfind(site, 0), 0u) << cells[i] << "\n" << per_site[i];
  }
  // The ridge sees more than the floor.
  EXPECT_NE(from_height(per_site[0]), from_height(per_site[1]));
}

TEST(TerrainRun, GridCellsOffTheModelKeepTheOpenSky) {
  if (!elvkit::skyplan::dem_built()) GTEST_SKIP() << "built without GDAL";
  // Two cells west of the valley's model (it starts at 7.996 E), two on it.
  const Outcome r = skyplan({"--grid", "46.49:46.5:0.01,7.9:8.1:0.05", "--dem", valley});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("warning: 2 of 4 cells are where the elevation model has no height: "
                       "open sky there"),
            std::string::npos)
      << r.err;
  const Outcome open = skyplan({"--grid", "46.49:46.5:0.01,7.9:8.1:0.05"});
  const auto with = rows(r.out), without = rows(open.out);
  ASSERT_EQ(with.size(), 4u);
  EXPECT_EQ(with[0], without[0]);
  EXPECT_EQ(with[1], without[1]);
  EXPECT_NE(with[3], without[3]);  // the valley floor; the ridge top sees above the mask
}

TEST(TerrainRun, ADenseGridSweptAgreesWithItsCellsOwnRays) {
  if (!elvkit::skyplan::dem_built()) GTEST_SKIP() << "built without GDAL";
  // 2,500 cells 0.002 degrees apart over the valley, every 10 minutes for 4 hours.
  Args args{"--grid",    "46.44:46.54:0.002,8.0:8.15:0.003",
            "--dem",     valley,
            "--start",   "2023-01-01T06:00",
            "--stop",    "2023-01-01T10:00",
            "--step",    "600",
            "--systems", "G",
            "--threads", "4",
            nav};
  auto run_with = [&](bool sweep) {
    cli::Command c = cli::parse(args);
    c.opt.terrain_sweep = sweep;
    std::ostringstream out, err;
    elvkit::skyplan::run(c.opt, out, err);
    return rows(out.str());
  };
  const auto swept = run_with(true), rays = run_with(false);
  ASSERT_EQ(swept.size(), 2500u);
  ASSERT_EQ(rays.size(), 2500u);
  // The mean in view (the sixth column): the same in most cells, within a satellite in all.
  auto mean_in_view = [](const std::string& row) {
    std::size_t at = 0;
    for (int k = 0; k < 5; ++k)
      at = row.find(',', at) + 1;
    return std::stod(row.substr(at));
  };
  std::size_t same = 0;
  double worst = 0, sum = 0;
  for (std::size_t i = 0; i < swept.size(); ++i) {
    const double d = std::abs(mean_in_view(swept[i]) - mean_in_view(rays[i]));
    same += d == 0;
    worst = std::max(worst, d);
    sum += d;
  }
  std::printf("swept against rays: %zu of 2500 cells the same, mean difference %.4f, worst %.3f\n",
              same, sum / 2500, worst);
  // A satellite at the horizon's edge seen at one epoch more or less is 0.04 in the mean.
  EXPECT_GT(same, 2500u * 8 / 10);
  EXPECT_LT(sum / 2500, 0.02);
  EXPECT_LT(worst, 1.0);  // on the steepest slopes, where 15 m move the horizon most
}

TEST(TerrainRun, UsableHoursMapOverTheHillshade) {
  if (!elvkit::skyplan::dem_built()) GTEST_SKIP() << "built without GDAL";
  const auto dir = temp_dir();
  const std::string map = dir / "valley.svg";
  const Outcome r = skyplan({"--grid", "46.45:46.53:0.01,8.0:8.15:0.03", "--dem", valley, "--map",
                             map, "--map-metric", "usable_hours"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::ifstream in(map);
  const std::string svg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(svg.find("usable_hours (hours usable) over the terrain"), std::string::npos);
  EXPECT_NE(svg.find("hillshade of " + valley), std::string::npos);
  EXPECT_EQ(svg.find("NaN"), std::string::npos);
}

TEST(TerrainRun, UsageErrors) {
  const struct {
    Args args;
    const char* message;
  } cases[] = {
      {{"--site", floor_site, "--dem-radius", "5000"}, "--dem-radius shapes the terrain"},
      {{"--site", floor_site, "--antenna-height", "5"}, "--antenna-height shapes the terrain"},
      {{"--site", floor_site, "--dem", valley, "--dem-azimuth-step", "7"}, "--dem-azimuth-step"},
      {{"--site", floor_site, "--dem", valley, "--dem-radius", "0"}, "--dem-radius"},
      {{"--site", floor_site, "--write-horizon", "h.txt"}, "no horizon to write"},
      {{"--grid", "46.45:46.53:0.01,8.0:8.15:0.03", "--dem", valley, "--write-horizon", "h.txt"},
       "it needs --site"},
      {{"--merge", "--dem", valley, "a.csv"}, "--dem is an option of the pieces' runs"},
      {{"--merge", "--map", "m.svg", "--map-metric", "usable_fraction", "a.csv"},
       "needs each epoch's usability"},
      {{"--site", "10,10,0", "--dem", valley},
       elvkit::skyplan::dem_built() ? "does not cover" : "libgdal-dev"},
  };
  for (const auto& c : cases) {
    std::ostringstream out, err;
    Args a = c.args;
    if (a[0] != "--merge") a.push_back(nav);
    EXPECT_EQ(cli::run(a, out, err), 2) << c.message;
    EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
    EXPECT_TRUE(out.str().empty());
  }
}

}  // namespace

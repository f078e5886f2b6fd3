// skyplan --grid end to end: every cell has the summary --sites gives the same point, the
// output does not depend on the threads, a job split by region or by span and merged with
// --merge equals the single run, and the map (SVG or PNG) and page are written.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/skyplan/png_image.hpp"
#include "tests/skyplan/run_support.hpp"

namespace {

using skyplan_test::csv_rows;
using skyplan_test::run;

const std::string nav =
    std::string(" ") + TEST_DATA_DIR + "/gnss/BRDC00IGS_R_20230010000_01D_MN.rnx.gz";
const std::string day = " --start 2023-01-01T00:00:00 --stop 2023-01-02T00:00:00 --step 900";
constexpr std::size_t summary_columns = 14;

// The report alone: standard error holds warnings (the merged day's epochs without orbits).
std::string skyplan(const std::string& args) {
  const auto r = run(std::string(SKYPLAN_EXE) + " " + args + " 2>/dev/null");
  EXPECT_EQ(r.status, 0) << args << "\n" << r.out;
  return r.out;
}

TEST(GridRun, CellsEqualSitesAndThreadsDoNotMatter) {
  const skyplan_test::TempDir tmp;
  // 360 cells from 60 S to 60 N at an aircraft's height, GPS and Galileo.
  const std::string grid = " --grid -60:60:10,-180:180:12 --grid-height 10000 --systems GE";
  const auto map = [&](const char* name) { return " --map " + (tmp.path / name).string(); };
  const std::string one = skyplan(grid + day + " --threads 1" + map("one.svg") + nav);
  const std::string many = skyplan(grid + day + " --threads 5" + map("many.svg") + nav);
  EXPECT_EQ(one, many);
  const auto slurp = [&](const char* name) {
    std::stringstream text;
    text << std::ifstream(tmp.path / name).rdbuf();
    return text.str();
  };
  EXPECT_EQ(slurp("one.svg"), slurp("many.svg"));
  EXPECT_GT(slurp("one.svg").size(), 1000u);
  const auto rows = csv_rows(one);
  ASSERT_EQ(rows.size(), 361u);
  {
    std::ofstream f(tmp.path / "cells.csv");
    for (std::size_t i = 1; i < rows.size(); ++i)
      f << rows[i][0] << ',' << rows[i][1] << ',' << rows[i][2] << ',' << rows[i][3] << '\n';
  }
  const auto sites = csv_rows(
      skyplan("--sites " + (tmp.path / "cells.csv").string() + " --systems GE" + day + nav));
  ASSERT_EQ(sites.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i][0]);
    ASSERT_GE(rows[i].size(), summary_columns);
    EXPECT_EQ(std::vector<std::string>(rows[i].begin(), rows[i].begin() + summary_columns),
              sites[i]);
  }
  EXPECT_EQ(rows[1][0], "-55_-174");
  EXPECT_EQ(rows[1][3], "10000");
}

// The whole Earth at one epoch: rows are made in blocks in the threads and written in the
// cells' order, over several of the planner's calls; the same text whatever the threads.
TEST(GridRun, RowsInCellOrderForAnyThreads) {
  const std::string world = " --grid 1 --start 2023-01-01T06:00:00 --stop 2023-01-01T06:00:00";
  for (const std::string format : {"csv", "json"}) {
    SCOPED_TRACE(format);
    const std::string one = skyplan(world + " --format " + format + " --threads 1" + nav);
    for (const char* threads : {"2", "7"})
      EXPECT_TRUE(one == skyplan(world + " --format " + format + " --threads " + threads + nav))
          << threads << " threads";
    std::vector<std::string> lines;
    std::istringstream in(one);
    for (std::string l; std::getline(in, l);)
      lines.push_back(l);
    const std::size_t header = format == "csv" ? 1 : 0;
    ASSERT_EQ(lines.size(), 64800 + header);
    const std::string first = format == "csv" ? "-89.5_-179.5," : "{\"site\":\"-89.5_-179.5\",";
    const std::string last = format == "csv" ? "89.5_179.5," : "{\"site\":\"89.5_179.5\",";
    EXPECT_EQ(lines[header].substr(0, first.size()), first);
    EXPECT_EQ(lines.back().substr(0, last.size()), last);
    EXPECT_EQ(lines[header + 360].substr(0, format == "csv" ? 13 : 22),
              format == "csv" ? "-88.5_-179.5," : "{\"site\":\"-88.5_-179.5\"");
  }
}

TEST(GridRun, SplitByRegionOrSpanAndMergedEqualsTheSingleRun) {
  const skyplan_test::TempDir tmp;
  const auto p = [&](const char* name) { return (tmp.path / name).string(); };
  const std::string box = " --grid -90:90:15,-180:180:30";
  const std::string whole = skyplan(box + day + nav);
  const auto write = [&](const char* name, const std::string& text) {
    std::ofstream(p(name)) << text;
  };
  // By region: the south and the north in two pieces, given in either order.
  write("north.csv", skyplan(" --grid 0:90:15,-180:180:30" + day + nav));
  write("south.csv", skyplan(" --grid -90:0:15,-180:180:30" + day + nav));
  EXPECT_EQ(skyplan("--merge " + p("north.csv") + " " + p("south.csv")), whole);
  EXPECT_EQ(skyplan("--merge --format json " + p("north.csv") + " " + p("south.csv")),
            skyplan(box + day + " --format json" + nav));
  // Pieces written as JSON Lines merge as their CSV does.
  write("north.jsonl", skyplan(" --grid 0:90:15,-180:180:30 --format json" + day + nav));
  EXPECT_EQ(skyplan("--merge " + p("north.jsonl") + " " + p("south.csv")), whole);
  // By span: three pieces of the day, none of them an even third.
  const std::string span = box + " --step 900";
  write("a.csv", skyplan(span + " --start 2023-01-01T00:00:00 --stop 2023-01-01T05:45:00" + nav));
  write("b.csv", skyplan(span + " --start 2023-01-01T06:00:00 --stop 2023-01-01T17:00:00" + nav));
  write("c.csv", skyplan(span + " --start 2023-01-01T17:15:00 --stop 2023-01-02T00:00:00" + nav));
  EXPECT_EQ(skyplan("--merge " + p("c.csv") + " " + p("a.csv") + " " + p("b.csv")), whole);
  // The merged pieces' map is the single run's but for the title's span line, which the
  // rows do not hold.
  (void)skyplan(box + day + " --map " + p("single.svg") + nav);
  (void)skyplan("--merge " + p("north.csv") + " " + p("south.csv") + " --html " + p("merged.html") +
                " --map " + p("merged.svg") + " --map-metric mean_in_view");
  const auto lines = [&](const char* name) {
    std::vector<std::string> out;
    std::ifstream in(p(name));
    for (std::string line; std::getline(in, line);)
      out.push_back(line);
    return out;
  };
  auto single = lines("single.svg"), merged = lines("merged.svg");
  ASSERT_EQ(single.size(), merged.size());
  ASSERT_GT(single.size(), 3u);
  EXPECT_EQ(merged[3],
            "<text x=\"50\" y=\"42\">merged from 2 files, up to 97 epochs a cell, "
            "usable: PDOP &lt;= 6 with 4+ satellites</text>");
  single[3] = merged[3];
  EXPECT_EQ(single, merged);
  // The summaries do not hold the pieces' systems and mask: given to the merge, the title
  // names them.
  (void)skyplan("--merge " + p("north.csv") + " " + p("south.csv") + " --systems GE --mask 15" +
                " --map " + p("named.svg"));
  EXPECT_EQ(lines("named.svg")[3],
            "<text x=\"50\" y=\"42\">merged from 2 files, up to 97 epochs a cell, "
            "usable: PDOP &lt;= 6 with 4+ satellites, GE, mask 15\u00b0</text>");
  // The page holds the merged map.
  std::stringstream page, svg;
  page << std::ifstream(p("merged.html")).rdbuf();
  svg << std::ifstream(p("merged.svg")).rdbuf();
  EXPECT_NE(page.str().find(svg.str()), std::string::npos);
  // Not a grid summary: the file and line say where.
  write("bad.csv", "site,lat_deg\nx,1\n");
  const auto r = run(std::string(SKYPLAN_EXE) + " --merge " + p("bad.csv") + " 2>&1");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("bad.csv:1: not a --grid summary header"), std::string::npos) << r.out;
}

TEST(GridRun, MapAndPage) {
  const skyplan_test::TempDir tmp;
  const std::string svg = (tmp.path / "map.svg").string(), html = (tmp.path / "map.html").string();
  (void)skyplan(" --grid 30 --map " + svg + " --html " + html + " --map-metric worst_pdop" + day +
                nav);
  std::stringstream a, b;
  a << std::ifstream(svg).rdbuf();
  b << std::ifstream(html).rdbuf();
  EXPECT_EQ(a.str().rfind("<svg", 0), 0u);
  EXPECT_NE(a.str().find("worst_pdop (PDOP)"), std::string::npos);
  EXPECT_NE(a.str().find("mask 10\u00b0"), std::string::npos);
  EXPECT_NE(b.str().find(a.str()), std::string::npos) << "the page holds the map";
  const auto r = run(std::string(SKYPLAN_EXE) + " --site 1,2,3 --map " + svg + nav + " 2>&1");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("need --grid"), std::string::npos) << r.out;
}

// --map FILE.png: the very picture of the SVG at twice its size, which reads at a glance
// (title, cells, coastlines, legend), written whole; or, in a build without librsvg, a
// usage error that says so before any work, and no file.
TEST(GridRun, MapAsPng) {
  const skyplan_test::TempDir tmp;
  const auto png = tmp.path / "world.PNG";
  const auto r = run(std::string(SKYPLAN_EXE) + " --grid 10 --systems G --map " + png.string() +
                     day + nav + " 2>&1 >/dev/null");
  if (!SKYPLAN_PNG_BUILT) {
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("world.PNG: PNG support was not built"), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists(png));
    GTEST_SKIP() << "built without librsvg and cairo (scripts/install-deps installs them)";
  }
  ASSERT_EQ(r.status, 0) << r.out;
  std::stringstream bytes;
  bytes << std::ifstream(png, std::ios::binary).rdbuf();
  skyplan_test::Image img;
  ASSERT_TRUE(skyplan_test::decode_png(bytes.str(), img));
  EXPECT_EQ(img.width, 2160u);
  EXPECT_EQ(img.height, 1152u);
  EXPECT_EQ(skyplan_test::map_picture_faults(img, 2), "");
  // Nothing but the map is left beside it.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(tmp.path))
    ++files;
  EXPECT_EQ(files, 1u);
}

}  // namespace

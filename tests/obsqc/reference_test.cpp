// obsqc held against an independent count: three hours of a station's day (NYA1,
// 2024-05-03) with the day's GPS and Galileo navigation files. What was in view comes from
// skyplan's satellites report at the same site, step and mask; what was tracked from a small
// reader of the plain RINEX 3 text written here. Their intersection per system must be
// obsqc's expected and tracked.
#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "obsqc/cli.hpp"
#include "planner/input.hpp"
#include "skyplan/cli.hpp"

namespace {

const std::string dir = std::string(TEST_DATA_DIR) + "/obsqc/";
const std::string obs = dir + "NYA100NOR_S_20241240000_03H_30S_MO.rnx.gz";
const std::string gps_nav = dir + "NYA100NOR_S_20241240000_01D_GN.rnx.gz";
const std::string gal_nav = dir + "NYA100NOR_S_20241240000_01D_EN.rnx.gz";
// The header's approximate position as latitude, longitude and height (ecf2geo).
const std::string site = "78.929552169,11.865303570,84.1357";

std::string gunzip(const std::string& path) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) throw std::runtime_error("cannot open " + path);
  std::string out;
  char buf[65536];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0)
    out.append(buf, static_cast<std::size_t>(n));
  gzclose(f);
  return out;
}

// (time as the epoch line writes it "2024-05-03T00:00:00", satellite) with any observation
// that is neither blank nor zero, from RINEX 3 text.
std::set<std::pair<std::string, std::string>> tracked_in_text(const std::string& text) {
  std::set<std::pair<std::string, std::string>> out;
  std::istringstream in(text);
  std::string line;
  std::map<char, int> n_obs;
  char last_system = 0;
  while (std::getline(in, line)) {
    if (line.find("SYS / # / OBS TYPES") == 60) {
      if (line[0] != ' ') {
        last_system = line[0];
        n_obs[last_system] = std::stoi(line.substr(3, 3));
      }
    }
    if (line.find("END OF HEADER") == 60) break;
  }
  (void)last_system;
  std::string time;
  int left = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '>') {
      char t[32];
      std::snprintf(t, sizeof t, "%s-%02d-%02dT%02d:%02d:%02d", line.substr(2, 4).c_str(),
                    std::stoi(line.substr(7, 2)), std::stoi(line.substr(10, 2)),
                    std::stoi(line.substr(13, 2)), std::stoi(line.substr(16, 2)),
                    static_cast<int>(std::stod(line.substr(18, 11))));
      time = t;
      left = std::stoi(line.substr(32, 3));
      continue;
    }
    if (left <= 0) continue;
    --left;
    const std::string sat = line.substr(0, 3);
    const int n = n_obs[sat[0]];
    for (int i = 0; i < n; ++i) {
      const std::size_t at = 3 + 16 * static_cast<std::size_t>(i);
      if (at >= line.size()) break;
      const std::string field = line.substr(at, 14);
      if (field.find_first_not_of(' ') == std::string::npos) continue;
      if (std::stod(field) != 0.0) {
        out.insert({time, sat[1] == ' ' ? sat.substr(0, 1) + "0" + sat.substr(2) : sat});
        break;
      }
    }
  }
  return out;
}

// CSV text as rows of fields (no quoted commas in these reports).
std::vector<std::vector<std::string>> csv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ls(line);
    std::string x;
    while (std::getline(ls, x, ','))
      f.push_back(x);
    rows.push_back(f);
  }
  return rows;
}

TEST(Reference, ExpectedAndTrackedPerSystemAgreeWithAnIndependentCount) {
  // In view: skyplan's satellites report, every 30 s of the three hours, mask 10 degrees.
  std::ostringstream plan, plan_err;
  ASSERT_EQ(
      elvkit::skyplan::cli::run({"--site", site, "--systems", "GE", "--start",
                                 "2024-05-03T00:00:00", "--stop", "2024-05-03T02:59:30", "--step",
                                 "30", "--mask", "10", "--report", "satellites", gps_nav, gal_nav},
                                plan, plan_err),
      0)
      << plan_err.str();
  const auto in_view = csv(plan.str());
  ASSERT_GT(in_view.size(), 1u);
  ASSERT_EQ(in_view[0][0], "time_gps");
  ASSERT_EQ(in_view[0][1], "sat");
  const auto tracked = tracked_in_text(gunzip(obs));
  std::map<char, long> expected, hit;
  for (std::size_t i = 1; i < in_view.size(); ++i) {
    const std::string& t = in_view[i][0];
    const std::string& sat = in_view[i][1];
    ++expected[sat[0]];
    if (tracked.count({t, sat})) ++hit[sat[0]];
  }

  std::ostringstream qc, qc_err;
  ASSERT_EQ(elvkit::obsqc::cli::run(
                {obs, "--site", site, "--systems", "GE", "--orbits", gps_nav, gal_nav}, qc, qc_err),
            0)
      << qc_err.str();
  const auto summary = csv(qc.str());
  ASSERT_EQ(summary[0][0], "system");
  ASSERT_EQ(summary[0][4], "expected");
  ASSERT_EQ(summary[0][5], "tracked");
  std::map<char, std::pair<long, long>> got;
  for (std::size_t i = 1; i < summary.size(); ++i)
    got[summary[i][0][0]] = {std::stol(summary[i][4]), std::stol(summary[i][5])};
  for (const char s : {'G', 'E'}) {
    SCOPED_TRACE(std::string(1, s));
    EXPECT_GT(expected[s], 1000);
    EXPECT_EQ(got[s].first, expected[s]);
    EXPECT_EQ(got[s].second, hit[s]);
  }
  // The day's pattern already in its first hours: every GPS satellite in view tracked,
  // Galileo short of it.
  EXPECT_EQ(hit['G'], expected['G']);
  EXPECT_LT(10 * hit['E'], 9 * expected['E']);
}

}  // namespace

namespace {

// The observed horizon as a file that skyplan --horizon reads back: one point per bin with
// tracked satellites, the bins' centres, elevations whole degrees.
TEST(Reference, ObservedHorizonReadsBackAsAHorizonFile) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("obsqc_horizon_" + std::to_string(::getpid()) + ".txt");
  std::ostringstream out, err;
  ASSERT_EQ(elvkit::obsqc::cli::run({obs, "--horizon-step", "10", "--write-horizon", path.string(),
                                     "--orbits", gps_nav, gal_nav},
                                    out, err),
            0)
      << err.str();
  const std::string text = elvkit::skyplan::read_text_file(path.string());
  std::filesystem::remove(path);
  const auto h = elvkit::skyplan::parse_horizon(text, "learned");
  ASSERT_GE(h.points().size(), 10u);
  ASSERT_LE(h.points().size(), 36u);
  for (const auto& p : h.points()) {
    const double az = p.azimuth_rad * 180 / M_PI, el = p.elevation_rad * 180 / M_PI;
    EXPECT_NEAR(std::fmod(az, 10.0), 5.0, 1e-9);
    EXPECT_NEAR(el, std::round(el), 1e-9);
    EXPECT_GE(el, 0.0);
    EXPECT_LT(el, 30.0);  // an open sky: tracked low in every direction with satellites
  }
  EXPECT_EQ(text.rfind("# Observed horizon of", 0), 0u);
}

}  // namespace

namespace {

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The page holds every chart, each the same as written alone, and nothing from outside.
TEST(Reference, PageHoldsEveryChartAsWrittenAlone) {
  const auto work =
      std::filesystem::temp_directory_path() / ("obsqc_page_" + std::to_string(::getpid()));
  std::filesystem::create_directories(work);
  const std::vector<std::string> charts = {"completeness", "counts",    "skyplot",
                                           "strength",     "multipath", "horizon-chart"};
  std::vector<std::string> args = {obs, "--html", (work / "page.html").string()};
  for (const auto& c : charts) {
    args.push_back("--" + c);
    args.push_back((work / (c + ".svg")).string());
  }
  args.insert(args.end(), {"--orbits", gps_nav, gal_nav});
  std::ostringstream out, err;
  ASSERT_EQ(elvkit::obsqc::cli::run(args, out, err), 0) << err.str();
  const std::string page = slurp(work / "page.html");
  for (const auto& c : charts) {
    SCOPED_TRACE(c);
    const std::string svg = slurp(work / (c + ".svg"));
    ASSERT_EQ(svg.rfind("<svg ", 0), 0u);
    EXPECT_NE(page.find(svg), std::string::npos);
  }
  for (const char* outside : {"src=", "href=", "@import", "url("})
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;
  EXPECT_NE(page.find("<table id=\"summary\">"), std::string::npos);
  EXPECT_NE(page.find("NYA100NOR_S_20241240000_01D_EN.rnx.gz"), std::string::npos);
  std::filesystem::remove_all(work);
}

}  // namespace

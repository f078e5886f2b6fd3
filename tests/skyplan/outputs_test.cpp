// Output files are written whole or not at all: a bad input leaves no file and no
// temporary behind, an existing file is kept until the new one replaces it, and a report
// that cannot be written fails the run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/skyplan/png_image.hpp"
#include "tests/skyplan/run_support.hpp"

namespace {

namespace fs = std::filesystem;
using skyplan_test::run;

class Outputs : public ::testing::Test {
 protected:
  std::string pictures() const {
    return " --skyplot " + (dir / "sky.svg").string() + " --timeline " +
           (dir / "line.svg").string() + " --html " + (dir / "page.html").string();
  }
  std::size_t files() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
  }
  skyplan_test::TempDir tmp;
  const fs::path& dir = tmp.path;
  const std::string exe = SKYPLAN_EXE;
  const std::string site = " --site 35,139,50 --step 900 ";
  const std::string nav = std::string(" ") + TEST_DATA_DIR + "/brdc1820.10n";
};

TEST_F(Outputs, BadInputLeavesNothing) {
  const std::string bad_inputs[] = {
      " --horizon " + std::string(TEST_DATA_DIR) + "/../cli/skyplan/bad_horizon.txt" + nav,
      " --stop 2243:604800" + nav,
      " nosuch.rnx",
      " " + std::string(TEST_DATA_DIR) + "/../cli/skyplan/empty.rnx",
  };
  for (const auto& args : bad_inputs) {
    SCOPED_TRACE(args);
    const auto r = run(exe + site + pictures() + args + " 2>/dev/null");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(files(), 0u);
  }
}

TEST_F(Outputs, ReplacedWholeAndNoTemporaries) {
  for (const char* name : {"sky.svg", "line.svg", "page.html"})
    std::ofstream(dir / name) << "old\n";
  // A failing run keeps the old files as they were.
  EXPECT_EQ(run(exe + site + pictures() + " nosuch.rnx 2>/dev/null").status, 2);
  for (const char* name : {"sky.svg", "line.svg", "page.html"}) {
    std::ifstream in(dir / name);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old\n") << name;
  }
  const auto r = run(exe + site + pictures() + nav);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(files(), 3u);  // the three pictures, no temporary left over
  for (const char* name : {"sky.svg", "line.svg"}) {
    std::ifstream in(dir / name);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(text.rfind("<svg", 0), 0u) << name;
    EXPECT_EQ(text.substr(text.size() - 7), "</svg>\n") << name;
  }
  // Written with the usual permissions, not mkstemp's private ones.
  const auto perms = fs::status(dir / "page.html").permissions();
  EXPECT_NE(perms & fs::perms::owner_read, fs::perms::none);
  EXPECT_NE(perms & fs::perms::group_read, fs::perms::none);
}

TEST_F(Outputs, ReportThatCannotBeWrittenFails) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  const auto r = run(exe + site + nav + " >/dev/full 2>" + (dir / "err").string());
  EXPECT_EQ(r.status, 1);
  std::ifstream in(dir / "err");
  const std::string err(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(err.rfind("skyplan: ", 0), 0u) << err;
  EXPECT_NE(err.find("write"), std::string::npos) << err;
}

// A chart read alone says what cut its sky: the mask, and the horizon file where one was
// given.
TEST_F(Outputs, TitleNamesTheMaskAndTheHorizon) {
  const std::string hills = std::string(TEST_DATA_DIR) + "/../cli/skyplan/hills.txt";
  for (const auto& [extra, want] :
       {std::pair<std::string, std::string>{"", "mask 10\u00b0, GRECJI"},
        {" --mask 5 --horizon " + hills, "mask 5\u00b0 and the horizon of hills.txt, GRECJI"}}) {
    const auto r =
        run(exe + site + extra + " --dop " + (dir / "dop.svg").string() + nav + " 2>/dev/null");
    ASSERT_EQ(r.status, 0);
    std::ifstream in(dir / "dop.svg");
    const std::string svg(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(svg.find(want), std::string::npos) << want;
  }
}

TEST_F(Outputs, LegendNamesTheSystemsAskedFor) {
  const auto r = run(exe + site + " --systems G --timeline " + (dir / "line.svg").string() + nav);
  ASSERT_EQ(r.status, 0);
  std::ifstream in(dir / "line.svg");
  const std::string svg(std::istreambuf_iterator<char>(in), {});
  EXPECT_NE(svg.find(">GPS</text>"), std::string::npos);
  for (const char* other : {">GLONASS<", ">Galileo<", "all systems"})
    EXPECT_EQ(svg.find(other), std::string::npos) << other;
}

// Epochs where satellites the file knows lack orbits are shaded in the timeline and the DOP
// chart, with a legend: past the file's day they are an ephemeris gap, not an empty sky.
TEST_F(Outputs, OrbitGapsShadedWithALegend) {
  const auto charts = [&](const std::string& span) {
    const auto r = run(exe + site + " --systems G" + span + " --timeline " +
                       (dir / "line.svg").string() + " --dop " + (dir / "dop.svg").string() + nav);
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> out;
    for (const char* name : {"line.svg", "dop.svg"}) {
      std::ifstream in(dir / name);
      out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
  };
  for (const std::string& svg : charts(" --start 2010-07-01T22:00 --stop 2010-07-02T03:00")) {
    EXPECT_NE(svg.find(">no orbit for 1 to 32 satellites (darker: more)</text>"),
              std::string::npos);
    EXPECT_NE(svg.find("<title>2010-07-02T02:00:00 to 2010-07-02T03:00:00: no orbit for 32 "
                       "satellites</title>"),
              std::string::npos);
  }
  for (const std::string& svg : charts(""))
    EXPECT_EQ(svg.find("no orbit"), std::string::npos);
}

// One satellite without records for half a day is shaded and said as one, lighter than the
// two missing at the start: the chart must not read as a whole system gone.
TEST_F(Outputs, OrbitGapsSayHowManySatellites) {
  const std::string line = (dir / "line.svg").string();
  const auto r = run(exe + " --site 35,139,50 --step 300 -q --timeline " + line + " " +
                     TEST_DATA_DIR + "/gnss/BRDC00IGS_R_20230010000_01D_MN.rnx.gz 2>/dev/null");
  ASSERT_EQ(r.status, 0);
  std::ifstream in(line);
  const std::string svg{std::istreambuf_iterator<char>(in), {}};
  EXPECT_NE(svg.find(">no orbit for 1 to 2 satellites (darker: more)</text>"), std::string::npos);
  const std::regex run_re(
      "fill-opacity=\"([0-9.]+)\"><title>([^<]*): no orbit for ([0-9]+) "
      "satellites?</title>");
  std::map<int, std::set<std::string>> opacity_of;  // satellites missing -> opacities
  std::set<std::string> spans_of_one;
  for (std::sregex_iterator m(svg.begin(), svg.end(), run_re), end; m != end; ++m) {
    opacity_of[std::stoi((*m)[3])].insert((*m)[1]);
    if ((*m)[3] == "1") spans_of_one.insert((*m)[2]);
  }
  ASSERT_EQ(opacity_of.size(), 2u);
  ASSERT_EQ(opacity_of[1].size(), 1u);
  ASSERT_EQ(opacity_of[2].size(), 1u);
  EXPECT_LT(std::stod(*opacity_of[1].begin()), std::stod(*opacity_of[2].begin()));
  EXPECT_TRUE(spans_of_one.count("2023-01-01T11:20:00 to 2023-01-01T16:45:00"));
}

// The page's summary names each column for a reader, in words of its own: a label that is
// the column's key, or one that two columns share, has not been written for it.
TEST_F(Outputs, PageSummaryLabelsEveryColumnApart) {
  for (const char* scale : {" --time-scale gps", " --utc-offset +09:00"}) {
    SCOPED_TRACE(scale);
    const auto r =
        run(exe + site + scale + " --html " + (dir / "page.html").string() + nav + " 2>/dev/null");
    ASSERT_EQ(r.status, 0);
    std::ifstream in(dir / "page.html");
    const std::string html(std::istreambuf_iterator<char>(in), {});
    const auto table = html.substr(html.find("<table id=\"summary\">"));
    const std::regex th(R"re(<th title="([a-z_0-9]+)">([^<]*)</th>)re");
    std::set<std::string> keys, labels;
    for (std::sregex_iterator m(table.begin(), table.end(), th), end; m != end; ++m) {
      const std::string key = (*m)[1], label = (*m)[2];
      EXPECT_NE(label, key);
      EXPECT_TRUE(labels.insert(label).second) << key << ": '" << label << "' given twice";
      keys.insert(key);
    }
    EXPECT_TRUE(keys.count("epochs_lacking_orbits"));
    EXPECT_GE(keys.size(), 14u);
  }
}

// Each chart named .png is that chart's picture at twice its size, not its SVG under a PNG's
// name.
TEST_F(Outputs, ChartsNamedPngArePngs) {
  for (const std::string option :
       {"--skyplot", "--timeline", "--dop", "--elevation", "--visibility"}) {
    SCOPED_TRACE(option);
    const fs::path png = dir / "chart.PNG", svg = dir / "chart.svg";
    const auto one =
        run(exe + site + " -q " + option + " " + png.string() + nav + " 2>&1 >/dev/null");
    if (!SKYPLAN_PNG_BUILT) {
      EXPECT_EQ(one.status, 2);
      EXPECT_NE(one.out.find("PNG support was not built"), std::string::npos) << one.out;
      continue;
    }
    ASSERT_EQ(one.status, 0) << one.out;
    ASSERT_EQ(
        run(exe + site + " -q " + option + " " + svg.string() + nav + " 2>/dev/null >/dev/null")
            .status,
        0);
    std::ifstream in(png, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    skyplan_test::Image img;
    ASSERT_TRUE(skyplan_test::decode_png(bytes, img)) << "not a PNG";
    std::ifstream text(svg);
    const std::string picture{std::istreambuf_iterator<char>(text), {}};
    std::smatch m;
    ASSERT_TRUE(std::regex_search(picture, m,
                                  std::regex("<svg[^>]* width=\"([0-9]+)\" height=\"([0-9]+)\"")));
    EXPECT_EQ(img.width, 2 * std::stoul(m[1]));
    EXPECT_EQ(img.height, 2 * std::stoul(m[2]));
  }
}

}  // namespace

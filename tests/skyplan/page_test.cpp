// The pictures and the page as people see them: opened in headless Chromium, the page must
// render (a screenshot that is not blank, with the tracks' and the PDOP line's colours), log
// nothing to the console and load nothing from outside. Skipped where Chromium is absent.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "tests/skyplan/png_image.hpp"
#include "tests/skyplan/run_support.hpp"

namespace {

namespace fs = std::filesystem;
using skyplan_test::decode_png;
using skyplan_test::Image;
using skyplan_test::run;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class Page : public ::testing::Test {
 protected:
  // Chromium's command line, with a fresh profile in the test's folder.
  std::string chromium(const std::string& args) {
    const fs::path profile = dir / "profile";
    fs::create_directories(profile);
    std::string cmd = std::string(CHROMIUM) +
                      " --headless --disable-gpu --disable-quic --no-first-run"
                      " --disable-background-networking --disable-component-update"
                      " --disable-sync --user-data-dir=" +
                      profile.string();
    if (::geteuid() == 0) cmd += " --no-sandbox";  // the sandbox refuses to run as root
    return cmd + " " + args;
  }
  skyplan_test::TempDir tmp;
  const fs::path& dir = tmp.path;
};

TEST_F(Page, RendersWithoutConsoleErrors) {
  if (::access(CHROMIUM, X_OK) != 0)
    GTEST_SKIP() << "Chromium not found on PATH at configure time (or at SKYPLAN_CHROMIUM=\""
                 << CHROMIUM
                 << "\"): the page is not opened (scripts/install-deps chromium installs it)";
  const std::string data = TEST_DATA_DIR;
  const auto sky = dir / "sky.svg", line = dir / "timeline.svg", page = dir / "plan.html";
  const auto r =
      run(std::string(SKYPLAN_EXE) + " --site 35,139,50 --step 120 --horizon " + data +
          "/../cli/skyplan/hills.txt --skyplot " + sky.string() + " --timeline " + line.string() +
          " --html " + page.string() + " " + data + "/gnss/BRDC00IGS_R_20230010000_01D_MN.rnx.gz");
  ASSERT_EQ(r.status, 0);
  const std::string html = slurp(page);
  // Self-contained: both pictures inline, nothing fetched (its one script is inline).
  EXPECT_NE(html.find("<svg"), html.rfind("<svg"));
  for (const char* outside : {"src=", "href=", "@import", "url(", "<link", "fetch(", "XMLHttp"})
    EXPECT_EQ(html.find(outside), std::string::npos) << outside;

  const auto shot = dir / "shot.png", log = dir / "console.log";
  const auto c =
      run(chromium("--enable-logging=stderr --v=0 --window-size=1100,5000 --screenshot=" +
                   shot.string() + " file://" + page.string() + " 2>" + log.string()));
  ASSERT_EQ(c.status, 0) << slurp(log);
  for (std::size_t at = 0; (at = slurp(log).find(":CONSOLE", at)) != std::string::npos; ++at)
    ADD_FAILURE() << "console: " << slurp(log).substr(at, slurp(log).find('\n', at) - at);

  Image img;
  ASSERT_TRUE(decode_png(slurp(shot), img));
  ASSERT_EQ(img.width, 1100u);
  std::size_t ink = 0, blue = 0, red = 0, grey = 0;
  const auto near = [](const std::uint8_t* p, int r0, int g0, int b0) {
    return std::abs(p[0] - r0) < 40 && std::abs(p[1] - g0) < 40 && std::abs(p[2] - b0) < 40;
  };
  for (std::size_t i = 0; i + 2 < img.rgb.size(); i += 3) {
    const std::uint8_t* p = &img.rgb[i];
    if (p[0] < 230 || p[1] < 230 || p[2] < 230) ++ink;
    if (near(p, 0x44, 0x77, 0xaa)) ++blue;  // GPS tracks, bands and bars
    if (near(p, 0xd5, 0x5e, 0x00)) ++red;   // GLONASS and PDOP
    if (near(p, 0xd6, 0xd6, 0xd6)) ++grey;  // below the mask and the horizon
  }
  const double pixels = static_cast<double>(img.width) * img.height;
  EXPECT_GT(static_cast<double>(ink) / pixels, 0.03);
  EXPECT_GT(blue, 500u);
  EXPECT_GT(red, 200u);
  EXPECT_GT(grey, 2000u);

  // Every chart drawn in the page, each with hover readouts: a title on the marks under the
  // pointer giving the time and what is read there.
  const auto page_dom = run(chromium("--dump-dom file://" + page.string() + " 2>/dev/null"));
  ASSERT_EQ(page_dom.status, 0);
  struct Chart {
    const char* id;
    const char* readout;  // a piece every readout of the chart holds
  } charts[] = {{"satellites", " satellites, GPS "},
                {"dop", ": GDOP "},
                {"elevation", ": azimuth "},  // time, satellite, azimuth, elevation
                {"visibility", " to 20"},
                {"skyplot", ", elevation "}};
  for (const Chart& chart : charts) {
    SCOPED_TRACE(chart.id);
    const auto at = page_dom.out.find(std::string("id=\"") + chart.id + "\"");
    ASSERT_NE(at, std::string::npos);
    const auto end = page_dom.out.find("</svg>", at);
    const std::string svg = page_dom.out.substr(at, end - at);
    const bool drawn = svg.find("<polyline") != std::string::npos ||
                       svg.find("<polygon") != std::string::npos ||
                       svg.find("<rect class=\"readout\" x=") != std::string::npos;
    EXPECT_TRUE(drawn);
    const auto mark = svg.find("class=\"readout\"");
    ASSERT_NE(mark, std::string::npos);
    const auto title = svg.find("<title>", mark);
    ASSERT_NE(title, std::string::npos);
    const std::string text = svg.substr(title + 7, svg.find("</title>", title) - title - 7);
    EXPECT_NE(text.find(chart.readout), std::string::npos) << text;
    // It starts with the time, or for a bar names its satellite and its times.
    const std::size_t t0 =
        text.find(" in view ") != std::string::npos ? text.find(" in view ") + 9 : 0;
    EXPECT_TRUE(text.size() > t0 + 19 && text[t0 + 4] == '-' && text[t0 + 10] == 'T') << text;
  }

  // Each picture on its own parses as SVG (a broken one shows Chromium's parser error).
  for (const auto& svg : {sky, line}) {
    const auto dom = run(chromium("--dump-dom file://" + svg.string() + " 2>/dev/null"));
    EXPECT_EQ(dom.status, 0);
    EXPECT_NE(dom.out.find("<svg"), std::string::npos) << svg;
    EXPECT_EQ(dom.out.find("parsererror"), std::string::npos) << svg;
  }
}

// A pointer over a mark of the elevation chart: the page's readout line shows that mark's
// time, satellite, azimuth and elevation. The page's "#hover-test" has it point there itself;
// what it shows is read back from the DOM.
TEST_F(Page, HoverShowsTheReadout) {
  if (::access(CHROMIUM, X_OK) != 0)
    GTEST_SKIP() << "Chromium not found on PATH at configure time (or at SKYPLAN_CHROMIUM=\""
                 << CHROMIUM << "\"): the page is not opened";
  const std::string data = TEST_DATA_DIR;
  const auto page = dir / "plan.html";
  const auto r = run(std::string(SKYPLAN_EXE) +
                     " --site 35,139,50 --systems G --start 2023-01-01T00:00:00 --stop "
                     "2023-01-01T02:00:00 --step 300 --html " +
                     page.string() + " " + data + "/gnss/BRDC00IGS_R_20230010000_01D_MN.rnx.gz");
  ASSERT_EQ(r.status, 0);
  const auto readout = [&](const std::string& fragment) {
    const auto dom =
        run(chromium("--dump-dom 'file://" + page.string() + fragment + "' 2>/dev/null"));
    EXPECT_EQ(dom.status, 0);
    const std::string line = "<p id=\"readout\">";
    const auto at = dom.out.find(line);
    if (at == std::string::npos) return std::string("no readout line");
    const auto from = at + line.size();
    return dom.out.substr(from, dom.out.find("</p>", from) - from);
  };
  // Without a pointer, the line says what to do.
  EXPECT_EQ(readout(""), "Hold the pointer over a chart for its readout.");
  const std::string shown = readout("#hover-test");
  // "2023-01-01T00:00:00 G05 (GPS): azimuth 123.4°, elevation 45.6°", as the mark's tooltip.
  const std::regex look(
      R"(^2023-01-01T0[0-2]:\d\d:00 G\d\d \(GPS\): azimuth \d+\.\d°, elevation -?\d+\.\d°$)");
  EXPECT_TRUE(std::regex_match(shown, look)) << shown;
  const std::string html = slurp(page);
  const auto chart = html.find("id=\"elevation\"");
  ASSERT_NE(chart, std::string::npos);
  const auto title = html.find("<title>", html.find("class=\"readout\"", chart));
  EXPECT_EQ(html.substr(title + 7, html.find("</title>", title) - title - 7), shown);
}

// The grid's page: the map renders (cells in the scale's colours, black coastlines), logs
// nothing to the console, and holds nothing from outside but its own inline raster.
TEST_F(Page, MapRendersAsAPicture) {
  if (::access(CHROMIUM, X_OK) != 0)
    GTEST_SKIP() << "Chromium not found on PATH at configure time (or at SKYPLAN_CHROMIUM=\""
                 << CHROMIUM << "\"): the map is not opened";
  const std::string data = TEST_DATA_DIR;
  const auto page = dir / "map.html", svg = dir / "map.svg";
  const auto r = run(std::string(SKYPLAN_EXE) + " --grid 5 --systems G --step 1800 --map " +
                     svg.string() + " --html " + page.string() + " --map-metric mean_in_view " +
                     data + "/gnss/BRDC00IGS_R_20230010000_01D_MN.rnx.gz >/dev/null");
  ASSERT_EQ(r.status, 0);
  const std::string html = slurp(page);
  for (const char* outside : {"src=", "@import", "url(http", "<script", "<link"})
    EXPECT_EQ(html.find(outside), std::string::npos) << outside;
  EXPECT_EQ(html.find("href=\"http"), std::string::npos);

  const auto shot = dir / "map.png", log = dir / "console.log";
  const auto c = run(chromium("--enable-logging=stderr --v=0 --window-size=1100,900 --screenshot=" +
                              shot.string() + " file://" + page.string() + " 2>" + log.string()));
  ASSERT_EQ(c.status, 0) << slurp(log);
  for (std::size_t at = 0; (at = slurp(log).find(":CONSOLE", at)) != std::string::npos; ++at)
    ADD_FAILURE() << "console: " << slurp(log).substr(at, slurp(log).find('\n', at) - at);
  Image img;
  ASSERT_TRUE(decode_png(slurp(shot), img));
  // The scale runs from dark violet through teal to yellow: the cells of a GPS day show a
  // spread of it; the coastlines are black.
  std::size_t violet = 0, teal = 0, yellow = 0, black = 0;
  for (std::size_t i = 0; i + 2 < img.rgb.size(); i += 3) {
    const std::uint8_t* p = &img.rgb[i];
    if (p[0] < 100 && p[1] < 80 && p[2] > 90) ++violet;
    if (p[0] < 80 && p[1] > 100 && p[2] > 110 && p[2] < 160) ++teal;
    if (p[0] > 150 && p[1] > 190 && p[2] < 110) ++yellow;
    if (p[0] < 40 && p[1] < 40 && p[2] < 40) ++black;
  }
  EXPECT_GT(violet + teal + yellow, 100000u) << violet << " " << teal << " " << yellow;
  EXPECT_GT(black, 2000u);

  const auto dom = run(chromium("--dump-dom file://" + svg.string() + " 2>/dev/null"));
  EXPECT_EQ(dom.status, 0);
  EXPECT_EQ(dom.out.find("parsererror"), std::string::npos);

  // The map on its own reads at a glance: title, cells, coastlines and the legend's scale.
  const auto svg_shot = dir / "svg.png";
  ASSERT_EQ(run(chromium("--window-size=1080,576 --screenshot=" + svg_shot.string() + " file://" +
                         svg.string() + " 2>/dev/null"))
                .status,
            0);
  Image seen;
  ASSERT_TRUE(decode_png(slurp(svg_shot), seen));
  EXPECT_EQ(skyplan_test::map_picture_faults(seen, 1), "");
  if (!SKYPLAN_PNG_BUILT) return;
  // skyplan's own PNG is the same picture: halved, nearly every pixel of the frame and the
  // legend as Chromium draws it (the text's glyphs and the lines' antialiasing differ).
  const auto png = dir / "own.png";
  ASSERT_EQ(run(std::string(SKYPLAN_EXE) + " --grid 5 --systems G --step 1800 --map " +
                png.string() + " --map-metric mean_in_view " + data +
                "/gnss/BRDC00IGS_R_20230010000_01D_MN.rnx.gz >/dev/null")
                .status,
            0);
  Image own;
  ASSERT_TRUE(decode_png(slurp(png), own));
  ASSERT_EQ(own.width, 2 * seen.width);
  std::size_t same = 0, all = 0;
  for (std::size_t y = 80; y < 520; ++y)
    for (std::size_t x = 54; x < 990; ++x, ++all) {
      bool close = true;
      for (std::size_t k = 0; k < 3; ++k) {
        int sum = 0;  // the 2 x 2 pixels of own under this one of seen
        for (std::size_t d = 0; d < 4; ++d)
          sum += own.rgb[((2 * y + d / 2) * own.width + 2 * x + d % 2) * 3 + k];
        close = close && std::abs(sum / 4 - seen.rgb[(y * seen.width + x) * 3 + k]) <= 24;
      }
      same += close;
    }
  EXPECT_GT(static_cast<double>(same) / static_cast<double>(all), 0.95) << same << " of " << all;
}

}  // namespace

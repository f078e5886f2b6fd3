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

#include "tests/skyplan/run_support.hpp"

namespace {

namespace fs = std::filesystem;
using skyplan_test::run;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// An 8-bit RGB or RGBA, non-interlaced PNG as Chromium writes it, decoded to RGB.
struct Image {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
};
std::uint32_t be32(const std::string& s, std::size_t at) {
  return (std::uint32_t{static_cast<std::uint8_t>(s[at])} << 24) |
         (std::uint32_t{static_cast<std::uint8_t>(s[at + 1])} << 16) |
         (std::uint32_t{static_cast<std::uint8_t>(s[at + 2])} << 8) |
         std::uint32_t{static_cast<std::uint8_t>(s[at + 3])};
}
bool decode_png(const std::string& png, Image& img) {
  if (png.size() < 33 || png.compare(1, 3, "PNG") != 0) return false;
  std::string idat;
  int channels = 0;
  for (std::size_t at = 8; at + 8 <= png.size();) {
    const std::uint32_t len = be32(png, at);
    const std::string type = png.substr(at + 4, 4);
    if (at + 12 + len > png.size()) return false;
    if (type == "IHDR") {
      img.width = be32(png, at + 8);
      img.height = be32(png, at + 12);
      const int depth = png[at + 16], colour = png[at + 17], interlace = png[at + 20];
      if (depth != 8 || interlace != 0 || (colour != 2 && colour != 6)) return false;
      channels = colour == 2 ? 3 : 4;
    } else if (type == "IDAT") {
      idat.append(png, at + 8, len);
    }
    at += 12 + len;
  }
  if (channels == 0) return false;
  const std::size_t stride = img.width * static_cast<std::size_t>(channels);
  std::vector<std::uint8_t> raw((stride + 1) * img.height);
  uLongf n = static_cast<uLongf>(raw.size());
  if (uncompress(raw.data(), &n, reinterpret_cast<const Bytef*>(idat.data()),
                 static_cast<uLong>(idat.size())) != Z_OK ||
      n != raw.size())
    return false;
  std::vector<std::uint8_t> cur(stride), prev(stride, 0);
  img.rgb.clear();
  for (std::uint32_t y = 0; y < img.height; ++y) {
    const std::uint8_t* line = &raw[y * (stride + 1)];
    const auto bpp = static_cast<std::size_t>(channels);
    for (std::size_t i = 0; i < stride; ++i) {
      const int a = i >= bpp ? cur[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
      int pred = 0;
      switch (line[0]) {
        case 0:
          pred = 0;
          break;
        case 1:
          pred = a;
          break;
        case 2:
          pred = b;
          break;
        case 3:
          pred = (a + b) / 2;
          break;
        case 4: {
          const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default:
          return false;
      }
      cur[i] = static_cast<std::uint8_t>(line[1 + i] + pred);
    }
    for (std::size_t x = 0; x < img.width; ++x)
      for (std::size_t k = 0; k < 3; ++k)
        img.rgb.push_back(cur[x * bpp + k]);
    prev = cur;
  }
  return true;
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
    if (near(p, 0x00, 0x72, 0xb2)) ++blue;  // GPS tracks, bands and bars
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
  // "2023-01-01T00:00:00 G05: azimuth 123.4°, elevation 45.6°", as the mark's tooltip.
  const std::regex look(
      R"(^2023-01-01T0[0-2]:\d\d:00 G\d\d: azimuth \d+\.\d°, elevation -?\d+\.\d°$)");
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
}

}  // namespace

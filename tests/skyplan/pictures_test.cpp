// The charts' time axis on a zone's clocks: ticks on the zone's round times, each at its own
// instant, across the autumn change (Europe/Zurich, 2024-10-27 at 01:00 UT); titles that fit,
// sky plot labels that do not cover each other, legends of the systems drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "cmdline/cmdline.hpp"
#include "skyplan/markup.hpp"
#include "skyplan/pictures.hpp"
#include "tests/support/gnss_data.hpp"

namespace {

namespace sp = elvkit::skyplan;
namespace gnss = elvkit::gnss;
namespace cl = elvkit::cmdline;

gnss::Time utc(int y, int mo, int d, int h, int mi) {
  return gnss::utc_to_gps(*gnss::utc_from_calendar({y, mo, d, h, mi, 0.0}));
}

// The tick labels of a chart's time axis in the order drawn, with their x positions.
std::vector<std::pair<double, std::string>> ticks(const std::string& svg) {
  const std::regex tick(
      R"re(stroke="#e4e4e4"/><text x="([0-9.]+)" y="[0-9.]+">([0-9]{2}:[0-9]{2})</text>)re");
  std::vector<std::pair<double, std::string>> out;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), tick); it != std::sregex_iterator();
       ++it)
    out.emplace_back(std::stod((*it)[1]), (*it)[2]);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(TimeAxis, ZoneClocksAcrossTheirChange) {
  sp::Picture p;
  p.title = "test";
  p.span = {utc(2024, 10, 27, 0, 0), 600.0, 19};  // 02:00 CEST to 04:00 CET, 3 h
  p.tf = {
      cl::parse_time_scale("local", "Europe/Zurich", elvkit::testsupport::data_path("zoneinfo")),
      0};
  for (std::int64_t k = 0; k < p.span.count; ++k) {
    sp::EpochResult r;
    r.t = p.span.epoch(k);
    p.epochs.push_back(r);
  }
  const std::string svg = sp::timeline_svg(p);
  const auto t = ticks(svg);
  std::vector<std::string> labels;
  for (const auto& [x, label] : t)
    labels.push_back(label);
  // Every half hour of the span, 02:00 and 02:30 twice (CEST, then CET), evenly spaced.
  EXPECT_EQ(labels, (std::vector<std::string>{"02:00", "02:30", "02:00", "02:30", "03:00", "03:30",
                                              "04:00"}));
  ASSERT_EQ(t.size(), 7u);
  for (std::size_t k = 2; k < t.size(); ++k)
    EXPECT_NEAR(t[k].first - t[k - 1].first, t[1].first - t[0].first, 0.15);  // x to 0.1
  // The axis names the zone and the abbreviations its clocks show over the span.
  EXPECT_NE(svg.find(">time (Europe/Zurich, CEST/CET)<"), std::string::npos);
}

TEST(WrapText, LinesFitAndKeepEveryWord) {
  const struct {
    std::string text;
    double max_px;
    std::vector<std::string> want;
  } cases[] = {
      {"short, title", 400, {"short, title"}},
      // 0.58 * 10 px a character: 20 characters in 116 px, 18 in 110.
      {"aaaaaaaaa, bbbbbbbbb, ccccccccc", 110, {"aaaaaaaaa,", "bbbbbbbbb,", "ccccccccc"}},
      {"aaaaaaaaa, bbbbbbbbb, ccccccccc", 116, {"aaaaaaaaa,", "bbbbbbbbb, ccccccccc"}},
      {"aaaa, bbbb, cccc, dddd", 116, {"aaaa, bbbb, cccc,", "dddd"}},
      // A part longer than a line is cut at the line's end.
      {std::string(45, 'x'),
       116,
       {std::string(20, 'x'), std::string(20, 'x'), std::string(5, 'x')}},
      // A degree sign is one character, never split.
      {"mask 10\u00b0, " + std::string(15, 'y'), 116, {"mask 10\u00b0,", std::string(15, 'y')}},
      {"", 116, {""}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sp::wrap_text(c.text, 10, c.max_px), c.want) << c.text;
}

// A picture of n_sats GPS satellites (systems asked: G and J), each one point in view at
// epoch 0, crowded into a small part of the sky so that their labels compete.
sp::Picture crowded(int n_sats, std::string title) {
  sp::Picture p;
  p.title = std::move(title);
  p.span = {utc(2024, 1, 1, 0, 0), 60.0, 2};
  p.systems = {gnss::System::gps, gnss::System::qzss};
  for (int i = 0; i < n_sats; ++i) {
    const gnss::SatId id{gnss::System::gps, i + 1};
    sp::Track t{id, {}};
    t.points.push_back({0, 0.01 * i, 1.2 + 0.002 * i});
    t.points.push_back({1, 0.01 * i + 0.001, 1.2 + 0.002 * i});
    p.tracks.emplace(id, t);
  }
  for (std::int64_t k = 0; k < p.span.count; ++k) {
    sp::EpochResult r;
    r.t = p.span.epoch(k);
    p.epochs.push_back(r);
  }
  return p;
}

TEST(Charts, LongTitlesWrapInsideThePicture) {
  std::string title = "site (35.68\u00b0, 139.77\u00b0, 40 m)";
  for (int i = 0; i < 12; ++i)
    title += ", a part of the title number " + std::to_string(i);
  const sp::Picture p = crowded(3, title);
  const std::regex line(R"re(<text x="10" y="[0-9.]+" font-size="(1[14])"[^>]*>([^<]*)</text>)re");
  for (const auto& [name, svg, width] : {std::tuple{"sky", sp::skyplot_svg(p), 830.0},
                                         {"timeline", sp::timeline_svg(p), 900.0},
                                         {"elevation", sp::elevation_svg(p), 900.0}}) {
    SCOPED_TRACE(name);
    std::string joined;
    int lines = 0;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), line); it != std::sregex_iterator();
         ++it) {
      const std::string text = (*it)[2];
      if (text.find("site (") == std::string::npos && lines == 0) continue;  // a chart's name
      ++lines;
      std::size_t chars = 0;
      for (const char c : text)
        chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
      EXPECT_LE(static_cast<double>(chars) * 0.58 * std::stod((*it)[1]), width - 20) << text;
      joined += (joined.empty() ? "" : " ") + text;
    }
    EXPECT_GE(lines, 2);
    EXPECT_NE(joined.find(title), std::string::npos) << joined;
  }
}

TEST(Charts, SkyPlotLabelsDoNotCoverEachOther) {
  const std::string svg = sp::skyplot_svg(crowded(60, "test"));
  const std::regex label(
      R"re(<text x="([0-9.]+)" y="([0-9.]+)" fill="#[0-9A-F]{6}">G[0-9]{2}</text>)re");
  std::vector<std::pair<double, double>> at;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), label); it != std::sregex_iterator();
       ++it)
    at.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
  ASSERT_GE(at.size(), 5u);
  EXPECT_LT(at.size(), 60u);  // crowded: some dots go without a label
  for (std::size_t i = 0; i < at.size(); ++i)
    for (std::size_t j = i + 1; j < at.size(); ++j)
      EXPECT_FALSE(std::abs(at[i].first - at[j].first) < 20 &&
                   std::abs(at[i].second - at[j].second) < 10)
          << i << " and " << j;
  // Every pass keeps its dot.
  std::size_t dots = 0;
  for (std::size_t at_dot = 0; (at_dot = svg.find("r=\"2.5\"", at_dot)) != std::string::npos;
       ++at_dot)
    ++dots;
  EXPECT_EQ(dots, 60u);
}

TEST(Charts, LegendsListTheSystemsDrawn) {
  const sp::Picture p = crowded(3, "test");  // QZSS asked for, none in view
  for (const std::string& svg : {sp::timeline_svg(p), sp::elevation_svg(p), sp::skyplot_svg(p)}) {
    EXPECT_NE(svg.find(">GPS"), std::string::npos);
    EXPECT_EQ(svg.find("QZSS"), std::string::npos);
  }
}

// With --min-sats 8 the summary gives frac_ge_8 twice (the usable count and the fixed eight):
// the page shows it once.
TEST(Charts, PageShowsARepeatedSummaryColumnOnce) {
  const sp::Picture p = crowded(3, "test");
  sp::Style style;
  style.usable.min_sats = 8;
  const std::vector<sp::Field> summary{{"epochs", "2"}, {"frac_ge_8", "0.5"}, {"frac_ge_8", "0.5"}};
  const std::string page = sp::html_page(p, summary, {}, style);
  const std::string label = "Share of epochs with 8 or more satellites";
  const auto first = page.find(label);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(page.find(label, first + 1), std::string::npos);
}

// A site name from a Latin-1 file or with control characters must not make a picture or page
// that is not XML: such bytes become U+FFFD, well-formed UTF-8 is kept.
TEST(Charts, MarkupIsAlwaysXmlText) {
  const std::string fffd = "\xEF\xBF\xBD";
  const struct {
    std::string in, want;
  } cases[] = {
      {"Z\xC3\xBCrich <\"A&B\">", "Z\xC3\xBCrich &lt;&quot;A&amp;B&quot;&gt;"},
      {"Z\xFCrich", "Z" + fffd + "rich"},  // Latin-1
      {"\xFF\xFE", fffd + fffd},           // each byte
      {"a\x01"
       "b\tc",
       "a" + fffd + "b\tc"},                             // a control character, a tab
      {"\xE2\x82", fffd + fffd},                         // cut short
      {"\xED\xA0\x80", fffd + fffd + fffd},              // a surrogate
      {"\xF0\x9F\x9B\xB0 sat", "\xF0\x9F\x9B\xB0 sat"},  // four bytes
  };
  for (const auto& c : cases)
    EXPECT_EQ(sp::escape(c.in), c.want) << c.in;
}

}  // namespace

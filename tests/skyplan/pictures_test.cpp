// The charts' time axis on a zone's clocks: ticks on the zone's round times, each at its own
// instant, across the autumn change (Europe/Zurich, 2024-10-27 at 01:00 UT).
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "cmdline/cmdline.hpp"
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

}  // namespace

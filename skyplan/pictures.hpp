#pragma once
// Pictures of one receiver's sky for people: an SVG polar sky plot of the tracks, an SVG
// timeline of the satellites in view and PDOP, and one self-contained HTML page with both
// and the summary table.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "planner/plan.hpp"
#include "planner/report.hpp"

namespace elvkit::skyplan {

// A satellite's positions in the sky at the epochs it was in view.
struct Track {
  gnss::SatId sat;
  struct Point {
    std::int64_t epoch;  // index in the span
    double azimuth_rad, elevation_rad;
  };
  std::vector<Point> points;  // in epoch order
};

// Collects tracks and epoch results of one receiver as the run goes.
struct Picture {
  std::string title;  // site and span, for the captions
  EpochSpan span;
  Visibility vis;
  std::vector<gnss::System> systems;                        // asked for, for the legends
  Thresholds usable;                                        // drawn as limit lines
  cmdline::TimeFormat tf;                                   // times on the axes and in the readouts
  std::vector<std::pair<std::string, std::string>> inputs;  // what, file name
  std::map<gnss::SatId, Track> tracks;
  std::vector<EpochResult> epochs;  // in epoch order
  // Adds epoch k's satellites in view.
  void add(std::int64_t k, const EpochResult& r, const std::vector<InView>& in_view);
};

// The polar sky plot: zenith in the middle, the horizon at the rim, north up and east to
// the right as seen from below; tracks coloured by system and labelled; the mask and the
// horizon shaded.
[[nodiscard]] std::string skyplot_svg(const Picture& p);
// Against time on the chosen scale: satellites in view stacked by system with the threshold;
// GDOP, PDOP, HDOP, VDOP and TDOP on one fixed scale with the PDOP limit; the elevation of
// each satellite; one bar per satellite where it is in view. Each with hover readouts.
[[nodiscard]] std::string timeline_svg(const Picture& p);
[[nodiscard]] std::string dop_svg(const Picture& p);
[[nodiscard]] std::string elevation_svg(const Picture& p);
[[nodiscard]] std::string visibility_svg(const Picture& p);
// One page, no outside resources: title, the pictures, the summary and the usable windows.
[[nodiscard]] std::string html_page(const Picture& p, const std::vector<Field>& summary,
                                    const std::vector<Window>& windows, const Style& style);

}  // namespace elvkit::skyplan

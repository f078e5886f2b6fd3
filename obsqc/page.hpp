#pragma once
// The check's charts for people, each an SVG of its own, and one self-contained HTML page
// with all of them, the inputs and the summary, in the kit's page style.
#include <string>
#include <utility>
#include <vector>

#include "cmdline/cmdline.hpp"
#include "obsqc/analysis.hpp"
#include "obsqc/reports.hpp"

namespace elvkit::obsqc {

// What the charts are drawn from.
struct PageData {
  const Input& in;
  const Result& res;
  std::string title;  // station and span, for the captions
  cmdline::TimeFormat tf;
  std::vector<std::pair<std::string, std::string>> inputs;  // what, file name
};

// Completeness per satellite: one bar each, coloured by system, the expected epochs above.
[[nodiscard]] std::string completeness_svg(const PageData& p);
// Satellites predicted in view and those of them tracked, against time.
[[nodiscard]] std::string counts_svg(const PageData& p);
// The tracks on a polar sky plot, coloured by signal strength; epochs in view without an
// observation marked as gaps; the mask and the horizon shaded.
[[nodiscard]] std::string skyplot_svg(const PageData& p);
// Mean strength per signal against elevation (5-degree bins).
[[nodiscard]] std::string strength_svg(const PageData& p);
// Code multipath RMS per signal against elevation (5-degree bins).
[[nodiscard]] std::string multipath_svg(const PageData& p);
// The observed horizon per azimuth bin against the mask and horizon the check used.
[[nodiscard]] std::string horizon_svg(const PageData& p);
// One page: title, inputs, the summary table, every chart, the data gaps and clock jumps.
[[nodiscard]] std::string html_page(const PageData& p, const Table& summary);

}  // namespace elvkit::obsqc

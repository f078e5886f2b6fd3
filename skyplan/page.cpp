// The page of one receiver: its pictures, summary and usable windows.
#include "skyplan/pictures.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string_view>
#include <vector>

#include "skyplan/chart_parts.hpp"
#include "skyplan/markup.hpp"

namespace elvkit::skyplan {

namespace {

// A summary column's name as a person reads it, with its unit.
std::string label_of(const std::string& key, const Style& style) {
  const std::string scale = style.tf.scale.name();
  struct Label {
    std::string_view prefix;
    std::string text;
  };
  // Keys are matched by prefix and the first hit wins, so a longer prefix must stand before a
  // shorter one that it begins with: epochs_lacking_orbits before epochs, worst_pdop_time before
  // worst_pdop, frac_ge_8 before frac_ge_. A key such as frac_ge_5 thus misses the row for 8 and
  // takes the next one. The limits in the texts come from style, not from the digits in the key.
  const Label labels[] = {
      {"site", "Site"},
      {"lat_deg", "Latitude (degrees)"},
      {"lon_deg", "Longitude (degrees)"},
      {"hgt_m", "Height above the ellipsoid (m)"},
      {"epochs_lacking_orbits", "Epochs where some satellites lack orbits"},
      {"epochs", "Epochs computed"},
      {"mean_in_view", "Satellites in view, mean"},
      {"min_in_view", "Satellites in view, fewest"},
      {"max_in_view", "Satellites in view, most"},
      {"frac_pdop_le_", "Share of epochs with PDOP at most " + svg_num(style.usable.max_pdop)},
      {"frac_ge_8", "Share of epochs with 8 or more satellites"},
      {"frac_ge_",
       "Share of epochs with " + std::to_string(style.usable.min_sats) + " or more satellites"},
      {"worst_pdop_time", "Time of the worst PDOP (" + scale + ")"},
      {"worst_pdop", "Worst PDOP"},
  };
  for (const Label& l : labels)
    if (key.starts_with(l.prefix)) return l.text;
  // A key that no row matches is shown as it is, so a new summary column still appears.
  return key;
}

std::string duration_text(double s) {
  // Rounded to whole minutes before the split into hours, so the minutes never read 60: 7190 s is
  // 119.83 min, becomes 120 and prints as "2 h 00 min".
  const auto m = static_cast<long long>(std::llround(s / 60.0));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld h %02lld min", m / 60, m % 60);
  return buf;
}

}  // namespace

// The readout line follows the pointer over the charts' marks (their titles stay the
// tooltips of a picture on its own). With "#hover-test" the page points at the first mark of
// the elevation chart itself, so that a headless browser shows what a reader would see.
constexpr std::string_view readout_script = R"(<script>
(function () {
  var out = document.getElementById("readout");
  document.addEventListener("pointerover", function (e) {
    var mark = e.target.closest && e.target.closest(".readout");
    var title = mark && mark.querySelector("title");
    if (title) out.textContent = title.textContent;
  });
  if (location.hash === "#hover-test") {
    var mark = document.querySelector("#elevation .readout");
    if (mark) {
      var box = mark.getBoundingClientRect();
      mark.dispatchEvent(new PointerEvent("pointerover", {bubbles: true,
        clientX: box.x + box.width / 2, clientY: box.y + box.height / 2}));
    }
  }
})();
</script>
)";

// Builds the whole page in one string, top to bottom. The text and labels take their limits and
// time format from style, while the chart functions get only p, which carries its own usable and
// tf; the caller must fill both alike or the tables and the pictures disagree.
std::string html_page(const Picture& p, const std::vector<Field>& summary,
                      const std::vector<Window>& windows, const Style& style) {
  std::ostringstream o;
  o << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
    << "<title>skyplan: " << escape(p.title) << "</title>\n"
    << "<style>\nbody{font-family:sans-serif;margin:1.5em;color:#222;background:#fff}\n"
    << "table{border-collapse:collapse;margin:1em 0}\n"
    << "table{font-size:0.9em}\nth,td{border:1px solid #bbb;padding:0.2em 0.5em;text-align:right}\n"
    << "th{background:#eef;text-align:left;font-weight:normal}\nfigure{"
       "margin:1em 0}\n#readout{position:sticky;top:0;background:#fff;padding:0.3em 0;"
       "margin:0;border-bottom:1px solid #bbb}\n</style>\n</head>\n<body>\n"
    << "<h1>Observation plan</h1>\n<p>" << escape(p.title) << "</p>\n";
  // Without inputs the heading goes too, rather than standing over an empty table.
  if (!p.inputs.empty()) {
    o << "<h2>Inputs</h2>\n<table id=\"inputs\">\n";
    for (const auto& [what, name] : p.inputs)
      o << "<tr><th>" << escape(what) << "</th><td style=\"text-align:left\">" << escape(name)
        << "</td></tr>\n";
    o << "</table>\n";
  }
  o << "<h2>Usable windows</h2>\n<p>Usable: at least " << style.usable.min_sats
    << " satellites in view and PDOP at most " << svg_num(style.usable.max_pdop) << ". Times "
    << escape(style.tf.scale.name()) << ".</p>\n<table id=\"windows\">\n"
    << "<tr><th>Start</th><th>End</th><th>Duration</th><th>Fewest satellites</th>"
       "<th>Worst PDOP</th></tr>\n";
  // A window from WindowFinder ends at its last usable epoch, not one step later, so three epochs
  // 30 s apart last 60 s and a single epoch shows "0 h 00 min".
  for (const Window& w : windows)
    o << "<tr><td>" << style.tf.text(w.start) << "</td><td>" << style.tf.text(w.end) << "</td><td>"
      << duration_text(gnss::diff(w.end, w.start)) << "</td><td>" << w.min_in_view << "</td><td>"
      << fixed(w.worst_pdop, 2) << "</td></tr>\n";
  if (windows.empty())
    o << "<tr><td colspan=\"5\" style=\"text-align:left\">none: the site is never usable "
         "in this span</td></tr>\n";
  o << "</table>\n<h2>Summary</h2>\n<table id=\"summary\">\n";
  // One row per column of the summary report, the report's name in the tooltip; a column
  // the report gives twice (frac_ge_8 with --min-sats 8) once.
  std::vector<std::string_view> shown;
  for (const auto& f : summary) {
    // The first of two equal keys is kept, and the rows stay in the report's order. The views in
    // shown point into summary, which outlives them.
    if (std::find(shown.begin(), shown.end(), f.key) != shown.end()) continue;
    shown.push_back(f.key);
    o << "<tr><th title=\"" << escape(f.key) << "\">" << escape(label_of(f.key, style))
      << "</th><td>" << escape(f.value) << "</td></tr>\n";
  }
  // The charts go in unescaped because they are markup themselves. The script comes last since it
  // looks up the readout line, and under "#hover-test" a mark of the elevation chart, as soon as
  // it runs; placed higher up it would not find them.
  o << "</table>\n<p id=\"readout\">Hold the pointer over a chart for its readout.</p>\n"
    << "<h2>Satellites in view</h2>\n<figure>\n"
    << timeline_svg(p) << "</figure>\n<h2>Dilution of precision</h2>\n<figure>\n"
    << dop_svg(p) << "</figure>\n<h2>Sky plot</h2>\n<figure>\n"
    << skyplot_svg(p) << "</figure>\n<h2>Elevation</h2>\n<figure>\n"
    << elevation_svg(p) << "</figure>\n<h2>When each satellite is in view</h2>\n<figure>\n"
    << visibility_svg(p) << "</figure>\n"
    << readout_script << "</body>\n</html>\n";
  return o.str();
}

}  // namespace elvkit::skyplan

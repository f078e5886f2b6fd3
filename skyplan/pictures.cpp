/*
 * Turns the computed plan of a site into SVG charts and an HTML page that embeds them.
 * Picture::add collects the epoch results and the satellites' tracks; the chart functions then
 * read the Picture and return markup as a string. The sky plot places angles through Polar, while
 * the charts against time share TimeChart for frame, axes and scaling. Those call begin() first
 * and end() last, with axes and shading before the data, because SVG paints later elements over
 * earlier ones. A position in epochs doubles as the epoch index stored in the tracks, so both must
 * count from zero without gaps.
 */
#include "skyplan/pictures.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <sstream>

namespace elvkit::skyplan {
namespace {

// Degrees per radian: multiplying by it gives degrees, dividing by it gives radians, so 90 / deg
// is a quarter turn.
constexpr double deg = 180.0 / std::numbers::pi;

struct SystemStyle {
  gnss::System system;
  const char* colour;
};
// The Okabe-Ito colours: told apart with every common kind of colour blindness.
constexpr SystemStyle styles[] = {
    {gnss::System::gps, "#0072B2"},     {gnss::System::glonass, "#D55E00"},
    {gnss::System::galileo, "#009E73"}, {gnss::System::beidou, "#E69F00"},
    {gnss::System::qzss, "#CC79A7"},    {gnss::System::navic, "#56B4E9"},
    {gnss::System::sbas, "#000000"},
};

const SystemStyle& style_of(gnss::System s) {
  for (const auto& st : styles)
    if (st.system == s) return st;
  // A system absent from the table is drawn in the last entry's black. The index is fixed at 6, so
  // it has to follow if entries are added or reordered.
  return styles[6];
}

// One decimal, a tenth of a pixel, keeps the long point lists short. It also prints the thresholds
// in the texts, so a limit of 6 reads "6.0".
std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

// Makes a text fit for element content and for attributes in double quotes, the kind written here.
// A single quote passes unchanged, so the result must not go into a single-quoted attribute. Bytes
// of UTF-8 sequences pass through as they are.
std::string escape(std::string_view s) {
  std::string out;
  for (const char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The sky plot's projection: radius proportional to the zenith distance.
struct Polar {
  double cx, cy, radius;
  // The elevation is in radians. The zenith maps to 0 and the horizon to the full radius; with a
  // radius of 270, 30 degrees of elevation gives 270 * 60 / 90 = 180. The clamp puts directions
  // below the horizon on the rim instead of outside it.
  [[nodiscard]] double r(double el) const {
    return radius * (std::clamp(90.0 - el * deg, 0.0, 90.0) / 90.0);
  }
  [[nodiscard]] double x(double az, double el) const { return cx + r(el) * std::sin(az); }
  // The cosine is subtracted because y grows downwards in SVG: azimuth 0 points up and 90 degrees
  // points right, as on a compass.
  [[nodiscard]] double y(double az, double el) const { return cy - r(el) * std::cos(az); }
};

// Systems with at least one track, in column order.
std::vector<gnss::System> systems_of(const Picture& p) {
  // The outer loop runs over the columns, so the result is in column order whatever order the
  // tracks have.
  std::vector<gnss::System> out;
  for (const auto s : column_systems)
    for (const auto& [id, t] : p.tracks)
      if (id.system == s) {
        out.push_back(s);
        // One track is enough; without the break a system would be listed once per satellite.
        break;
      }
  return out;
}

// A step of about n ticks from 1, 2, 5 times a power of ten.
double nice_step(double range, int n) {
  // Written as a negation so that NaN takes this way out as well as zero and negative ranges, none
  // of which has a usable logarithm.
  if (!(range > 0.0)) return 1.0;
  const double raw = range / n;
  // The power of ten at or below the raw step. For a range of 37 and n = 6, raw is about 6.17 and
  // p is 1; the multiples 1, 2 and 5 are too small, so the step is 10. For a range of 23, raw is
  // about 3.83 and the step is 5.
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double m : {1.0, 2.0, 5.0, 10.0})
    if (m * p >= raw) return m * p;
  // Reached only if rounding in log10 or pow leaves p slightly too small for raw.
  return 10.0 * p;
}

// The tooltip of one track point, shared by the sky plot and the elevation chart. The stored epoch
// index is turned back into an instant through the span, and the angles from radians into degrees.
std::string look_text(const Picture& p, gnss::SatId id, const Track::Point& q) {
  char b[96];
  std::snprintf(b, sizeof b, ": azimuth %.1f\u00b0, elevation %.1f\u00b0", q.azimuth_rad * deg,
                q.elevation_rad * deg);
  return p.tf.text(p.span.epoch(q.epoch)) + " " + gnss::to_string(id) + b;
}

}  // namespace

// Call once per epoch with k rising by one from 0. The charts take the position in epochs as k,
// and a track is split wherever its stored k does not follow the one before. An epoch with nothing
// in view still adds to epochs, which keeps the positions aligned.
void Picture::add(std::int64_t k, const EpochResult& r, const std::vector<InView>& in_view) {
  epochs.push_back(r);
  for (const InView& v : in_view) {
    // The lookup creates the track when the satellite is first seen; satellites never in view have
    // no entry and so get no row, line or label.
    Track& t = tracks[v.sat];
    t.sat = v.sat;
    t.points.push_back({k, v.azimuth_rad, v.elevation_rad});
  }
}

std::string skyplot_svg(const Picture& p) {
  constexpr double size = 640, legend_w = 190;
  // Centre (320, 330) and radius 270: the centre sits 10 pixels low to leave room for the title
  // line, and the margin of 50 holds the azimuth labels outside the rim.
  const Polar pol{size / 2, size / 2 + 10, size / 2 - 50};
  std::ostringstream o;
  o << "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"skyplot\" width=\"" << size + legend_w
    << "\" height=\"" << size + 20 << "\" viewBox=\"0 0 " << size + legend_w << ' ' << size + 20
    << "\" font-family=\"sans-serif\" font-size=\"13\">\n";
  o << "<title>Sky plot: " << escape(p.title) << "</title>\n";
  o << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  o << "<text x=\"10\" y=\"20\" font-size=\"14\">Sky plot, " << escape(p.title) << "</text>\n";

  // Below the mask and the horizon: the ring from the rim to the limit at each degree.
  o << "<path fill=\"#bbbbbb\" fill-opacity=\"0.55\" fill-rule=\"evenodd\" stroke=\"#777777\" "
       "stroke-width=\"1\" d=\"";
  // The outer outline, the rim itself, as a first closed subpath; the 'M' at a = 0 starts it and
  // the 'L's continue it.
  for (int a = 0; a <= 360; ++a) {
    const double az = a / deg;
    o << (a ? 'L' : 'M') << num(pol.x(az, 0.0)) << ',' << num(pol.y(az, 0.0));
  }
  o << 'Z';
  // The second subpath follows the limit in half-degree steps, 720 of them for the full turn. Both
  // outlines run the same way round, so it is the even-odd rule that leaves the inside unfilled;
  // the default rule would shade the whole disc.
  for (int a = 0; a <= 720; ++a) {
    const double az = a / 2.0 / deg;
    // A limit below the horizon is raised to 0 so that the outline stays on the rim, where the
    // ring has no width.
    const double lim = std::max(0.0, p.vis.limit_rad(az));
    o << (a ? 'L' : 'M') << num(pol.x(az, lim)) << ',' << num(pol.y(az, lim));
  }
  o << "Z\"/>\n";

  // Elevation rings every 15 degrees and azimuth spokes every 30.
  o << "<g fill=\"none\" stroke=\"#999999\" stroke-width=\"0.8\">\n";
  // The circle for e = 0 is the horizon and is drawn solid; those from 15 to 75 degrees are
  // dashed.
  for (int e = 0; e < 90; e += 15)
    o << "<circle cx=\"" << num(pol.cx) << "\" cy=\"" << num(pol.cy) << "\" r=\""
      << num(pol.r(e / deg)) << "\"" << (e ? " stroke-dasharray=\"3,3\"" : "") << "/>\n";
  for (int a = 0; a < 360; a += 30) {
    const double az = a / deg;
    o << "<line x1=\"" << num(pol.cx) << "\" y1=\"" << num(pol.cy) << "\" x2=\""
      << num(pol.x(az, 0.0)) << "\" y2=\"" << num(pol.y(az, 0.0)) << "\"/>\n";
  }
  o << "</g>\n<g fill=\"#333333\" text-anchor=\"middle\">\n";
  for (int a = 0; a < 360; a += 30) {
    const double az = a / deg;
    // The labels are centred 18 pixels outside the rim. The 5 added to y below lowers the baseline
    // so that the letters, not their feet, sit on the spoke.
    const double rr = pol.radius + 18;
    const char* compass = a == 0 ? "N" : a == 90 ? "E" : a == 180 ? "S" : a == 270 ? "W" : nullptr;
    o << "<text x=\"" << num(pol.cx + rr * std::sin(az)) << "\" y=\""
      << num(pol.cy - rr * std::cos(az) + 5) << "\"" << (compass ? " font-weight=\"bold\"" : "")
      << ">" << (compass ? compass : std::to_string(a) + "\u00b0") << "</text>\n";
  }
  // The ring labels stand just right of the north spoke, 3 pixels above their ring. The rim is
  // left out, as its label would run into the "N".
  for (int e = 15; e < 90; e += 15)
    o << "<text x=\"" << num(pol.cx + 3) << "\" y=\"" << num(pol.cy - pol.r(e / deg) - 3)
      << "\" font-size=\"11\" text-anchor=\"start\">" << e << "\u00b0</text>\n";
  o << "</g>\n";

  // Tracks: one polyline per stretch of consecutive epochs in view.
  for (const auto& [id, t] : p.tracks) {
    const auto& st = style_of(id.system);
    o << "<g stroke=\"" << st.colour << "\" fill=\"none\" stroke-width=\"1.6\">";
    std::size_t i = 0;
    while (i < t.points.size()) {
      std::size_t j = i + 1;
      // A stretch ends where the stored epoch index jumps, so no line is drawn across the time a
      // satellite was out of view. A stretch of a single point shows no line; the dot drawn with
      // its label still marks it.
      while (j < t.points.size() && t.points[j].epoch == t.points[j - 1].epoch + 1)
        ++j;
      o << "<polyline points=\"";
      for (std::size_t k = i; k < j; ++k)
        o << (k > i ? " " : "") << num(pol.x(t.points[k].azimuth_rad, t.points[k].elevation_rad))
          << ',' << num(pol.y(t.points[k].azimuth_rad, t.points[k].elevation_rad));
      o << "\"/>";
      i = j;
    }
    o << "</g>\n";
  }
  // Labels at each stretch's highest point, with a dot; a white halo keeps them legible.
  o << "<g font-size=\"10\" stroke=\"white\" stroke-width=\"3\" paint-order=\"stroke\">\n";
  for (const auto& [id, t] : p.tracks) {
    const auto& st = style_of(id.system);
    std::size_t i = 0;
    while (i < t.points.size()) {
      // The same split as for the lines, tracking the highest point on the way. The strict
      // comparison keeps the earliest of equally high points.
      std::size_t j = i + 1, top = i;
      while (j < t.points.size() && t.points[j].epoch == t.points[j - 1].epoch + 1) {
        if (t.points[j].elevation_rad > t.points[top].elevation_rad) top = j;
        ++j;
      }
      const auto& q = t.points[top];
      const double x = pol.x(q.azimuth_rad, q.elevation_rad),
                   y = pol.y(q.azimuth_rad, q.elevation_rad);
      // The dot switches off the group's white stroke, which is meant as a halo for the text only.
      o << "<circle cx=\"" << num(x) << "\" cy=\"" << num(y) << "\" r=\"2.5\" fill=\"" << st.colour
        << "\" stroke=\"none\"/><text x=\"" << num(x + 4) << "\" y=\"" << num(y - 4) << "\" fill=\""
        << st.colour << "\">" << gnss::to_string(id) << "</text>\n";
      i = j;
    }
  }
  o << "</g>\n";
  // Hover readouts along the tracks, about sixty per pass.
  const std::int64_t every = std::max<std::int64_t>(1, p.span.count / 60);
  // A transparent fill still receives the pointer, which a fill of "none" would not.
  o << "<g fill=\"transparent\">\n";
  for (const auto& [id, t] : p.tracks)
    for (const auto& q : t.points)
      if (q.epoch % every == 0)
        o << "<circle class=\"readout\" cx=\"" << num(pol.x(q.azimuth_rad, q.elevation_rad))
          << "\" cy=\"" << num(pol.y(q.azimuth_rad, q.elevation_rad)) << "\" r=\"4\"><title>"
          << look_text(p, id, q) << "</title></circle>";
  o << "</g>\n";

  // Legend.
  const double lx = size + 5;
  // The baseline of the next legend line; each item moves it down, so the items below shift with
  // the number of systems.
  double ly = 60;
  o << "<g font-size=\"13\">\n<text x=\"" << num(lx) << "\" y=\"" << num(ly - 20)
    << "\" font-weight=\"bold\">Systems</text>\n";
  for (const auto s : systems_of(p)) {
    const auto& st = style_of(s);
    o << "<line x1=\"" << num(lx) << "\" y1=\"" << num(ly - 4) << "\" x2=\"" << num(lx + 24)
      << "\" y2=\"" << num(ly - 4) << "\" stroke=\"" << st.colour
      << "\" stroke-width=\"3\"/><text x=\"" << num(lx + 30) << "\" y=\"" << num(ly) << "\">"
      << gnss::system_name(s) << " (" << letter(s) << ")</text>\n";
    ly += 20;
  }
  ly += 10;
  char mask_text[64];
  // With %g a mask of 5 degrees reads "5" and one of 7.5 reads "7.5", and the rounding noise of
  // the conversion from radians disappears.
  std::snprintf(mask_text, sizeof mask_text, "below the %g\u00b0 mask", p.vis.mask_rad() * deg);
  o << "<rect x=\"" << num(lx) << "\" y=\"" << num(ly - 12) << "\" width=\"24\" height=\"14\" "
    << "fill=\"#bbbbbb\" fill-opacity=\"0.55\" stroke=\"#777777\"/><text x=\"" << num(lx + 30)
    << "\" y=\"" << num(ly) << "\">" << mask_text << "</text>\n";
  // The shaded ring follows the larger picture of mask and horizon, so the legend names the
  // horizon only when one is set.
  if (p.vis.horizon()) {
    ly += 16;
    o << "<text x=\"" << num(lx + 30) << "\" y=\"" << num(ly) << "\">or the horizon</text>\n";
  }
  ly += 30;
  o << "<text x=\"" << num(lx) << "\" y=\"" << num(ly)
    << "\" font-size=\"11\" fill=\"#333333\">rings: elevation (\u00b0)</text>\n";
  o << "<text x=\"" << num(lx) << "\" y=\"" << num(ly + 16)
    << "\" font-size=\"11\" fill=\"#333333\">spokes: azimuth (\u00b0)</text>\n";
  o << "<text x=\"" << num(lx) << "\" y=\"" << num(ly + 32)
    << "\" font-size=\"11\" fill=\"#333333\">dot: highest point</text>\n";
  o << "</g>\n</svg>\n";
  return o.str();
}

namespace {

// The frame of a chart against time: plot area, time ticks on the chosen scale (with the date
// under the first tick and under each midnight), the scale named on the axis.
struct TimeChart {
  // Held by reference: the Picture must outlive the chart object. Each chart function makes its
  // own on the stack from its argument.
  const Picture& p;
  // In pixels. The defaults leave a plot area of 800 by 238; visibility_svg changes h to fit its
  // rows.
  double w = 900, h = 370, left = 70, right = 30, top = 62, bottom = 70;
  [[nodiscard]] double pw() const { return w - left - right; }
  [[nodiscard]] double ph() const { return h - top - bottom; }
  // From the first epoch to the last, hence count - 1 steps, which puts the last epoch on the
  // right edge. A span of one epoch counts as one step long, so that the divisions in x() and
  // x_s() have no zero divisor.
  [[nodiscard]] double length_s() const {
    return p.span.count > 1 ? static_cast<double>(p.span.count - 1) * p.span.step_s : p.span.step_s;
  }
  [[nodiscard]] double x(std::int64_t k) const {
    // With 121 epochs of 30 s the length is 3600 s, and k = 60 lands at 70 + 800 * 1800 / 3600 =
    // 470.
    return left + pw() * (static_cast<double>(k) * p.span.step_s / length_s());
  }
  // The same scale for seconds after the start, for ticks that need not coincide with an epoch.
  [[nodiscard]] double x_s(double s) const { return left + pw() * (s / length_s()); }

  // Opens the svg element that end() closes. The title is escaped here, but id and what are
  // written as they are, so they must already be valid markup.
  void begin(std::ostringstream& o, std::string_view id, std::string_view what) const {
    o << "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"" << id << "\" width=\"" << w
      << "\" height=\"" << h << "\" viewBox=\"0 0 " << w << ' ' << h
      << "\" font-family=\"sans-serif\" font-size=\"12\">\n<title>" << what << ": "
      << escape(p.title) << "</title>\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
      << "<text x=\"10\" y=\"20\" font-size=\"14\" font-weight=\"bold\">" << what << "</text>\n"
      << "<text x=\"10\" y=\"38\" font-size=\"11\">" << escape(p.title) << "</text>\n";
  }

  void time_axis(std::ostringstream& o) const {
    const double len = length_s();
    // The first step that gives at most ten intervals wins. For a day, 7200 s would give 12 and
    // 10800 s gives 8, so the ticks are three hours apart.
    double tick_s = 60;
    for (const double c : {60., 300., 600., 900., 1800., 3600., 7200., 10800., 21600., 43200.,
                           86400., 172800., 604800.})
      if (len / c <= 10) {
        tick_s = c;
        break;
      }
    // Ticks on round times of the scale shown, each drawn at its own instant: a zone's clocks
    // may change their offset within the span (a time they skip gets no tick, one they show
    // twice gets two).
    const gnss::Time wall0 =
        gnss::from_calendar(cmdline::on_scale(p.span.start, p.tf.scale)).value_or(p.span.start);
    // The start's clock reading in seconds into its week, so that rounding up to a multiple of the
    // tick gives a round clock time. A start at 10:07:30 with ticks of 600 s has its first tick
    // 150 s later, at 10:10. The 1e-9 keeps a start already on a round time from being pushed to
    // the next tick.
    const double s0 = static_cast<double>(wall0.sec % gnss::seconds_per_week) + wall0.frac;
    const double first = std::ceil(s0 / tick_s - 1e-9) * tick_s - s0;
    // The loop counts clock time while the span is elapsed time. When clocks go forward an hour, a
    // 24-hour span ends 25 clock hours after its start, so the loop must be allowed to run past
    // len.
    constexpr double most_offset_change_s = 2 * 86400.0;
    o << "<g fill=\"#333333\" text-anchor=\"middle\">\n";
    bool dated = false;
    std::string abbreviations;  // a zone's, as its clocks show them over the span: "CEST/CET"
    const auto note_abbreviation = [&](gnss::Time at) {
      if (!p.tf.scale.zone || p.tf.scale.kind != cmdline::TimeScale::Kind::local) return;
      // The zone is asked with Unix seconds, hence the step from GPS time to UTC and the shift
      // between the two epochs.
      const std::string& a =
          p.tf.scale.zone->at(gnss::gps_to_utc(at).sec + gnss::unix_s_at_gps_epoch).abbreviation;
      // The slashes on both sides make the search match whole names: "EST" is not taken as present
      // because "AEST" is.
      if (("/" + abbreviations + "/").find("/" + a + "/") == std::string::npos)
        abbreviations += (abbreviations.empty() ? "" : "/") + a;
    };
    // The start and, after the loop, the end are noted on their own, since a change of clocks may
    // lie between the last tick and the edge of the plot.
    note_abbreviation(p.span.start);
    for (double wall_s = first; wall_s <= len + most_offset_change_s; wall_s += tick_s) {
      const gnss::Calendar c = gnss::to_calendar(gnss::add(wall0, wall_s));
      const auto instants = cmdline::from_scale(c, p.tf.scale);
      // The earliest instant that shows a time rises with the time: past the end, done.
      if (!instants.empty() && gnss::diff(instants.front(), p.span.start) > len + 1e-6) break;
      for (const gnss::Time at : instants) {
        const double s = gnss::diff(at, p.span.start);
        // A reading shown twice has two instants, and one of them may lie outside the span; it is
        // dropped without losing the other. The tolerance keeps ticks at the edges despite
        // rounding.
        if (s < -1e-6 || s > len + 1e-6) continue;
        note_abbreviation(at);
        const double xx = x_s(s);
        char label[32];
        std::snprintf(label, sizeof label, "%02d:%02d", c.hour, c.minute);
        o << "<line x1=\"" << num(xx) << "\" y1=\"" << top << "\" x2=\"" << num(xx) << "\" y2=\""
          << top + ph() + 5 << "\" stroke=\"#e4e4e4\"/><text x=\"" << num(xx) << "\" y=\""
          << top + ph() + 18 << "\">" << label << "</text>\n";
        // The first tick actually drawn gets the date even when it is not midnight, so a short
        // span still shows its day.
        if (!dated || (c.hour == 0 && c.minute == 0)) {
          std::snprintf(label, sizeof label, "%04d-%02d-%02d", c.year, c.month, c.day);
          o << "<text x=\"" << num(xx) << "\" y=\"" << top + ph() + 32 << "\" font-size=\"10\">"
            << label << "</text>\n";
          dated = true;
        }
      }
    }
    note_abbreviation(gnss::add(p.span.start, len));
    o << "<text x=\"" << num(left + pw() / 2) << "\" y=\"" << top + ph() + 52 << "\">time ("
      << escape(p.tf.scale.name()) << (abbreviations.empty() ? "" : ", ") << escape(abbreviations)
      << ")</text>\n</g>\n";
  }

  void value_axis(std::ostringstream& o, double lo, double hi, double step,
                  std::string_view label) const {
    o << "<g fill=\"#333333\" text-anchor=\"end\">\n";
    // The small margin keeps the top line when repeated addition ends slightly above hi. The step
    // must be positive, or the loop would not end.
    for (double v = lo; v <= hi + 1e-9; v += step) {
      const double yy = y(v, lo, hi);
      o << "<line x1=\"" << left << "\" y1=\"" << num(yy) << "\" x2=\"" << left + pw() << "\" y2=\""
        << num(yy) << "\" stroke=\"#e4e4e4\"/><text x=\"" << left - 6 << "\" y=\"" << num(yy + 4)
        << "\">" << v << "</text>\n";
    }
    o << "<text transform=\"translate(18," << num(top + ph() / 2)
      << ") rotate(-90)\" text-anchor=\"middle\">" << label << "</text>\n</g>\n";
  }
  [[nodiscard]] double y(double v, double lo, double hi) const {
    // Values outside the range are drawn on the edge: on the DOP chart 25 lies on the line of 10.
    // Needs lo < hi, since the difference is the divisor.
    return top + ph() * (1.0 - (std::clamp(v, lo, hi) - lo) / (hi - lo));
  }
  // The frame comes last so that its outline stays visible over the bands and lines.
  void end(std::ostringstream& o) const {
    o << "<rect x=\"" << left << "\" y=\"" << top << "\" width=\"" << pw() << "\" height=\"" << ph()
      << "\" fill=\"none\" stroke=\"#333333\"/>\n</svg>\n";
  }
  // Epochs where satellites the inputs know had no orbit, shaded behind the data with a
  // legend item at the top left: an ephemeris gap, not a sky with few satellites.
  void orbit_gaps(std::ostringstream& o) const {
    const auto& e = p.epochs;
    int most = 0;
    for (const auto& r : e)
      most = std::max(most, r.no_orbit);
    // Without a gap neither the shading nor its legend item is written.
    if (most == 0) return;
    o << "<g fill=\"#999999\" fill-opacity=\"0.25\">\n";
    for (std::size_t i = 0; i < e.size();) {
      if (e[i].no_orbit == 0) {
        ++i;
        continue;
      }
      std::size_t j = i;
      int run_most = 0;
      // Leaves j one past the run and keeps the largest count for the tooltip, which may be below
      // the chart-wide maximum named in the legend.
      for (; j < e.size() && e[j].no_orbit > 0; ++j)
        run_most = std::max(run_most, e[j].no_orbit);
      const double x0 = x(static_cast<std::int64_t>(i));
      // The shading lasts until the next epoch that has its orbits, or to the right edge. A gap at
      // the last epoch alone would have no width, so at least 2 pixels are drawn. The tooltip
      // names the last epoch lacking orbits, j - 1.
      const double x1 = j < e.size() ? x(static_cast<std::int64_t>(j)) : left + pw();
      o << "<rect class=\"no-orbit\" x=\"" << num(x0) << "\" y=\"" << top << "\" width=\""
        << num(std::max(x1 - x0, 2.0)) << "\" height=\"" << ph() << "\"><title>"
        << p.tf.text(e[i].t) << " to " << p.tf.text(e[j - 1].t) << ": no orbit for up to "
        << run_most << " satellites</title></rect>\n";
      i = j;
    }
    o << "</g>\n<g font-size=\"11\"><rect x=\"" << left << "\" y=\"" << top - 17
      << "\" width=\"10\" height=\"10\" fill=\"#999999\" fill-opacity=\"0.4\"/><text x=\""
      << left + 14 << "\" y=\"" << top - 8 << "\">no orbit for " << most
      << (most == 1 ? " satellite" : " satellites") << "</text></g>\n";
  }
  // Every how many epochs a hover readout is placed: about 300 over the chart.
  [[nodiscard]] std::int64_t readout_every() const {
    // 2880 epochs give 9, which makes 320 marks; below 600 epochs each one has its own.
    return std::max<std::int64_t>(1, p.span.count / 300);
  }
};

std::string dop_text(const std::optional<Dop>& d) {
  // An epoch without a DOP still gets a readout, with the reason for the gap in the lines.
  if (!d) return "no DOP (too few satellites)";
  char b[128];
  std::snprintf(b, sizeof b, "GDOP %.2f, PDOP %.2f, HDOP %.2f, VDOP %.2f, TDOP %.2f", d->gdop,
                d->pdop, d->hdop, d->vdop, d->tdop);
  return b;
}

}  // namespace

std::string timeline_svg(const Picture& p) {
  const TimeChart ch{p};
  // Starting at 1 keeps the scale's height above zero when nothing is in view. The threshold is
  // included so that its line lies within the scale even if the counts stay below it.
  int max_view = 1;
  for (const auto& e : p.epochs)
    max_view = std::max({max_view, e.in_view, p.usable.min_sats});
  const double step = nice_step(max_view, 6);
  // The top is rounded up to a whole step: a maximum of 23 gives steps of 5 and a top of 25.
  const double top_v = std::ceil(max_view / step) * step;
  std::ostringstream o;
  ch.begin(o, "satellites", "Satellites in view by system");
  ch.value_axis(o, 0, top_v, step, "satellites in view");
  ch.time_axis(o);
  ch.orbit_gaps(o);
  // Stacked steps, one band per system in column order.
  const auto systems = p.systems.empty()
                           ? std::vector<gnss::System>(column_systems.begin(), column_systems.end())
                           : p.systems;
  // For each epoch, the height reached by the bands drawn so far; the next system starts there.
  std::vector<int> below(p.epochs.size(), 0);
  for (const auto s : column_systems) {
    // The loop goes over the columns, not over systems, so the stacking order does not depend on
    // the order of the selection.
    if (std::find(systems.begin(), systems.end(), s) == systems.end()) continue;
    const auto col = static_cast<std::size_t>(column_of(s));
    std::ostringstream top_line, bottom_line;
    bool any = false;
    for (std::size_t i = 0; i < p.epochs.size(); ++i) {
      const auto k = static_cast<std::int64_t>(i);
      const int lo = below[i], hi = lo + p.epochs[i].per_system[col];
      any = any || hi > lo;
      // A count holds until the next epoch, which makes the steps; the last epoch ends where it
      // starts, at the right edge.
      const double x0 = ch.x(k), x1 = i + 1 < p.epochs.size() ? ch.x(k + 1) : ch.x(k);
      top_line << num(x0) << ',' << num(ch.y(hi, 0, top_v)) << ' ' << num(x1) << ','
               << num(ch.y(hi, 0, top_v)) << ' ';
      // Each new piece goes in front of the earlier ones and its right end comes before its left,
      // so the lower edge runs from right to left. Joined to the upper edge, which runs left to
      // right, it closes the polygon without crossing itself.
      bottom_line.str(num(x1) + "," + num(ch.y(lo, 0, top_v)) + " " + num(x0) + "," +
                      num(ch.y(lo, 0, top_v)) + " " + bottom_line.str());
      below[i] = hi;
    }
    // A system with no satellite in the whole span gets no band. Skipping here is harmless to the
    // stack, as below has not changed.
    if (!any) continue;
    o << "<polygon fill=\"" << style_of(s).colour << "\" fill-opacity=\"0.85\" points=\""
      << top_line.str() << bottom_line.str() << "\"><title>" << gnss::system_name(s)
      << "</title></polygon>\n";
  }
  // The threshold, and hover readouts of the counts.
  const double ty = ch.y(p.usable.min_sats, 0, top_v);
  o << "<line x1=\"" << ch.left << "\" y1=\"" << num(ty) << "\" x2=\"" << ch.left + ch.pw()
    << "\" y2=\"" << num(ty)
    << "\" stroke=\"black\" stroke-width=\"1.5\" "
       "stroke-dasharray=\"6,4\"/><text x=\""
    << ch.left + ch.pw() - 4 << "\" y=\"" << num(ty - 4)
    << "\" text-anchor=\"end\">usable: " << p.usable.min_sats
    << " or more</text>\n<g fill=\"transparent\">\n";
  // The index is also the epoch index that x() expects; the marks are 4 pixels wide, centred on
  // the epoch.
  for (std::size_t i = 0; i < p.epochs.size(); i += static_cast<std::size_t>(ch.readout_every())) {
    const auto& e = p.epochs[i];
    o << "<rect class=\"readout\" x=\"" << num(ch.x(static_cast<std::int64_t>(i)) - 2) << "\" y=\""
      << ch.top << "\" width=\"4\" height=\"" << ch.ph() << "\"><title>" << p.tf.text(e.t) << ": "
      << e.in_view << " satellites";
    for (const auto s : column_systems)
      if (const int n = e.per_system[static_cast<std::size_t>(column_of(s))]; n > 0)
        o << ", " << gnss::system_name(s) << ' ' << n;
    o << "</title></rect>\n";
  }
  o << "</g>\n";
  // Legend at the top right, one 80-pixel item per system.
  double lx = ch.left + ch.pw() - 80.0 * static_cast<double>(systems.size());
  o << "<g font-size=\"11\">\n";
  // Starts far enough left for the items to end at the plot's right edge: seven systems begin at
  // 870 - 560 = 310. Systems without a band are listed too.
  for (const auto s : systems) {
    o << "<rect x=\"" << num(lx) << "\" y=\"" << ch.top - 17
      << "\" width=\"10\" height=\"10\" fill=\"" << style_of(s).colour << "\"/><text x=\""
      << num(lx + 14) << "\" y=\"" << ch.top - 8 << "\">" << gnss::system_name(s) << "</text>\n";
    lx += 80;
  }
  o << "</g>\n";
  ch.end(o);
  return o.str();
}

std::string dop_svg(const Picture& p) {
  const TimeChart ch{p};
  constexpr double top_v = 10.0;  // one fixed scale: above 10 a DOP is of no use for planning
  std::ostringstream o;
  ch.begin(o, "dop", "Dilution of precision (DOP)");
  ch.value_axis(o, 0, top_v, 2, "DOP (no unit; clipped at 10)");
  ch.time_axis(o);
  ch.orbit_gaps(o);
  struct Line {
    const char* name;
    double Dop::*m;
    const char* colour;
    const char* dash;
  };
  // One table drives both the lines and the legend, so colours and dashes agree. The member
  // pointer picks the value from an epoch's Dop, and an empty dash means a solid line.
  const Line lines[] = {{"GDOP", &Dop::gdop, "#000000", "2,3"},
                        {"PDOP", &Dop::pdop, "#D55E00", ""},
                        {"HDOP", &Dop::hdop, "#0072B2", ""},
                        {"VDOP", &Dop::vdop, "#009E73", "6,3"},
                        {"TDOP", &Dop::tdop, "#CC79A7", "1,2"}};
  for (const Line& l : lines) {
    o << "<g fill=\"none\" stroke=\"" << l.colour << "\" stroke-width=\""
      << (l.m == &Dop::pdop ? 2.2 : 1.3) << "\""
      << (*l.dash ? std::string(" stroke-dasharray=\"") + l.dash + "\"" : std::string()) << ">";
    std::size_t i = 0;
    // One polyline per stretch with a DOP: gaps where there are too few satellites.
    while (i < p.epochs.size()) {
      if (!p.epochs[i].dop) {
        ++i;
        continue;
      }
      o << "<polyline points=\"";
      // Moves the outer index itself, so the outer loop goes on at the first epoch without a DOP.
      for (bool first = true; i < p.epochs.size() && p.epochs[i].dop; ++i, first = false)
        o << (first ? "" : " ") << num(ch.x(static_cast<std::int64_t>(i))) << ','
          << num(ch.y((*p.epochs[i].dop).*l.m, 0, top_v));
      o << "\"/>";
    }
    o << "</g>\n";
  }
  // A limit above 10 is drawn on the top edge by the clamp in y(); its label still states the
  // number.
  const double ly = ch.y(p.usable.max_pdop, 0, top_v);
  o << "<line x1=\"" << ch.left << "\" y1=\"" << num(ly) << "\" x2=\"" << ch.left + ch.pw()
    << "\" y2=\"" << num(ly)
    << "\" stroke=\"#D55E00\" stroke-width=\"1\" "
       "stroke-dasharray=\"8,4\"/><text x=\""
    << ch.left + 4 << "\" y=\"" << num(ly - 4) << "\" fill=\"#D55E00\">PDOP limit "
    << num(p.usable.max_pdop) << "</text>\n<g fill=\"transparent\">\n";
  for (std::size_t i = 0; i < p.epochs.size(); i += static_cast<std::size_t>(ch.readout_every()))
    o << "<rect class=\"readout\" x=\"" << num(ch.x(static_cast<std::int64_t>(i)) - 2) << "\" y=\""
      << ch.top << "\" width=\"4\" height=\"" << ch.ph() << "\"><title>" << p.tf.text(p.epochs[i].t)
      << ": " << dop_text(p.epochs[i].dop) << "</title></rect>\n";
  o << "</g>\n<g font-size=\"11\">\n";
  // Room for five items of 66 pixels, ending at the right edge of the plot.
  double lx = ch.left + ch.pw() - 330;
  for (const Line& l : lines) {
    o << "<line x1=\"" << num(lx) << "\" y1=\"" << ch.top - 10 << "\" x2=\"" << num(lx + 20)
      << "\" y2=\"" << ch.top - 10 << "\" stroke=\"" << l.colour << "\" stroke-width=\"2\""
      << (*l.dash ? std::string(" stroke-dasharray=\"") + l.dash + "\"" : std::string())
      << "/><text x=\"" << num(lx + 24) << "\" y=\"" << ch.top - 6 << "\">" << l.name
      << "</text>\n";
    lx += 66;
  }
  o << "</g>\n";
  ch.end(o);
  return o.str();
}

namespace {

// The stretches of consecutive epochs of a track: [first, last) indices into its points.
std::vector<std::pair<std::size_t, std::size_t>> passes(const Track& t) {
  // Points at epochs 3, 4, 5, 9, 10 give [0, 3) and [3, 5). A stretch holds at least one point, so
  // j - 1 is a valid index for its last one.
  std::vector<std::pair<std::size_t, std::size_t>> out;
  std::size_t i = 0;
  while (i < t.points.size()) {
    std::size_t j = i + 1;
    while (j < t.points.size() && t.points[j].epoch == t.points[j - 1].epoch + 1)
      ++j;
    out.emplace_back(i, j);
    i = j;
  }
  return out;
}

}  // namespace

std::string elevation_svg(const Picture& p) {
  const TimeChart ch{p};
  std::ostringstream o;
  // The id "elevation" is the one the page's script looks for in its hover test.
  ch.begin(o, "elevation", "Elevation of each satellite");
  ch.value_axis(o, 0, 90, 15, "elevation (degrees)");
  ch.time_axis(o);
  // The shading reaches from the mask down to the bottom of the plot and is written before the
  // tracks, so they stay on top. It shows the mask alone: a horizon varies with azimuth, which
  // this chart has no axis for.
  const double my = ch.y(p.vis.mask_rad() * deg, 0, 90);
  o << "<rect x=\"" << ch.left << "\" y=\"" << num(my) << "\" width=\"" << ch.pw() << "\" height=\""
    << num(ch.top + ch.ph() - my) << "\" fill=\"#bbbbbb\" fill-opacity=\"0.55\"/>\n";
  const std::int64_t every = std::max<std::int64_t>(1, p.span.count / 60);
  for (const auto& [id, t] : p.tracks) {
    const auto& st = style_of(id.system);
    o << "<g stroke=\"" << st.colour << "\" fill=\"none\" stroke-width=\"1.2\">";
    // Split into passes for the same reason as on the sky plot: no line may join two separate
    // passes.
    for (const auto& [i, j] : passes(t)) {
      o << "<polyline points=\"";
      for (std::size_t k = i; k < j; ++k)
        o << (k > i ? " " : "") << num(ch.x(t.points[k].epoch)) << ','
          << num(ch.y(t.points[k].elevation_rad * deg, 0, 90));
      o << "\"/>";
    }
    o << "</g>\n<g fill=\"transparent\">";
    for (const auto& q : t.points)
      if (q.epoch % every == 0)
        o << "<circle class=\"readout\" cx=\"" << num(ch.x(q.epoch)) << "\" cy=\""
          << num(ch.y(q.elevation_rad * deg, 0, 90)) << "\" r=\"4\"><title>" << look_text(p, id, q)
          << "</title></circle>";
    o << "</g>\n";
  }
  o << "<text x=\"" << ch.left + 4 << "\" y=\"" << num(my - 4) << "\" font-size=\"11\">mask "
    << num(p.vis.mask_rad() * deg) << "\u00b0</text>\n";
  ch.end(o);
  return o.str();
}

std::string visibility_svg(const Picture& p) {
  constexpr double row = 11;
  TimeChart ch{p};
  // Set before begin(), which writes the height, and before ph() is used. Thirty satellites give
  // 62 + 70 + 330 = 462; with none, one empty row remains so that the plot area keeps a height.
  ch.h = ch.top + ch.bottom + std::max<double>(1, static_cast<double>(p.tracks.size())) * row;
  std::ostringstream o;
  ch.begin(o, "visibility", "Satellites in view (above the mask and the horizon)");
  ch.time_axis(o);
  // Rows are grouped by system in column order and, within a system, follow the order of the
  // tracks.
  std::vector<gnss::SatId> order;
  for (const auto s : column_systems)
    for (const auto& [id, t] : p.tracks)
      if (id.system == s) order.push_back(id);
  double y = ch.top;
  o << "<g font-size=\"9\" text-anchor=\"end\">\n";
  for (const auto id : order) {
    const Track& t = p.tracks.at(id);
    const auto& st = style_of(id.system);
    o << "<text x=\"" << ch.left - 4 << "\" y=\"" << num(y + row - 2) << "\">"
      << gnss::to_string(id) << "</text>";
    for (const auto& [i, j] : passes(t)) {
      // A bar runs from the first to the last epoch of the pass. A pass of one epoch would have no
      // width, so it is drawn at least 1 pixel wide.
      const double x0 = ch.x(t.points[i].epoch), x1 = ch.x(t.points[j - 1].epoch);
      o << "<rect class=\"readout\" x=\"" << num(x0) << "\" y=\"" << num(y + 1) << "\" width=\""
        << num(std::max(1.0, x1 - x0)) << "\" height=\"" << row - 2 << "\" fill=\"" << st.colour
        << "\"><title>" << gnss::to_string(id) << " in view "
        << p.tf.text(p.span.epoch(t.points[i].epoch)) << " to "
        << p.tf.text(p.span.epoch(t.points[j - 1].epoch)) << "</title></rect>";
    }
    o << "\n";
    y += row;
  }
  o << "</g>\n";
  ch.end(o);
  return o.str();
}

namespace {

// A summary column's name as a person reads it, with its unit.
std::string label_of(const std::string& key, const Style& style) {
  const std::string scale = style.tf.scale.name();
  struct Label {
    std::string_view prefix;
    std::string text;
  };
  // The first matching prefix wins, so a longer key must stand before one it begins with:
  // "epochs_lacking_orbits" before "epochs", "frac_ge_8" before "frac_ge_", "worst_pdop_time"
  // before "worst_pdop".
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
      {"frac_pdop_le_", "Share of epochs with PDOP at most " + num(style.usable.max_pdop)},
      {"frac_ge_8", "Share of epochs with 8 or more satellites"},
      {"frac_ge_",
       "Share of epochs with " + std::to_string(style.usable.min_sats) + " or more satellites"},
      {"worst_pdop_time", "Time of the worst PDOP (" + scale + ")"},
      {"worst_pdop", "Worst PDOP"},
  };
  for (const Label& l : labels)
    if (key.starts_with(l.prefix)) return l.text;
  // A column without an entry is shown under its own name, so a new one still appears in the
  // table.
  return key;
}

std::string duration_text(double s) {
  // Rounds to whole minutes before splitting them, so 3599 s reads "1 h 00 min" and never "0 h 60
  // min".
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
  // A picture without named inputs gets no heading and no empty table.
  if (!p.inputs.empty()) {
    o << "<h2>Inputs</h2>\n<table id=\"inputs\">\n";
    for (const auto& [what, name] : p.inputs)
      o << "<tr><th>" << escape(what) << "</th><td style=\"text-align:left\">" << escape(name)
        << "</td></tr>\n";
    o << "</table>\n";
  }
  o << "<h2>Usable windows</h2>\n<p>Usable: at least " << style.usable.min_sats
    << " satellites in view and PDOP at most " << num(style.usable.max_pdop) << ". Times "
    << escape(style.tf.scale.name()) << ".</p>\n<table id=\"windows\">\n"
    << "<tr><th>Start</th><th>End</th><th>Duration</th><th>Fewest satellites</th>"
       "<th>Worst PDOP</th></tr>\n";
  for (const Window& w : windows)
    o << "<tr><td>" << style.tf.text(w.start) << "</td><td>" << style.tf.text(w.end) << "</td><td>"
      << duration_text(gnss::diff(w.end, w.start)) << "</td><td>" << w.min_in_view << "</td><td>"
      << fixed(w.worst_pdop, 2) << "</td></tr>\n";
  // States the empty result in a row across all five columns instead of leaving a bare header.
  if (windows.empty())
    o << "<tr><td colspan=\"5\" style=\"text-align:left\">none: the site is never usable "
         "in this span</td></tr>\n";
  o << "</table>\n<h2>Summary</h2>\n<table id=\"summary\">\n";
  // One row per column of the summary report, the report's name in the tooltip.
  for (const auto& f : summary)
    o << "<tr><th title=\"" << escape(f.key) << "\">" << escape(label_of(f.key, style))
      << "</th><td>" << escape(f.value) << "</td></tr>\n";
  // The script looks this paragraph up by its id and therefore comes after it, at the end of the
  // body. The charts are inserted without escaping because they are markup already; their own
  // functions escape the title.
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

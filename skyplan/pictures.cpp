#include "skyplan/pictures.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <sstream>

namespace elvkit::skyplan {
namespace {

std::string systems_letters(const std::vector<gnss::System>& systems) {
  std::string s;
  for (const auto x : systems)
    s += gnss::letter(x);
  return s;
}

constexpr double deg = 180.0 / std::numbers::pi;

struct SystemStyle {
  gnss::System system;
  const char* name;
  const char* colour;
};
// Colours told apart by most readers, colour-blind ones included.
constexpr SystemStyle styles[] = {
    {gnss::System::gps, "GPS", "#1f5fbf"},         {gnss::System::glonass, "GLONASS", "#d62728"},
    {gnss::System::galileo, "Galileo", "#2ca02c"}, {gnss::System::beidou, "BeiDou", "#e08a00"},
    {gnss::System::qzss, "QZSS", "#9467bd"},       {gnss::System::navic, "NavIC", "#8c564b"},
    {gnss::System::sbas, "SBAS", "#555555"},
};

const SystemStyle& style_of(gnss::System s) {
  for (const auto& st : styles)
    if (st.system == s) return st;
  return styles[6];
}

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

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
  [[nodiscard]] double r(double el) const {
    return radius * (std::clamp(90.0 - el * deg, 0.0, 90.0) / 90.0);
  }
  [[nodiscard]] double x(double az, double el) const { return cx + r(el) * std::sin(az); }
  [[nodiscard]] double y(double az, double el) const { return cy - r(el) * std::cos(az); }
};

// Systems with at least one track, in column order.
std::vector<gnss::System> systems_of(const Picture& p) {
  std::vector<gnss::System> out;
  for (const auto s : column_systems)
    for (const auto& [id, t] : p.tracks)
      if (id.system == s) {
        out.push_back(s);
        break;
      }
  return out;
}

// A step of about n ticks from 1, 2, 5 times a power of ten.
double nice_step(double range, int n) {
  if (!(range > 0.0)) return 1.0;
  const double raw = range / n;
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double m : {1.0, 2.0, 5.0, 10.0})
    if (m * p >= raw) return m * p;
  return 10.0 * p;
}

}  // namespace

void Picture::add(std::int64_t k, const EpochResult& r, const std::vector<InView>& in_view) {
  epochs.push_back(r);
  for (const InView& v : in_view) {
    Track& t = tracks[v.sat];
    t.sat = v.sat;
    t.points.push_back({k, v.azimuth_rad, v.elevation_rad});
  }
}

std::string skyplot_svg(const Picture& p) {
  constexpr double size = 640, legend_w = 190;
  const Polar pol{size / 2, size / 2 + 10, size / 2 - 50};
  std::ostringstream o;
  o << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << size + legend_w << "\" height=\""
    << size + 20 << "\" viewBox=\"0 0 " << size + legend_w << ' ' << size + 20
    << "\" font-family=\"sans-serif\" font-size=\"13\">\n";
  o << "<title>Sky plot: " << escape(p.title) << "</title>\n";
  o << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  o << "<text x=\"10\" y=\"20\" font-size=\"14\">Sky plot, " << escape(p.title) << "</text>\n";

  // Below the mask and the horizon: the ring from the rim to the limit at each degree.
  o << "<path fill=\"#bbbbbb\" fill-opacity=\"0.55\" fill-rule=\"evenodd\" stroke=\"#777777\" "
       "stroke-width=\"1\" d=\"";
  for (int a = 0; a <= 360; ++a) {
    const double az = a / deg;
    o << (a ? 'L' : 'M') << num(pol.x(az, 0.0)) << ',' << num(pol.y(az, 0.0));
  }
  o << 'Z';
  for (int a = 0; a <= 720; ++a) {
    const double az = a / 2.0 / deg;
    const double lim = std::max(0.0, p.vis.limit_rad(az));
    o << (a ? 'L' : 'M') << num(pol.x(az, lim)) << ',' << num(pol.y(az, lim));
  }
  o << "Z\"/>\n";

  // Elevation rings every 15 degrees and azimuth spokes every 30.
  o << "<g fill=\"none\" stroke=\"#999999\" stroke-width=\"0.8\">\n";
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
    const double rr = pol.radius + 18;
    const char* compass = a == 0 ? "N" : a == 90 ? "E" : a == 180 ? "S" : a == 270 ? "W" : nullptr;
    o << "<text x=\"" << num(pol.cx + rr * std::sin(az)) << "\" y=\""
      << num(pol.cy - rr * std::cos(az) + 5) << "\"" << (compass ? " font-weight=\"bold\"" : "")
      << ">" << (compass ? compass : std::to_string(a) + "\u00b0") << "</text>\n";
  }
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
      std::size_t j = i + 1, top = i;
      while (j < t.points.size() && t.points[j].epoch == t.points[j - 1].epoch + 1) {
        if (t.points[j].elevation_rad > t.points[top].elevation_rad) top = j;
        ++j;
      }
      const auto& q = t.points[top];
      const double x = pol.x(q.azimuth_rad, q.elevation_rad),
                   y = pol.y(q.azimuth_rad, q.elevation_rad);
      o << "<circle cx=\"" << num(x) << "\" cy=\"" << num(y) << "\" r=\"2.5\" fill=\"" << st.colour
        << "\" stroke=\"none\"/><text x=\"" << num(x + 4) << "\" y=\"" << num(y - 4) << "\" fill=\""
        << st.colour << "\">" << gnss::to_string(id) << "</text>\n";
      i = j;
    }
  }
  o << "</g>\n";

  // Legend.
  const double lx = size + 5;
  double ly = 60;
  o << "<g font-size=\"13\">\n<text x=\"" << num(lx) << "\" y=\"" << num(ly - 20)
    << "\" font-weight=\"bold\">Systems</text>\n";
  for (const auto s : systems_of(p)) {
    const auto& st = style_of(s);
    o << "<line x1=\"" << num(lx) << "\" y1=\"" << num(ly - 4) << "\" x2=\"" << num(lx + 24)
      << "\" y2=\"" << num(ly - 4) << "\" stroke=\"" << st.colour
      << "\" stroke-width=\"3\"/><text x=\"" << num(lx + 30) << "\" y=\"" << num(ly) << "\">"
      << st.name << " (" << letter(s) << ")</text>\n";
    ly += 20;
  }
  ly += 10;
  char mask_text[64];
  std::snprintf(mask_text, sizeof mask_text, "below the %g\u00b0 mask", p.vis.mask_rad() * deg);
  o << "<rect x=\"" << num(lx) << "\" y=\"" << num(ly - 12) << "\" width=\"24\" height=\"14\" "
    << "fill=\"#bbbbbb\" fill-opacity=\"0.55\" stroke=\"#777777\"/><text x=\"" << num(lx + 30)
    << "\" y=\"" << num(ly) << "\">" << mask_text << "</text>\n";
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

std::string timeline_svg(const Picture& p) {
  constexpr double w = 900, h = 380, left = 70, right = 70, top = 40, bottom = 90;
  const double pw = w - left - right, ph = h - top - bottom;
  const double length_s =
      p.span.count > 1 ? static_cast<double>(p.span.count - 1) * p.span.step_s : p.span.step_s;
  int max_view = 1;
  double max_pdop = 0.0;
  for (const auto& e : p.epochs) {
    max_view = std::max(max_view, e.in_view);
    if (e.dop) max_pdop = std::max(max_pdop, e.dop->pdop);
  }
  const double view_step = nice_step(max_view, 6);
  const double view_top = std::ceil(max_view / view_step) * view_step;
  // PDOP above 20 is useless for planning: the axis stops there and the line is clipped.
  const double pdop_cap = std::min(max_pdop > 0.0 ? max_pdop : 1.0, 20.0);
  const double pdop_step = nice_step(pdop_cap, 5);
  const double pdop_top = std::ceil(pdop_cap / pdop_step) * pdop_step;
  const auto x_of = [&](std::int64_t k) {
    return left + pw * (static_cast<double>(k) * p.span.step_s / length_s);
  };
  const auto y_view = [&](double v) { return top + ph * (1.0 - v / view_top); };
  const auto y_pdop = [&](double v) { return top + ph * (1.0 - std::min(v, pdop_top) / pdop_top); };

  std::ostringstream o;
  o << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << w << "\" height=\"" << h
    << "\" viewBox=\"0 0 " << w << ' ' << h << "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  o << "<title>Timeline: " << escape(p.title) << "</title>\n";
  o << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  o << "<text x=\"10\" y=\"22\" font-size=\"14\">Satellites in view and PDOP, " << escape(p.title)
    << "</text>\n";

  // Grid and axes.
  o << "<g stroke=\"#dddddd\" stroke-width=\"1\">\n";
  for (double v = 0; v <= view_top + 1e-9; v += view_step)
    o << "<line x1=\"" << left << "\" y1=\"" << num(y_view(v)) << "\" x2=\"" << left + pw
      << "\" y2=\"" << num(y_view(v)) << "\"/>\n";
  o << "</g>\n";
  // Time ticks: a step of minutes or hours that gives about eight labels.
  double tick_s = 60;
  for (const double c : {60., 300., 600., 900., 1800., 3600., 7200., 10800., 21600., 43200., 86400.,
                         172800., 604800.})
    if (length_s / c <= 10) {
      tick_s = c;
      break;
    }
  const double start_sow = gnss::gps_seconds_of_week(p.span.start);
  const double first_tick = std::ceil(start_sow / tick_s) * tick_s - start_sow;
  o << "<g fill=\"#333333\" text-anchor=\"middle\">\n";
  for (double s = first_tick; s <= length_s + 1e-6; s += tick_s) {
    const double x = left + pw * (s / length_s);
    const auto c = gnss::to_calendar(gnss::add(p.span.start, s));
    char label[32];
    std::snprintf(label, sizeof label, "%02d:%02d", c.hour, c.minute);
    o << "<line x1=\"" << num(x) << "\" y1=\"" << top + ph << "\" x2=\"" << num(x) << "\" y2=\""
      << top + ph + 5 << "\" stroke=\"#333333\"/><line x1=\"" << num(x) << "\" y1=\"" << top
      << "\" x2=\"" << num(x) << "\" y2=\"" << top + ph << "\" stroke=\"#eeeeee\"/>"
      << "<text x=\"" << num(x) << "\" y=\"" << top + ph + 19 << "\">" << label << "</text>\n";
  }
  const auto c0 = gnss::to_calendar(p.span.start);
  char date[80];
  std::snprintf(date, sizeof date, "GPS time (hh:mm) from %04d-%02d-%02d %02d:%02d", c0.year,
                c0.month, c0.day, c0.hour, c0.minute);
  o << "<text x=\"" << num(left + pw / 2) << "\" y=\"" << top + ph + 40 << "\">" << date
    << "</text>\n</g>\n";
  o << "<g fill=\"#1f5fbf\" text-anchor=\"end\">\n";
  for (double v = 0; v <= view_top + 1e-9; v += view_step)
    o << "<text x=\"" << left - 6 << "\" y=\"" << num(y_view(v) + 4) << "\">" << v << "</text>\n";
  o << "<text transform=\"translate(" << 20 << ',' << num(top + ph / 2)
    << ") rotate(-90)\" text-anchor=\"middle\">satellites in view (count)</text>\n</g>\n";
  o << "<g fill=\"#c03000\" text-anchor=\"start\">\n";
  for (double v = 0; v <= pdop_top + 1e-9; v += pdop_step)
    o << "<text x=\"" << left + pw + 6 << "\" y=\"" << num(y_pdop(v) + 4) << "\">" << v
      << "</text>\n";
  o << "<text transform=\"translate(" << w - 18 << ',' << num(top + ph / 2)
    << ") rotate(90)\" text-anchor=\"middle\">PDOP (dimensionless)</text>\n</g>\n";
  o << "<rect x=\"" << left << "\" y=\"" << top << "\" width=\"" << pw << "\" height=\"" << ph
    << "\" fill=\"none\" stroke=\"#333333\"/>\n";

  // The two lines: satellites in view as steps, PDOP broken where there is none.
  o << "<polyline fill=\"none\" stroke=\"#1f5fbf\" stroke-width=\"1.8\" points=\"";
  for (std::size_t i = 0; i < p.epochs.size(); ++i) {
    const auto k = static_cast<std::int64_t>(i);
    const double y = y_view(p.epochs[i].in_view);
    if (i) o << ' ' << num(x_of(k)) << ',' << num(y_view(p.epochs[i - 1].in_view));
    o << (i ? " " : "") << num(x_of(k)) << ',' << num(y);
  }
  o << "\"/>\n<g fill=\"none\" stroke=\"#c03000\" stroke-width=\"1.4\">";
  std::size_t i = 0;
  while (i < p.epochs.size()) {
    if (!p.epochs[i].dop) {
      ++i;
      continue;
    }
    o << "<polyline points=\"";
    bool first = true;
    for (; i < p.epochs.size() && p.epochs[i].dop; ++i) {
      o << (first ? "" : " ") << num(x_of(static_cast<std::int64_t>(i))) << ','
        << num(y_pdop(p.epochs[i].dop->pdop));
      first = false;
    }
    o << "\"/>";
  }
  o << "</g>\n";
  // Legend under the plot.
  const double ly = h - 18;
  o << "<g font-size=\"12\"><line x1=\"" << left << "\" y1=\"" << ly - 4 << "\" x2=\"" << left + 24
    << "\" y2=\"" << ly - 4 << "\" stroke=\"#1f5fbf\" stroke-width=\"2\"/><text x=\"" << left + 30
    << "\" y=\"" << ly << "\">satellites in view, "
    << (p.systems.size() <= 2 ? cmdline::systems_names(p.systems)
                              : "systems " + systems_letters(p.systems))
    << " (left axis)</text>"
    << "<line x1=\"" << left + 330 << "\" y1=\"" << ly - 4 << "\" x2=\"" << left + 354 << "\" y2=\""
    << ly - 4 << "\" stroke=\"#c03000\" stroke-width=\"2\"/><text x=\"" << left + 360 << "\" y=\""
    << ly << "\">PDOP (right axis; gaps: too few satellites"
    << (max_pdop > pdop_top ? "; clipped at " + num(pdop_top) : std::string()) << ")</text></g>\n";
  o << "</svg>\n";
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
  const Label labels[] = {
      {"site", "Site"},
      {"lat_deg", "Latitude (degrees)"},
      {"lon_deg", "Longitude (degrees)"},
      {"hgt_m", "Height above the ellipsoid (m)"},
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
  return key;
}

std::string duration_text(double s) {
  const auto m = static_cast<long long>(std::llround(s / 60.0));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld h %02lld min", m / 60, m % 60);
  return buf;
}

}  // namespace

std::string html_page(const Picture& p, const std::vector<Field>& summary,
                      const std::vector<Window>& windows, const Style& style) {
  std::ostringstream o;
  o << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
    << "<title>skyplan: " << escape(p.title) << "</title>\n"
    << "<style>\nbody{font-family:sans-serif;margin:1.5em;color:#222;background:#fff}\n"
    << "table{border-collapse:collapse;margin:1em 0}\n"
    << "table{font-size:0.9em}\nth,td{border:1px solid #bbb;padding:0.2em 0.5em;text-align:right}\n"
    << "th{background:#eef;text-align:left;font-weight:normal}\nfigure{"
       "margin:1em 0}\n</style>\n</head>\n<body>\n"
    << "<h1>Observation plan</h1>\n<p>" << escape(p.title) << "</p>\n";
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
  if (windows.empty())
    o << "<tr><td colspan=\"5\" style=\"text-align:left\">none: the site is never usable "
         "in this span</td></tr>\n";
  o << "</table>\n<h2>Summary</h2>\n<table id=\"summary\">\n";
  // One row per column of the summary report, the report's name in the tooltip.
  for (const auto& f : summary)
    o << "<tr><th title=\"" << escape(f.key) << "\">" << escape(label_of(f.key, style))
      << "</th><td>" << escape(f.value) << "</td></tr>\n";
  o << "</table>\n<h2>Sky plot</h2>\n<figure>\n"
    << skyplot_svg(p) << "</figure>\n<h2>Timeline</h2>\n<figure>\n"
    << timeline_svg(p) << "</figure>\n</body>\n</html>\n";
  return o.str();
}

}  // namespace elvkit::skyplan

// The polar sky plot.
#include "skyplan/pictures.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "skyplan/chart_parts.hpp"
#include "skyplan/markup.hpp"

namespace elvkit::skyplan {

namespace {

// The sky plot's projection: radius proportional to the zenith distance.
struct Polar {
  // In pixels: the centre is the zenith, and radius is the distance to the rim, where the
  // elevation is 0.
  double cx, cy, radius;
  // Takes radians. An elevation of 30 degrees lies at 60/90, two thirds of the radius; the clamp
  // keeps anything below the horizontal on the rim.
  [[nodiscard]] double r(double el) const {
    return radius * (std::clamp(90.0 - el * deg_per_rad, 0.0, 90.0) / 90.0);
  }
  // Azimuth runs clockwise from north at the top, so sine goes with x and cosine with y; y is
  // subtracted because SVG's y grows downwards. Azimuth 90 degrees lands on the right.
  [[nodiscard]] double x(double az, double el) const { return cx + r(el) * std::sin(az); }
  [[nodiscard]] double y(double az, double el) const { return cy - r(el) * std::cos(az); }
};

// Below the mask and the horizon: the ring from the rim to the limit at each degree.
void draw_mask(std::ostringstream& o, const Polar& pol, const Picture& p) {
  // Rim and limit are two closed outlines in one path; the even-odd rule leaves the inner one as a
  // hole, so the ring between them is what gets filled.
  o << "<path fill=\"#bbbbbb\" fill-opacity=\"0.55\" fill-rule=\"evenodd\" stroke=\"#777777\" "
       "stroke-width=\"1\" d=\"";
  for (int a = 0; a <= 360; ++a) {
    const double az = a / deg_per_rad;
    o << (a ? 'L' : 'M') << svg_num(pol.x(az, 0.0)) << ',' << svg_num(pol.y(az, 0.0));
  }
  o << 'Z';
  // Half-degree steps, 720 of them for the full turn, follow a horizon's corners more closely than
  // the rim needs.
  for (int a = 0; a <= 720; ++a) {
    const double az = a / 2.0 / deg_per_rad;
    // Where the limit is below the horizontal it meets the rim, and the ring has no width there.
    const double lim = std::max(0.0, p.vis.limit_rad(az));
    o << (a ? 'L' : 'M') << svg_num(pol.x(az, lim)) << ',' << svg_num(pol.y(az, lim));
  }
  o << "Z\"/>\n";
}

// Elevation rings every 15 degrees and azimuth spokes every 30, with their labels.
void draw_grid(std::ostringstream& o, const Polar& pol) {
  o << "<g fill=\"none\" stroke=\"#999999\" stroke-width=\"0.8\">\n";
  // The circle at 0 is the rim and is drawn solid, the others dashed. The last is at 75, as 90
  // would be a point at the centre.
  for (int e = 0; e < 90; e += 15)
    o << "<circle cx=\"" << svg_num(pol.cx) << "\" cy=\"" << svg_num(pol.cy) << "\" r=\""
      << svg_num(pol.r(e / deg_per_rad)) << "\"" << (e ? " stroke-dasharray=\"3,3\"" : "")
      << "/>\n";
  for (int a = 0; a < 360; a += 30) {
    const double az = a / deg_per_rad;
    o << "<line x1=\"" << svg_num(pol.cx) << "\" y1=\"" << svg_num(pol.cy) << "\" x2=\""
      << svg_num(pol.x(az, 0.0)) << "\" y2=\"" << svg_num(pol.y(az, 0.0)) << "\"/>\n";
  }
  o << "</g>\n<g fill=\"#333333\" text-anchor=\"middle\">\n";
  for (int a = 0; a < 360; a += 30) {
    const double az = a / deg_per_rad;
    // The labels stand 18 px outside the rim. Polar's x and y cannot reach there, since r never
    // exceeds the radius, so the sine and cosine are written out below.
    const double rr = pol.radius + 18;
    const char* compass = a == 0 ? "N" : a == 90 ? "E" : a == 180 ? "S" : a == 270 ? "W" : nullptr;
    o << "<text x=\"" << svg_num(pol.cx + rr * std::sin(az)) << "\" y=\""
      << svg_num(pol.cy - rr * std::cos(az) + 5) << "\"" << (compass ? " font-weight=\"bold\"" : "")
      << ">" << (compass ? compass : std::to_string(a) + "\u00b0") << "</text>\n";
  }
  // Written just right of the north spoke and above their rings.
  for (int e = 15; e < 90; e += 15)
    o << "<text x=\"" << svg_num(pol.cx + 3) << "\" y=\""
      << svg_num(pol.cy - pol.r(e / deg_per_rad) - 3)
      << "\" font-size=\"11\" text-anchor=\"start\">" << e << "\u00b0</text>\n";
  o << "</g>\n";
}

// Tracks: one polyline per stretch of consecutive epochs in view.
void draw_tracks(std::ostringstream& o, const Polar& pol, const Picture& p) {
  for (const auto& [id, t] : p.tracks) {
    const auto& st = style_of(id.system);
    o << "<g stroke=\"" << st.colour << "\" fill=\"none\" stroke-width=\"1.6\">";
    std::size_t i = 0;
    while (i < t.points.size()) {
      // Splits a track by the same rule as passes(): points at epochs 5, 6, 7, 20, 21 give the
      // index ranges 0 to 3 and 3 to 5, ends excluded. Starting at i + 1 makes the outer loop
      // advance even for a lone point.
      std::size_t j = i + 1;
      while (j < t.points.size() && t.points[j].epoch == t.points[j - 1].epoch + 1)
        ++j;
      o << "<polyline points=\"";
      for (std::size_t k = i; k < j; ++k)
        o << (k > i ? " " : "")
          << svg_num(pol.x(t.points[k].azimuth_rad, t.points[k].elevation_rad)) << ','
          << svg_num(pol.y(t.points[k].azimuth_rad, t.points[k].elevation_rad));
      o << "\"/>";
      i = j;
    }
    o << "</g>\n";
  }
}

// Labels at each stretch's highest point, with a dot; a white halo keeps them legible. A
// day of every system has hundreds of passes: each label takes the first of four places
// about its dot that no label placed before it covers, or none (the dot stays, and the
// readout names it). A satellite's first labelled pass goes first, the highest first.
void draw_labels(std::ostringstream& o, const Polar& pol, const Picture& p) {
  struct Label {
    gnss::SatId id;
    double x, y, elevation;
    int pass;  // the satellite's how-manieth pass
  };
  std::vector<Label> labels;
  for (const auto& [id, t] : p.tracks) {
    // Restarts for each satellite, so 0 marks its first pass, which the sort below relies on.
    int pass = 0;
    for (const auto& [i, j] : passes(t)) {
      std::size_t top = i;
      // The strict comparison keeps the earliest of equally high points.
      for (std::size_t k = i; k < j; ++k)
        if (t.points[k].elevation_rad > t.points[top].elevation_rad) top = k;
      const auto& q = t.points[top];
      labels.push_back({id, pol.x(q.azimuth_rad, q.elevation_rad),
                        pol.y(q.azimuth_rad, q.elevation_rad), q.elevation_rad, pass++});
    }
  }
  // The order decides who gets space: a first pass peaking at 20 degrees is placed before a second
  // one at 80. Ties keep the order of the tracks, so the same picture gives the same labels.
  std::stable_sort(labels.begin(), labels.end(), [](const Label& a, const Label& b) {
    return a.pass != b.pass ? a.pass < b.pass : a.elevation > b.elevation;
  });
  // The area of a placed label; y0 is its top and y1 the text's baseline, as y grows downwards.
  struct Box {
    double x0, y0, x1, y1;
  };
  std::vector<Box> taken;
  constexpr double label_w = 20, label_h = 10;  // three characters at 10 px
  o << "<g font-size=\"10\" stroke=\"white\" stroke-width=\"3\" paint-order=\"stroke\">\n";
  for (const Label& l : labels) {
    const auto& st = style_of(l.id.system);
    // Drawn before a place is sought, so the dot appears even when the label does not. It turns
    // off the stroke it would inherit from the group's white halo.
    o << "<circle cx=\"" << svg_num(l.x) << "\" cy=\"" << svg_num(l.y) << "\" r=\"2.5\" fill=\""
      << st.colour << "\" stroke=\"none\"/>";
    // Right above, right below, left above, left below. For a dot at (100, 100) the first box runs
    // from (104, 86) to (124, 96), the third from (76, 86) to (96, 96).
    for (const auto& [dx, dy] :
         {std::pair{4.0, -4.0}, {4.0, 12.0}, {-4.0 - label_w, -4.0}, {-4.0 - label_w, 12.0}}) {
      const Box box{l.x + dx, l.y + dy - label_h, l.x + dx + label_w, l.y + dy};
      // Two boxes overlap when they do so in both x and y; boxes that merely touch are allowed.
      // Dots and tracks are not looked at.
      if (std::any_of(taken.begin(), taken.end(), [&](const Box& t) {
            return box.x0 < t.x1 && t.x0 < box.x1 && box.y0 < t.y1 && t.y0 < box.y1;
          }))
        continue;
      taken.push_back(box);
      o << "<text x=\"" << svg_num(box.x0) << "\" y=\"" << svg_num(box.y1) << "\" fill=\""
        << st.text << "\">" << gnss::to_string(l.id) << "</text>";
      break;
    }
    o << '\n';
  }
  o << "</g>\n";
}

// Hover readouts along the tracks, about sixty per pass.
void draw_readouts(std::ostringstream& o, const Polar& pol, const Picture& p) {
  // The spacing comes from the whole span, not from a pass: 1440 epochs give every 24th, so a pass
  // of 240 epochs carries 10. The max avoids a remainder by zero on spans under 60 epochs.
  const std::int64_t every = std::max<std::int64_t>(1, p.span.count / 60);
  o << "<g fill=\"transparent\">\n";
  for (const auto& [id, t] : p.tracks)
    for (const auto& q : t.points)
      if (q.epoch % every == 0)
        o << "<circle class=\"readout\" cx=\"" << svg_num(pol.x(q.azimuth_rad, q.elevation_rad))
          << "\" cy=\"" << svg_num(pol.y(q.azimuth_rad, q.elevation_rad)) << "\" r=\"4\"><title>"
          << look_text(p, id, q) << "</title></circle>";
  o << "</g>\n";
}

// The legend right of the plot, from x: the systems, the mask and how to read the plot.
void draw_legend(std::ostringstream& o, const Picture& p, double x) {
  const double lx = x;
  // The baseline of the current row, moved down as rows are added, so the mask's entry follows
  // however many systems are drawn.
  double ly = 60;
  o << "<g font-size=\"13\">\n<text x=\"" << svg_num(lx) << "\" y=\"" << svg_num(ly - 20)
    << "\" font-weight=\"bold\">Systems</text>\n";
  for (const auto s : systems_of(p)) {
    const auto& st = style_of(s);
    o << "<line x1=\"" << svg_num(lx) << "\" y1=\"" << svg_num(ly - 4) << "\" x2=\""
      << svg_num(lx + 24) << "\" y2=\"" << svg_num(ly - 4) << "\" stroke=\"" << st.colour
      << "\" stroke-width=\"3\"/><text x=\"" << svg_num(lx + 30) << "\" y=\"" << svg_num(ly)
      << "\">" << gnss::system_name(s) << " (" << letter(s) << ")</text>\n";
    ly += 20;
  }
  ly += 10;
  char mask_text[64];
  // %g drops trailing zeros and rounds to six digits, which hides the error of going through
  // radians: a mask of 10 degrees reads 10.
  std::snprintf(mask_text, sizeof mask_text, "below the %g\u00b0 mask",
                p.vis.mask_rad() * deg_per_rad);
  o << "<rect x=\"" << svg_num(lx) << "\" y=\"" << svg_num(ly - 12)
    << "\" width=\"24\" height=\"14\" "
    << "fill=\"#bbbbbb\" fill-opacity=\"0.55\" stroke=\"#777777\"/><text x=\"" << svg_num(lx + 30)
    << "\" y=\"" << svg_num(ly) << "\">" << mask_text << "</text>\n";
  if (p.vis.horizon()) {
    ly += 16;
    o << "<text x=\"" << svg_num(lx + 30) << "\" y=\"" << svg_num(ly)
      << "\">or the horizon</text>\n";
  }
  ly += 30;
  o << "<text x=\"" << svg_num(lx) << "\" y=\"" << svg_num(ly)
    << "\" font-size=\"11\" fill=\"#333333\">rings: elevation (\u00b0)</text>\n";
  o << "<text x=\"" << svg_num(lx) << "\" y=\"" << svg_num(ly + 16)
    << "\" font-size=\"11\" fill=\"#333333\">spokes: azimuth (\u00b0)</text>\n";
  o << "<text x=\"" << svg_num(lx) << "\" y=\"" << svg_num(ly + 32)
    << "\" font-size=\"11\" fill=\"#333333\">dot: highest point</text>\n";
}

}  // namespace

// Builds the sky plot as one SVG string, laid out as a 640 px square with the legend to its right.
// The helpers append to the same stream and SVG paints in that order: the mask lies under the
// grid, tracks and labels over both, and the readouts above them, where the pointer reaches them.
std::string skyplot_svg(const Picture& p) {
  constexpr double size = 640, legend_w = 190;
  // Centre (320, 330) and radius 270, which leaves 50 px at the sides for the azimuth labels.
  const Polar pol{size / 2, size / 2 + 10, size / 2 - 50};
  // The title on as many lines as the width needs, the plot moved down by the lines added.
  constexpr double title_px = 14, title_line_px = 18;
  const std::vector<std::string> title =
      wrap_text("Sky plot, " + p.title, title_px, size + legend_w - 20);
  // Needs at least one title line, as the unsigned size less one would wrap at zero. Two lines
  // give 18 px, which the height and the view box below both take in.
  const double more = title_line_px * static_cast<double>(title.size() - 1);
  std::ostringstream o;
  o << "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"skyplot\" width=\"" << size + legend_w
    << "\" height=\"" << size + 20 + more << "\" viewBox=\"0 0 " << size + legend_w << ' '
    << size + 20 + more << "\" font-family=\"sans-serif\" font-size=\"13\">\n";
  o << "<title>Sky plot: " << escape(p.title) << "</title>\n";
  o << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  for (std::size_t i = 0; i < title.size(); ++i)
    o << "<text x=\"10\" y=\"" << 20 + title_line_px * static_cast<double>(i)
      << "\" font-size=\"14\">" << escape(title[i]) << "</text>\n";
  // The shift is applied to the whole group, so the helpers can use fixed coordinates whatever the
  // title's length.
  o << "<g transform=\"translate(0," << more << ")\">\n";

  draw_mask(o, pol, p);
  draw_grid(o, pol);
  draw_tracks(o, pol, p);
  draw_labels(o, pol, p);
  draw_readouts(o, pol, p);
  draw_legend(o, p, size + 5);
  // The first closing tag ends the group that draw_legend leaves open, the second the shifted one,
  // so nothing can be drawn after the legend without landing in its group.
  o << "</g>\n</g>\n</svg>\n";
  return o.str();
}

}  // namespace elvkit::skyplan

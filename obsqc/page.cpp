/*
 * Draws the results of a check as SVG charts and as one HTML page that holds them inline. Each
 * chart function reads the same PageData, builds its text in a stream of its own and returns it,
 * so the charts share no changing state and can be made in any order. The rectangular charts go
 * through Chart, whose size and data ranges must be set before begin is called, because the
 * coordinates derive from them; the sky plot uses the polar SkyFrame. html_page calls the six
 * chart functions and adds the tables.
 */
#include "obsqc/page.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <sstream>

#include "elvkit/internal/markup.hpp"

namespace elvkit::obsqc {
namespace {

// Degrees in a radian: multiply radians by it to get degrees, divide degrees by it to get radians,
// as in a / deg below.
constexpr double deg = 180.0 / std::numbers::pi;

// The Okabe-Ito colours of the kit's charts, one per system.
const char* colour_of(gnss::System s) {
  switch (s) {
    case gnss::System::gps:
      return "#0072B2";
    case gnss::System::glonass:
      return "#D55E00";
    case gnss::System::galileo:
      return "#009E73";
    case gnss::System::beidou:
      return "#E69F00";
    case gnss::System::qzss:
      return "#CC79A7";
    case gnss::System::navic:
      return "#56B4E9";
    case gnss::System::sbas:
      return "#000000";
  }
  // Reached for a value outside the listed systems, which then shares black with SBAS.
  return "#000000";
}
// Dashes telling a system's signals apart on one chart.
constexpr const char* dashes[] = {"", "7,3", "2,2", "9,3,2,3", "1,3", "12,4"};

// Signal strength colours (dB-Hz), a sequential scale read in grey too: 7 steps of 5 dB-Hz
// from below 25 to 50 and up.
constexpr const char* strength_colours[] = {"#440154", "#443983", "#31688e", "#21918c",
                                            "#35b779", "#90d743", "#fde725"};
// The lower end of step 0 and the width of a step. sky_legend builds its texts from the same two
// numbers, so the colours and their labels stay in agreement.
constexpr double strength_low = 20.0, strength_step = 5.0;
std::size_t strength_step_of(double s) {
  const double b = (s - strength_low) / strength_step;
  // The negated test sends NaN to step 0 along with values below 25, before the cast to an
  // unsigned type that could not hold NaN or a negative number. A strength of 37.4 gives b = 3.48
  // and so step 3, which the legend calls 35 to 40.
  if (!(b >= 1.0)) return 0;
  return std::min<std::size_t>(6, static_cast<std::size_t>(b));
}
constexpr const char* gap_colour = "#D55E00";

// One decimal is a tenth of a pixel for coordinates and keeps the SVG short. The text holds no
// space, which sky_track relies on to tell one point from several.
std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

// A step of about n ticks from 1, 2, 5 times a power of ten.
double nice_step(double range, int n) {
  // An empty range or NaN would have no usable logarithm, so it gets a step of 1.
  if (!(range > 0.0)) return 1.0;
  const double raw = range / n;
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  // Takes the first candidate that is not below the raw step, so the range is cut into at most n
  // steps. A range of 35 with n = 6 gives raw = 5.83 and p = 1, and the step is 10; a range of 0.8
  // gives raw = 0.133 and p = 0.1, and the step is 0.2.
  for (const double m : {1.0, 2.0, 5.0, 10.0})
    if (m * p >= raw) return m * p;
  return 10.0 * p;
}

// An x-y chart's frame: title, plot area, axes with ticks and labels.
struct Chart {
  // All in pixels: the margins surround the plot area, and the right one leaves room for the
  // legend. The defaults give an area of 650 by 258.
  double w = 900, h = 380, left = 70, right = 180, top = 62, bottom = 60;
  // The two ends of a range must differ, since x and y divide by their distance.
  double x0 = 0, x1 = 1, y0 = 0, y1 = 1;  // data ranges
  [[nodiscard]] double pw() const { return w - left - right; }
  [[nodiscard]] double ph() const { return h - top - bottom; }
  // Not clamped, unlike y: a value outside x0 to x1 lands outside the plot area.
  [[nodiscard]] double x(double v) const { return left + pw() * (v - x0) / (x1 - x0); }
  // SVG's y grows downwards, hence the 1.0 minus. In the default frame with a range of 0 to 100,
  // the value 25 lies at 62 + 258 * 0.75 = 255.5. Values beyond the range are drawn on the edge of
  // the plot area.
  [[nodiscard]] double y(double v) const {
    return top + ph() * (1.0 - (std::clamp(v, y0, y1) - y0) / (y1 - y0));
  }
  // Leaves the svg element open for the caller to close after its last shape. The title is escaped
  // here, but id and what are written as they are and so must hold no markup characters.
  void begin(std::ostringstream& o, std::string_view id, std::string_view what,
             std::string_view title) const {
    o << "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"" << id << "\" width=\"" << w
      << "\" height=\"" << h << "\" viewBox=\"0 0 " << w << ' ' << h
      << "\" font-family=\"sans-serif\" font-size=\"12\">\n<title>" << what << ": "
      << xml_escape(title) << "</title>\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
      << "<text x=\"10\" y=\"20\" font-size=\"14\" font-weight=\"bold\">" << what << "</text>\n"
      << "<text x=\"10\" y=\"38\" font-size=\"11\">" << xml_escape(title) << "</text>\n";
  }
  void y_axis(std::ostringstream& o, double step, std::string_view label) const {
    o << "<g fill=\"#333333\" text-anchor=\"end\">\n";
    // Starts at the first multiple of step in the range. The 1e-9 keeps a tick that rounding has
    // pushed just past either end. From y0 = 0 the ceil yields negative zero, and adding 0.0 turns
    // it into plain zero, so that the label reads 0 and not -0.
    for (double v = std::ceil(y0 / step - 1e-9) * step; v <= y1 + 1e-9; v += step)
      o << "<line x1=\"" << left << "\" y1=\"" << num(y(v)) << "\" x2=\"" << left + pw()
        << "\" y2=\"" << num(y(v)) << "\" stroke=\"#e4e4e4\"/><text x=\"" << left - 6 << "\" y=\""
        << num(y(v) + 4) << "\">" << v + 0.0 << "</text>\n";
    o << "<text transform=\"translate(18," << num(top + ph() / 2)
      << ") rotate(-90)\" text-anchor=\"middle\">" << label << "</text>\n</g>\n";
  }
  void x_axis(std::ostringstream& o, double step, std::string_view label) const {
    o << "<g fill=\"#333333\" text-anchor=\"middle\">\n";
    // The same tick rule as in y_axis, along x; the grid lines run 5 pixels past the plot area as
    // tick marks.
    for (double v = std::ceil(x0 / step - 1e-9) * step; v <= x1 + 1e-9; v += step)
      o << "<line x1=\"" << num(x(v)) << "\" y1=\"" << top << "\" x2=\"" << num(x(v)) << "\" y2=\""
        << top + ph() + 5 << "\" stroke=\"#e4e4e4\"/><text x=\"" << num(x(v)) << "\" y=\""
        << top + ph() + 18 << "\">" << v + 0.0 << "</text>\n";
    o << "<text x=\"" << num(left + pw() / 2) << "\" y=\"" << top + ph() + 40 << "\">" << label
      << "</text>\n</g>\n";
  }
  void frame(std::ostringstream& o) const {
    // Not filled, so it can be drawn over the grid lines without hiding them.
    o << "<rect x=\"" << left << "\" y=\"" << top << "\" width=\"" << pw() << "\" height=\"" << ph()
      << "\" fill=\"none\" stroke=\"#777777\"/>\n";
  }
};

// A legend entry at the right of a chart.
void legend_line(std::ostringstream& o, const Chart& c, int i, const char* colour, const char* dash,
                 std::string_view text) {
  // Entry i sits 17 pixels below the one before it. Other code that adds its own entries under
  // these, or sizes a chart to its legend, counts with the same 17.
  const double lx = c.left + c.pw() + 12, ly = c.top + 10 + 17.0 * i;
  o << "<line x1=\"" << num(lx) << "\" y1=\"" << num(ly - 4) << "\" x2=\"" << num(lx + 26)
    << "\" y2=\"" << num(ly - 4) << "\" stroke=\"" << colour << "\" stroke-width=\"2\""
    << (*dash ? std::string(" stroke-dasharray=\"") + dash + "\"" : std::string()) << "/><text x=\""
    << num(lx + 32) << "\" y=\"" << num(ly) << "\">" << xml_escape(text) << "</text>\n";
}

double elevation_deg(const Input& in, std::size_t k, std::size_t j) {
  // The predictions are stored epoch by epoch with one value per satellite of in.sats. With 30
  // satellites, epoch 2 of satellite 5 is element 65.
  return in.elevation_rad[k * in.sats.size() + j] * deg;
}
double azimuth_rad(const Input& in, std::size_t k, std::size_t j) {
  return in.azimuth_rad[k * in.sats.size() + j];
}

// The strength of satellite j at grid epoch k in its sky plot signal, NaN where none.
double strength_at(const Input& in, const Result& res, std::size_t k, std::size_t j) {
  const std::int64_t i = res.strength_code[j];
  const std::int64_t row = in.row[k], col = in.column[j];
  // Each index is negative where there is nothing to look up: no signal chosen for the satellite,
  // no file row at this grid epoch, or no column for the satellite. The test has to come before
  // the casts to unsigned.
  if (i < 0 || row < 0 || col < 0) return std::nan("");
  // The observation arrays have their own row length, in.columns, which need not equal the number
  // of satellites in in.sats. File row 2 and column 5 with 40 columns give element 85.
  return in.codes[static_cast<std::size_t>(i)]
      .value[static_cast<std::size_t>(row) * in.columns + static_cast<std::size_t>(col)];
}

// The hours of the grid as tick labels on the time scale: "HH:MM".
std::string clock_text(const cmdline::TimeFormat& tf, gnss::Time t) {
  const std::string s = tf.text(t);
  // Takes five characters from position 11, where the time of day follows the date; a text too
  // short for that is shown whole.
  return s.size() >= 16 ? s.substr(11, 5) : s;
}

// The elevation-binned lines of one kind of signal (strength or multipath).
std::string binned_svg(const PageData& p, bool strength) {
  Chart c;
  c.x0 = 0, c.x1 = 90;
  // One signal's curve, with NaN for a bin that has no value. The pointer refers into
  // p.res.signals, which outlives the drawing.
  struct Line {
    const SignalResult* s;
    std::array<double, elevation_bins> v;
  };
  std::vector<Line> lines;
  double hi = 0.0, lo = 1e9;
  for (const SignalResult& s : p.res.signals) {
    // The code's first letter selects the signals: S for strength, C or P for code multipath. The
    // empty test comes first because the others read s.code[0].
    if (s.code.empty() || (strength ? s.code[0] != 'S' : (s.code[0] != 'C' && s.code[0] != 'P')))
      continue;
    const Bins& b = strength ? s.strength : s.mp2;
    Line l{&s, {}};
    bool any = false;
    for (std::size_t i = 0; i < elevation_bins; ++i) {
      l.v[i] = std::nan("");
      if (b.count[i] == 0) continue;
      const double mean = b.sum[i] / static_cast<double>(b.count[i]);
      // The strength sum gives a plain mean, while mp2 sums squares, so its mean needs the root to
      // become an RMS in metres.
      l.v[i] = strength ? mean : std::sqrt(mean);
      if (!std::isfinite(l.v[i])) continue;
      hi = std::max(hi, l.v[i]), lo = std::min(lo, l.v[i]);
      any = true;
    }
    // A signal without one finite bin gets neither a curve nor a legend entry.
    if (any) lines.push_back(l);
  }
  if (strength) {
    // Rounds the range outwards to multiples of 5: means from 33.2 to 51.7 give an axis from 30 to
    // 55. The caps at 60 and 80 keep a wild value from stretching the axis, and y draws what lies
    // beyond at the edge. The axis spans at least 10, so it cannot collapse when the means are
    // nearly equal.
    c.y0 = lines.empty() ? 20.0 : std::floor(std::min(lo, 60.0) / 5.0) * 5.0;
    c.y1 = lines.empty() ? 60.0 : std::max(c.y0 + 10.0, std::ceil(std::min(hi, 80.0) / 5.0) * 5.0);
  } else {
    c.y0 = 0.0;
    // Rounded up to a tenth of a metre, at least 0.2 and at most 20: a largest RMS of 0.43 gives
    // an axis up to 0.5.
    c.y1 = lines.empty() ? 1.0 : std::max(0.2, std::ceil(std::min(hi, 20.0) * 10.0) / 10.0);
  }
  // Lets the legend fit: 14 entries need exactly the usual 380 pixels, and 15 make the chart 397
  // high. This must come before begin, which writes the height, and before any call of y, which
  // depends on it.
  c.h = std::max(380.0, c.top + c.bottom + 17.0 * static_cast<double>(lines.size()) + 20);
  std::ostringstream o;
  const char* what =
      strength ? "Signal strength against elevation" : "Code multipath against elevation";
  c.begin(o, strength ? "strength" : "multipath", what, p.title);
  c.y_axis(o, nice_step(c.y1 - c.y0, 6),
           strength ? "mean strength (dB-Hz)" : "multipath RMS (m), each arc's mean removed");
  c.x_axis(o, 10, "elevation (\u00b0), 5\u00b0 bins");
  c.frame(o);
  std::map<gnss::System, int> per_system;
  int i = 0;
  for (const Line& l : lines) {
    const char* colour = colour_of(l.s->system);
    // The counter is kept per system, so the first signal of each system gets the solid line. The
    // seventh signal of a system starts the dashes over.
    const char* dash = dashes[static_cast<std::size_t>(per_system[l.s->system]++) % 6];
    o << "<g fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"1.8\""
      << (*dash ? std::string(" stroke-dasharray=\"") + dash + "\"" : std::string()) << ">";
    std::string pts;
    // Ends the polyline in progress. An empty bin calls it, so the curve breaks there and no line
    // suggests values that were not measured.
    const auto flush = [&] {
      if (!pts.empty()) o << "<polyline points=\"" << pts << "\"/>";
      pts.clear();
    };
    for (std::size_t b = 0; b < elevation_bins; ++b) {
      if (!std::isfinite(l.v[b])) {
        flush();
        continue;
      }
      // The point stands at the middle of its 5 degree bin: bin 2 covers 10 to 15 and is drawn at
      // 12.5.
      pts += (pts.empty() ? "" : " ") + num(c.x((static_cast<double>(b) + 0.5) * 5.0)) + "," +
             num(c.y(l.v[b]));
    }
    // Writes the last stretch, which no empty bin has ended.
    flush();
    o << "</g>\n";
    std::string name = std::string(1, gnss::letter(l.s->system)) + " " + l.s->code;
    if (!strength && !l.s->mp_pair.empty()) name += " (" + l.s->mp_pair + ")";
    legend_line(o, c, i++, colour, dash, name);
  }
  if (lines.empty())
    o << "<text x=\"" << num(c.left + 20) << "\" y=\"" << num(c.top + 30) << "\">"
      << (strength ? "no strength observations" : "no code with two phases to form multipath")
      << "</text>\n";
  o << "</svg>\n";
  return o.str();
}

}  // namespace

// Draws one bar for each satellite with expected epochs. Leaving out the others also keeps the
// percentage from dividing by zero.
std::string completeness_svg(const PageData& p) {
  std::vector<const SatResult*> sats;
  for (const SatResult& s : p.res.sats)
    if (s.expected > 0) sats.push_back(&s);
  Chart c;
  c.right = 30, c.bottom = 70;
  // Each satellite gets at least 14 pixels, so the chart grows wider than 900 from 58 satellites
  // on.
  c.w = std::max(900.0, c.left + c.right + 14.0 * static_cast<double>(sats.size()));
  // One slot per satellite, and at least one slot so that the scale holds when there are none.
  c.x0 = 0, c.x1 = std::max<double>(1.0, static_cast<double>(sats.size()));
  c.y0 = 0, c.y1 = 100;
  std::ostringstream o;
  c.begin(o, "completeness", "Completeness per satellite", p.title);
  c.y_axis(o, 10, "tracked of expected epochs (%)");
  c.frame(o);
  const double bw = c.pw() / c.x1;
  o << "<g>\n";
  for (std::size_t i = 0; i < sats.size(); ++i) {
    const SatResult& s = *sats[i];
    const double pct = 100.0 * static_cast<double>(s.tracked) / static_cast<double>(s.expected);
    // The bar fills 76 % of its slot and starts 12 % into it, which leaves a gap to both
    // neighbours.
    const double x = c.x(static_cast<double>(i)) + bw * 0.12;
    // SVG places a rectangle by its upper edge, so the bar starts at the y of the percentage and
    // reaches down to the y of zero. With 2100 of 2800 epochs tracked it is 75.0 % of the plot's
    // height.
    o << "<rect x=\"" << num(x) << "\" y=\"" << num(c.y(pct)) << "\" width=\"" << num(bw * 0.76)
      << "\" height=\"" << num(c.y(0) - c.y(pct)) << "\" fill=\"" << colour_of(s.sat.system)
      << "\"><title>" << gnss::to_string(s.sat) << ": " << s.tracked << " of " << s.expected
      << " epochs tracked (" << num(pct) << " %), " << s.gaps << " gaps</title></rect>";
    o << "<text transform=\"translate(" << num(x + bw * 0.5) << ',' << num(c.top + c.ph() + 8)
      << ") rotate(90)\" font-size=\"9\">" << gnss::to_string(s.sat) << "</text>\n";
  }
  o << "</g>\n";
  if (sats.empty())
    o << "<text x=\"" << num(c.left + 20) << "\" y=\"" << num(c.top + 30)
      << "\">no satellite predicted in view: give the orbits (--orbits)</text>\n";
  o << "</svg>\n";
  return o.str();
}

std::string counts_svg(const PageData& p) {
  const std::size_t n = p.in.grid.count;
  Chart c;
  c.w = 940, c.right = 220;
  // The x axis counts grid epochs from 0 to n - 1. The lower bound of 1 keeps the scale valid for
  // a grid of one epoch or none.
  c.x0 = 0, c.x1 = std::max<double>(1.0, static_cast<double>(n > 0 ? n - 1 : 0));
  // Per system with predictions: in view and of them tracked, at each epoch.
  const std::size_t m = p.in.sats.size();
  std::map<gnss::System, std::pair<std::vector<int>, std::vector<int>>> per_system;
  for (std::size_t j = 0; j < m; ++j) {
    // A satellite without predictions adds nothing, and a system with no predicted satellite gets
    // no entry in the map and so no lines or legend.
    if (!p.res.sats[j].predicted) continue;
    auto& [view, tracked] = per_system[p.in.sats[j].system];
    view.resize(n, 0);
    tracked.resize(n, 0);
    for (std::size_t k = 0; k < n; ++k) {
      const double e = p.in.elevation_rad[k * m + j];
      // Skips an epoch without a prediction and one at or below the limit in that direction. The
      // tracked count comes after this test, so it never exceeds the count in view: a satellite
      // observed below the mask is in neither.
      if (std::isnan(e) || !(e > limit_rad(p.in, p.in.azimuth_rad[k * m + j]))) continue;
      ++view[k];
      // The comparison adds 1 for state 1, tracked, and 0 for any other state.
      tracked[k] += p.res.state[k * m + j] == 1;
    }
  }
  // Starting from 1 keeps the axis from collapsing when nothing is in view.
  int hi = 1;
  for (const auto& [sys, v] : per_system)
    for (std::size_t k = 0; k < n; ++k)
      hi = std::max(hi, v.first[k]);
  // A tenth of headroom, rounded up to a whole satellite: a maximum of 12 gives an axis up to 14.
  c.y0 = 0, c.y1 = std::ceil(hi * 1.1);
  std::ostringstream o;
  c.begin(o, "counts", "Satellites predicted in view and tracked, by system", p.title);
  c.y_axis(o, nice_step(c.y1, 6), "satellites");
  // Time ticks every few hours of the grid.
  const double span_s = c.x1 * p.in.grid.step_s;
  // The loop takes the first interval that cuts the span into 12 parts or fewer. A day at 30 s has
  // 2880 epochs and spans 86370 s, which is 23.99 hours and too many for hourly ticks, so it gets
  // one every two hours.
  double tick_s = 3600;
  for (const double t : {600., 1800., 3600., 7200., 10800., 21600., 43200., 86400.})
    if (span_s / t <= 12) {
      tick_s = t;
      break;
    }
  o << "<g fill=\"#333333\" text-anchor=\"middle\">\n";
  // The ticks count from the start of the grid and not from midnight: a grid that starts at 00:15
  // with hourly ticks is labelled 00:15, 01:15 and so on. The division by the step turns seconds
  // into the epoch numbers of the x axis.
  for (double s = 0; s <= span_s + 1e-6; s += tick_s) {
    const double x = c.x(s / p.in.grid.step_s);
    o << "<line x1=\"" << num(x) << "\" y1=\"" << c.top << "\" x2=\"" << num(x) << "\" y2=\""
      << c.top + c.ph() + 5 << "\" stroke=\"#e4e4e4\"/><text x=\"" << num(x) << "\" y=\""
      << c.top + c.ph() + 18 << "\">" << clock_text(p.tf, gnss::add(p.in.grid.start, s))
      << "</text>\n";
  }
  o << "<text x=\"" << num(c.left + c.pw() / 2) << "\" y=\"" << c.top + c.ph() + 40 << "\">time ("
    << xml_escape(p.tf.scale.name()) << ")</text>\n</g>\n";
  c.frame(o);
  // Steps drawn as horizontal and vertical runs: a point only where the count changes.
  const auto steps = [&](const std::vector<int>& v, const char* colour, const char* dash) {
    // An empty grid has no v[0] to start the path from.
    if (n == 0) return;
    o << "<path fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"1.5\""
      << (*dash ? std::string(" stroke-dasharray=\"") + dash + "\"" : std::string()) << " d=\"M"
      << num(c.x(0)) << ',' << num(c.y(v[0]));
    // H runs on at the old count up to epoch k and V then moves to the new one. Counts of 5, 5, 6
    // give a start at 5, a run to epoch 2 and a step up to 6.
    for (std::size_t k = 1; k < n; ++k)
      if (v[k] != v[k - 1]) o << 'H' << num(c.x(static_cast<double>(k))) << 'V' << num(c.y(v[k]));
    // Carries the last count to the right edge, since the loop writes nothing after the last
    // change.
    o << 'H' << num(c.x(c.x1)) << "\"/>\n";
  };
  // Goes on counting past the loop: the entry for data gaps takes the next free place in the
  // legend.
  int line = 0;
  for (const auto& [sys, v] : per_system) {
    // The dashed prediction goes first, so the solid tracked line lies on top where the two
    // coincide.
    steps(v.first, colour_of(sys), "5,3");
    steps(v.second, colour_of(sys), "");
    legend_line(o, c, line++, colour_of(sys), "5,3",
                std::string(gnss::system_name(sys)) + " predicted in view");
    legend_line(o, c, line++, colour_of(sys), "", std::string(gnss::system_name(sys)) + " tracked");
  }
  // The receiver's data gaps shaded.
  for (const DataGap& g : p.res.data_gaps)
    o << "<rect x=\"" << num(c.x(static_cast<double>(g.first) - 0.5)) << "\" y=\"" << c.top
      << "\" width=\""
      << num(std::max(
             1.0, c.x(static_cast<double>(g.last) + 0.5) - c.x(static_cast<double>(g.first) - 0.5)))
      << "\" height=\"" << c.ph() << "\" fill=\"" << gap_colour
      << "\" fill-opacity=\"0.25\"><title>no data " << p.tf.text(p.in.grid.epoch(g.first)) << " to "
      << p.tf.text(p.in.grid.epoch(g.last)) << "</title></rect>\n";
  if (per_system.empty())
    o << "<text x=\"" << num(c.left + 20) << "\" y=\"" << num(c.top + 30)
      << "\">no satellite predicted in view: give the orbits (--orbits)</text>\n";
  // The shading gets its legend entry when there is a gap to explain, below the lines already
  // listed.
  if (!p.res.data_gaps.empty()) {
    const double lx = c.left + c.pw() + 12, ly = c.top + 10 + 17.0 * line;
    o << "<rect x=\"" << num(lx) << "\" y=\"" << num(ly - 10) << "\" width=\"26\" height=\"10\" "
      << "fill=\"" << gap_colour << "\" fill-opacity=\"0.25\"/><text x=\"" << num(lx + 32)
      << "\" y=\"" << num(ly) << "\">no data</text>\n";
  }
  o << "</svg>\n";
  return o.str();
}

namespace {

// The sky plot's polar frame: azimuth (radians from north, clockwise) and elevation
// (degrees) to pixels, the zenith at (cx, cy) and the horizon at radius.
struct SkyFrame {
  // skyplot_svg uses a centre of (320, 350) and a radius of 270. Elevation 30 then lies 180 pixels
  // from the centre, and due east, at azimuth 90, that is the point (500, 350).
  double cx, cy, radius;
  // The radius falls linearly with elevation. The clamp puts a point below the horizon on the rim
  // instead of outside the plot.
  double r_of(double el_deg) const { return radius * std::clamp(90.0 - el_deg, 0.0, 90.0) / 90.0; }
  double px(double az, double el_deg) const { return cx + r_of(el_deg) * std::sin(az); }
  // Minus the cosine, because y grows downwards and north is at the top.
  double py(double az, double el_deg) const { return cy - r_of(el_deg) * std::cos(az); }
};

// The area below the mask and the horizon, the rings and spokes and their labels.
void sky_grid(std::ostream& o, const SkyFrame& f, const PageData& p) {
  // Below the mask and the horizon: the ring from the rim to the limit at each degree.
  o << "<path fill=\"#bbbbbb\" fill-opacity=\"0.55\" fill-rule=\"evenodd\" stroke=\"#777777\" "
       "stroke-width=\"1\" d=\"";
  // The outer contour of the shaded path, along the rim at elevation 0.
  for (int a = 0; a <= 360; ++a)
    o << (a ? 'L' : 'M') << num(f.px(a / deg, 0.0)) << ',' << num(f.py(a / deg, 0.0));
  o << 'Z';
  // The inner contour follows the limit in half degrees. With the even-odd fill rule it cuts a
  // hole into the disc, so that just the band between rim and limit is shaded. A negative limit is
  // raised to 0 and leaves no band there.
  for (int a = 0; a <= 720; ++a) {
    const double az = a / 2.0 / deg, lim = std::max(0.0, limit_rad(p.in, az) * deg);
    o << (a ? 'L' : 'M') << num(f.px(az, lim)) << ',' << num(f.py(az, lim));
  }
  o << "Z\"/>\n<g fill=\"none\" stroke=\"#999999\" stroke-width=\"0.8\">\n";
  // The circle at e = 0 is the horizon itself and is drawn solid, the ones above it dashed.
  for (int e = 0; e < 90; e += 15)
    o << "<circle cx=\"" << num(f.cx) << "\" cy=\"" << num(f.cy) << "\" r=\"" << num(f.r_of(e))
      << "\"" << (e ? " stroke-dasharray=\"3,3\"" : "") << "/>\n";
  for (int a = 0; a < 360; a += 30)
    o << "<line x1=\"" << num(f.cx) << "\" y1=\"" << num(f.cy) << "\" x2=\""
      << num(f.px(a / deg, 0)) << "\" y2=\"" << num(f.py(a / deg, 0)) << "\"/>\n";
  o << "</g>\n<g fill=\"#333333\" text-anchor=\"middle\">\n";
  for (int a = 0; a < 360; a += 30) {
    // The labels stand 18 pixels outside the rim, so their positions are worked out here and not
    // with px and py, which cannot go beyond it.
    const double az = a / deg, rr = f.radius + 18;
    const char* compass = a == 0 ? "N" : a == 90 ? "E" : a == 180 ? "S" : a == 270 ? "W" : nullptr;
    o << "<text x=\"" << num(f.cx + rr * std::sin(az)) << "\" y=\""
      << num(f.cy - rr * std::cos(az) + 5) << "\"" << (compass ? " font-weight=\"bold\"" : "")
      << ">" << (compass ? compass : std::to_string(a) + "\u00b0") << "</text>\n";
  }
  for (int e = 15; e < 90; e += 15)
    o << "<text x=\"" << num(f.cx + 3) << "\" y=\"" << num(f.cy - f.r_of(e) - 3)
      << "\" font-size=\"11\" text-anchor=\"start\">" << e << "\u00b0</text>\n";
  o << "</g>\n";
}

// The track of satellite j: runs of observed epochs of one strength step as polylines,
// points closer than min_px to the last one left out; runs of gaps dashed.
void sky_track(std::ostream& o, const SkyFrame& f, const PageData& p, std::size_t j) {
  const std::size_t n = p.in.grid.count, m = p.in.sats.size();
  constexpr double min_px = 4.0;
  constexpr std::size_t strength_window = 3;  // epochs either side
  std::string pts;
  // It is -1 while no run is open. The values 0 to 6 index strength_colours directly, so 7 and 8
  // have to be handled before that lookup.
  int run = -1;  // the run's kind: strength step, 7 no strength, 8 gap
  double lx = 0, ly = 0;
  const auto flush = [&] {
    // Points are separated by a space, so a text without one is a single point, which makes no
    // line and is dropped.
    if (!pts.empty() && pts.find(' ') != std::string::npos) {
      if (run == 8)
        o << "<polyline stroke=\"" << gap_colour
          << "\" stroke-width=\"1.6\" stroke-dasharray=\"2,3\" points=\"" << pts << "\"/>";
      else
        o << "<polyline stroke=\"" << (run == 7 ? "#999999" : strength_colours[run])
          << "\" points=\"" << pts << "\"/>";
    }
    pts.clear();
    // Without this the next epoch of the same kind would count as a continuation, and the thinning
    // could drop the first point after a break.
    run = -1;
  };
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint8_t st = p.res.state[k * m + j];
    const double e = elevation_deg(p.in, k, j), a = azimuth_rad(p.in, k, j);
    // Out of view, below the horizon or without a position the track stops, and the next usable
    // epoch starts a fresh one. The negated test also catches an elevation of NaN.
    if (st == 0 || !(e >= 0.0) || !std::isfinite(a)) {
      flush();
      continue;
    }
    int kind = 8;
    if (st == 1) {
      // The strength averaged over a few minutes: a track does not flicker between two
      // colours at a step's edge.
      double sum = 0.0;
      int count = 0;
      // Up to seven epochs are averaged, cut off at the ends of the grid: k = 1 uses epochs 0 to
      // 4. The test before the subtraction keeps the unsigned index from wrapping below zero.
      for (std::size_t q = k >= strength_window ? k - strength_window : 0;
           q <= std::min(n - 1, k + strength_window); ++q) {
        const double v = strength_at(p.in, p.res, q, j);
        // Zero counts as no strength, like NaN, and neither enters the mean. Values of 44, 46 and
        // 0 average to 45 and give step 5.
        if (std::isfinite(v) && v != 0.0) sum += v, ++count;
      }
      kind = count > 0 ? static_cast<int>(strength_step_of(sum / count)) : 7;
    }
    const double x = f.px(a, e), y = f.py(a, e);
    if (kind != run) {
      // The new run starts where the last one ended, so that the track is unbroken.
      const bool joined = run >= 0 && run != 8 && kind != 8;
      flush();
      run = kind;
      if (joined) pts = num(lx) + ',' + num(ly);
    } else if (std::hypot(x - lx, y - ly) < min_px && k + 1 < n) {
      // Leaves lx and ly at the last point written, so slow motion adds up until it reaches
      // min_px. The last epoch of the grid is exempt, which lets the track reach its end.
      continue;
    }
    pts += (pts.empty() ? "" : " ") + num(x) + ',' + num(y);
    lx = x, ly = y;
  }
  flush();
}

// A label at each satellite's highest tracked point.
void sky_labels(std::ostream& o, const SkyFrame& f, const PageData& p) {
  const std::size_t n = p.in.grid.count, m = p.in.sats.size();
  // The white stroke is painted before the fill, so each label has a white rim and stays readable
  // across the tracks.
  o << "<g font-size=\"10\" stroke=\"white\" stroke-width=\"3\" paint-order=\"stroke\">\n";
  for (std::size_t j = 0; j < m; ++j) {
    // Below any elevation that could be labelled, so it also marks a satellite that was never
    // tracked, which gets no label. The strict comparison keeps the earliest epoch among equal
    // elevations.
    double best = -1;
    std::size_t at = 0;
    for (std::size_t k = 0; k < n; ++k)
      if (p.res.state[k * m + j] == 1 && elevation_deg(p.in, k, j) > best)
        best = elevation_deg(p.in, k, j), at = k;
    if (best < 0) continue;
    const double a = azimuth_rad(p.in, at, j);
    o << "<text x=\"" << num(f.px(a, best) + 4) << "\" y=\"" << num(f.py(a, best) - 4)
      << "\" fill=\"" << colour_of(p.in.sats[j].system) << "\">" << gnss::to_string(p.in.sats[j])
      << "</text>\n";
  }
  o << "</g>\n";
}

// The legend at x lx: the strength steps, no strength, gaps, the mask.
void sky_legend(std::ostream& o, const PageData& p, double lx) {
  // The running height of the legend: each entry draws at ly and then moves it down, so entries
  // have to be written in the order in which they appear.
  double ly = 80;
  o << "<g font-size=\"13\">\n<text x=\"" << num(lx) << "\" y=\"" << num(ly - 20)
    << "\" font-weight=\"bold\">Strength (dB-Hz)</text>\n";
  for (int i = 6; i >= 0; --i) {
    // The lower end of step i: step 3 starts at 35 and reads 35 to 40. The end steps are open, as
    // in strength_step_of, which puts what lies below 25 into step 0 and 50 or more into step 6.
    const int from = static_cast<int>(strength_low + strength_step * i);
    const std::string text = i == 6   ? std::to_string(from) + " and up"
                             : i == 0 ? "below " + std::to_string(from + 5)
                                      : std::to_string(from) + " to " + std::to_string(from + 5);
    o << "<line x1=\"" << num(lx) << "\" y1=\"" << num(ly - 4) << "\" x2=\"" << num(lx + 24)
      << "\" y2=\"" << num(ly - 4) << "\" stroke=\"" << strength_colours[i]
      << "\" stroke-width=\"4\"/><text x=\"" << num(lx + 30) << "\" y=\"" << num(ly) << "\">"
      << text << "</text>\n";
    ly += 18;
  }
  o << "<line x1=\"" << num(lx) << "\" y1=\"" << num(ly - 4) << "\" x2=\"" << num(lx + 24)
    << "\" y2=\"" << num(ly - 4) << "\" stroke=\"#999999\" stroke-width=\"4\"/><text x=\""
    << num(lx + 30) << "\" y=\"" << num(ly) << "\">no strength</text>\n";
  ly += 18;
  o << "<line x1=\"" << num(lx) << "\" y1=\"" << num(ly - 4) << "\" x2=\"" << num(lx + 24)
    << "\" y2=\"" << num(ly - 4) << "\" stroke=\"" << gap_colour
    << "\" stroke-width=\"1.6\" stroke-dasharray=\"2,3\"/><text x=\"" << num(lx + 30) << "\" y=\""
    << num(ly) << "\">in view, no data</text>\n";
  ly += 26;
  char mask_text[64];
  // %g prints six significant digits without trailing zeros, so a mask of 10 degrees reads 10 even
  // when the way through radians has left a tiny rounding error.
  std::snprintf(mask_text, sizeof mask_text, "below the %g\u00b0 mask", p.in.mask_rad * deg);
  o << "<rect x=\"" << num(lx) << "\" y=\"" << num(ly - 12)
    << "\" width=\"24\" height=\"14\" fill=\"#bbbbbb\" fill-opacity=\"0.55\" stroke=\"#777777\"/>"
    << "<text x=\"" << num(lx + 30) << "\" y=\"" << num(ly) << "\">" << mask_text << "</text>\n";
  // The second line appears when the input has a horizon, since the shaded area then shows more
  // than the mask.
  if (!p.in.horizon_rad.empty())
    o << "<text x=\"" << num(lx + 30) << "\" y=\"" << num(ly + 16) << "\">or the horizon</text>\n";
  o << "</g>\n";
}

}  // namespace

std::string skyplot_svg(const PageData& p) {
  constexpr double size = 640, legend_w = 190;
  // The centre is 30 pixels below the middle of a 640 pixel square to make room for the two title
  // lines, and the radius leaves 50 pixels at the sides for the azimuth labels.
  const SkyFrame f{size / 2, size / 2 + 30, size / 2 - 50};
  std::ostringstream o;
  o << "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"skyplot\" width=\"" << size + legend_w
    << "\" height=\"" << size + 40 << "\" viewBox=\"0 0 " << size + legend_w << ' ' << size + 40
    << "\" font-family=\"sans-serif\" font-size=\"13\">\n<title>Sky plot of the tracks: "
    << xml_escape(p.title) << "</title>\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
    << "<text x=\"10\" y=\"20\" font-size=\"14\" font-weight=\"bold\">Sky plot: the tracks by "
       "signal strength, the gaps dotted</text>\n<text x=\"10\" y=\"38\" font-size=\"11\">"
    << xml_escape(p.title) << "</text>\n";
  // Later shapes cover earlier ones, so the grid goes first, the tracks over it and the labels on
  // top.
  sky_grid(o, f, p);
  // The tracks inherit the absent fill and the width of 2 from this group; sky_track sets a width
  // of its own for gaps alone.
  o << "<g fill=\"none\" stroke-width=\"2\" stroke-linecap=\"round\">\n";
  for (std::size_t j = 0; j < p.in.sats.size(); ++j) {
    sky_track(o, f, p, j);
    o << '\n';
  }
  o << "</g>\n";
  sky_labels(o, f, p);
  sky_legend(o, p, size + 5);
  o << "</svg>\n";
  return o.str();
}

std::string strength_svg(const PageData& p) {
  return binned_svg(p, true);
}

std::string multipath_svg(const PageData& p) {
  return binned_svg(p, false);
}

std::string horizon_svg(const PageData& p) {
  Chart c;
  c.x0 = 0, c.x1 = 360;
  // The axis reaches at least 30 degrees. Observed horizon and limit each get 5 degrees of
  // headroom, and the sum is rounded up to the next ten, at most 90: a highest value of 27 gives
  // 32 and an axis up to 40.
  double hi = 30.0;
  for (const HorizonBin& h : p.res.horizon)
    if (h.elevation_deg) hi = std::max(hi, *h.elevation_deg + 5.0);
  for (int a = 0; a < 360; ++a)
    hi = std::max(hi, limit_rad(p.in, a / deg) * deg + 5.0);
  c.y0 = 0, c.y1 = std::min(90.0, std::ceil(hi / 10.0) * 10.0);
  std::ostringstream o;
  c.begin(o, "horizon", "Observed horizon against the mask", p.title);
  c.y_axis(o, 10, "elevation (\u00b0)");
  c.x_axis(o, 30, "azimuth (\u00b0 from north, towards east)");
  // The limit the check used, shaded below.
  o << "<path fill=\"#bbbbbb\" fill-opacity=\"0.55\" stroke=\"#777777\" d=\"M" << num(c.x(0)) << ','
    << num(c.y(0));
  // Follows the limit in half degrees from azimuth 0 to 360. The path began on the base line and
  // returns to it afterwards, which closes the shaded area.
  for (int a = 0; a <= 720; ++a)
    o << 'L' << num(c.x(a / 2.0)) << ','
      << num(c.y(std::max(0.0, limit_rad(p.in, a / 2.0 / deg) * deg)));
  o << 'L' << num(c.x(360)) << ',' << num(c.y(0)) << "Z\"/>\n";
  c.frame(o);
  // The observed horizon: one step per bin.
  const double step = p.in.horizon_step_deg > 0 ? p.in.horizon_step_deg : 5.0;
  o << "<g stroke=\"#0072B2\" stroke-width=\"2.5\">\n";
  for (const HorizonBin& h : p.res.horizon) {
    // A bin without an observed elevation leaves a gap in the horizon and is not drawn as zero.
    if (!h.elevation_deg) continue;
    // The bin's azimuth is its middle: 7.5 with a step of 5 is drawn from 5 to 10. The limits keep
    // the line within the plot, since Chart::x does not clamp.
    const double a0 = std::max(0.0, h.azimuth_deg - step / 2),
                 a1 = std::min(360.0, h.azimuth_deg + step / 2);
    o << "<line x1=\"" << num(c.x(a0)) << "\" y1=\"" << num(c.y(*h.elevation_deg)) << "\" x2=\""
      << num(c.x(a1)) << "\" y2=\"" << num(c.y(*h.elevation_deg)) << "\"><title>azimuth " << num(a0)
      << " to " << num(a1) << "\u00b0: tracked from " << num(*h.elevation_deg) << "\u00b0 ("
      << h.tracked << " of " << h.predicted << " epochs above 0\u00b0)</title></line>";
  }
  o << "</g>\n";
  legend_line(o, c, 0, "#0072B2", "", "observed horizon");
  // The second place in the legend, 17 pixels below the entry drawn by legend_line.
  const double lx = c.left + c.pw() + 12, ly = c.top + 10 + 17.0;
  o << "<rect x=\"" << num(lx) << "\" y=\"" << num(ly - 10)
    << "\" width=\"26\" height=\"10\" fill=\"#bbbbbb\" fill-opacity=\"0.55\" stroke=\"#777777\"/>"
    << "<text x=\"" << num(lx + 32) << "\" y=\"" << num(ly) << "\">mask"
    << (p.in.horizon_rad.empty() ? "" : " and horizon") << "</text>\n</svg>\n";
  return o.str();
}

// The styles and charts are part of the page, so it needs no other file. Titles, input names and
// table fields pass through xml_escape; the SVG texts are inserted as they are, because their
// functions have already escaped what needs it.
std::string html_page(const PageData& p, const Table& summary) {
  std::ostringstream o;
  o << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
    << "<title>obsqc: " << xml_escape(p.title) << "</title>\n"
    << "<style>\nbody{font-family:sans-serif;margin:1.5em;color:#222;background:#fff}\n"
    << "table{border-collapse:collapse;margin:1em 0}\n"
    << "table{font-size:0.9em}\nth,td{border:1px solid #bbb;padding:0.2em 0.5em;text-align:right}\n"
    << "th{background:#eef;text-align:left;font-weight:normal}\nfigure{margin:1em 0}\n"
    << "</style>\n</head>\n<body>\n<h1>Observation check</h1>\n<p>" << xml_escape(p.title)
    << "</p>\n";
  if (!p.inputs.empty()) {
    o << "<h2>Inputs</h2>\n<table id=\"inputs\">\n";
    for (const auto& [what, name] : p.inputs)
      o << "<tr><th>" << xml_escape(what) << "</th><td style=\"text-align:left\">"
        << xml_escape(name) << "</td></tr>\n";
    o << "</table>\n";
  }
  o << "<h2>Summary</h2>\n<table id=\"summary\">\n<tr>";
  // Headings and fields are written in the order given, so each row of the summary must match its
  // columns.
  for (const std::string& col : summary.columns)
    o << "<th>" << xml_escape(col) << "</th>";
  o << "</tr>\n";
  for (const auto& row : summary.rows) {
    o << "<tr>";
    for (const auto& f : row)
      o << "<td>" << xml_escape(f.value) << "</td>";
    o << "</tr>\n";
  }
  o << "</table>\n";
  o << "<h2>Completeness</h2>\n<figure>\n"
    << completeness_svg(p) << "</figure>\n<figure>\n"
    << counts_svg(p) << "</figure>\n<h2>Sky plot</h2>\n<figure>\n"
    << skyplot_svg(p) << "</figure>\n<h2>Signal quality</h2>\n<figure>\n"
    << strength_svg(p) << "</figure>\n<figure>\n"
    << multipath_svg(p) << "</figure>\n<h2>Observed horizon</h2>\n<figure>\n"
    << horizon_svg(p) << "</figure>\n";
  // The receiver's gaps and clock jumps, the first hundred of each.
  constexpr std::size_t listed = 100;
  o << "<h2>Data gaps</h2>\n";
  if (p.res.data_gaps.empty()) {
    o << "<p>None: the file has every epoch of its interval.</p>\n";
  } else {
    o << "<table id=\"gaps\">\n<tr><th>From</th><th>To</th><th>Epochs</th></tr>\n";
    for (std::size_t i = 0; i < std::min(listed, p.res.data_gaps.size()); ++i) {
      const DataGap& g = p.res.data_gaps[i];
      // Both ends belong to the gap, hence the plus one: epochs 10 to 14 make 5.
      o << "<tr><td>" << p.tf.text(p.in.grid.epoch(g.first)) << "</td><td>"
        << p.tf.text(p.in.grid.epoch(g.last)) << "</td><td>" << g.last - g.first + 1
        << "</td></tr>\n";
    }
    o << "</table>\n";
    if (p.res.data_gaps.size() > listed)
      o << "<p>and " << p.res.data_gaps.size() - listed << " more</p>\n";
  }
  o << "<h2>Receiver clock jumps</h2>\n";
  if (p.res.clock_jumps.empty()) {
    o << "<p>None.</p>\n";
  } else {
    o << "<table id=\"clock_jumps\">\n<tr><th>At</th><th>Jump (ms)</th></tr>\n";
    for (std::size_t i = 0; i < std::min(listed, p.res.clock_jumps.size()); ++i) {
      char ms[32];
      // Six decimals of a millisecond show the jump to the nanosecond.
      std::snprintf(ms, sizeof ms, "%.6f", p.res.clock_jumps[i].jump_ms);
      o << "<tr><td>" << p.tf.text(p.in.grid.epoch(p.res.clock_jumps[i].epoch)) << "</td><td>" << ms
        << "</td></tr>\n";
    }
    o << "</table>\n";
    if (p.res.clock_jumps.size() > listed)
      o << "<p>and " << p.res.clock_jumps.size() - listed << " more</p>\n";
  }
  o << "</body>\n</html>\n";
  return o.str();
}

}  // namespace elvkit::obsqc

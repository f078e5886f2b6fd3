#pragma once
// The frame of the charts against time.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "skyplan/chart_parts.hpp"
#include "skyplan/markup.hpp"

namespace elvkit::skyplan {

// The frame of a chart against time: plot area, time ticks on the chosen scale (with the date
// under the first tick and under each midnight), the scale named on the axis.
struct TimeChart {
  // The subtitle (the picture's title) on as many lines as the width needs, the plot moved
  // down by the lines added.
  explicit TimeChart(const Picture& picture)
      : p(picture), subtitle(wrap_text(p.title, subtitle_px, w - 20)) {
    const double more = subtitle_line_px * static_cast<double>(subtitle.size() - 1);
    top += more;
    h += more;
  }
  static constexpr double subtitle_px = 11, subtitle_line_px = 14;
  const Picture& p;
  double w = 900, h = 370, left = 70, right = 30, top = 62, bottom = 70;
  std::vector<std::string> subtitle;
  [[nodiscard]] double pw() const { return w - left - right; }
  [[nodiscard]] double ph() const { return h - top - bottom; }
  [[nodiscard]] double length_s() const {
    return p.span.count > 1 ? static_cast<double>(p.span.count - 1) * p.span.step_s : p.span.step_s;
  }
  [[nodiscard]] double x(std::int64_t k) const {
    return left + pw() * (static_cast<double>(k) * p.span.step_s / length_s());
  }
  [[nodiscard]] double x_s(double s) const { return left + pw() * (s / length_s()); }

  void begin(std::ostringstream& o, std::string_view id, std::string_view what) const {
    o << "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"" << id << "\" width=\"" << w
      << "\" height=\"" << h << "\" viewBox=\"0 0 " << w << ' ' << h
      << "\" font-family=\"sans-serif\" font-size=\"12\">\n<title>" << what << ": "
      << escape(p.title) << "</title>\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
      << "<text x=\"10\" y=\"20\" font-size=\"14\" font-weight=\"bold\">" << what << "</text>\n";
    for (std::size_t i = 0; i < subtitle.size(); ++i)
      o << "<text x=\"10\" y=\"" << 38 + subtitle_line_px * static_cast<double>(i)
        << "\" font-size=\"11\">" << escape(subtitle[i]) << "</text>\n";
  }

  void time_axis(std::ostringstream& o) const {
    const double len = length_s();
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
    const double s0 = static_cast<double>(wall0.sec % gnss::seconds_per_week) + wall0.frac;
    const double first = std::ceil(s0 / tick_s - 1e-9) * tick_s - s0;
    constexpr double most_offset_change_s = 2 * 86400.0;
    o << "<g fill=\"#333333\" text-anchor=\"middle\">\n";
    bool dated = false;
    std::string abbreviations;  // a zone's, as its clocks show them over the span: "CEST/CET"
    const auto note_abbreviation = [&](gnss::Time at) {
      if (!p.tf.scale.zone || p.tf.scale.kind != cmdline::TimeScale::Kind::local) return;
      const std::string& a =
          p.tf.scale.zone->at(gnss::gps_to_utc(at).sec + gnss::unix_s_at_gps_epoch).abbreviation;
      if (("/" + abbreviations + "/").find("/" + a + "/") == std::string::npos)
        abbreviations += (abbreviations.empty() ? "" : "/") + a;
    };
    note_abbreviation(p.span.start);
    for (double wall_s = first; wall_s <= len + most_offset_change_s; wall_s += tick_s) {
      const gnss::Calendar c = gnss::to_calendar(gnss::add(wall0, wall_s));
      const auto instants = cmdline::from_scale(c, p.tf.scale);
      // The earliest instant that shows a time rises with the time: past the end, done.
      if (!instants.empty() && gnss::diff(instants.front(), p.span.start) > len + 1e-6) break;
      for (const gnss::Time at : instants) {
        const double s = gnss::diff(at, p.span.start);
        if (s < -1e-6 || s > len + 1e-6) continue;
        note_abbreviation(at);
        const double xx = x_s(s);
        char label[32];
        std::snprintf(label, sizeof label, "%02d:%02d", c.hour, c.minute);
        o << "<line x1=\"" << svg_num(xx) << "\" y1=\"" << top << "\" x2=\"" << svg_num(xx)
          << "\" y2=\"" << top + ph() + 5 << "\" stroke=\"#e4e4e4\"/><text x=\"" << svg_num(xx)
          << "\" y=\"" << top + ph() + 18 << "\">" << label << "</text>\n";
        if (!dated || (c.hour == 0 && c.minute == 0)) {
          std::snprintf(label, sizeof label, "%04d-%02d-%02d", c.year, c.month, c.day);
          o << "<text x=\"" << svg_num(xx) << "\" y=\"" << top + ph() + 32 << "\" font-size=\"10\">"
            << label << "</text>\n";
          dated = true;
        }
      }
    }
    note_abbreviation(gnss::add(p.span.start, len));
    o << "<text x=\"" << svg_num(left + pw() / 2) << "\" y=\"" << top + ph() + 52 << "\">time ("
      << escape(p.tf.scale.name()) << (abbreviations.empty() ? "" : ", ") << escape(abbreviations)
      << ")</text>\n</g>\n";
  }

  void value_axis(std::ostringstream& o, double lo, double hi, double step,
                  std::string_view label) const {
    o << "<g fill=\"#333333\" text-anchor=\"end\">\n";
    for (double v = lo; v <= hi + 1e-9; v += step) {
      const double yy = y(v, lo, hi);
      o << "<line x1=\"" << left << "\" y1=\"" << svg_num(yy) << "\" x2=\"" << left + pw()
        << "\" y2=\"" << svg_num(yy) << "\" stroke=\"#e4e4e4\"/><text x=\"" << left - 6 << "\" y=\""
        << svg_num(yy + 4) << "\">" << v << "</text>\n";
    }
    o << "<text transform=\"translate(18," << svg_num(top + ph() / 2)
      << ") rotate(-90)\" text-anchor=\"middle\">" << label << "</text>\n</g>\n";
  }
  [[nodiscard]] double y(double v, double lo, double hi) const {
    return top + ph() * (1.0 - (std::clamp(v, lo, hi) - lo) / (hi - lo));
  }
  void end(std::ostringstream& o) const {
    o << "<rect x=\"" << left << "\" y=\"" << top << "\" width=\"" << pw() << "\" height=\"" << ph()
      << "\" fill=\"none\" stroke=\"#333333\"/>\n</svg>\n";
  }
  // Epochs where satellites the inputs know had no orbit, shaded behind the data with a
  // legend item at the top left: an ephemeris gap, not a sky with few satellites. Each run
  // of epochs lacking the same number is shaded darker the more satellites it lacks, and
  // says how many: one satellite without records must not look like a whole system.
  void orbit_gaps(std::ostringstream& o) const {
    const auto& e = p.epochs;
    int most = 0, fewest = 0;
    for (const auto& r : e)
      if (r.no_orbit > 0) {
        most = std::max(most, r.no_orbit);
        fewest = fewest == 0 ? r.no_orbit : std::min(fewest, r.no_orbit);
      }
    if (most == 0) return;
    const auto opacity = [&](int n) { return 0.1 + 0.35 * n / most; };
    o << "<g fill=\"#999999\">\n";
    for (std::size_t i = 0; i < e.size();) {
      if (e[i].no_orbit == 0) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < e.size() && e[j].no_orbit == e[i].no_orbit)
        ++j;
      const double x0 = x(static_cast<std::int64_t>(i));
      const double x1 = j < e.size() ? x(static_cast<std::int64_t>(j)) : left + pw();
      const int n = e[i].no_orbit;
      o << "<rect class=\"no-orbit\" x=\"" << svg_num(x0) << "\" y=\"" << top << "\" width=\""
        << svg_num(std::max(x1 - x0, 2.0)) << "\" height=\"" << ph() << "\" fill-opacity=\""
        << svg_num(opacity(n)) << "\"><title>" << p.tf.text(e[i].t) << " to "
        << p.tf.text(e[j - 1].t) << ": no orbit for " << n
        << (n == 1 ? " satellite" : " satellites") << "</title></rect>\n";
      i = j;
    }
    o << "</g>\n<g font-size=\"11\"><rect x=\"" << left << "\" y=\"" << top - 17
      << "\" width=\"10\" height=\"10\" fill=\"#999999\" fill-opacity=\"0.4\"/><text x=\""
      << left + 14 << "\" y=\"" << top - 8 << "\">no orbit for ";
    if (fewest == most)
      o << most << (most == 1 ? " satellite" : " satellites");
    else
      o << fewest << " to " << most << " satellites (darker: more)";
    o << "</text></g>\n";
  }
  // Every how many epochs a hover readout is placed: about 300 over the chart.
  [[nodiscard]] std::int64_t readout_every() const {
    return std::max<std::int64_t>(1, p.span.count / 300);
  }
};

}  // namespace elvkit::skyplan

#include "elvkit/gnss/time.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace elvkit::gnss {
namespace {

constexpr std::int64_t gps_epoch_days = days_from_civil(1980, 1, 6);

Time normalised(std::int64_t sec, double frac) {
  const double whole = std::floor(frac);
  const double rest = frac - whole;
  // A tiny negative frac leaves 1 - 1e-17, which rounds to 1.0: that is the next second.
  if (rest >= 1.0) return {sec + static_cast<std::int64_t>(whole) + 1, 0.0};
  return {sec + static_cast<std::int64_t>(whole), rest};
}

// GPS - UTC from each leap second on (UTC dates of the first second with the new count).
struct Leap {
  int year, month, day, gps_minus_utc;
};
constexpr std::array<Leap, 18> leap_table{{
    {1981, 7, 1, 1},
    {1982, 7, 1, 2},
    {1983, 7, 1, 3},
    {1985, 7, 1, 4},
    {1988, 1, 1, 5},
    {1990, 1, 1, 6},
    {1991, 1, 1, 7},
    {1992, 7, 1, 8},
    {1993, 7, 1, 9},
    {1994, 7, 1, 10},
    {1996, 1, 1, 11},
    {1997, 7, 1, 12},
    {1999, 1, 1, 13},
    {2006, 1, 1, 14},
    {2009, 1, 1, 15},
    {2012, 7, 1, 16},
    {2015, 7, 1, 17},
    {2017, 1, 1, 18},
}};

// Each leap second's first instant as a UTC count, made once at compile time: the table is
// read for every UTC time printed.
struct LeapAt {
  UtcTime from;
  int gps_minus_utc;
};
constexpr std::array<LeapAt, leap_table.size()> leap_at = [] {
  std::array<LeapAt, leap_table.size()> a{};
  for (std::size_t i = 0; i < a.size(); ++i) {
    const Leap& l = leap_table[i];
    a[i] = {{(days_from_civil(l.year, l.month, l.day) - gps_epoch_days) * seconds_per_day, 0.0},
            l.gps_minus_utc};
  }
  return a;
}();

std::optional<UtcTime> same_fields_as_utc_opt(std::optional<Time> t) {
  if (!t) return std::nullopt;
  return UtcTime{t->sec, t->frac};
}

bool parse_int(std::string_view s, int& out) {
  const auto* end = s.data() + s.size();
  const auto r = std::from_chars(s.data(), end, out);
  return r.ec == std::errc{} && r.ptr == end;
}

}  // namespace

Time add(Time t, double dt) {
  // Beyond 1e16 s (300 million years) nothing is meaningful; the bound keeps the conversion
  // to whole seconds defined for any dt, NaN included (taken as 0).
  constexpr double max_step_s = 1e16;
  if (!(dt >= -max_step_s)) dt = std::isnan(dt) ? 0.0 : -max_step_s;
  if (dt > max_step_s) dt = max_step_s;
  const double whole = std::floor(dt);
  return normalised(t.sec + static_cast<std::int64_t>(whole), t.frac + (dt - whole));
}

int gps_week(Time t) {
  const std::int64_t w =
      t.sec >= 0 ? t.sec / seconds_per_week : -((-t.sec - 1) / seconds_per_week) - 1;
  return static_cast<int>(w);
}

double gps_seconds_of_week(Time t) {
  const std::int64_t w = gps_week(t);
  return static_cast<double>(t.sec - w * seconds_per_week) + t.frac;
}

Time from_week_seconds(int week, double sow) {
  return add({static_cast<std::int64_t>(week) * seconds_per_week, 0.0}, sow);
}

std::optional<Time> from_calendar(const Calendar& c) {
  if (c.month < 1 || c.month > 12 || c.day < 1 || c.day > days_in_month(c.year, c.month) ||
      c.hour < 0 || c.hour > 23 || c.minute < 0 || c.minute > 59 || !(c.second >= 0.0) ||
      !(c.second < 61.0))
    return std::nullopt;
  const std::int64_t days = days_from_civil(c.year, c.month, c.day) - gps_epoch_days;
  const std::int64_t sec = days * seconds_per_day + c.hour * 3600 + c.minute * 60;
  return add({sec, 0.0}, c.second);
}

Calendar to_calendar(Time t) {
  std::int64_t days = t.sec / seconds_per_day;
  std::int64_t rest = t.sec % seconds_per_day;
  if (rest < 0) {
    rest += seconds_per_day;
    --days;
  }
  const CivilDate cv = civil_from_days(days + gps_epoch_days);
  return {static_cast<int>(cv.year),
          cv.month,
          cv.day,
          static_cast<int>(rest / 3600),
          static_cast<int>(rest % 3600 / 60),
          static_cast<double>(rest % 60) + t.frac};
}

std::string to_iso(Time t) {
  const Calendar c = to_calendar(add(t, t.frac >= 0.5 ? 1.0 - t.frac : -t.frac));
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", c.year, c.month, c.day, c.hour,
                c.minute, static_cast<int>(c.second));
  return buf;
}

std::optional<Time> parse_iso(std::string_view s) {
  bool utc = false;
  if (!s.empty() && s.back() == 'Z') {
    utc = true;
    s.remove_suffix(1);
  }
  if (s.size() < 19 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':')
    return std::nullopt;
  Calendar c;
  int sec = 0;
  if (!parse_int(s.substr(0, 4), c.year) || !parse_int(s.substr(5, 2), c.month) ||
      !parse_int(s.substr(8, 2), c.day) || !parse_int(s.substr(11, 2), c.hour) ||
      !parse_int(s.substr(14, 2), c.minute) || !parse_int(s.substr(17, 2), sec))
    return std::nullopt;
  double frac = 0.0;
  if (s.size() > 19) {
    if (s[19] != '.' || s.size() == 20) return std::nullopt;
    double scale = 0.1;
    for (const char ch : s.substr(20)) {
      if (ch < '0' || ch > '9') return std::nullopt;
      frac += (ch - '0') * scale;
      scale /= 10;
    }
  }
  if (sec > 60 || (sec == 60 && !utc)) return std::nullopt;
  if (sec == 60) {
    // A leap second: one second after 23:59:59 UTC, still with the count before it.
    c.second = 59.0;
    const auto before = utc_from_calendar(c);
    if (!before) return std::nullopt;
    return add(utc_to_gps(*before), 1.0 + frac);
  }
  c.second = sec + frac;
  if (utc) {
    const auto u = utc_from_calendar(c);
    if (!u) return std::nullopt;
    return utc_to_gps(*u);
  }
  return from_calendar(c);
}

std::optional<UtcTime> utc_from_calendar(const Calendar& c) {
  if (!(c.second < 60.0)) return std::nullopt;
  return same_fields_as_utc_opt(from_calendar(c));
}

Calendar to_calendar(UtcTime t) {
  return to_calendar(Time{t.sec, t.frac});
}

UtcTime add_utc(UtcTime t, double dt) {
  const Time g = add(Time{t.sec, t.frac}, dt);
  return {g.sec, g.frac};
}

UtcTime same_fields_as_utc(Time t) {
  return {t.sec, t.frac};
}

int gps_minus_utc_s(UtcTime utc) {
  // Most instants asked about are after the last leap second.
  if (!(utc < leap_at.back().from)) return leap_at.back().gps_minus_utc;
  int n = 0;
  for (const LeapAt& l : leap_at) {
    if (utc < l.from) break;
    n = l.gps_minus_utc;
  }
  return n;
}

Time utc_to_gps(UtcTime utc, std::optional<int> gps_minus_utc) {
  return add(Time{utc.sec, utc.frac}, gps_minus_utc ? *gps_minus_utc : gps_minus_utc_s(utc));
}

UtcTime gps_to_utc(Time t) {
  // GPS - UTC at the UTC instant: the count at t read as UTC is at most one leap second off.
  const int guess = gps_minus_utc_s(same_fields_as_utc(t));
  const int n = gps_minus_utc_s(same_fields_as_utc(add(t, -guess)));
  return same_fields_as_utc(add(t, -n));
}

}  // namespace elvkit::gnss

#include "cmdline/cmdline.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <ostream>
#include <sstream>

#include "elvkit/internal/text.hpp"

namespace elvkit::cmdline {
namespace {

using gnss::Time;

// The last year check_range accepts, judged on the GPS calendar whatever scale the text was given
// in.
constexpr int last_year = 2099;

std::string_view trim(std::string_view s) {
  return elvkit::text::trim(s, " \t");
}

// Empty text counts as not all digits, so callers need no test of their own for a missing field.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Callers check the digits and limit the length first. Text that does not parse, or overflows,
// would come back as 0 without a sign of failure.
int to_int(std::string_view s) {
  int v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

// A plain decimal number: digits, at most one point, at least one digit.
std::optional<double> decimal(std::string_view s) {
  // The characters are checked before from_chars sees them, because from_chars alone would also
  // take a minus sign, an exponent, "inf" or "nan". So "1e3" is refused here, while ".5" is
  // accepted.
  if (s.empty() || std::count(s.begin(), s.end(), '.') > 1 ||
      !std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; }) ||
      s == ".")
    return std::nullopt;
  double v = 0.0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc{} || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// "+HH:MM", "+HHMM" or "+HH" (either sign): minutes east of UTC.
std::optional<int> offset_minutes(std::string_view s) {
  if (s.size() < 3 || (s[0] != '+' && s[0] != '-')) return std::nullopt;
  const int sign = s[0] == '-' ? -1 : 1;
  s.remove_prefix(1);
  std::string_view hh = s.substr(0, 2), mm;
  if (s.size() == 5 && s[2] == ':') {
    mm = s.substr(3);
  } else if (s.size() == 4) {
    mm = s.substr(2);
  } else if (s.size() != 2) {
    return std::nullopt;
  }
  if (!all_digits(hh) || (!mm.empty() && !all_digits(mm))) return std::nullopt;
  const int h = to_int(hh), m = mm.empty() ? 0 : to_int(mm);
  // No clock on Earth is further than 14:00 from UTC (Kiribati's +14:00).
  if (m > 59 || h * 60 + m > 14 * 60) return std::nullopt;
  return sign * (h * 60 + m);
}

// v as printf's "%0<width>d" writes it, width at most 4.
char* padded(char* out, int v, int width) {
  if (width == 2 && v >= 0 && v < 100) {
    out[0] = static_cast<char>('0' + v / 10);
    out[1] = static_cast<char>('0' + v % 10);
    return out + 2;
  }
  if (v >= 0 && v < 10000) {
    char d[4];
    int n = 0;
    do {
      d[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v > 0);
    for (int i = n; i < width; ++i)
      *out++ = '0';
    while (n > 0)
      *out++ = d[--n];
    return out;
  }
  return out + std::snprintf(out, 16, "%0*d", width, v);
}

// A UTC offset of seconds written to out (room for 9), returning its end: "+01:00",
// "-05:30"; seconds only where there are some ("+00:34:08").
char* write_offset(char* out, int seconds) {
  const int a = std::abs(seconds);
  *out++ = seconds < 0 ? '-' : '+';
  out = padded(out, a / 3600, 2);
  *out++ = ':';
  out = padded(out, a / 60 % 60, 2);
  if (a % 60 != 0) {
    *out++ = ':';
    out = padded(out, a % 60, 2);
  }
  return out;
}

std::string offset_text(int seconds) {
  char buf[16];
  return {buf, write_offset(buf, seconds)};
}

// Added to a UtcTime's seconds, which count from the GPS epoch, to get the Unix count that
// Zone::at takes.
constexpr std::int64_t unix_at_gps_epoch = gnss::unix_s_at_gps_epoch;

// The offsets o of zone for which the UTC instant local - o shows local on the zone's
// clocks, in the order of those instants; local holds calendar fields as a UTC count.
std::vector<int> zone_offsets_at(const Zone& zone, gnss::UtcTime local) {
  // Each offset the zone uses is tried, and kept only if the zone really has it at the instant it
  // leads to. Say clocks go from +01:00 to +02:00 at 01:00 UTC: 02:30 would be 01:30 UTC under
  // +01:00 or 00:30 UTC under +02:00, and neither instant has the offset assumed, so the result is
  // empty. When clocks go back, both can hold and there are two.
  std::vector<std::pair<std::int64_t, int>> hits;
  for (const int o : zone.offsets()) {
    const std::int64_t u = local.sec - o;
    if (zone.at(u + unix_at_gps_epoch).utoff_s == o) hits.emplace_back(u, o);
  }
  // Sorting by instant puts the earlier showing first; zone_first_at and the ambiguity message of
  // parse_time rely on that.
  std::sort(hits.begin(), hits.end());
  std::vector<int> out;
  for (const auto& h : hits)
    out.push_back(h.second);
  return out;
}

// The first UTC instant whose time on the zone's clocks is local or later: the earlier of two
// showings, or the end of a skip.
gnss::UtcTime zone_first_at(const Zone& zone, gnss::UtcTime local) {
  const auto hits = zone_offsets_at(zone, local);
  if (!hits.empty()) return gnss::add_utc(local, -static_cast<double>(hits.front()));
  const auto offs = zone.offsets();
  // With no showing of local, the answer lies between these bounds. At hi the condition below
  // already holds, since no offset is smaller than the one assumed there. For 02:30 skipped by a
  // change from +01:00 to +02:00 at 01:00 UTC, the range is 00:30 to 01:30 UTC and the search ends
  // at 01:00. The zone must have at least one offset, as the iterators are dereferenced.
  std::int64_t lo = local.sec - *std::max_element(offs.begin(), offs.end());
  std::int64_t hi = local.sec - *std::min_element(offs.begin(), offs.end());
  // Smallest u in [lo, hi] with u + offset(u) >= local: the instant the clocks resume.
  while (lo < hi) {
    const std::int64_t mid = lo + (hi - lo) / 2;
    if (mid + zone.at(mid + unix_at_gps_epoch).utoff_s >= local.sec)
      hi = mid;
    else
      lo = mid + 1;
  }
  return gnss::UtcTime{lo, 0.0};
}

// Throws "option: 'text' what".
[[noreturn]] void refuse(std::string_view option, std::string_view text, std::string_view what) {
  throw UsageError(std::string(option) + ": '" + std::string(text) + "' " + std::string(what));
}

void check_range(std::string_view option, std::string_view text, Time t) {
  // The test for times before the epoch comes first, so to_calendar is called only for counts of 0
  // or more.
  if (t.sec < 0) refuse(option, text, "is before GPS time began (1980-01-06)");
  if (gnss::to_calendar(t).year > last_year) refuse(option, text, "is after 2099");
}

// now + the offset of text ("+2d", "-1h30m"; units d h m s).
Time relative(std::string_view option, std::string_view whole, std::string_view s, Time now) {
  if (s.empty()) return now;
  const double sign = s.front() == '-' ? -1.0 : 1.0;
  if (s.front() != '+' && s.front() != '-')
    refuse(option, whole, "is not a time offset like now+2d, +3h or -90m");
  s.remove_prefix(1);
  double seconds = 0.0;
  if (s.empty()) refuse(option, whole, "is not a time offset like now+2d, +3h or -90m");
  while (!s.empty()) {
    const auto unit = s.find_first_of("dhms");
    const auto v = unit == std::string_view::npos ? std::nullopt : decimal(s.substr(0, unit));
    if (!v) refuse(option, whole, "is not a time offset like now+2d, +3h or -90m");
    const char u = s[unit];
    seconds += *v * (u == 'd' ? 86400.0 : u == 'h' ? 3600.0 : u == 'm' ? 60.0 : 1.0);
    s.remove_prefix(unit + 1);
  }
  if (seconds > 200.0 * 366 * 86400.0) refuse(option, whole, "is too far off (200 years at most)");
  return gnss::add(now, sign * seconds);
}

// Calendar fields read on a scale (utc: seconds east of UTC, nullopt for GPS) as GPS time.
// A second 60 is a leap second and must be one.
std::optional<Time> from_fields(gnss::Calendar c, std::optional<int> utc_offset_s, bool* bad_leap) {
  // The second 60 is replaced by 59 for the conversion, and the second taken away is added back on
  // the GPS scale, where it is an ordinary second. So 23:59:60.5 is converted as 23:59:59 and then
  // moved on by 1.5 s. *bad_leap is set on failure but never cleared, so the caller must start it
  // as false and test it before using the time.
  const bool leap = c.second >= 60.0;
  const double frac = leap ? c.second - 60.0 : 0.0;
  if (leap) c.second = 59.0;
  auto t = gnss::from_calendar(c);
  if (!t) return std::nullopt;
  if (!utc_offset_s) {
    if (leap) *bad_leap = true;
    return t;
  }
  // The fields are first taken as if they were UTC, then the offset is subtracted. A leap second
  // read at +01:00 is 00:59:60 there, and this yields 23:59:59 UTC, the second tested below.
  const gnss::UtcTime utc = gnss::add_utc(gnss::same_fields_as_utc(*t), -*utc_offset_s);
  if (leap) {
    // 23:59:60 UTC exists only at the end of a day whose last minute has 61 seconds.
    const bool end_of_day = (utc.sec + 1) % gnss::seconds_per_day == 0;
    // A leap second was inserted only if GPS minus UTC grows across the midnight that follows. At
    // the end of 2016 it goes from 17 to 18, so 23:59:60 is accepted there.
    if (!end_of_day ||
        gnss::gps_minus_utc_s(gnss::add_utc(utc, 1.0)) <= gnss::gps_minus_utc_s(utc)) {
      *bad_leap = true;
      return t;
    }
    return gnss::add(gnss::utc_to_gps(utc), 1.0 + frac);
  }
  return gnss::utc_to_gps(utc);
}

}  // namespace

// A named zone goes by its own name, a fixed offset by text like "UTC+01:00".
std::string TimeScale::name() const {
  switch (kind) {
    case Kind::gps:
      return "GPS";
    case Kind::utc:
      return "UTC";
    case Kind::local:
      return zone ? zone->name : "UTC" + offset_text(60 * offset_min);
  }
  return "GPS";
}

// GPS gives 0 just as UTC does, so this cannot tell the two apart; callers handle GPS before they
// ask. For a zone the answer depends on the instant, while a fixed offset ignores it.
int TimeScale::offset_s(gnss::UtcTime utc) const {
  if (kind != Kind::local) return 0;
  return zone ? zone->at(utc.sec + unix_at_gps_epoch).utoff_s : 60 * offset_min;
}

TimeScale parse_time_scale(std::string_view scale, std::string_view utc_offset,
                           const std::string& zone_dir) {
  TimeScale s;
  // With both texts empty the scale is GPS. An offset without a scale means local, which the third
  // branch picks up.
  if (scale == "gps" || (scale.empty() && utc_offset.empty())) {
    s.kind = TimeScale::Kind::gps;
  } else if (scale == "utc") {
    s.kind = TimeScale::Kind::utc;
  } else if (scale == "local" || scale.empty()) {
    s.kind = TimeScale::Kind::local;
  } else {
    throw UsageError("--time-scale: unknown scale '" + std::string(scale) +
                     "' (gps, utc or local)");
  }
  if (!utc_offset.empty()) {
    if (s.kind != TimeScale::Kind::local)
      throw UsageError("--utc-offset: only with --time-scale local");
    const std::string text(utc_offset);
    // A leading sign marks a numeric offset; anything else is taken as a zone name. The name's
    // form is checked before load_zone is asked for it.
    if (text.front() == '+' || text.front() == '-') {
      const auto m = offset_minutes(utc_offset);
      if (!m)
        throw UsageError("--utc-offset: '" + text +
                         "' is not an offset from UTC like +01:00 or -05:30 (at most 14 hours)");
      s.offset_min = *m;
    } else if (!valid_zone_name(text)) {
      throw UsageError("--utc-offset: '" + text +
                       "' is neither an offset from UTC like +01:00 nor a time zone name like "
                       "Europe/Zurich");
    } else {
      ZoneRead z = load_zone(text, zone_dir);
      if (!z.zone) throw UsageError("--utc-offset: time zone '" + text + "': " + z.problem);
      // Shared ownership lets copies of the TimeScale use one loaded zone, which stays alive as
      // long as any of them holds it.
      s.zone = std::make_shared<const Zone>(std::move(*z.zone));
    }
  } else if (s.kind == TimeScale::Kind::local) {
    throw UsageError(
        "--time-scale local: give the offset from UTC with --utc-offset +HH:MM or a time zone "
        "name");
  }
  return s;
}

namespace {

// The message for text that is none of the time forms.
[[noreturn]] void not_a_time(std::string_view option, std::string_view text) {
  refuse(option, text,
         "is not a time (2023-01-01T12:00:00, a date alone, ...Z for UTC, +01:00 for an "
         "offset, GPS week:seconds 2243:43200, now or +2d)");
}

// The calendar fields of s (text trimmed, neither relative nor GPS week:seconds):
// YYYY-MM-DD, then [T or space]hh:mm[:ss[.fff]]; rest is left with what follows (Z or an
// offset), date_only set when there is no time of day.
gnss::Calendar calendar_fields(std::string_view option, std::string_view text, std::string_view s,
                               std::string_view& rest, bool& date_only) {
  if (s.size() < 10 || s[4] != '-' || s[7] != '-' || !all_digits(s.substr(0, 4)) ||
      !all_digits(s.substr(5, 2)) || !all_digits(s.substr(8, 2)))
    not_a_time(option, text);
  gnss::Calendar c{
      to_int(s.substr(0, 4)), to_int(s.substr(5, 2)), to_int(s.substr(8, 2)), 0, 0, 0.0};
  rest = s.substr(10);
  date_only = rest.empty();
  if (!date_only) {
    if (rest.size() < 6 || (rest[0] != 'T' && rest[0] != ' ') || rest[3] != ':' ||
        !all_digits(rest.substr(1, 2)) || !all_digits(rest.substr(4, 2)))
      not_a_time(option, text);
    c.hour = to_int(rest.substr(1, 2));
    c.minute = to_int(rest.substr(4, 2));
    rest.remove_prefix(6);
    if (!rest.empty() && rest[0] == ':') {
      if (rest.size() < 3 || !all_digits(rest.substr(1, 2))) not_a_time(option, text);
      std::size_t end = 3;
      if (end < rest.size() && rest[end] == '.') {
        const std::size_t first = ++end;
        while (end < rest.size() && rest[end] >= '0' && rest[end] <= '9')
          ++end;
        if (end == first) not_a_time(option, text);
      }
      c.second = decimal(rest.substr(1, end - 1)).value_or(0.0);
      rest.remove_prefix(end);
    }
  }
  return c;
}

// The offset from UTC (s) that zone gives the fields c at: refused where the clocks skip
// them or show them twice; for a date alone, *day_start is set to the day's first instant.
int zone_offset_at(std::string_view option, std::string_view text, std::string_view s,
                   const Zone* zone, const gnss::Calendar& c, bool date_only, Time* day_start) {
  // The zone's offset at these fields (a leap second's at its minute's second 59).
  gnss::Calendar probe = c;
  probe.second = std::min(probe.second, 59.0);
  const auto f = gnss::from_calendar(probe);
  if (!f) refuse(option, text, "is not a date of the calendar");
  const gnss::UtcTime local = gnss::same_fields_as_utc(*f);
  const auto offsets = zone_offsets_at(*zone, local);
  if (date_only) {
    // The day begins at its first instant: the earlier midnight, or when the clocks resume.
    *day_start = gnss::utc_to_gps(zone_first_at(*zone, local));
  } else if (offsets.empty()) {
    // The remedy: the offset in force before the change (six hours before, well outside
    // any gap), which names the instant the clocks skipped over.
    const auto before = zone_offsets_at(*zone, gnss::add_utc(local, -6 * 3600.0));
    refuse(option, text,
           "does not exist in " + zone->name +
               ": the clocks skip it at a change of offset; give a time they show, or add "
               "the offset in force before the change, like " +
               std::string(s.substr(0, 16)) + offset_text(before.empty() ? 0 : before.front()));
  } else if (offsets.size() > 1) {
    refuse(option, text,
           "is ambiguous in " + zone->name + ": the clocks show it twice, at " +
               offset_text(offsets[0]) + " and at " + offset_text(offsets[1]) +
               "; add the offset, like " + std::string(s.substr(0, 16)) + offset_text(offsets[1]));
  }
  return offsets.empty() ? 0 : offsets.front();
}

// The end of the day c (a date alone): the next day's first instant, by zone's rules or at
// utc_offset (nullopt: GPS); at, the day's own start, where the next day has no first instant.
std::optional<Time> day_end_of(const gnss::Calendar& c, const Zone* zone,
                               std::optional<int> utc_offset, Time at) {
  bool bad_leap = false;
  gnss::Calendar next = gnss::to_calendar(
      gnss::add(*gnss::from_calendar({c.year, c.month, c.day, 12, 0, 0.0}), 86400.0));
  next.hour = 0;
  next.minute = 0;
  next.second = 0.0;
  if (zone) {
    return gnss::utc_to_gps(
        zone_first_at(*zone, gnss::same_fields_as_utc(gnss::from_calendar(next).value_or(at))));
  } else {
    return from_fields(next, utc_offset, &bad_leap);
  }
}

}  // namespace

TypedTime parse_time(std::string_view option, std::string_view text, const TimeScale& scale,
                     Time now, std::optional<Time> base) {
  const std::string_view s = trim(text);
  TypedTime out;
  if (s.starts_with("now") || (!s.empty() && (s.front() == '+' || s.front() == '-'))) {
    const bool from_now = s.starts_with("now");
    out.t = relative(option, text, from_now ? s.substr(3) : s, from_now ? now : base.value_or(now));
    check_range(option, text, out.t);
    return out;
  }
  const auto colon = s.find(':');
  if (colon != std::string_view::npos && all_digits(s.substr(0, colon))) {
    // GPS week and seconds of week.
    const auto week_text = s.substr(0, colon);
    const auto sow = decimal(s.substr(colon + 1));
    if (week_text.size() > 5 || !sow)
      refuse(option, text, "is not GPS week:seconds like 2243:43200");
    if (*sow >= static_cast<double>(gnss::seconds_per_week))
      refuse(option, text, "has seconds of week past 604800");
    out.t = gnss::from_week_seconds(to_int(week_text), *sow);
    check_range(option, text, out.t);
    return out;
  }
  std::string_view rest;
  bool date_only = false;
  gnss::Calendar c = calendar_fields(option, text, s, rest, date_only);
  std::optional<int> utc_offset;  // seconds east of UTC; nullopt: GPS
  if (scale.kind == TimeScale::Kind::utc) utc_offset = 0;
  if (scale.kind == TimeScale::Kind::local) utc_offset = 60 * scale.offset_min;
  const Zone* zone = scale.kind == TimeScale::Kind::local ? scale.zone.get() : nullptr;
  if (rest == "Z") {
    utc_offset = 0;
    zone = nullptr;
  } else if (!rest.empty()) {
    const auto m = offset_minutes(rest);
    if (!m) not_a_time(option, text);
    utc_offset = 60 * *m;
    zone = nullptr;
  }
  if (c.month < 1 || c.month > 12 || c.day < 1 || c.day > 31 || c.hour > 23 || c.minute > 59 ||
      c.second >= 61.0)
    refuse(option, text, "has a field out of range");
  if (zone) utc_offset = zone_offset_at(option, text, s, zone, c, date_only, &out.t);
  bool bad_leap = false;
  const auto t =
      zone && date_only ? std::optional<Time>(out.t) : from_fields(c, utc_offset, &bad_leap);
  if (!t) refuse(option, text, "is not a date of the calendar");
  if (bad_leap)
    refuse(option, text,
           utc_offset ? "has second 60, but UTC has no leap second there"
                      : "has second 60, but GPS time has no leap seconds");
  // The day's own days-in-month check: from_calendar takes 31 for every month.
  if (gnss::to_calendar(gnss::from_calendar({c.year, c.month, c.day, 0, 0, 0.0}).value()).day !=
      c.day)
    refuse(option, text, "is not a date of the calendar");
  out.t = *t;
  check_range(option, text, out.t);
  if (date_only) out.day_end = day_end_of(c, zone, utc_offset, out.t);
  return out;
}

Time now_gps() {
  // Whole seconds: "now" is a time to start from, not a measurement; its nanoseconds would
  // fill every printed time with nine decimals.
  const auto since =
      std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  const double unix_s = std::chrono::duration<double>(since).count();
  // The Unix count ignores leap seconds: it reads as UTC calendar time.
  return gnss::utc_to_gps(gnss::add_utc(gnss::UtcTime{0, 0.0},
                                        unix_s - static_cast<double>(gnss::unix_s_at_gps_epoch)));
}

gnss::Calendar on_scale(Time t, const TimeScale& scale) {
  // GPS returns early because it needs no leap-second conversion. For the other scales the offset
  // is looked up at the instant itself, so the fields follow a zone's changes.
  if (scale.kind == TimeScale::Kind::gps) return gnss::to_calendar(t);
  const gnss::UtcTime utc = gnss::gps_to_utc(t);
  return gnss::to_calendar(gnss::add_utc(utc, scale.offset_s(utc)));
}

// The reverse of on_scale, with as many answers as the clocks give: none for fields that are
// skipped or make no date, two where a zone shows them twice, the earlier first.
std::vector<Time> from_scale(const gnss::Calendar& c, const TimeScale& scale) {
  const auto f = gnss::from_calendar(c);
  if (!f) return {};
  if (scale.kind == TimeScale::Kind::gps) return {*f};
  const gnss::UtcTime local = gnss::same_fields_as_utc(*f);
  // Without a zone the offset is the same at all times, so offset_s may be given local fields in
  // place of a true UTC instant.
  if (!scale.zone || scale.kind == TimeScale::Kind::utc)
    return {gnss::utc_to_gps(gnss::add_utc(local, -scale.offset_s(local)))};
  std::vector<Time> out;
  for (const int o : zone_offsets_at(*scale.zone, local))
    out.push_back(gnss::utc_to_gps(gnss::add_utc(local, -o)));
  return out;
}

Time round_up_on_scale(Time t, double step_s, const TimeScale& scale) {
  // Only whole steps of at least 1 s and below 1e9 s are aligned; for others, NaN included, t
  // comes back unchanged.
  if (!(step_s >= 1.0 && step_s == std::floor(step_s) && step_s < 1e9)) return t;
  const auto step = static_cast<std::int64_t>(step_s);
  Time at = t;
  // A few rounds: a step's multiple that the clocks skip moves the search past the skip.
  for (int round = 0; round < 8; ++round) {
    const gnss::Calendar c = on_scale(at, scale);
    const Time fields = gnss::from_calendar(c).value_or(at);
    // A fraction counts as a started second, so the rounding never goes below t.
    std::int64_t w = fields.sec + (fields.frac > 0.0 ? 1 : 0);
    // Integer division after adding step - 1 rounds up: with step 300, 43201 becomes 43500 / 300 *
    // 300 = 43500, and 43200 stays. Multiples are counted on the scale's own clock readings, so an
    // hourly step falls on its full hours.
    w = (w + step - 1) / step * step;
    for (const Time cand : from_scale(gnss::to_calendar(Time{w, 0.0}), scale))
      if (!(cand < t)) return cand;
    // Moves on by the distance to the multiple just tried, so the next round reads the clocks
    // afresh from there.
    at = gnss::add(at, static_cast<double>(w - fields.sec) - fields.frac);
  }
  // Reached if no round finds a time at or after t; the start is then left unaligned.
  return t;
}

std::string TimeFormat::text(Time t) const {
  char buf[max_chars];
  return {buf, write(buf, t)};
}

char* TimeFormat::write(char* out, Time t) const {
  const int d = std::clamp(decimals, 0, 9);
  double p = 1.0;
  for (int i = 0; i < d; ++i)
    p *= 10.0;
  double units = std::round(t.frac * p);
  Time whole{t.sec, 0.0};
  if (units >= p) {
    whole.sec += 1;
    units = 0.0;
  }
  // The scale's fields (on_scale), the UTC instant read once.
  gnss::Calendar c;
  gnss::UtcTime utc{};
  if (scale.kind == TimeScale::Kind::gps) {
    c = gnss::to_calendar(whole);
  } else {
    utc = gnss::gps_to_utc(whole);
    c = gnss::to_calendar(gnss::add_utc(utc, scale.offset_s(utc)));
    if (gnss::utc_to_gps(utc) != whole) {
      // Inside a leap second the UTC count is the next second's: the clocks show second 60 of
      // the minute before, at the offset of that minute.
      utc = gnss::add_utc(utc, -1.0);
      c = gnss::to_calendar(gnss::add_utc(utc, scale.offset_s(utc)));
      c.second = 60.0;
    }
  }
  out = padded(out, c.year, 4);
  *out++ = '-';
  out = padded(out, c.month, 2);
  *out++ = '-';
  out = padded(out, c.day, 2);
  *out++ = 'T';
  out = padded(out, c.hour, 2);
  *out++ = ':';
  out = padded(out, c.minute, 2);
  *out++ = ':';
  out = padded(out, static_cast<int>(std::floor(c.second + 0.5)), 2);
  if (d > 0) {
    *out++ = '.';
    if (units >= 0.0 && units < p) {
      // Below 1e9: exact in a double and in an int64.
      auto u = static_cast<std::int64_t>(units);
      for (int i = d - 1; i >= 0; --i, u /= 10)
        out[i] = static_cast<char>('0' + u % 10);
      out += d;
    } else {
      out += std::snprintf(out, 24, "%0*lld", d, static_cast<long long>(units));
    }
  }
  if (scale.kind == TimeScale::Kind::utc) *out++ = 'Z';
  if (scale.kind == TimeScale::Kind::local) out = write_offset(out, scale.offset_s(utc));
  return out;
}

// The fewest decimals at which both the step and the start's fraction are whole, within 1e-4 of a
// unit to absorb rounding in binary fractions. A step of 0.25 s from a whole second gives 0.25,
// 2.5, then 25, so 2. A step of 1.0 is passed where only the time matters.
int decimals_for(Time start, double step_s) {
  double p = 1.0;
  for (int d = 0; d < 9; ++d, p *= 10.0) {
    const double a = step_s * p, b = start.frac * p;
    if (std::fabs(a - std::round(a)) < 1e-4 && std::fabs(b - std::round(b)) < 1e-4) return d;
  }
  return 9;
}

std::string start_after_stop(Time start, Time stop, const TimeScale& scale, bool stop_open) {
  const TimeFormat tf{scale, std::max(decimals_for(start, 1.0), decimals_for(stop, 1.0))};
  if (!stop_open)
    return "no epochs: the start " + tf.text(start) + " is after the stop " + tf.text(stop);
  // A date given as the stop: that date, and the instant its day ends.
  const gnss::Calendar day = on_scale(gnss::add(stop, -1.0), scale);
  char date[16];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", static_cast<int>(day.year), day.month,
                day.day);
  return "no epochs: the start " + tf.text(start) + " is not before the stop " + date +
         " (a whole day, ending at " + tf.text(stop) + ")";
}

std::string long_span_warning(std::string_view program, Time start, Time stop,
                              const TimeScale& scale) {
  const double s = gnss::diff(stop, start);
  // An empty string means no warning. Otherwise the text ends with its own newline, and the days
  // are cut to a whole number.
  if (!(s > long_default_span_s)) return {};
  const TimeFormat tf{scale, 0};
  return std::string(program) + ": warning: the inputs' orbits span " + tf.text(start) + " to " +
         tf.text(stop) + " (" + std::to_string(static_cast<long long>(s / 86400.0)) +
         " days): --start and --stop choose the part to compute\n";
}

std::string almanac_age_warning(const gnss::Orbits& orbits, const std::vector<gnss::SatId>& sats,
                                Time start, Time stop, const gnss::OrbitOptions& opt,
                                const TimeFormat& tf) {
  if (orbits.almanacs.empty() || sats.empty()) return {};
  // The span's ends and a day apart between them, 64 epochs at most.
  constexpr int max_asked = 64;
  const double span_s = std::max(0.0, gnss::diff(stop, start));
  const int n = std::clamp(static_cast<int>(std::ceil(span_s / 86400.0)) + 1, 2, max_asked);
  std::size_t old_sats = 0;
  double worst_s = 0.0;
  Time worst_at = start;
  for (const gnss::SatId s : sats) {
    bool old = false;
    for (int k = 0; k < n; ++k) {
      const Time t = gnss::add(start, span_s * k / (n - 1));
      const auto st = orbits.state(s, t, opt);
      if (!st || st->source != gnss::Source::almanac) continue;
      const double age = std::fabs(st->age_s);
      if (age <= almanac_age_warned_s) continue;
      old = true;
      if (age > worst_s) {
        worst_s = age;
        worst_at = t;
      }
    }
    old_sats += old ? 1 : 0;
  }
  if (old_sats == 0) return {};
  const double days = worst_s / 86400.0;
  char age[32];
  std::snprintf(age, sizeof age, "%.1f", days);
  return std::to_string(old_sats) +
         (old_sats == 1 ? " satellite takes its" : " satellites take their") +
         " orbits from an almanac up to " + age + " days from its toa (at " + tf.text(worst_at) +
         "): expect errors of some " + std::to_string(static_cast<long long>(std::lround(days))) +
         " km (a GPS almanac's grow by about a kilometre a day); a fresher almanac or the "
         "navigation file of those days would help";
}

std::int64_t epoch_count(Time start, Time stop, double step_s, const TimeScale& scale,
                         std::optional<Time> shown_stop) {
  if (stop < start) throw UsageError(start_after_stop(start, stop, scale));
  const double n = std::floor(gnss::diff(stop, start) / step_s + 1e-9) + 1.0;
  if (!(n <= static_cast<double>(max_epochs))) {
    // The span as given (a date's end, not the last epoch before it), and the step as typed.
    const Time end = shown_stop.value_or(stop);
    const TimeFormat tf{scale, std::max(decimals_for(start, 1.0), decimals_for(end, 1.0))};
    std::ostringstream w;
    w.precision(15);
    w << tf.text(start) << " to " << tf.text(end) << " every " << step_s << " s is more than "
      << max_epochs << " epochs";
    throw UsageError(w.str());
  }
  return static_cast<std::int64_t>(n);
}

double parse_step(std::string_view text, double max_s) {
  double v = 0.0;
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, v);
  // The whole text must be a number, so "30s" is refused for what follows the digits. from_chars
  // accepts "inf" and "nan", hence the isfinite test. Both limits are themselves allowed.
  if (text.empty() || r.ec != std::errc{} || r.ptr != end || !std::isfinite(v) || v < min_step_s ||
      v > max_s) {
    std::ostringstream m;
    m << "--step: '" << text << "' is not a number of seconds from " << min_step_s << " to "
      << max_s;
    throw UsageError(m.str());
  }
  return v;
}

// The result keeps the order in which the letters were typed.
std::vector<gnss::System> parse_systems(std::string_view letters, std::string_view allowed) {
  const std::string all(allowed);
  if (letters.empty()) throw UsageError("--systems: no system given (letters of " + all + ")");
  std::vector<gnss::System> out;
  for (const char c : letters) {
    const auto s = gnss::system_from_letter(c);
    // A letter of a real system that this program does not allow gets the same message as an
    // unknown one, with the allowed letters listed.
    if (!s || allowed.find(c) == std::string_view::npos)
      throw UsageError("--systems " + std::string(letters) + ": unknown system '" +
                       std::string(1, c) + "' (letters of " + all + ")");
    if (std::find(out.begin(), out.end(), *s) != out.end())
      throw UsageError("--systems " + std::string(letters) + ": '" + std::string(1, c) +
                       "' given twice");
    out.push_back(*s);
  }
  return out;
}

std::string systems_names(const std::vector<gnss::System>& systems) {
  std::string out;
  for (const auto s : systems) {
    if (!out.empty()) out += ", ";
    out += gnss::system_name(s);
  }
  return out;
}

namespace {
// A steady clock, so setting the system time does not upset the elapsed time. Its origin is
// arbitrary and only differences mean anything.
double steady_s() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

// The total is raised to at least 1 because update divides by it. The clock starts here, so time
// spent between construction and the first update counts in the estimate.
Progress::Progress(std::ostream& err, std::string_view program, std::int64_t total, bool on,
                   std::string_view unit)
    : err_(err),
      program_(program),
      unit_(unit),
      total_(std::max<std::int64_t>(total, 1)),
      on_(on),
      started_s_(steady_s()) {}

void Progress::update(std::int64_t done) {
  if (!on_) return;
  const double now = steady_s();
  // A negative last_s_ lets a call draw at once; after that, calls within 0.2 s of the last
  // drawing are dropped, so update may be called in a tight loop.
  if (last_s_ >= 0.0 && now - last_s_ < 0.2) return;
  last_s_ = now;
  constexpr int width = 30;
  const double f = std::clamp(static_cast<double>(done) / static_cast<double>(total_), 0.0, 1.0);
  const int full = static_cast<int>(f * width);
  const double elapsed = now - started_s_;
  // Assumes the rest goes at the average pace so far: 10 s for a quarter of the work gives 10 *
  // 0.75 / 0.25 = 30 s left. At f = 0 the division is avoided.
  const auto left = static_cast<long long>(f > 0.0 ? elapsed * (1.0 - f) / f : 0.0);
  char tail[96];
  std::snprintf(tail, sizeof tail, "] %lld/%lld ", static_cast<long long>(done),
                static_cast<long long>(total_));
  char left_text[48];
  if (done > 0)
    std::snprintf(left_text, sizeof left_text, ", %lld:%02lld left", left / 60, left % 60);
  else
    std::snprintf(left_text, sizeof left_text, ", time left not known yet");
  // The carriage return writes over the previous bar. No newline follows, so the stream is flushed
  // to make the bar appear.
  err_ << '\r' << program_ << ": [" << std::string(static_cast<std::size_t>(full), '#')
       << std::string(static_cast<std::size_t>(width - full), '.') << tail << unit_ << left_text
       << std::flush;
  drawn_ = true;
}

void Progress::finish() {
  // Writes nothing if no bar stands on the line, so it may be called more than once or with
  // progress turned off.
  if (!drawn_) return;
  err_ << "\r\x1b[K" << std::flush;  // back to the line's start, the line cleared
  drawn_ = false;
}

void warn_problems(std::ostream& err, std::string_view program,
                   const std::vector<gnss::Problem>& problems, std::size_t max_shown) {
  std::map<std::string, std::size_t> seen;  // problems per file
  std::vector<std::string> order;           // files in the order of their first problem
  for (const gnss::Problem& p : problems) {
    // n refers to the count in the map. It goes on rising past max_shown, which gives the number
    // left out: 10 problems with a limit of 3 show 3 and report 7 more.
    std::size_t& n = seen[p.file];
    // Recorded before the limit is applied, so a file is still reported when max_shown is 0.
    if (n == 0) order.push_back(p.file);
    if (++n > max_shown) continue;
    err << program << ": " << p.file;
    if (p.line > 0) err << ':' << p.line;
    err << ": warning: " << p.what << '\n';
  }
  // Goes through order and not the map, which would sort the files by name.
  for (const std::string& file : order)
    if (const std::size_t n = seen[file]; n > max_shown)
      err << program << ": " << file << ": warning: " << n - max_shown
          << " more problems not shown\n";
}

std::string satellites_named(const std::vector<gnss::SatId>& sats, std::size_t max_named) {
  const std::size_t named = std::min(sats.size(), std::max<std::size_t>(max_named, 1));
  std::string out;
  for (std::size_t i = 0; i < named; ++i) {
    if (i > 0) out += i + 1 == named && named == sats.size() ? " and " : ", ";
    out += gnss::to_string(sats[i]);
  }
  if (named < sats.size()) out += " and " + std::to_string(sats.size() - named) + " more";
  return out;
}

std::string orbit_help(bool predict, bool almanac_given) {
  std::vector<std::string> ways;
  if (!predict) ways.emplace_back("--predict");
  if (!almanac_given) ways.emplace_back("an almanac");
  ways.emplace_back("the navigation file of those days");
  std::string out;
  for (std::size_t i = 0; i < ways.size(); ++i)
    out += (i == 0 ? "" : i + 1 == ways.size() ? " or " : ", ") + ways[i];
  return out + " would help";
}

std::string summary_line(std::string_view program, std::size_t satellites, std::int64_t epochs,
                         std::string_view destination) {
  return summary_line(program, satellites, "satellite", epochs, destination);
}

std::string summary_line(std::string_view program, std::size_t count, std::string_view what,
                         std::int64_t epochs, std::string_view destination) {
  // The plural is made by adding an s, so what must be a singular noun that allows it. A count of
  // 0 takes the plural: "0 satellites x 1 epoch to ...".
  return std::string(program) + ": " + std::to_string(count) + ' ' + std::string(what) +
         (count == 1 ? " x " : "s x ") + std::to_string(epochs) +
         (epochs == 1 ? " epoch to " : " epochs to ") + std::string(destination);
}

int report_error(std::string_view program, std::ostream& err) {
  try {
    throw;
  } catch (const Error& e) {
    err << program << ": " << e.what() << '\n';
    return e.status();
  } catch (const gnss::InputError& e) {
    err << program << ": " << e.what() << '\n';
    return exit_usage;
  }
}

}  // namespace elvkit::cmdline

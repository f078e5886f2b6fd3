// Almanac readers: YUMA (GPS, QZSS, BeiDou's variant), SEM (GPS, QZSS), the Galileo almanac
// XML and the planner's multi-GNSS table, each into normalised entries; and the detection of
// the format from the text.
#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include "elvkit/gnss/almanac.hpp"
#include "elvkit/internal/text.hpp"
#include "input/gzip.hpp"
#include "input/text_input.hpp"

namespace elvkit::gnss {
namespace {

constexpr double pi = 3.1415926535898;  // the value the interface documents convert with
constexpr double deg = pi / 180.0;
// Reference values of the broadcast almanacs, semicircles: GPS inclination 0.30 (GPS
// almanac format; BeiDou MEO/IGSO the same), QZSS QZO 0.25, GEOs 0.
constexpr double gps_i0_semi = 0.30;
constexpr double qzss_i0_semi = 0.25;
// Galileo: sqrt(A) is an offset from sqrt(29,600 km), the inclination one from 56 degrees.
constexpr double galileo_a_ref_m = 29600000.0;
constexpr double galileo_i0_deg = 56.0;
// The planner almanac writes inclination minus 54 degrees.
constexpr double multi_i0_deg = 54.0;
constexpr int weeks_per_rollover = 1024;
constexpr int max_week = 9999;  // far past any full week number of the next centuries
// QZSS PRNs 193-202 are J01-J10; J07 (QZS-3) is the geostationary one.
constexpr int qzss_first_prn = 193;
constexpr int qzss_last_prn = 202;
constexpr int qzss_geo_j = 7;

// Plausible ranges; outside them an entry cannot be a GNSS orbit (or would lose precision).
constexpr double min_sqrt_a = 1000.0, max_sqrt_a = 10000.0;  // m^1/2
constexpr double max_e = 0.9;                                // Kepler's solver holds below
constexpr double max_angle_rad = 4.0 * pi;
constexpr double max_node_rate_rad_s = 1e-6;
constexpr double max_af0_s = 1.0, max_af1 = 1e-6;

struct Line {
  std::string_view text;
  std::size_t number;  // 1-based
};

std::vector<Line> split_lines(std::string_view s) {
  std::vector<Line> out;
  std::size_t n = 1;
  while (!s.empty()) {
    const std::size_t end = s.find('\n');
    std::string_view l = s.substr(0, end);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    out.push_back({l, n++});
    if (end == std::string_view::npos) break;
    s.remove_prefix(end + 1);
  }
  return out;
}

std::string_view trim(std::string_view s) {
  return elvkit::text::trim(s, " \t\n\v\f\r");  // what std::isspace takes in the C locale
}

bool blank(std::string_view s) {
  return trim(s).empty();
}

// A whole token as a finite decimal number ("-4.8E-003", "+1.5", "000"), else nullopt.
std::optional<double> number(std::string_view s) {
  s = trim(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return std::nullopt;
  double v = 0.0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// A whole token as an integer in [lo, hi] (leading zeros allowed, "2.0" not), else nullopt.
std::optional<int> integer(std::string_view s, int lo, int hi) {
  s = trim(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  int v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v < lo || v > hi)
    return std::nullopt;
  return v;
}

std::vector<std::string_view> tokens(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
      ++i;
    const std::size_t b = i;
    while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i])))
      ++i;
    if (i > b) out.push_back(s.substr(b, i - b));
  }
  return out;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string shown(std::string_view s) {
  constexpr std::size_t max_shown = 40;
  std::string out;
  for (char c : s.substr(0, max_shown))
    out += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
  if (s.size() > max_shown) out += "...";
  return out;
}

// What is wrong with a converted entry, empty when nothing is.
std::string implausible(const AlmanacEntry& a, double toa_sow) {
  const auto within = [](double v, double lim) { return std::fabs(v) <= lim; };
  if (!(a.sqrt_a >= min_sqrt_a && a.sqrt_a <= max_sqrt_a))
    return "sqrt(A) " + std::to_string(a.sqrt_a) + " m^1/2 is no GNSS orbit";
  if (!(a.e >= 0.0 && a.e < max_e)) return "eccentricity " + std::to_string(a.e) + " out of range";
  if (!within(a.i, max_angle_rad) || !within(a.omega0, max_angle_rad) ||
      !within(a.w, max_angle_rad) || !within(a.m0, max_angle_rad))
    return "an angle is beyond 4 pi rad";
  if (!within(a.omega_dot, max_node_rate_rad_s)) return "rate of right ascension out of range";
  if (!within(a.af0, max_af0_s) || !within(a.af1, max_af1)) return "clock terms out of range";
  if (!(toa_sow >= 0.0 && toa_sow <= static_cast<double>(seconds_per_week)))
    return "toa " + std::to_string(toa_sow) + " s is not within a week";
  return {};
}

// The full week of a week counted modulo `modulus` whose toa lies nearest `near`.
int resolve_week(int folded, double toa_sow, int modulus, Time near, int week_offset) {
  const int base = gps_week(near) - week_offset;
  const int k = static_cast<int>(std::floor(static_cast<double>(base - folded) / modulus));
  int best = folded + k * modulus;
  double best_d = 1e300;
  for (int c = -1; c <= 2; ++c) {
    const int w = folded + (k + c) * modulus;
    const double d = std::fabs(diff(from_week_seconds(w + week_offset, toa_sow), near));
    if (w >= 0 && d < best_d) {
      best = w;
      best_d = d;
    }
  }
  return best;
}

[[noreturn]] void unresolvable(const std::string& name, std::size_t line, int week) {
  throw UndatedWeekError(name,
                         "week " + std::to_string(week) +
                             " is counted modulo 1024 and the almanac states no date, so its "
                             "full week is unknown: give a time near the almanac's use",
                         line);
}

// Finishes an entry of a system on the GPS week scale (GPS, QZSS): week resolved, times set.
bool place_gps_week(AlmanacEntry& a, int week, double toa_sow, const std::string& name,
                    const AlmanacReadOptions& opt) {
  if (week < weeks_per_rollover) {
    if (!opt.near) unresolvable(name, a.line, week);
    week = resolve_week(week, toa_sow, weeks_per_rollover, *opt.near, 0);
  }
  a.week_start = from_week_seconds(week, 0.0);
  a.toa = from_week_seconds(week, toa_sow);
  return true;
}

void place_bdt_week(AlmanacEntry& a, int bdt_week, double toa_sow) {
  a.week_start = add(from_week_seconds(bdt_week + bdt_week0_in_gps_weeks, 0.0),
                     static_cast<double>(-bdt_minus_gpst_s));
  a.toa = add(a.week_start, toa_sow);
}

// Keeps a converted entry, or records why not.
void keep(Almanac& alm, AlmanacEntry a, double toa_sow) {
  a.healthy = a.health == 0;
  const std::string why = implausible(a, toa_sow);
  if (!why.empty()) {
    add_problem(alm.problems,
                {alm.name, a.line, to_string(a.sat) + ": " + why + ": entry left out"});
    return;
  }
  alm.entries.push_back(a);
}

// ---------------------------------------------------------------------------------------
// YUMA: one "Name: value" per line, an entry per satellite.

enum YumaField {
  y_id,
  y_health,
  y_ecc,
  y_toa,
  y_incl,
  y_node_rate,
  y_sqrt_a,
  y_node,
  y_perigee,
  y_anomaly,
  y_af0,
  y_af1,
  y_week,
  y_count
};
// Field names as their lines start (lower case), the order files write them in.
constexpr std::array<std::string_view, y_count> yuma_keys{
    "id",           "health",        "eccentricity", "time of applicability",
    "orbital incl", "rate of right", "sqrt(a)",      "right ascen at",
    "argument of",  "mean anom",     "af0",          "af1",
    "week"};

struct YumaRaw {
  std::array<std::optional<std::string_view>, y_count> text;
  std::size_t line = 0;
  bool any = false;
};

std::optional<int> yuma_field(std::string_view key) {
  const std::string k = lower(trim(key));
  for (std::size_t f = 0; f < yuma_keys.size(); ++f)
    if (k.starts_with(yuma_keys[f])) return static_cast<int>(f);
  return std::nullopt;
}

bool yuma_header(std::string_view l) {
  l = trim(l);
  return l.starts_with("*") && lower(l).find("almanac") != std::string::npos;
}

void read_yuma(Almanac& alm, const std::vector<Line>& lines, const AlmanacReadOptions& opt) {
  std::vector<YumaRaw> raws;
  YumaRaw cur;
  const auto flush = [&] {
    if (cur.any) raws.push_back(cur);
    cur = YumaRaw{};
  };
  for (const Line& l : lines) {
    if (yuma_header(l.text)) {
      flush();
      cur.line = l.number;
      continue;
    }
    const std::size_t colon = l.text.find(':');
    if (colon == std::string_view::npos) continue;
    const auto f = yuma_field(l.text.substr(0, colon));
    if (!f) continue;
    if (*f == y_id && cur.text[y_id]) flush();
    if (cur.line == 0) cur.line = l.number;
    cur.any = true;
    cur.text[static_cast<std::size_t>(*f)] = trim(l.text.substr(colon + 1));
  }
  flush();

  struct Parsed {
    std::array<double, y_count> v{};
    std::size_t line;
  };
  std::vector<Parsed> parsed;
  for (const YumaRaw& r : raws) {
    Parsed p{{}, r.line};
    std::string why;
    for (std::size_t f = 0; f < y_count && why.empty(); ++f) {
      if (!r.text[f]) {
        why = "no '" + std::string(yuma_keys[f]) + "' field";
      } else if (const auto v = number(*r.text[f])) {
        p.v[f] = *v;
      } else {
        why =
            "'" + std::string(yuma_keys[f]) + "' value '" + shown(*r.text[f]) + "' is not a number";
      }
    }
    if (why.empty() && !integer(*r.text[y_id], 1, qzss_last_prn)) why = "ID is not 1-202";
    if (why.empty() && !integer(*r.text[y_health], 0, 0xFFFF)) why = "health is not an integer";
    if (why.empty() && !integer(*r.text[y_week], 0, max_week)) why = "week is not 0-9999";
    if (!why.empty()) {
      add_problem(alm.problems, {alm.name, r.line, why + ": entry left out"});
      continue;
    }
    parsed.push_back(p);
  }

  // The BeiDou variant writes the inclination as an offset, and its MEO orbits are larger.
  System below_193 = System::gps;
  if (opt.yuma_system) {
    below_193 = *opt.yuma_system;
  } else {
    for (const Parsed& p : parsed) {
      if (p.v[y_id] >= qzss_first_prn) continue;
      if (std::fabs(p.v[y_incl]) < 0.5 || (p.v[y_sqrt_a] > 5250.0 && p.v[y_sqrt_a] < 5320.0))
        below_193 = System::beidou;
    }
  }

  for (const Parsed& p : parsed) {
    const int id = static_cast<int>(p.v[y_id]);
    AlmanacEntry a;
    a.line = p.line;
    a.sat =
        id >= qzss_first_prn ? SatId{System::qzss, id - qzss_first_prn + 1} : SatId{below_193, id};
    a.health = static_cast<int>(p.v[y_health]);
    a.e = p.v[y_ecc];
    a.sqrt_a = p.v[y_sqrt_a];
    a.i = p.v[y_incl];
    if (a.sat.system == System::beidou && !is_beidou_geo(a.sat)) a.i += gps_i0_semi * pi;
    a.omega_dot = p.v[y_node_rate];
    a.omega0 = p.v[y_node];
    a.w = p.v[y_perigee];
    a.m0 = p.v[y_anomaly];
    a.af0 = p.v[y_af0];
    a.af1 = p.v[y_af1];
    const int week = static_cast<int>(p.v[y_week]);
    const double toa = p.v[y_toa];
    if (a.sat.system == System::beidou)
      place_bdt_week(a, week, toa);
    else
      place_gps_week(a, week, toa, alm.name, opt);
    keep(alm, a, toa);
  }
}

// ---------------------------------------------------------------------------------------
// SEM: "count name", "week toa", then per satellite PRN, SVN, URA, e, inclination offset,
// node rate, sqrt(A), node, perigee, mean anomaly, af0, af1, health, configuration.

constexpr int sem_values = 14;

void read_sem(Almanac& alm, const std::vector<Line>& lines, const AlmanacReadOptions& opt) {
  struct Token {
    std::string_view text;
    std::size_t line;
  };
  std::vector<Token> toks;
  for (const Line& l : lines)
    for (std::string_view t : tokens(l.text))
      toks.push_back({t, l.number});
  if (toks.size() < 4) throw InputError(alm.name, "SEM header cut short", 1);
  const auto count = integer(toks[0].text, 0, 1000);
  // toks[1] is the almanac's name; the week and toa follow.
  const auto week = integer(toks[2].text, 0, max_week);
  const auto toa = number(toks[3].text);
  if (!count || !week || !toa || *toa < 0.0 || *toa > static_cast<double>(seconds_per_week))
    throw InputError(alm.name, "SEM header needs a record count, a week and a toa", toks[2].line);

  std::size_t k = 4;
  int records = 0;
  for (; k + sem_values <= toks.size(); k += sem_values) {
    ++records;
    std::array<double, sem_values> v{};
    std::string why;
    for (int j = 0; j < sem_values && why.empty(); ++j) {
      const Token& t = toks[k + static_cast<std::size_t>(j)];
      if (const auto x = number(t.text))
        v[static_cast<std::size_t>(j)] = *x;
      else
        why = "value '" + shown(t.text) + "' is not a number";
    }
    const std::size_t line = toks[k].line;
    const auto prn = integer(toks[k].text, 1, qzss_last_prn);
    if (why.empty() && !prn) why = "PRN is not 1-202";
    if (why.empty() && !integer(toks[k + 12].text, 0, 0xFFFF)) why = "health is not an integer";
    if (!why.empty()) {
      add_problem(alm.problems, {alm.name, line, why + ": record left out"});
      continue;
    }
    AlmanacEntry a;
    a.line = line;
    double i0 = gps_i0_semi;
    if (*prn >= qzss_first_prn) {
      a.sat = {System::qzss, *prn - qzss_first_prn + 1};
      i0 = a.sat.prn == qzss_geo_j ? 0.0 : qzss_i0_semi;
    } else {
      a.sat = {System::gps, *prn};
    }
    a.e = v[3];
    a.i = (i0 + v[4]) * pi;
    a.omega_dot = v[5] * pi;
    a.sqrt_a = v[6];
    a.omega0 = v[7] * pi;
    a.w = v[8] * pi;
    a.m0 = v[9] * pi;
    a.af0 = v[10];
    a.af1 = v[11];
    a.health = static_cast<int>(v[12]);
    place_gps_week(a, *week, *toa, alm.name, opt);
    keep(alm, a, *toa);
  }
  if (k < toks.size())
    add_problem(alm.problems, {alm.name, toks[k].line, "last SEM record cut short: left out"});
  if (records != *count)
    add_problem(alm.problems, {alm.name, 1,
                               "the header announces " + std::to_string(*count) + " records, " +
                                   std::to_string(records) + " follow"});
}

// ---------------------------------------------------------------------------------------
// Galileo almanac XML: <issueDate>, then <svAlmanac> blocks of <tag>value</tag>.

// The text of the first <tag>...</tag> in s, nullopt when absent.
std::optional<std::string_view> xml_value(std::string_view s, std::string_view tag) {
  const std::string open = "<" + std::string(tag) + ">";
  const std::string close = "</" + std::string(tag) + ">";
  const std::size_t b = s.find(open);
  if (b == std::string_view::npos) return std::nullopt;
  const std::size_t from = b + open.size();
  const std::size_t e = s.find(close, from);
  if (e == std::string_view::npos) return std::nullopt;
  return trim(s.substr(from, e - from));
}

// Line numbers of offsets met in increasing order, counted once through the text.
class LineCounter {
 public:
  explicit LineCounter(std::string_view s) : s_(s) {}
  std::size_t at(std::size_t offset) {
    offset = std::min(offset, s_.size());
    if (offset < done_) {  // an earlier offset: count again from the start
      done_ = 0;
      line_ = 1;
    }
    line_ += static_cast<std::size_t>(std::count(s_.begin() + static_cast<std::ptrdiff_t>(done_),
                                                 s_.begin() + static_cast<std::ptrdiff_t>(offset),
                                                 '\n'));
    done_ = offset;
    return line_;
  }

 private:
  std::string_view s_;
  std::size_t done_ = 0, line_ = 1;
};

void read_galileo_xml(Almanac& alm, std::string_view text, const AlmanacReadOptions& opt) {
  std::optional<Time> issued;
  if (const auto d = xml_value(text, "issueDate")) {
    issued = parse_iso(*d);
    if (!issued)
      throw InputError(alm.name, "issue date '" + shown(*d) + "' does not read",
                       LineCounter(text).at(text.find("<issueDate>")));
  }
  if (!issued) issued = opt.near;

  constexpr std::array<std::string_view, 13> keys{"SVID",     "aSqRoot", "ecc", "deltai", "omega0",
                                                  "omegaDot", "w",       "m0",  "af0",    "af1",
                                                  "iod",      "t0a",     "wna"};
  constexpr std::array<std::string_view, 3> status{"statusE5a", "statusE5b", "statusE1B"};
  std::size_t at = 0;
  LineCounter lines(text);
  while (true) {
    const std::size_t b = text.find("<svAlmanac>", at);
    if (b == std::string_view::npos) break;
    const std::size_t line = lines.at(b);
    std::size_t e = text.find("</svAlmanac>", b);
    const bool cut = e == std::string_view::npos;
    if (cut) e = text.size();
    const std::string_view block = text.substr(b, e - b);
    at = cut ? text.size() : e;
    if (cut) {
      add_problem(alm.problems, {alm.name, line, "satellite almanac cut short: left out"});
      break;
    }
    std::array<double, keys.size()> v{};
    std::string why;
    for (std::size_t k = 0; k < keys.size() && why.empty(); ++k) {
      const auto t = xml_value(block, keys[k]);
      if (!t)
        why = "no <" + std::string(keys[k]) + ">";
      else if (const auto x = number(*t))
        v[k] = *x;
      else
        why = "<" + std::string(keys[k]) + "> value '" + shown(*t) + "' is not a number";
    }
    const auto svid = why.empty() ? integer(*xml_value(block, "SVID"), 1, 36) : std::nullopt;
    const auto wna = why.empty() ? integer(*xml_value(block, "wna"), 0, 3) : std::nullopt;
    if (why.empty() && !svid) why = "SVID is not 1-36";
    if (why.empty() && !wna) why = "wna is not 0-3";
    int health = 0;
    for (std::size_t k = 0; k < status.size() && why.empty(); ++k) {
      const auto t = xml_value(block, status[k]);
      if (!t) continue;
      const auto s = integer(*t, 0, 3);
      if (!s)
        why = "<" + std::string(status[k]) + "> is not 0-3";
      else
        health |= *s << (2 * k);
    }
    if (!why.empty()) {
      add_problem(alm.problems, {alm.name, line, why + ": entry left out"});
      continue;
    }
    if (!issued)
      throw UndatedWeekError(alm.name,
                             "wna is the GST week modulo 4 and the file has no issue date: give "
                             "a time near the almanac's use",
                             line);
    AlmanacEntry a;
    a.line = line;
    a.sat = {System::galileo, *svid};
    a.health = health;
    a.sqrt_a = std::sqrt(galileo_a_ref_m) + v[1];
    a.e = v[2];
    a.i = (galileo_i0_deg / 180.0 + v[3]) * pi;
    a.omega0 = v[4] * pi;
    a.omega_dot = v[5] * pi;
    a.w = v[6] * pi;
    a.m0 = v[7] * pi;
    a.af0 = v[8];
    a.af1 = v[9];
    const double toa = v[11];
    // GST is steered to GPS time; their weeks differ by 1024.
    const int gst_week = resolve_week(*wna, toa, 4, *issued, gst_week0_in_gps_weeks);
    a.week_start = from_week_seconds(gst_week + gst_week0_in_gps_weeks, 0.0);
    a.toa = from_week_seconds(gst_week + gst_week0_in_gps_weeks, toa);
    keep(alm, a, toa);
  }
}

// ---------------------------------------------------------------------------------------
// The planner's multi-GNSS almanac: blocks of 13 rows, one satellite per 10-character column.
// Rows: 1 id (table below), 2 health, 3 eccentricity, 4 sqrt(A) (m^1/2), 5 longitude of the
// node at the weekly epoch (deg), 6 argument of perigee (deg), 7 mean anomaly (deg), 8 toa (s
// of GPS week), 9 inclination - 54 deg (deg), 10 node rate (millideg/s), 11 af0 (ns), 12 af1
// (ns/s), 13 full GPS week.

constexpr std::size_t multi_rows = 13;
constexpr std::size_t multi_column = 10;
constexpr std::size_t multi_max_columns = 6;

// The satellite of a planner id, nullopt for an id outside the table.
std::optional<SatId> multi_sat(int id) {
  if (id >= 1 && id <= 32) return SatId{System::gps, id};
  if (id >= 38 && id <= 61) return SatId{System::glonass, id - 37};
  if (id >= 111 && id <= 120 - 1 && id + 82 <= qzss_last_prn)
    return SatId{System::qzss, id + 82 - qzss_first_prn + 1};
  if (id >= 120 && id <= 158) return SatId{System::sbas, id - 100};
  if (id >= 201 && id <= 236) return SatId{System::galileo, id - 200};
  if (id >= 264 && id <= 300) return SatId{System::beidou, id - 263};
  if (id >= 366 && id <= 389) return SatId{System::beidou, id - 328};
  return std::nullopt;
}

std::string_view column(std::string_view row, std::size_t c) {
  const std::size_t b = c * multi_column;
  if (b >= row.size()) return {};
  return row.substr(b, multi_column);
}

// Ids of a block's first row: the 10-character columns that hold an integer.
std::size_t multi_ids(std::string_view row) {
  std::size_t n = 0;
  while (n < multi_max_columns && !blank(column(row, n)) && integer(column(row, n), 0, 999))
    ++n;
  return n;
}

void read_multi(Almanac& alm, const std::vector<Line>& lines) {
  std::size_t k = 0;
  while (k < lines.size()) {
    if (blank(lines[k].text)) {
      ++k;
      continue;
    }
    const std::size_t first = k;
    std::size_t end = first;
    while (end < lines.size() && !blank(lines[end].text) && end - first < multi_rows)
      ++end;
    k = end;
    const std::size_t n = multi_ids(lines[first].text);
    if (end - first < multi_rows || n == 0) {
      add_problem(alm.problems, {alm.name, lines[first].number,
                                 "block of " + std::to_string(end - first) +
                                     " rows, not 13 with satellite ids: left out"});
      continue;
    }
    for (std::size_t c = 0; c < n; ++c) {
      std::array<double, multi_rows> v{};
      std::string why;
      for (std::size_t r = 0; r < multi_rows && why.empty(); ++r) {
        const std::string_view cell = column(lines[first + r].text, c);
        if (const auto x = number(cell))
          v[r] = *x;
        else
          why =
              "row " + std::to_string(r + 1) + " value '" + shown(trim(cell)) + "' is not a number";
      }
      const int id = why.empty() ? static_cast<int>(v[0]) : 0;
      const auto sat = why.empty() ? multi_sat(id) : std::nullopt;
      if (why.empty() && !sat) why = "satellite id " + std::to_string(id) + " is not in the table";
      if (why.empty() && !integer(column(lines[first + 1].text, c), 0, 0xFFFF))
        why = "health is not an integer";
      if (why.empty() && !integer(column(lines[first + 12].text, c), 0, max_week))
        why = "week is not 0-9999";
      if (!why.empty()) {
        add_problem(alm.problems,
                    {alm.name, lines[first].number,
                     "column " + std::to_string(c + 1) + ": " + why + ": entry left out"});
        continue;
      }
      AlmanacEntry a;
      a.line = lines[first].number;
      a.sat = *sat;
      a.health = static_cast<int>(v[1]);
      a.e = v[2];
      a.sqrt_a = v[3];
      a.omega0 = v[4] * deg;
      a.w = v[5] * deg;
      a.m0 = v[6] * deg;
      a.i = (multi_i0_deg + v[8]) * deg;
      a.omega_dot = v[9] * 1e-3 * deg;
      a.af0 = v[10] * 1e-9;
      a.af1 = v[11] * 1e-9;
      // Times are on the GPS scale, the node at the week's start; BeiDou's node at the BDT
      // week's start (14 s later: 4 km median against 26 km taking the GPS week's).
      // GLONASS without J2 drift: its sqrt(A) carries the draconic period already (39 km
      // median at 3 days against 58 km with the drift added).
      const int week = static_cast<int>(v[12]);
      a.week_start = from_week_seconds(week, 0.0);
      if (a.sat.system == System::beidou)
        a.week_start = add(a.week_start, static_cast<double>(-bdt_minus_gpst_s));
      a.toa = from_week_seconds(week, v[7]);
      keep(alm, a, v[7]);
    }
  }
}

// ---------------------------------------------------------------------------------------
// Detection.

std::string_view skip_bom_and_blank(std::string_view s) {
  if (s.starts_with("\xEF\xBB\xBF")) s.remove_prefix(3);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
    s.remove_prefix(1);
  return s;
}

// Lines of s from its first non-blank line on, at most `max` of them.
std::vector<Line> head_lines(std::string_view s, std::size_t max) {
  constexpr std::size_t head_bytes = 65536;  // far more than three lines of any layout
  std::vector<Line> all = split_lines(s.substr(0, head_bytes));
  std::vector<Line> out;
  for (const Line& l : all) {
    if (out.empty() && blank(l.text)) continue;
    out.push_back(l);
    if (out.size() == max) break;
  }
  return out;
}

// Every token of the row an integer that ends at a 10-character column's end, n of them.
bool multi_row(std::string_view row, std::size_t n) {
  const std::size_t ids = multi_ids(row);
  if (ids != n || ids == 0) return false;
  const std::vector<std::string_view> t = tokens(row);
  return trim(row.substr(std::min(row.size(), ids * multi_column))).empty() &&
         std::all_of(t.begin(), t.end(),
                     [](std::string_view x) { return x.size() < multi_column; });
}

std::optional<AlmanacFormat> detect_text(std::string_view text) {
  const std::string_view s = skip_bom_and_blank(text);
  if (s.starts_with("<")) {
    const std::string_view head = s.substr(0, 4096);
    if (head.find("<signalData") != std::string_view::npos ||
        head.find("<svAlmanac") != std::string_view::npos ||
        head.find("<Almanacs") != std::string_view::npos)
      return AlmanacFormat::galileo_xml;
    return std::nullopt;
  }
  const std::vector<Line> l = head_lines(text, 3);
  if (l.empty()) return std::nullopt;
  const std::string first = lower(trim(l[0].text));
  if (yuma_header(l[0].text) || first.starts_with("id:")) return AlmanacFormat::yuma;
  if (l.size() >= 2) {
    const std::size_t n = multi_ids(l[0].text);
    if (n > 0 && multi_row(l[0].text, n) && multi_row(l[1].text, n)) return AlmanacFormat::multi;
    const auto t0 = tokens(l[0].text), t1 = tokens(l[1].text);
    if (t0.size() == 2 && integer(t0[0], 0, 1000) && !number(t0[1]) && t1.size() == 2 &&
        integer(t1[0], 0, max_week) && number(t1[1]))
      return AlmanacFormat::sem;
  }
  return std::nullopt;
}

}  // namespace

std::string_view to_string(AlmanacFormat f) {
  switch (f) {
    case AlmanacFormat::yuma:
      return "yuma";
    case AlmanacFormat::sem:
      return "sem";
    case AlmanacFormat::galileo_xml:
      return "galileo-xml";
    case AlmanacFormat::multi:
      return "multi";
  }
  return "unknown";
}

std::optional<AlmanacFormat> detect_almanac(std::string_view first_bytes) {
  if (gzip::is_gzip(first_bytes)) {
    const gzip::Result r = gzip::inflate(first_bytes);
    if (r.fatal) return std::nullopt;
    return detect_text(r.text);
  }
  return detect_text(first_bytes);
}

Almanac parse_almanac(std::string_view bytes, std::string name, const AlmanacReadOptions& opt) {
  Almanac alm;
  alm.name = std::move(name);
  const TextInput input(bytes, alm.name);
  bytes = input.text();
  if (!input.note().empty()) add_problem(alm.problems, {alm.name, 0, input.note()});
  const auto format = detect_text(bytes);
  if (!format)
    throw InputError(alm.name, "not an almanac (no YUMA, SEM, Galileo XML or planner layout)", 1);
  alm.format = *format;
  switch (*format) {
    case AlmanacFormat::yuma:
      read_yuma(alm, split_lines(bytes), opt);
      break;
    case AlmanacFormat::sem:
      read_sem(alm, split_lines(bytes), opt);
      break;
    case AlmanacFormat::galileo_xml:
      read_galileo_xml(alm, bytes, opt);
      break;
    case AlmanacFormat::multi:
      read_multi(alm, split_lines(bytes));
      break;
  }
  return alm;
}

Almanac read_almanac_file(const std::string& path, const AlmanacReadOptions& opt) {
  return parse_almanac(read_input_bytes(path, "an almanac", true), path, opt);
}

}  // namespace elvkit::gnss

/*
 * Turns a compiled TZif time zone file into a Zone and finds the offset in force at a Unix
 * instant. load_zone checks the name, reads the file up to a size limit and hands the bytes to
 * read_tzif, which checks the header's counts against the size before it reads the tables they
 * describe, and gives the footer's text to parse_tz_rule. Zone::at then searches the transition
 * table and turns to the rule for instants past its end. A failed read comes back as a ZoneRead
 * without a zone and with the reason as text.
 */
#include "cmdline/tzif.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "elvkit/gnss/time.hpp"

namespace elvkit::cmdline {
namespace {

constexpr std::int64_t day_s = 86400;
constexpr std::size_t header_bytes = 44;  // magic, version, 15 reserved, six counts
// Offsets a TZif type may have: more than -25 h, less than 26 h.
constexpr std::int32_t min_utoff_s = -89999, max_utoff_s = 93599;
// Instants past this many seconds from 1970 (some 30 million years) are taken at the bound,
// so that the rule's arithmetic stays far inside 64 bits.
constexpr std::int64_t rule_horizon_s = 1'000'000'000'000'000;

std::uint32_t be32(const unsigned char* p) {
  // Bytes are widened to unsigned 32 bits before the shift; as plain int, a top byte of 0x80 or
  // more would be shifted into the sign bit.
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}
std::int64_t be_time(const unsigned char* p, std::size_t size) {
  // The cast to a signed 32-bit value comes before the widening, so ff ff ff ff reads as -1 and
  // not as 4294967295.
  if (size == 4) return static_cast<std::int32_t>(be32(p));
  const std::uint64_t v = (std::uint64_t{be32(p)} << 32) | be32(p + 4);
  return static_cast<std::int64_t>(v);
}

struct Counts {
  std::uint32_t isut, isstd, leap, time, type, chars;
};

Counts counts_of(const unsigned char* h) {
  // The counts start at byte 20, after 4 bytes of magic, 1 of version and 15 reserved. The caller
  // must have checked that a whole header is there.
  return {be32(h + 20), be32(h + 24), be32(h + 28), be32(h + 32), be32(h + 36), be32(h + 40)};
}

// The data block's size in bytes for times of time_size bytes (fits: every count < 2^32).
std::uint64_t block_bytes(const Counts& c, std::uint64_t time_size) {
  // A transition takes its time plus a one-byte type index, a type 6 bytes, a leap-second record
  // its time plus a 4-byte correction. With 64-bit times, 2 transitions, 3 types and 8 characters
  // make 2 * 9 + 18 + 8 = 44 bytes. time_size is 64 bits wide, which keeps the products from
  // wrapping at 32.
  return c.time * (time_size + 1) + std::uint64_t{c.type} * 6 + c.chars + c.leap * (time_size + 4) +
         c.isstd + c.isut;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  // Division in C++ truncates toward zero, which would put -1 s in day 0 (1970-01-01); rounding
  // down gives day -1, the day before.
  return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

// The day (since 1970) a rule's date falls on in year y.
std::int64_t rule_day(const ZoneRuleDate& r, std::int64_t y) {
  const std::int64_t jan1 = gnss::days_from_civil(y, 1, 1);
  switch (r.kind) {
    case ZoneRuleDate::Kind::julian_no_leap:
      // This form does not count February 29, so day 60 is March 1 in any year and a leap year
      // adds one day from there on.
      return jan1 + r.day - 1 + (gnss::is_leap_year(y) && r.day >= 60 ? 1 : 0);
    case ZoneRuleDate::Kind::julian:
      // Counted from 0 with February 29 included: day 59 is February 29 in a leap year and March 1
      // in others.
      return jan1 + r.day;
    case ZoneRuleDate::Kind::month_week_day:
      break;
  }
  const std::int64_t first = gnss::days_from_civil(y, r.month, 1);
  // Sunday is 0, as in the rule's text. The added 7 keeps the remainder from going negative for
  // months before 1970.
  const auto weekday = static_cast<int>(((first + 4) % 7 + 7) % 7);  // 1970-01-01: Thursday
  // The first such weekday of the month, then whole weeks on. For the second Sunday of March 2023,
  // the 1st is a Wednesday (3), so 1 + 4 + 7 gives the 12th.
  int day = 1 + (r.day - weekday + 7) % 7 + (r.week - 1) * 7;
  // Week 5 means the last such weekday: for Sundays in March 2023 the sum is 33, past the month's
  // 31 days, and one step back gives the 26th.
  while (day > gnss::days_in_month(y, r.month))
    day -= 7;
  return first + day - 1;
}

const ZoneType& rule_at(const ZoneRule& rule, std::int64_t unix_s) {
  if (!rule.daylight) return rule.standard;
  const std::int64_t u = std::clamp(unix_s, -rule_horizon_s, rule_horizon_s);
  const std::int64_t y = gnss::civil_from_days(floor_div(u, day_s)).year;
  // The changes of the years around u, the latest at or before u decides; a change to
  // daylight time at the instant of one to standard time (daylight all year) wins.
  std::int64_t best = 0;
  bool found = false, dst = false;
  // Early in a year the latest change belongs to the year before, and a rule's time of up to 167
  // hours either way can move a change across New Year. If both of last year's changes are pushed
  // past u, those of y - 2 decide.
  for (std::int64_t year = y - 2; year <= y + 1; ++year) {
    // A rule's times are read on the clock in force just before the change: standard time for the
    // start, daylight time for the end. For CET-1CEST with changes at 02:00 and 03:00, both fall
    // at 01:00 UTC.
    const std::int64_t start =
        rule_day(rule.start, year) * day_s + rule.start.time_s - rule.standard.utoff_s;
    const std::int64_t end =
        rule_day(rule.end, year) * day_s + rule.end.time_s - rule.daylight->utoff_s;
    for (const auto& [when, to_dst] : {std::pair{end, false}, std::pair{start, true}})
      if (when <= u && (!found || when > best || (when == best && to_dst))) {
        best = when;
        dst = to_dst;
        found = true;
      }
  }
  return dst ? *rule.daylight : rule.standard;
}

// A reader of a TZ rule's text.
struct RuleText {
  // The methods move i forward and do not put it back on failure, so after a nullopt the reader is
  // of no further use and the caller gives up.
  std::string_view s;
  std::size_t i = 0;

  [[nodiscard]] bool done() const { return i >= s.size(); }
  // The '\0' at the end matches no letter, digit or sign looked for, so the loops below stop there
  // without a length check of their own.
  [[nodiscard]] char peek() const { return done() ? '\0' : s[i]; }
  bool eat(char c) {
    if (peek() != c) return false;
    ++i;
    return true;
  }
  static bool alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
  static bool digit(char c) { return c >= '0' && c <= '9'; }

  // A zone abbreviation: three or more letters, or <...> of letters, digits, '+' and '-'.
  std::optional<std::string> name() {
    const std::size_t from = i;
    if (eat('<')) {
      while (!done() && (alpha(peek()) || digit(peek()) || peek() == '+' || peek() == '-'))
        ++i;
      const std::size_t end = i;
      // The length leaves out the opening '<', which from still points at: "<+03>" has from 0 and
      // end 4, thus 3 characters, the fewest accepted.
      if (!eat('>') || end - from - 1 < 3) return std::nullopt;
      return std::string(s.substr(from + 1, end - from - 1));
    }
    while (!done() && alpha(peek()))
      ++i;
    if (i - from < 3) return std::nullopt;
    return std::string(s.substr(from, i - from));
  }

  std::optional<int> number(int max) {
    if (!digit(peek())) return std::nullopt;
    int v = 0;
    while (digit(peek())) {
      v = v * 10 + (s[i++] - '0');
      // Checked after each digit, so a long run of digits is refused before v can overflow.
      if (v > max) return std::nullopt;
    }
    return v;
  }

  // [+-]hh[:mm[:ss]] as seconds, hours up to max_h.
  std::optional<std::int32_t> hms(int max_h) {
    // The comma expression skips an optional '+' and yields 1 whether or not one was there.
    const int sign = eat('-') ? -1 : (eat('+'), 1);
    const auto h = number(max_h);
    if (!h) return std::nullopt;
    int m = 0, sec = 0;
    if (eat(':')) {
      const auto mm = number(59);
      if (!mm) return std::nullopt;
      m = *mm;
      if (eat(':')) {
        const auto ss = number(59);
        if (!ss) return std::nullopt;
        sec = *ss;
      }
    }
    // The sign covers the whole value: "-3:30" is -(10800 + 1800) = -12600.
    return sign * (*h * 3600 + m * 60 + sec);
  }

  std::optional<ZoneRuleDate> date() {
    ZoneRuleDate d;
    if (eat('J')) {
      const auto n = number(365);
      if (!n || *n < 1) return std::nullopt;
      d.kind = ZoneRuleDate::Kind::julian_no_leap;
      d.day = *n;
    } else if (eat('M')) {
      const auto m = number(12);
      if (!m || *m < 1 || !eat('.')) return std::nullopt;
      const auto w = number(5);
      if (!w || *w < 1 || !eat('.')) return std::nullopt;
      const auto wd = number(6);
      if (!wd) return std::nullopt;
      // kind is not set in this branch, so a ZoneRuleDate's default must remain month_week_day.
      d.month = *m;
      d.week = *w;
      d.day = *wd;
    } else {
      const auto n = number(365);
      if (!n) return std::nullopt;
      d.kind = ZoneRuleDate::Kind::julian;
      d.day = *n;
    }
    if (eat('/')) {
      // Hours beyond 24, or below zero, place the change on another day than the date names;
      // rule_at allows for that by looking at neighbouring years.
      const auto t = hms(167);
      if (!t) return std::nullopt;
      d.time_s = *t;
    }
    return d;
  }
};

bool utoff_in_range(std::int32_t v) {
  return v >= min_utoff_s && v <= max_utoff_s;
}

}  // namespace

// Reads a POSIX TZ string left to right: standard name and offset, then optionally a daylight
// name, its offset and the two dates. Anything left over or malformed gives nullopt, not a partial
// rule.
std::optional<ZoneRule> parse_tz_rule(std::string_view text) {
  RuleText r{text};
  ZoneRule rule;
  const auto std_name = r.name();
  const auto std_off = std_name ? r.hms(24) : std::nullopt;
  if (!std_off) return std::nullopt;
  // POSIX counts offsets positive west of Greenwich, the reverse of utoff_s, so "CET-1" becomes
  // +3600.
  rule.standard = {-*std_off, false, *std_name};
  // Standard time alone needs no range check: the largest offset hms(24) accepts is 24:59:59, or
  // 89999 s, which is within the bounds with either sign.
  if (r.done()) return rule;
  const auto dst_name = r.name();
  if (!dst_name) return std::nullopt;
  // Daylight time is one hour ahead of standard unless the text gives its own offset, which the
  // next character shows by not being ','.
  ZoneType daylight{rule.standard.utoff_s + 3600, true, *dst_name};
  if (!r.done() && r.peek() != ',') {
    const auto off = r.hms(24);
    if (!off) return std::nullopt;
    daylight.utoff_s = -*off;
  }
  if (!utoff_in_range(rule.standard.utoff_s) || !utoff_in_range(daylight.utoff_s))
    return std::nullopt;
  rule.daylight = daylight;
  if (r.done()) {
    // No dates: the rule POSIX leaves to the system; the usual one, the second Sunday of
    // March to the first of November at 02:00.
    rule.start = {ZoneRuleDate::Kind::month_week_day, 0, 3, 2, 7200};
    rule.end = {ZoneRuleDate::Kind::month_week_day, 0, 11, 1, 7200};
    return rule;
  }
  if (!r.eat(',')) return std::nullopt;
  const auto start = r.date();
  if (!start || !r.eat(',')) return std::nullopt;
  const auto end = r.date();
  if (!end || !r.done()) return std::nullopt;
  rule.start = *start;
  rule.end = *end;
  return rule;
}

const ZoneType& Zone::at(std::int64_t unix_s) const {
  // With neither transitions nor a rule the first type holds for all time, so types must not be
  // empty; read_tzif refuses a file with no types.
  if (transitions.empty()) return rule ? rule_at(*rule, unix_s) : types.front();
  if (unix_s < transitions.front()) return types.front();
  // The last transition's own instant is still answered from the table; the rule takes over one
  // second later. Without a rule the last type goes on holding.
  if (unix_s > transitions.back() && rule) return rule_at(*rule, unix_s);
  // upper_bound finds the first transition after unix_s and the one before it is in force. With
  // transitions 100 and 200, 200 itself gives index 1. The check against front() above keeps k
  // from being -1.
  const auto k =
      std::upper_bound(transitions.begin(), transitions.end(), unix_s) - transitions.begin() - 1;
  return types[type_of[static_cast<std::size_t>(k)]];
}

std::vector<std::int32_t> Zone::offsets() const {
  std::vector<std::int32_t> out;
  // Keeps each offset once, in order of first appearance; types that no transition refers to are
  // included as well.
  const auto add = [&](std::int32_t v) {
    if (std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
  };
  for (const auto& t : types)
    add(t.utoff_s);
  if (rule) {
    add(rule->standard.utoff_s);
    if (rule->daylight) add(rule->daylight->utoff_s);
  }
  return out;
}

ZoneRead read_tzif(std::string_view bytes, std::string_view name) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  const auto fail = [](std::string why) { return ZoneRead{std::nullopt, std::move(why)}; };
  const auto header_ok = [&](std::size_t at) {
    // The subtraction is unsigned, so at must not exceed size. It is 0 at first, and the check on
    // skip ensures it for the second header.
    return size - at >= header_bytes && std::memcmp(data + at, "TZif", 4) == 0;
  };
  if (!header_ok(0)) return fail(size < header_bytes ? "truncated header" : "not a TZif file");
  const unsigned char version = data[4];
  // Version 1 files have a zero byte here, later ones an ASCII digit.
  if (version != 0 && (version < '2' || version > '9'))
    return fail("unknown TZif version byte " + std::to_string(version));

  std::size_t at = 0;
  std::uint64_t time_size = 4;
  Counts c = counts_of(data);
  if (version != 0) {
    // Version 2 and later: the 32-bit block is skipped for the second header's 64-bit one.
    const std::uint64_t skip = block_bytes(c, 4);
    if (skip > size - header_bytes) return fail("truncated version 1 data block");
    at = header_bytes + static_cast<std::size_t>(skip);
    if (!header_ok(at)) return fail("truncated or missing second header");
    if (data[at + 4] < '2') return fail("second header's version is not 2 or later");
    c = counts_of(data + at);
    time_size = 8;
  }
  // Transitions name their type in one byte, so more than 256 types could not be referred to.
  if (c.type == 0 || c.type > 256) return fail("type count not from 1 to 256");
  if (c.chars == 0) return fail("no abbreviation characters");
  if ((c.isut != 0 && c.isut != c.type) || (c.isstd != 0 && c.isstd != c.type))
    return fail("indicator counts differ from the type count");
  at += header_bytes;
  const std::uint64_t need = block_bytes(c, time_size);
  // This one check covers the transition, type, character, leap-second and indicator tables, so
  // the reads below advance p without testing for the end. It must stay ahead of them and of the
  // reserve().
  if (need > size - at) return fail("truncated data block (counts past the end)");

  const unsigned char* p = data + at;
  const auto ts = static_cast<std::size_t>(time_size);
  Zone z;
  z.name = std::string(name);
  z.transitions.reserve(c.time);
  for (std::uint32_t k = 0; k < c.time; ++k, p += ts) {
    const std::int64_t t = be_time(p, ts);
    // Equal times are refused too: Zone::at searches this list by bisection and needs one type for
    // each instant.
    if (!z.transitions.empty() && t <= z.transitions.back())
      return fail("transition times not in rising order");
    z.transitions.push_back(t);
  }
  z.type_of.assign(p, p + c.time);
  p += c.time;
  for (const auto k : z.type_of)
    if (k >= c.type) return fail("transition type index " + std::to_string(k) + " out of range");
  const unsigned char* chars = p + std::size_t{c.type} * 6;
  for (std::uint32_t k = 0; k < c.type; ++k, p += 6) {
    // A type record is a 4-byte offset, a daylight flag and an index into the abbreviation
    // characters that follow the records.
    const auto utoff = static_cast<std::int32_t>(be32(p));
    if (!utoff_in_range(utoff)) return fail("type offset out of range");
    if (p[4] > 1) return fail("type daylight flag not 0 or 1");
    const std::size_t idx = p[5];
    if (idx >= c.chars) return fail("abbreviation index out of range");
    // The search stops at the end of the character table. Types may share text: in "LMT\0CET\0"
    // index 4 gives "CET", and index 5 would give "ET".
    const void* nul = std::memchr(chars + idx, '\0', c.chars - idx);
    if (!nul) return fail("abbreviation without its terminating NUL");
    z.types.push_back({utoff, p[4] == 1,
                       std::string(reinterpret_cast<const char*>(chars + idx),
                                   static_cast<std::size_t>(static_cast<const unsigned char*>(nul) -
                                                            (chars + idx)))});
  }
  p = chars + c.chars;
  // Leap-second records: the transitions count leap seconds, taken out here (each transition
  // less the correction in force at it) so that they are Unix time.
  std::vector<std::pair<std::int64_t, std::int64_t>> leaps;
  for (std::uint32_t k = 0; k < c.leap; ++k, p += ts + 4) {
    const std::int64_t when = be_time(p, ts);
    // The correction is a running total, not a step, and is signed, so one record is enough to
    // convert a time.
    const std::int64_t corr = static_cast<std::int32_t>(be32(p + ts));
    if (!leaps.empty() && when <= leaps.back().first)
      return fail("leap-second records not in rising order");
    leaps.emplace_back(when, corr);
  }
  if (!leaps.empty()) {
    for (auto& t : z.transitions) {
      // The record before the first one later than t is in force. With records (100, 1) and (201,
      // 2), a transition at 250 becomes 248, while one at 50 comes before any record and stays.
      const auto after = std::upper_bound(
          leaps.begin(), leaps.end(), t, [](std::int64_t v, const auto& l) { return v < l.first; });
      if (after != leaps.begin()) t -= std::prev(after)->second;
    }
    // Taking the corrections out can make two times meet: with a record (100, 1), transitions at
    // 99 and 100 both become 99.
    for (std::size_t k = 1; k < z.transitions.size(); ++k)
      if (z.transitions[k] <= z.transitions[k - 1])
        return fail("transition times not in rising order once leap seconds are taken out");
  }
  p += c.isstd + c.isut;  // how the source gave the times: not needed to read them

  if (version != 0) {
    const std::size_t end = static_cast<std::size_t>(p - data);
    // From version 2 on, the tables are followed by a newline, the rule's text and another
    // newline.
    if (end >= size || data[end] != '\n') return fail("missing footer");
    const std::string_view rest = bytes.substr(end + 1);
    const auto nl = rest.find('\n');
    if (nl == std::string_view::npos) return fail("footer without its closing newline");
    const std::string_view text = rest.substr(0, nl);
    // An empty text means the file gives no rule; z.rule stays unset and Zone::at keeps the last
    // type after the last transition.
    if (!text.empty()) {
      z.rule = parse_tz_rule(text);
      if (!z.rule) return fail("bad TZ rule in the footer '" + std::string(text) + "'");
    }
  }
  return {std::move(z), {}};
}

std::string zone_directory() {
  const char* dir = std::getenv("TZDIR");
  // A TZDIR that is set but empty counts as unset.
  return dir && *dir ? std::string(dir) : std::string("/usr/share/zoneinfo");
}

bool valid_zone_name(std::string_view name) {
  if (name.empty() || name.size() > 128) return false;
  // True at the start of a path component, where neither '/' nor '-' may stand. '.' is not
  // accepted anywhere, so ".." cannot lead out of the zone directory. "Etc/GMT-1" passes.
  bool start = true;
  for (const char c : name) {
    if (c == '/') {
      if (start) return false;  // empty component, or a leading '/'
      start = true;
      continue;
    }
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '+' || (c == '-' && !start);
    if (!ok) return false;
    start = false;
  }
  // Still true after a trailing '/', so "Europe/" is refused.
  return !start;
}

ZoneRead load_zone(std::string_view name, const std::string& directory) {
  const auto fail = [&](const std::string& why) { return ZoneRead{std::nullopt, why}; };
  if (!valid_zone_name(name)) return fail("not a zone name (like Europe/Zurich)");
  const std::string path = directory + "/" + std::string(name);
  // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO, and O_NOCTTY keeps
  // a terminal from becoming the controlling one; the file type is checked after opening.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0)
    return fail(errno == ENOENT || errno == ENOTDIR
                    ? "no such zone in " + directory
                    : "cannot read " + path + ": " + std::strerror(errno));
  std::string bytes;
  // Failures from here on are collected in problem instead of returned at once, so that the
  // descriptor is closed in one place on the way out.
  std::string problem;
  struct stat st {};
  // Asked of the open descriptor, not of the path, so the answer is about the very file that is
  // read below.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    problem = "not a zone file: " + path;
  } else if (static_cast<std::uint64_t>(st.st_size) > max_tzif_bytes) {
    problem = "not a zone file (larger than " + std::to_string(max_tzif_bytes) + " bytes): " + path;
  } else {
    std::array<char, 8192> buf{};
    for (;;) {
      const ssize_t n = ::read(fd, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        problem = "cannot read " + path + ": " + std::strerror(errno);
        break;
      }
      if (n == 0) break;
      bytes.append(buf.data(), static_cast<std::size_t>(n));
      // The size is tested again while reading because the file may have grown since fstat.
      if (bytes.size() > max_tzif_bytes) {
        problem = "not a zone file (too large): " + path;
        break;
      }
    }
  }
  ::close(fd);
  if (!problem.empty()) return fail(problem);
  ZoneRead r = read_tzif(bytes, name);
  // read_tzif knows only the bytes, so the path is put before its reason here.
  if (!r.zone) r.problem = path + ": " + r.problem;
  return r;
}

}  // namespace elvkit::cmdline

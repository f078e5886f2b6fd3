#include "elevcut/navfile.hpp"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "elevcut/gpstime.hpp"
#include "elvkit/internal/decimal.hpp"
#include "elvkit/internal/textin.hpp"

namespace elvkit::elevcut::navfile {

NavStore nav_store;

namespace {

inline constexpr int label_column = 60;  // header labels start in column 61
inline constexpr int lines_per_record = 8;
inline constexpr int values_per_line = 4;

// Two-digit RINEX years: 80 to 99 are 1980 to 1999, 00 to 79 are 2000 to 2079.
inline constexpr int century_pivot_year = 80;

// GPS week field (a real) cut toward zero. NaN gives 0; values beyond int clamp to its range.
int week_from_field(double w) {
  if (std::isnan(w)) return 0;
  if (w >= 2147483648.0) return INT_MAX;
  if (w <= -2147483649.0) return INT_MIN;
  return static_cast<int>(w);
}

// Header lines up to END OF HEADER or the end of the input. Nothing in them is used: the
// orbits need no ionosphere model, and GPS time needs no leap seconds.
void read_header(std::FILE* in) {
  while (textin::read_line(in) != 0) {
    if (header_label_is("END OF HEADER")) return;
  }
}

// Line 1 of a record, already in line_buf: PRN, epoch and clock terms. Returns the PRN.
int read_first_line(NavRecord& rec, GpsTime& epoch) {
  const int prn = std::atoi(textin::next_field(2));
  std::tm c{};
  c.tm_year = std::atoi(textin::next_field(3));
  if (c.tm_year < century_pivot_year) c.tm_year += 100;
  c.tm_mon = std::atoi(textin::next_field(3)) - 1;
  c.tm_mday = std::atoi(textin::next_field(3));
  c.tm_hour = std::atoi(textin::next_field(3));
  c.tm_min = std::atoi(textin::next_field(3));
  c.tm_sec = 0;
  epoch = gpstime::calendar_to_gps(c);
  // Seconds use plain atof: RINEX writes them as F5.1, never with an exponent.
  epoch.sec += std::atof(textin::next_field(5));
  rec.value[idx::toc] = epoch.sec;
  rec.value[idx::af0] = rinex_atof(textin::next_field(19));
  rec.value[idx::af1] = rinex_atof(textin::next_field(19));
  rec.value[idx::af2] = rinex_atof(textin::next_field(19));
  return prn;
}

// Lines 2 to 8 of a record. Returns false when the input ends before all were read.
bool read_orbit_lines(std::FILE* in, NavRecord& rec) {
  for (int line = 1; line < lines_per_record; ++line) {
    if (textin::read_line(in) == 0) return false;
    const auto first = static_cast<std::size_t>(line * values_per_line);
    rec.value[first] = rinex_atof(textin::next_field(22));
    rec.value[first + 1] = rinex_atof(textin::next_field(19));
    rec.value[first + 2] = rinex_atof(textin::next_field(19));
    rec.value[first + 3] = rinex_atof(textin::next_field(19));
  }
  return true;
}

// True when held was transmitted later than rec, on the scale week * 604800 + ttm.
bool transmitted_later(const NavRecord& held, const NavRecord& rec) {
  const std::int64_t shift =
      (static_cast<std::int64_t>(held.week) - rec.week) * gpstime::seconds_per_week;
  return static_cast<double>(shift) + held.value[idx::ttm] > rec.value[idx::ttm];
}

enum class Outcome { stored, slot_full };

// Merges rec into the slot of prn (1 to 32): duplicate rule, capacity, ordered insertion.
Outcome store_record(int prn, const NavRecord& rec) {
  const auto slot = static_cast<std::size_t>(prn - 1);
  auto& records = nav_store.records[slot];
  const auto used = static_cast<std::size_t>(nav_store.record_count[slot]);  // 0 to 20

  // A repeated broadcast of one ephemeris (same week and IODC) keeps the earliest copy, in
  // the place of the copy first stored.
  for (std::size_t i = 0; i < used && i < records.size(); ++i) {
    NavRecord& held = records[i];
    if (held.week == rec.week && held.value[idx::iodc] == rec.value[idx::iodc]) {
      if (rec.value[idx::ttm] < held.value[idx::ttm]) held = rec;
      return Outcome::stored;
    }
  }

  if (used >= records.size()) return Outcome::slot_full;

  std::size_t at = used;
  for (std::size_t i = 0; i < used; ++i) {
    if (transmitted_later(records[i], rec)) {
      at = i;
      break;
    }
  }
  for (std::size_t i = used; i > at; --i)
    records[i] = records[i - 1];
  records[at] = rec;
  ++nav_store.record_count[slot];
  return Outcome::stored;
}

// Records until the end of the input or a full slot. Returns true when the input ended
// inside a record.
bool read_records(std::FILE* in) {
  while (textin::read_line(in) != 0) {
    NavRecord rec{};
    GpsTime epoch{};
    const int prn = read_first_line(rec, epoch);
    if (!read_orbit_lines(in, rec)) return true;
    // The store has slots for PRN 1 to 32 only; anything else is dropped unseen.
    if (prn < 1 || prn > max_prn) continue;

    // Put toc on the record's own GPS week: an epoch in the next week gives toc >= 604800.
    const double week_field = rec.value[idx::gps_week];
    const double shift = (epoch.week - week_field) * static_cast<double>(gpstime::seconds_per_week);
    rec.week = week_from_field(week_field);
    rec.value[idx::toc] = rec.value[idx::toc] + shift;
    nav_store.current_week = rec.week;

    if (store_record(prn, rec) == Outcome::slot_full) {
      std::fputs("Too long NAV file.\n", stderr);
      return false;
    }
  }
  return false;
}

int satellites_held() {
  int n = 0;
  for (const int count : nav_store.record_count) {
    if (count > 0) ++n;
  }
  return n;
}

bool is_blank(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}  // as isspace in "C"

}  // namespace

void read_rinex_nav(std::FILE* in) {
  // A second file joins the records of the first once any record has been read.
  if (nav_store.current_week < 0) {
    nav_store.record_count.fill(0);
  }

  read_header(in);
  std::fputs("Reading RINEX NAV... ", stderr);
  const bool ended_inside_record = read_records(in);

  if (nav_store.current_week < 0) {
    std::fputs("Error: No ephemeris information.\n", stderr);
    return;
  }
  std::fprintf(stderr, "week %d: %d satellites\n", nav_store.current_week, satellites_held());
  if (ended_inside_record) std::fputs("Error: Unexpected EOF.\n", stderr);
}

double rinex_atof(const char* text) {
  // The common forms through the exact reading: blanks, a sign, digits with a point and a D
  // or E exponent. The value is the correctly rounded one, as atof gives.
  const char* p = text;
  while (is_blank(*p))
    ++p;
  decimal::Digits digits;
  const char* const end = decimal::scan<decimal::Exponent::letters>(p, digits);
  if (end != nullptr && *end != 'x' && *end != 'X') {
    return decimal::value_of<decimal::Exponent::letters>(p, end, digits);
  }
  // Hex, inf, nan or no number: atof itself. The field text is the reader's and read-only:
  // rewrite a copy. Fields are at most 255 characters, so nothing a line can hold is cut.
  std::array<char, textin::buf_size> buf{};
  std::size_t n = 0;
  for (; n + 1 < buf.size() && text[n] != '\0'; ++n) {
    const char ch = text[n];
    buf[n] = (ch == 'D' || ch == 'd') ? 'E' : ch;
  }
  buf[n] = '\0';
  return std::atof(buf.data());
}

bool header_label_is(const char* label) {
  // Only the current line's own characters count: bytes of line_buf past its end may be
  // left over from a longer earlier line.
  const std::size_t len = std::strlen(label);
  if (textin::line_len < label_column) return false;
  if (static_cast<std::size_t>(textin::line_len - label_column) < len) return false;
  return std::strncmp(textin::line_buf + label_column, label, len) == 0;
}

}  // namespace elvkit::elevcut::navfile

// RINEX 2 navigation reader and the ephemeris store it fills.
#include "elevcut/navfile.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "elvkit/internal/textin.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/nav_store.hpp"
#include "tests/support/streams.hpp"

namespace {

using elvkit::elevcut::navfile::nav_store;
using elvkit::elevcut::navfile::NavRecord;
using elvkit::testsupport::data_path;
using elvkit::testsupport::File;
using elvkit::testsupport::StderrCapture;
using elvkit::testsupport::stream_of;
namespace idx = elvkit::elevcut::navfile::idx;

const std::string reading = "Reading RINEX NAV... ";

// One ephemeris as a test writes it. v[0] and v[22] are not written from v: the epoch
// fields and the week text stand in their place.
struct Eph {
  int prn = 1;
  std::array<int, 5> ymdhm = {10, 7, 1, 0, 0};  // two-digit year, month, day, hour, minute
  double sec = 0.0;
  std::string week = "1590";  // GPS week field, as text
  std::array<double, 32> v{};
  char exponent = 'D';
};

Eph eph(int prn, double iodc, double ttm, std::string week = "1590", double af0 = 0.0) {
  Eph e;
  e.prn = prn;
  e.week = std::move(week);
  e.v[idx::iodc] = iodc;
  e.v[idx::ttm] = ttm;
  e.v[idx::af0] = af0;
  return e;
}

std::string num19(double x, char exponent) {
  std::array<char, 40> b{};
  std::snprintf(b.data(), b.size(), "%19.12E", x);
  std::string s = b.data();
  for (char& c : s) {
    if (c == 'E') c = exponent;
  }
  return s;
}

// The eight lines of a record in RINEX 2 columns.
std::string record_text(const Eph& e) {
  std::array<char, 64> b{};
  std::snprintf(b.data(), b.size(), "%2d%3d%3d%3d%3d%3d%5.1f", e.prn, e.ymdhm[0], e.ymdhm[1],
                e.ymdhm[2], e.ymdhm[3], e.ymdhm[4], e.sec);
  std::string s = b.data();
  for (int k = 1; k < 4; ++k)
    s += num19(e.v[static_cast<std::size_t>(k)], e.exponent);
  s += '\n';
  for (int line = 1; line < 8; ++line) {
    s += "   ";
    for (int k = 4 * line; k < 4 * line + 4; ++k) {
      if (k == idx::gps_week) {
        std::snprintf(b.data(), b.size(), "%19s", e.week.c_str());
        s += b.data();
      } else {
        s += num19(e.v[static_cast<std::size_t>(k)], e.exponent);
      }
    }
    s += '\n';
  }
  return s;
}

// A header line: body in columns 1-60, label from column 61.
std::string label_line(std::string body, const std::string& label) {
  body.resize(60, ' ');
  return body + label + "\n";
}

const std::string header =
    label_line("     2.11           N: GPS NAV DATA", "RINEX VERSION / TYPE") +
    label_line("", "END OF HEADER");

std::string nav_file(const std::vector<Eph>& recs) {
  std::string s = header;
  for (const Eph& e : recs)
    s += record_text(e);
  return s;
}

// Reads text into a fresh store; returns what the reader wrote to stderr.
std::string read_text(const std::string& text) {
  elvkit::testsupport::reset_store();
  File f = stream_of(text);
  EXPECT_TRUE(f);
  if (!f) return {};
  StderrCapture err;
  elvkit::elevcut::navfile::read_rinex_nav(f.get());
  return err.text();
}

std::string read_data_file(const char* name) {
  elvkit::testsupport::reset_store();
  const std::string path = data_path(name);
  File f(std::fopen(path.c_str(), "r"));
  EXPECT_TRUE(f) << path;
  if (!f) return {};
  StderrCapture err;
  elvkit::elevcut::navfile::read_rinex_nav(f.get());
  return err.text();
}

int count(int prn) {
  return nav_store.record_count[static_cast<std::size_t>(prn - 1)];
}

const NavRecord& rec(int prn, int i) {
  return nav_store.records[static_cast<std::size_t>(prn - 1)][static_cast<std::size_t>(i)];
}

// What identifies a record in the slot tests: week, IODC, transmission time, af0.
struct Held {
  int week;
  double iodc;
  double ttm;
  double af0;
  bool operator==(const Held&) const = default;
};

void PrintTo(const Held& h, std::ostream* os) {
  *os << "{week " << h.week << ", iodc " << h.iodc << ", ttm " << h.ttm << ", af0 " << h.af0 << "}";
}

std::vector<Held> slot(int prn) {
  std::vector<Held> out;
  for (int i = 0; i < count(prn); ++i) {
    const NavRecord& r = rec(prn, i);
    out.push_back({r.week, r.value[idx::iodc], r.value[idx::ttm], r.value[idx::af0]});
  }
  return out;
}

TEST(RinexAtof, ExponentLetters) {
  struct Case {
    const char* text;
    double want;
  };
  const Case cases[] = {
      {"   .5D+01", 5.0},
      {"  1.5d-02", 0.015},
      {" -0.25E1", -2.5},
      {"0.1D+01 0.2D+01", 1.0},
      {"", 0.0},
      {"   ", 0.0},
      {"abc", 0.0},
      {"12x", 12.0},
      {"-0.838190317154D-08", -0.838190317154e-8},
  };
  for (const Case& c : cases)
    EXPECT_EQ(elvkit::elevcut::navfile::rinex_atof(c.text), c.want) << c.text;
}

// atof of the text after D and d become E: what the reader's fast path must give, bit for bit.
double plain_rinex_atof(std::string text) {
  for (char& c : text) {
    if (c == 'D' || c == 'd') c = 'E';
  }
  return std::strtod(text.c_str(), nullptr);
}

std::uint64_t bits_of(double v) {
  return std::bit_cast<std::uint64_t>(v);
}

void expect_as_strtod(const std::string& text) {
  EXPECT_EQ(bits_of(elvkit::elevcut::navfile::rinex_atof(text.c_str())),
            bits_of(plain_rinex_atof(text)))
      << "\"" << text << "\"";
}

TEST(RinexAtof, DigitEdgesAsStrtod) {
  const char* const cases[] = {
      // the limits of one exact operation: 19 digits, 2^53, 10^22
      "9007199254740992", "9007199254740993", "9007199254740991D0", "1234567890123456789",
      "12345678901234567890", "0.0000000000000000000000001", "1D22", "1D23", "1D-22", "1D-23",
      "9007199254740993D-22", "4.9406564584124654D-324", "1.7976931348623157D308",
      "1.7976931348623159D308", "2.2250738585072011D-308", "1D400", "1D-400", "0D99999999", "-0D5",
      "-0", "+0.0", "00000000000000000000000000012.5", ".000000000000D+00",
      // halfway between two doubles: strtod rounds to even, so must the division
      "9007199254740993.0D0", "0.1", "0.3", "2.5", "1.00000000000000011102230246251565D0",
      // the number ends where atof stops
      "1.5D", "1.5D+", "1.5d-x", "1.5E+0.5", "1.2.3", "1..2", "--1", "+-1", "- 1", "1 2",
      // what only strtod reads
      "0x1p3", "0X1D", "-0x.8", "inf", "-Infinity", "nan", "NAN(123)", "", " ", ".", "-.", "D5",
      "e5", "abc",
      // blanks before the number
      " \t\n\v\f\r-.5D+01", "\x01 1"};
  for (const char* text : cases)
    expect_as_strtod(text);
}

TEST(RinexAtof, EveryFieldOfTheTestFilesAsStrtod) {
  for (const char* name : {"brdc1820.10n", "07590920.05n", "minimal2.10n"}) {
    std::FILE* f = std::fopen(data_path(name).c_str(), "r");
    ASSERT_NE(f, nullptr) << name;
    std::array<char, 512> line{};
    int fields = 0;
    while (std::fgets(line.data(), static_cast<int>(line.size()), f) != nullptr) {
      const std::string text(line.data());
      // Every 19-character column of a record line and every field starting at a blank.
      for (std::size_t at = 0; at < text.size(); ++at) {
        if (at % 19 == 3 || at % 19 == 4 || text[at] == ' ') {
          expect_as_strtod(text.substr(at, 19));
          ++fields;
        }
      }
    }
    std::fclose(f);
    EXPECT_GT(fields, 100) << name;
  }
}

TEST(RinexAtof, RandomNumbersAsStrtod) {
  std::uint64_t state = 1820;
  const auto next = [&state] {  // splitmix64: the same cases everywhere
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  };
  const std::string letters = "DdEe";
  for (int i = 0; i < 200000; ++i) {
    std::string text(next() % 3, ' ');
    if (next() % 3 == 0) text += (next() % 2) ? '-' : '+';
    const auto digits = static_cast<int>(next() % 22);
    const auto point = static_cast<int>(next() % 24);
    for (int d = 0; d < digits; ++d) {
      if (d == point) text += '.';
      // Runs of 9s and 0s reach the 2^53 edge and the ties.
      const std::uint64_t r = next() % 10;
      text += static_cast<char>('0' + (r < 3 ? 9 : r < 5 ? 0 : next() % 10));
    }
    if (next() % 4 != 0) {
      text += letters[next() % 4];
      if (next() % 2) text += (next() % 2) ? '-' : '+';
      text += std::to_string(next() % 40);
    }
    if (next() % 8 == 0) text += "D+01";  // a second exponent is not read
    expect_as_strtod(text);
    if (HasFailure()) break;
  }
}

// Each line is read on its own and tested against "END OF HEADER", in this order, so that
// line_buf past the end of a short line still holds the label of the line before.
TEST(HeaderLabel, OnlyTheCurrentLineCounts) {
  struct Case {
    std::string line;
    bool want;
  };
  const std::string blanks(60, ' ');
  const Case cases[] = {
      {blanks + "END OF HEADER\n", true},
      {"short\n", false},
      {blanks + "END OF HEADER   extra text\n", true},
      {blanks + "END OF HEAD\n", false},
      {blanks + "END OF HEADER", true},  // last line, no line feed
      {blanks + "END OF HEADE", false},
      {std::string(59, ' ') + "END OF HEADER\n", false},
      {blanks + "end of header\n", false},
      {"\n", false},
  };
  for (const Case& c : cases) {
    File f = stream_of(c.line);
    ASSERT_TRUE(f);
    ASSERT_EQ(elvkit::textin::read_line(f.get()), 1);
    EXPECT_EQ(elvkit::elevcut::navfile::header_label_is("END OF HEADER"), c.want)
        << '"' << c.line << '"';
  }
}

TEST(ReadRinexNav, HeaderValues) {
  const std::string text =
      label_line("     2.11           N: GPS NAV DATA", "RINEX VERSION / TYPE") +
      label_line("    0.4657D-08  0.1490d-07 -0.5960D-07 -0.1192E-06", "ION ALPHA") +
      "    9.9999D-01\n" +  // too short for a label, right after one that had ION ALPHA
      label_line("    0.8192d+05  0.8192D+05 -0.6554D+05 -0.5243D+06", "ION BETA   trailing") +
      label_line("    15", "LEAP SECONDS") + "    99\n" + label_line("", "END OF HEADER") +
      record_text(eph(1, 1, 345600)) +
      // After the header a labelled line is line 1 of a record that the input ends inside.
      label_line("    0.1D+01  0.1D+01  0.1D+01  0.1D+01", "ION ALPHA");

  EXPECT_EQ(read_text(text), reading + "week 1590: 1 satellites\nError: Unexpected EOF.\n");
  EXPECT_EQ(count(1), 1);
}

// Every number of a record lands at its index, whichever exponent letter it is written with.
TEST(ReadRinexNav, RecordColumns) {
  for (const char exponent : {'D', 'd', 'E'}) {
    Eph e;
    e.prn = 17;
    e.exponent = exponent;
    for (std::size_t k = 1; k < e.v.size(); ++k) {
      e.v[k] = (k % 2 == 0 ? 1.0 : -1.0) * (static_cast<double>(k) + 0.25);  // exact in text
    }
    EXPECT_EQ(read_text(nav_file({e})), reading + "week 1590: 1 satellites\n");
    ASSERT_EQ(count(17), 1);
    const NavRecord& r = rec(17, 0);
    EXPECT_EQ(r.week, 1590);
    EXPECT_EQ(r.value[idx::toc], 345600.0);
    EXPECT_EQ(r.value[idx::gps_week], 1590.0);
    for (std::size_t k = 1; k < e.v.size(); ++k) {
      if (k == idx::gps_week) continue;
      EXPECT_EQ(r.value[k], e.v[k]) << "value " << k << ' ' << exponent;
    }
  }
}

// The epoch becomes toc on the week that the record's GPS week field names.
TEST(ReadRinexNav, EpochToToc) {
  struct Case {
    const char* name;
    std::array<int, 5> ymdhm;
    double sec;
    const char* week;
    int want_week;
    double want_toc;
  };
  // clang-format off
  const Case cases[] = {
      {"Thursday 2010-07-01", {10, 7, 1, 0, 0}, 0.0, "1590", 1590, 345600.0},
      {"hours, minutes, seconds", {10, 7, 1, 13, 45}, 30.5, "1590", 1590, 395130.5},
      {"epoch a week past the field", {10, 7, 4, 2, 0}, 0.0, "1590", 1590, 612000.0},
      {"epoch a week before the field", {10, 7, 3, 23, 59}, 30.0, "1591", 1591, -30.0},
      {"year 80 is 1980, month 1 January", {80, 1, 6, 0, 0}, 0.0, "0", 0, 0.0},
      {"year 79 is 2079", {79, 1, 1, 2, 0}, 0.0, "5165", 5165, 7200.0},
      {"year 0 is 2000", {0, 1, 6, 0, 0}, 0.0, "1043", 1043, 345600.0},
      {"week field cut toward zero", {10, 7, 1, 0, 0}, 0.0, "1590.75", 1590, 345600.0 - 0.75 * 604800},
  };
  // clang-format on
  for (const Case& c : cases) {
    Eph e;
    e.ymdhm = c.ymdhm;
    e.sec = c.sec;
    e.week = c.week;
    read_text(nav_file({e}));
    ASSERT_EQ(count(1), 1) << c.name;
    EXPECT_EQ(rec(1, 0).week, c.want_week) << c.name;
    EXPECT_EQ(rec(1, 0).value[idx::toc], c.want_toc) << c.name;
    EXPECT_EQ(nav_store.current_week, c.want_week) << c.name;
  }
}

// A week field beyond int clamps; NaN gives week 0. A negative week is stored, but as
// current_week it reads as "no record yet".
TEST(ReadRinexNav, WeekFieldOutOfRange) {
  struct Case {
    const char* week;
    int want;
  };
  const Case cases[] = {{"nan", 0},
                        {"1e300", INT_MAX},
                        {"-1e300", INT_MIN},
                        {"2147483648", INT_MAX},
                        {"-2147483649", INT_MIN},
                        {"2147483647.9", INT_MAX},
                        {"-2147483648.9", INT_MIN}};
  for (const Case& c : cases) {
    const std::string err = read_text(nav_file({eph(1, 1, 100, c.week)}));
    const std::string summary = c.want < 0 ? "Error: No ephemeris information.\n"
                                           : "week " + std::to_string(c.want) + ": 1 satellites\n";
    EXPECT_EQ(err, reading + summary) << c.week;
    EXPECT_EQ(nav_store.current_week, c.want) << c.week;
    ASSERT_EQ(count(1), 1) << c.week;
    EXPECT_EQ(rec(1, 0).week, c.want) << c.week;
  }
  // The extreme weeks side by side: the week difference of the ordering must not overflow.
  read_text(nav_file({eph(1, 1, 100, "1e300"), eph(1, 2, 100, "-1e300"), eph(1, 3, 100, "nan")}));
  EXPECT_EQ(slot(1),
            (std::vector<Held>{{INT_MIN, 2, 100, 0}, {0, 3, 100, 0}, {INT_MAX, 1, 100, 0}}));
}

// Merging of repeated broadcasts and the order within a slot, as the file gives them.
TEST(ReadRinexNav, SlotOrderAndDuplicates) {
  struct Case {
    const char* name;
    std::vector<Eph> file;
    std::vector<Held> want;
  };
  const Case cases[] = {
      {"copies t2, t3, t1: the t1 copy in the place of t2",
       {eph(1, 5, 100), eph(1, 1, 200, "1590", 2), eph(1, 1, 300, "1590", 3),
        eph(1, 1, 50, "1590", 1)},
       {{1590, 5, 100, 0}, {1590, 1, 50, 1}}},
      {"insertion after a replacement goes before the first later record",
       {eph(1, 5, 100), eph(1, 1, 200), eph(1, 1, 50), eph(1, 7, 75)},
       {{1590, 7, 75, 0}, {1590, 5, 100, 0}, {1590, 1, 50, 0}}},
      {"a copy with equal transmission time: the first stays",
       {eph(1, 1, 200, "1590", 1), eph(1, 1, 200, "1590", 2)},
       {{1590, 1, 200, 1}}},
      {"equal transmission times keep the read order",
       {eph(1, 1, 100), eph(1, 2, 100), eph(1, 3, 100)},
       {{1590, 1, 100, 0}, {1590, 2, 100, 0}, {1590, 3, 100, 0}}},
      {"an earlier one goes to index 0",
       {eph(1, 1, 200), eph(1, 2, 300), eph(1, 3, 100)},
       {{1590, 3, 100, 0}, {1590, 1, 200, 0}, {1590, 2, 300, 0}}},
      {"in between",
       {eph(1, 1, 100), eph(1, 2, 300), eph(1, 3, 200)},
       {{1590, 1, 100, 0}, {1590, 3, 200, 0}, {1590, 2, 300, 0}}},
      {"same IODC in another week is another ephemeris",
       {eph(1, 1, 100, "1590"), eph(1, 1, 100, "1591")},
       {{1590, 1, 100, 0}, {1591, 1, 100, 0}}},
      {"weeks weigh before seconds",
       {eph(1, 2, 100, "1591"), eph(1, 1, 600000, "1590")},
       {{1590, 1, 600000, 0}, {1591, 2, 100, 0}}},
      {"other PRNs do not interfere",
       {eph(1, 1, 200), eph(2, 1, 100), eph(1, 2, 100)},
       {{1590, 2, 100, 0}, {1590, 1, 200, 0}}},
  };
  for (const Case& c : cases) {
    const std::string err = read_text(nav_file(c.file));
    EXPECT_EQ(slot(1), c.want) << c.name;
    EXPECT_EQ(err.substr(0, reading.size() + 10), reading + "week " + c.file.back().week + ":")
        << c.name;
    EXPECT_EQ(err.find("Error"), std::string::npos) << c.name;
  }
}

std::vector<Eph> twenty_for_prn1() {
  std::vector<Eph> recs;
  for (int i = 0; i < 20; ++i)
    recs.push_back(eph(1, i, 1000.0 * i, "1590", i));
  return recs;
}

TEST(ReadRinexNav, TwentyFirstRecordStopsReading) {
  std::vector<Eph> recs = twenty_for_prn1();
  recs.push_back(eph(1, 99, 500, "1591"));
  recs.push_back(eph(2, 1, 100, "1592"));  // never read
  EXPECT_EQ(read_text(nav_file(recs)), reading + "Too long NAV file.\nweek 1591: 1 satellites\n");
  EXPECT_EQ(count(1), 20);
  EXPECT_EQ(count(2), 0);
  EXPECT_EQ(nav_store.current_week, 1591);
  EXPECT_EQ(slot(1).back(), (Held{1590, 19, 19000, 19}));
}

TEST(ReadRinexNav, CopyIntoFullSlotIsMerged) {
  std::vector<Eph> recs = twenty_for_prn1();
  recs.push_back(eph(1, 5, 4500, "1590", 55));  // earlier copy of the record at index 5
  recs.push_back(eph(1, 6, 9000, "1590", 66));  // later copy: dropped
  recs.push_back(eph(2, 1, 100));
  EXPECT_EQ(read_text(nav_file(recs)), reading + "week 1590: 2 satellites\n");
  EXPECT_EQ(count(1), 20);
  EXPECT_EQ(count(2), 1);
  EXPECT_EQ(slot(1)[5], (Held{1590, 5, 4500, 55}));
  EXPECT_EQ(slot(1)[6], (Held{1590, 6, 6000, 6}));
}

// How the file ends, and records that never reach the store.
TEST(ReadRinexNav, EndsAndDroppedRecords) {
  const std::string one = record_text(eph(3, 1, 100));
  Eph prn0 = eph(0, 1, 100, "1591");
  Eph prn40 = eph(40, 1, 100, "1591");
  Eph prn33 = eph(33, 1, 100, "1591");
  const std::string first_lines = record_text(eph(5, 1, 100)).substr(0, 81 * 3);
  struct Case {
    const char* name;
    std::string text;
    std::string err;  // after "Reading RINEX NAV... "
    int current_week;
    int records;  // in all slots
  };
  const std::string no_eph = "Error: No ephemeris information.\n";
  const Case cases[] = {
      {"empty file", "", no_eph, -1, 0},
      {"header only", header, no_eph, -1, 0},
      {"ends inside the header", header.substr(0, 81), no_eph, -1, 0},
      {"no END OF HEADER: records read as header lines", header.substr(0, 81) + one, no_eph, -1, 0},
      {"one record", header + one, "week 1590: 1 satellites\n", 1590, 1},
      {"ends inside a record", header + one + first_lines,
       "week 1590: 1 satellites\nError: Unexpected EOF.\n", 1590, 1},
      {"ends inside the only record", header + first_lines, no_eph, -1, 0},
      {"blank line after the last record", header + one + "\n",
       "week 1590: 1 satellites\nError: Unexpected EOF.\n", 1590, 1},
      {"PRN 0 last", header + one + record_text(prn0), "week 1590: 1 satellites\n", 1590, 1},
      {"PRN 40 last", header + one + record_text(prn40), "week 1590: 1 satellites\n", 1590, 1},
      {"PRN 33 last", header + one + record_text(prn33), "week 1590: 1 satellites\n", 1590, 1},
      {"only PRN 0", header + record_text(prn0), no_eph, -1, 0},
      {"satellites, not records, are counted",
       nav_file({eph(3, 1, 100), eph(3, 2, 200), eph(7, 1, 100)}), "week 1590: 2 satellites\n",
       1590, 3},
      {"current week is that of the last record, not the largest",
       nav_file({eph(3, 1, 100, "1591"), eph(7, 1, 100, "1589")}), "week 1589: 2 satellites\n",
       1589, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_text(c.text), reading + c.err) << c.name;
    EXPECT_EQ(nav_store.current_week, c.current_week) << c.name;
    int total = 0;
    for (const int n : nav_store.record_count)
      total += n;
    EXPECT_EQ(total, c.records) << c.name;
  }
}

TEST(ReadRinexNav, SecondFileJoinsTheFirst) {
  read_text(nav_file({eph(1, 1, 100)}));
  File f = stream_of(nav_file({eph(2, 1, 100, "1591")}));
  ASSERT_TRUE(f);
  StderrCapture err;
  elvkit::elevcut::navfile::read_rinex_nav(f.get());
  EXPECT_EQ(err.text(), reading + "week 1591: 2 satellites\n");
  EXPECT_EQ(count(1), 1);
  EXPECT_EQ(count(2), 1);
}

TEST(ReadRinexNav, ResetStore) {
  read_text(header + label_line("    0.1D+01  0.1D+01  0.1D+01  0.1D+01", "ION ALPHA") +
            nav_file({eph(1, 1, 100)}));
  nav_store.selected[0] = 3;
  elvkit::testsupport::reset_store();
  EXPECT_EQ(nav_store.current_week, -1);
  EXPECT_EQ(nav_store.record_count[0], 0);
  EXPECT_EQ(nav_store.selected[0], 0);
  EXPECT_EQ(nav_store.records[0][0].value[idx::ttm], 0.0);
}

// CRLF line ends, the last line without any line end.
TEST(ReadRinexNav, CrlfFiles) {
  EXPECT_EQ(read_data_file("minimal2.10n"), reading + "week 1025: 1 satellites\n");
  ASSERT_EQ(count(6), 1);
  const NavRecord& r = rec(6, 0);
  EXPECT_EQ(r.week, 1025);
  EXPECT_EQ(r.value[idx::toc], 414000.0);  // Thursday 1999-09-02 19:00
  EXPECT_EQ(r.value[idx::af0], -.839701388031e-03);
  EXPECT_EQ(r.value[idx::iode], 91.0);
  EXPECT_EQ(r.value[idx::iodc], 91.0);
  EXPECT_EQ(r.value[idx::ttm], 406800.0);
  EXPECT_EQ(r.value[idx::fit_interval], 0.0);

  EXPECT_EQ(read_data_file("blank.10n"), reading + "Error: No ephemeris information.\n");
  EXPECT_EQ(nav_store.current_week, -1);
}

// Per PRN: at most maxn records, no two with the same week and IODC, ascending in
// transmission time. Returns the number of records held.
int check_store(int maxn) {
  int total = 0;
  for (int prn = 1; prn <= 32; ++prn) {
    const int n = count(prn);
    EXPECT_LE(n, maxn) << "PRN " << prn;
    std::set<std::pair<int, double>> keys;
    for (int i = 0; i < n; ++i) {
      const NavRecord& r = rec(prn, i);
      EXPECT_TRUE(keys.insert({r.week, r.value[idx::iodc]}).second) << "PRN " << prn << " " << i;
      if (i > 0) {
        const NavRecord& p = rec(prn, i - 1);
        EXPECT_LE((p.week - r.week) * 604800.0 + p.value[idx::ttm], r.value[idx::ttm])
            << "PRN " << prn << " index " << i;
      }
    }
    total += n;
  }
  return total;
}

TEST(ReadRinexNav, RealFiles) {
  EXPECT_EQ(read_data_file("brdc1820.10n"), reading + "week 1590: 32 satellites\n");
  EXPECT_EQ(check_store(14), 420);
  ASSERT_GE(count(1), 1);
  EXPECT_EQ(rec(1, 0).value[idx::toc], 345600.0);
  EXPECT_EQ(rec(1, 0).value[idx::health], 63.0);

  EXPECT_EQ(read_data_file("07590920.05n"), reading + "week 1317: 28 satellites\n");
  EXPECT_EQ(check_store(20), 162);  // every record of this file is a distinct ephemeris
}

}  // namespace

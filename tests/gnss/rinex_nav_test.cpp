// The RINEX 2, 3 and 4 navigation reader: record counts per system and message on real
// files, every value against the file's own text, RINEX 4 records of every type, problems
// with file and line, clear errors, gzip and standard input, numbers bit for bit as strtod
// reads them, and a table of hostile inputs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "elvkit/gnss/limits.hpp"
#include "elvkit/gnss/rinex_nav.hpp"
#include "gnss/input/gzip.hpp"
#include "gnss/input/whole_file.hpp"
#include "tests/support/gnss_data.hpp"
#include "tests/support/gzip.hpp"

namespace {

using namespace elvkit::gnss;
using elvkit::testsupport::data_path;
using elvkit::testsupport::gnss_data;
using elvkit::testsupport::gzip_of;

// Returns the lines without their ends, so line n of a file is element n - 1. A last line with no
// newline still counts, a newline at the very end adds no empty line, and one CR before the
// newline is dropped, so texts with either line end give the same elements.
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
  }
  return lines;
}

// Builds the map key of the count tables, such as "G LNAV". It has to match the strings in
// file_cases() letter for letter, because the two maps are compared whole.
std::string key(SatId s, Message m) {
  return std::string(1, letter(s.system)) + " " + std::string(to_string(m));
}

// A kind without records gets no entry rather than a 0, so comparing the result with an expected
// map also fails on a kind that the table does not list.
std::map<std::string, int> count_by_message(const NavFile& f) {
  std::map<std::string, int> c;
  for (const RawRecord& r : f.records)
    ++c[key(r.sat, r.message)];
  return c;
}

// One problem a line, streamed into failing checks so that a wrong count also shows what was
// reported. The text is empty when the reader reported nothing.
std::string problems_text(const NavFile& f) {
  std::string s;
  for (const Problem& p : f.problems)
    s += to_string(p) + "\n";
  return s;
}

// ---------------------------------------------------------------------------------------
// Real files: header, counts per system and message.

struct FileCase {
  const char* name;
  double version;
  char system;
  int leap;  // -1: none given
  std::map<std::string, int> counts;
  // Records that are not ephemerides (STO, EOP and ION of RINEX 4). They land in NavFile::others
  // and are not part of counts.
  std::size_t others;
  std::size_t problems;
};

// Built on the first call and shared by the two tests that loop over real files, so a row added
// here has its header and counts checked and also its values compared with the text of the file.
const std::vector<FileCase>& file_cases() {
  static const std::vector<FileCase> cases{
      {"gnss/BRDC00IGS_R_20230010000_01D_MN.rnx.gz",
       3.05,
       'M',
       18,
       {{"C D1", 864},
        {"C D2", 168},
        {"E FNAV", 2834},
        {"E INAV", 2829},
        {"G LNAV", 436},
        {"I LNAV", 216},
        {"J LNAV", 96},
        {"R FDMA", 1198},
        {"S SBAS", 11338}},
       0,
       0},
      {"gnss/MOJN00DNK_R_20201770000_01D_MN.rnx.gz",
       3.05,
       'M',
       18,
       {{"C D1", 318},
        {"C D2", 26},
        {"E FNAV", 841},
        {"E INAV", 821},
        {"G LNAV", 240},
        {"J LNAV", 20},
        {"R FDMA", 464},
        {"S SBAS", 2168}},
       0,
       0},
      {"gnss/KMS300DNK_R_20221591000_01H_MN.rnx.gz",
       4.00,
       'M',
       18,
       {{"C D1", 33},
        {"C D2", 3},
        {"E FNAV", 53},
        {"E INAV", 55},
        {"G LNAV", 30},
        {"J LNAV", 1},
        {"R FDMA", 24},
        {"S SBAS", 158}},
       6,
       0},
      {"gnss/BRD400DLR_S_20230710000_01D_MN_excerpt.rnx",
       4.00,
       'M',
       18,
       {{"C CNV1", 2},
        {"C CNV2", 2},
        {"C D1", 2},
        {"C D2", 2},
        {"E FNAV", 2},
        {"E INAV", 2},
        {"G CNAV", 2},
        {"G LNAV", 2},
        {"I LNAV", 2},
        {"J CNAV", 2},
        {"J CNV2", 2},
        {"J LNAV", 2},
        {"R FDMA", 2},
        {"S SBAS", 2}},
       39,
       0},
      {"gnss/BRDM00DLR_R_20130010000_01D_MN.rnx",
       3.02,
       'M',
       16,
       {{"G LNAV", 4}, {"J LNAV", 2}, {"R FDMA", 4}},
       0,
       0},
      {"gnss/spare_filled_nav3.rnx",
       3.03,
       'M',
       18,
       {{"E INAV", 2}, {"G LNAV", 4}, {"R FDMA", 1}},
       0,
       0},
      {"gnss/demo_nav3.10n", 3.01, 'S', 15, {{"S SBAS", 2}}, 0, 0},
      {"gnss/demo_nav3.17n", 3.02, 'G', 18, {{"G LNAV", 4}}, 0, 0},
      // One field reads ". 000000000000D+00": that record is left out.
      {"gnss/galileo3.15n", 3.03, 'E', 16, {{"E INAV", 2}}, 0, 1},
      {"gnss/qzss_nav3.14n", 3.03, 'J', 16, {{"J LNAV", 1}}, 0, 0},
      {"gnss/brdc1360.20g", 2.01, 'R', 18, {{"R FDMA", 1194}}, 0, 0},
      {"gnss/p1462100.18g", 2.11, 'R', -1, {{"R FDMA", 154}}, 0, 0},
      {"gnss/ceda2100.18e", 2.12, 'E', -1, {{"E FNAV", 8}, {"E INAV", 21}}, 0, 0},
      {"brdc1820.10n", 2.00, 'G', 15, {{"G LNAV", 421}}, 0, 0},
      {"07590920.05n", 2.10, 'G', 13, {{"G LNAV", 162}}, 0, 0},
      {"minimal2.10n", 2.11, 'G', -1, {{"G LNAV", 1}}, 0, 0},
      {"blank.10n", 2.11, 'G', -1, {}, 0, 0},
  };
  return cases;
}

TEST(RinexNavFiles, HeaderAndCountsPerSystemAndMessage) {
  for (const FileCase& c : file_cases()) {
    SCOPED_TRACE(c.name);
    const NavFile f = read_nav_file(data_path(c.name));
    EXPECT_EQ(f.name, data_path(c.name));
    EXPECT_DOUBLE_EQ(f.header.version, c.version);
    EXPECT_EQ(f.header.file_system, c.system);
    // The table needs a plain int, so a header without leap seconds is mapped to -1, a value no
    // row uses for a real count.
    EXPECT_EQ(f.header.leap_seconds.value_or(-1), c.leap);
    EXPECT_EQ(count_by_message(f), c.counts);
    EXPECT_EQ(f.others.size(), c.others);
    // A dropped record leaves a problem behind, so this count and the record counts check each
    // other: galileo3.15n reads 2 records and reports 1 problem.
    EXPECT_EQ(f.problems.size(), c.problems) << problems_text(f);
  }
}

// Every record's values against its own lines, field by field through strtod (D read as E,
// blank 0.0), bit for bit; orbit lines the file leaves out read as 0.0. The epoch fields
// and the layout's size are checked on the way.
TEST(RinexNavFiles, EveryValueAsStrtodReadsTheText) {
  // Counts the fields compared. Without the check on it at the end, the test would also pass if
  // the files gave no records and the loops never ran.
  std::size_t checked = 0;
  for (const FileCase& c : file_cases()) {
    SCOPED_TRACE(c.name);
    const NavFile f = read_nav_file(data_path(c.name));
    const std::vector<std::string> lines =
        split(elvkit::testsupport::inflate_file(data_path(c.name)));
    // Truncation gives the layout family: 2.11 becomes 2 and 3.05 becomes 3. Columns and orbit
    // line counts depend on this number alone, not on the minor version.
    const int major = static_cast<int>(f.header.version);
    // Zero-based columns of the first number on the epoch line and on an orbit line. RINEX 2 has
    // no system letter in front of the satellite number, which puts both one column further left
    // than in versions 3 and 4.
    const std::size_t first = major == 2 ? 22 : 23;
    const std::size_t orbit = major == 2 ? 3 : 4;
    for (const RawRecord& r : f.records) {
      // Record lines count from 1. Both bounds must hold before lines[r.line - 1] is read below,
      // hence ASSERT and not EXPECT.
      ASSERT_GE(r.line, 1U);
      ASSERT_LE(r.line, lines.size());
      const int nlines = orbit_lines(major, r.sat.system, r.message);
      // Three numbers stand on the epoch line and four on each orbit line, so 7 orbit lines give
      // 31 values and 4 give 19. The size follows the layout even where the file leaves fields or
      // lines out, which lets code index values without looking at the file.
      ASSERT_EQ(r.values.size(), 3U + 4U * static_cast<std::size_t>(nlines)) << r.line;
      EXPECT_EQ(r.file, f.name);
      const std::string& head = lines[r.line - 1];
      if (major >= 3) {
        // Both sides go through to_string because a file may write "G 1" for G01. Comparing with
        // the raw three characters would fail on such a record.
        EXPECT_EQ(to_string(r.sat), to_string(*parse_sat_id(head.substr(0, 3))));
        EXPECT_EQ(r.epoch.year, std::stoi(head.substr(4, 4)));
        EXPECT_EQ(r.epoch.minute, std::stoi(head.substr(18, 2)));
        EXPECT_EQ(r.epoch.second, std::stod(head.substr(21, 2)));
      } else {
        EXPECT_EQ(r.sat.prn, std::stoi(head.substr(0, 2)));
        // RINEX 2 writes two digits of the year, so only these can be compared: 2020 against "20".
        EXPECT_EQ(r.epoch.year % 100, std::stoi(head.substr(2, 3)));
        EXPECT_EQ(r.epoch.second, std::stod(head.substr(17, 5)));
      }
      for (std::size_t k = 0; k < r.values.size(); ++k) {
        const std::size_t line_no = k < 3 ? 0 : 1 + (k - 3) / 4;
        const std::size_t col = k < 3 ? first + 19 * k : orbit + 19 * ((k - 3) % 4);
        std::string text;
        const std::size_t idx = r.line - 1 + line_no;
        // An orbit line begins with a blank. If the line at this place begins with another
        // character or lies past the end of the file, the record has left out its last orbit line,
        // and the expected value is 0.0 instead of text taken from the next record.
        const bool present =
            idx < lines.size() && (line_no == 0 || (!lines[idx].empty() && lines[idx][0] == ' '));
        // Lines may end before their last field. The column is checked first because substr throws
        // when it starts past the end of the string. The text then stays empty and counts as
        // blank.
        if (present && col < lines[idx].size()) text = lines[idx].substr(col, 19);
        // strtod knows no D exponent and would stop in front of it, reading "1.5D+02" as 1.5.
        for (char& ch : text)
          if (ch == 'D' || ch == 'd') ch = 'E';
        const bool blank = text.find_first_not_of(' ') == std::string::npos;
        const double expect = blank ? 0.0 : std::strtod(text.c_str(), nullptr);
        // Compared as bits because == takes -0.0 and 0.0 for equal, and the sign of a zero written
        // in the file has to survive. ASSERT ends the test at the first difference, so a shifted
        // column does not print thousands of failures.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(r.values[k]), std::bit_cast<std::uint64_t>(expect))
            << "line " << idx + 1 << " field \"" << text << "\"";
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 500000U);
}

// A few records spelled out: what each layout puts where.
TEST(RinexNavFiles, ChosenRecords) {
  {
    const NavFile f = read_nav_file(gnss_data("brdc1360.20g"));
    const RawRecord& r = f.records.at(1);  // R02, RINEX 2.01
    EXPECT_EQ(to_string(r.sat), "R02");
    EXPECT_EQ(r.message, Message::fdma);
    EXPECT_EQ(r.epoch.year, 2020);
    EXPECT_EQ(r.epoch.hour, 0);
    EXPECT_EQ(r.epoch.minute, 15);
    EXPECT_EQ(r.line, 12U);
    // Indexes below follow the text: 0 to 2 are on the epoch line, 3 to 6 on the first orbit line
    // and so on. For this layout of three orbit lines, 14 is the last value.
    EXPECT_EQ(r.values[0], 0.426679849625e-03);
    EXPECT_EQ(r.values[1], 0.909494701773e-12);
    EXPECT_EQ(r.values[9], -0.0);
    // The check above passes for either zero, since -0.0 == 0.0, so the sign needs a check of its
    // own.
    EXPECT_TRUE(std::signbit(r.values[9]));  // "-0.000000000000D+00"
    EXPECT_EQ(r.values[10], -0.400000000000e+01);
    EXPECT_EQ(r.values[14], 0.0);
  }
  {
    // RINEX 3.05 GLONASS: the fourth line has a blank first field.
    const NavFile f = read_nav_file(gnss_data("BRDC00IGS_R_20230010000_01D_MN.rnx.gz"));
    // The file is not ordered with GLONASS in front, so the record is searched for. The first
    // match is the one whose line number is checked below.
    const auto it = std::find_if(f.records.begin(), f.records.end(),
                                 [](const RawRecord& r) { return to_string(r.sat) == "R01"; });
    ASSERT_NE(it, f.records.end());
    EXPECT_EQ(it->line, 59641U);
    // The file is named for 2023-01-01 but also holds records from the evening before, so a
    // record's epoch must come from its own line and not from the day of the file.
    EXPECT_EQ(it->epoch.year, 2022);
    EXPECT_EQ(it->values[2], 6.030000000000e+05);
    // Index 15 is (15 - 3) / 4 = 3, the first field of the fourth orbit line. The blank must give
    // 0.0 and still take its place, or the three values after it would each move down by one.
    EXPECT_EQ(it->values[15], 0.0);
    EXPECT_EQ(it->values[16], .999999999999e+09);
    EXPECT_EQ(it->values[17], 1.5e+01);
    EXPECT_EQ(it->values[18], 0.0);
  }
  {
    // RINEX 4 B-CNAV1: blank fields inside lines, a last line of two fields.
    const NavFile f = read_nav_file(gnss_data("BRD400DLR_S_20230710000_01D_MN_excerpt.rnx"));
    const auto it = std::find_if(f.records.begin(), f.records.end(), [](const RawRecord& r) {
      // The excerpt has four kinds of BeiDou message, so the satellite alone does not pick out one
      // record.
      return to_string(r.sat) == "C19" && r.message == Message::cnv1;
    });
    ASSERT_NE(it, f.records.end());
    EXPECT_EQ(it->line, 281U);
    // 3 + 4 * 9, the full nine-line layout, although the last line does not fill its four fields.
    EXPECT_EQ(it->values.size(), 39U);
    EXPECT_EQ(it->values[27], -8.731149137020e-10);
    EXPECT_EQ(it->values[28], 0.0);  // blank
    EXPECT_EQ(it->values[29], 9.487848728895e-09);
    // Indexes 36 and 38 both fall on the ninth orbit line: (36 - 3) / 4 = 8 and (38 - 3) / 4 = 8.
    // One is blank between columns, the other lies at the short line's end, and both give 0.0.
    EXPECT_EQ(it->values[36], 0.0);  // blank
    EXPECT_EQ(it->values[38], 0.0);
  }
  {
    // "G 1" names G01; data sources 516 (I/NAV E5b) and 258 (F/NAV) pick the message.
    const NavFile f = read_nav_file(gnss_data("spare_filled_nav3.rnx"));
    EXPECT_EQ(to_string(f.records.at(1).sat), "G01");
    const NavFile e = read_nav_file(gnss_data("ceda2100.18e"));
    // Index 20 is the second field of the fifth orbit line, the data sources. RINEX 2 and 3 have
    // no message name in the text, so this number is what decides between the two Galileo
    // messages.
    for (const RawRecord& r : e.records)
      EXPECT_EQ(r.message, r.values[20] == 258.0 ? Message::fnav : Message::inav) << r.line;
  }
}

// ---------------------------------------------------------------------------------------
// RINEX 4: every record type, and the other records' fields.

TEST(RinexNav4, EveryRecordTypeOfTheExcerpt) {
  const NavFile f = read_nav_file(gnss_data("BRD400DLR_S_20230710000_01D_MN_excerpt.rnx"));
  std::map<std::string, int> others;
  for (const OtherRecord& o : f.others)
    ++others[o.type + " " + o.message];
  // The eleven counts add up to 39, the number of other records that file_cases() gives for the
  // same file.
  const std::map<std::string, int> expect{{"EOP CNVX", 6}, {"EOP LNAV", 1}, {"ION CNVX", 6},
                                          {"ION D1D2", 2}, {"ION IFNV", 2}, {"ION LNAV", 6},
                                          {"STO CNVX", 6}, {"STO D1D2", 2}, {"STO FDMA", 2},
                                          {"STO IFNV", 2}, {"STO LNAV", 4}};
  EXPECT_EQ(others, expect);

  // The other records keep the order of the file, so fixed positions can be used here. A change of
  // the excerpt shifts them.
  const OtherRecord& sto = f.others.at(2);  // > STO C19 D1D2
  EXPECT_EQ(sto.type, "STO");
  EXPECT_EQ(to_string(sto.sat), "C19");
  EXPECT_EQ(sto.line, 16U);
  EXPECT_EQ(sto.text, "BDUT UTC(NTSC)");
  EXPECT_EQ(sto.epoch.second, 14.0);
  // STO has a single line of values after its epoch line, hence four values, with zeros kept where
  // the file gives no more terms.
  EXPECT_EQ(sto.values, (std::vector<double>{2.4e+02, 1.862645149231e-09, 0.0, 0.0}));

  const OtherRecord& sto_e = f.others.at(4);  // > STO E   IFNV: the system only
  EXPECT_EQ(sto_e.sat.system, System::galileo);
  // A marker may name a system without a satellite. The number is then 0, which no real satellite
  // has, so code reading sat has to expect it.
  EXPECT_EQ(sto_e.sat.prn, 0);
  EXPECT_EQ(sto_e.text, "GAGP");

  const OtherRecord& eop = f.others.at(16);  // > EOP G27 CNVX
  EXPECT_EQ(eop.type, "EOP");
  // EOP puts three values on its epoch line and four on each of the two lines after it: 3 + 4 + 4
  // = 11. Index 3 is therefore where the second line starts.
  ASSERT_EQ(eop.values.size(), 11U);
  EXPECT_EQ(eop.values[0], -4.024982452393e-02);
  EXPECT_EQ(eop.values[3], 0.0);  // the blank first field of the second line
  EXPECT_EQ(eop.values[4], 3.562908172607e-01);
  EXPECT_EQ(eop.values[7], 4.392e+03);

  const OtherRecord& nequick = f.others.at(27);  // > ION E02 IFNV: one line after the epoch
  EXPECT_EQ(nequick.type, "ION");
  EXPECT_EQ(to_string(nequick.sat), "E02");
  // Three values on the epoch line and four on the one that follows.
  EXPECT_EQ(nequick.values.size(), 7U);
  EXPECT_EQ(nequick.values[0], 1.6075e+02);

  // The marker's message is the record's, and the line is the record's own.
  for (const RawRecord& r : f.records) {
    const std::vector<std::string> lines = split(elvkit::testsupport::inflate_file(f.name));
    // r.line is the epoch line, counted from 1. Its zero-based index is r.line - 1, so r.line - 2
    // is the line above it, the marker.
    const std::string& marker = lines.at(r.line - 2);
    // "> EPH ", a three-character satellite and a blank make 10 characters, and the message name
    // starts right behind them.
    EXPECT_EQ(marker.substr(0, 10), "> EPH " + to_string(r.sat) + " ");
    EXPECT_EQ(*message_from_rinex4(marker.substr(10)), r.message);
  }
}

// orbit_lines decides both how many lines a record may have and how many values it gets. A result
// of 0 means that the combination has no layout, be it a message new in RINEX 4 asked for in
// version 3, a message of another system, or a version that is not read.
TEST(RinexNav4, LayoutTable) {
  struct Row {
    int major;
    System s;
    Message m;
    int lines;
  };
  const Row rows[] = {
      {2, System::gps, Message::lnav, 7},     {2, System::glonass, Message::fdma, 3},
      {2, System::sbas, Message::sbas, 3},    {3, System::glonass, Message::fdma, 4},
      {3, System::galileo, Message::fnav, 7}, {3, System::gps, Message::cnav, 0},
      {4, System::gps, Message::cnav, 8},     {4, System::qzss, Message::cnv2, 9},
      {4, System::beidou, Message::cnv1, 9},  {4, System::beidou, Message::cnv3, 8},
      {4, System::glonass, Message::fdma, 4}, {4, System::navic, Message::l1nv, 9},
      {4, System::galileo, Message::lnav, 0}, {5, System::gps, Message::lnav, 0},
  };
  for (const Row& r : rows)
    EXPECT_EQ(orbit_lines(r.major, r.s, r.m), r.lines)
        << r.major << " " << letter(r.s) << " " << to_string(r.m);
}

// ---------------------------------------------------------------------------------------
// Malformed records: skipped with file and line, neighbours read whole.

const char* const header3 =
    "     3.04           N: GNSS NAV DATA    M: MIXED            RINEX VERSION / TYPE\n"
    "    18    18  2185     7                                    LEAP SECONDS\n"
    "                                                            END OF HEADER\n";
// Lines 4-11, 12-15 and 16-23 of the file.
const char* const gps3 =
    "G01 2023 01 01 00 00 00 2.037500962615e-04-3.865352482535e-12 0.000000000000e+00\n"
    "     5.900000000000e+01-6.681250000000e+01 3.651580674421e-09 2.337063183399e+00\n"
    "    -3.580003976822e-06 1.249682181515e-02 1.121312379837e-05 5.153656053543e+03\n"
    "     0.000000000000e+00-2.980232238770e-08-2.635778779840e+00-2.421438694000e-07\n"
    "     9.898042779154e-01 1.769375000000e+02 9.395220485102e-01-7.465310960167e-09\n"
    "    -2.000083311498e-11 1.000000000000e+00 2.253000000000e+03 0.000000000000e+00\n"
    "     2.000000000000e+00 0.000000000000e+00 4.656612873077e-09 5.900000000000e+01\n"
    "    -7.182000000000e+03 4.000000000000e+00\n";
// This record has three orbit lines while the RINEX 3 layout of GLONASS has four. The last one may
// be left out, and the tests below count on the record being read without a problem.
const char* const glo3 =
    "R01 2023 01 01 00 15 00 2.458319067955e-05 0.000000000000e+00 3.000000000000e+01\n"
    "     1.422012255859e+04-4.938831329346e-01-9.313225746155e-10 0.000000000000e+00\n"
    "    -2.043351660156e+04 5.933942794800e-01 9.313225746155e-10 1.000000000000e+00\n"
    "     5.539755371094e+03 3.461606979370e+00 0.000000000000e+00 0.000000000000e+00\n";

// Replaces one line, counted from 1, and returns the text with "\n" after each line. The new text
// may itself hold newlines, which inserts lines and moves the later records down. A line number
// outside the text throws through at().
std::string replace_line(std::string text, int line, const std::string& with) {
  std::vector<std::string> l = split(text);
  l.at(static_cast<std::size_t>(line - 1)) = with;
  std::string out;
  for (const std::string& s : l)
    if (s != "\x01") out += s + "\n";  // "\x01" deletes the line
  return out;
}

// Line n (1-based) of a fixture.
std::string nth_line(const std::string& text, int n) {
  return split(text).at(static_cast<std::size_t>(n - 1));
}

// One damaged text with what the reader must make of it: exactly one problem, and the other
// records still found at the lines where the damage has moved them.
struct BadCase {
  const char* what;
  std::string text;
  const char* problem;    // expected "file:line: ..." prefix of the only problem
  std::vector<int> kept;  // lines of the records read, less line_offset
};

// Reads c.text as name and checks its one problem and the lines of the records kept;
// returns what it read for the checks of values.
NavFile expect_one_problem(const BadCase& c, const char* name, int line_offset = 0) {
  // The checks here are EXPECT because ASSERT returns without a value and cannot be used in a
  // function that returns one. That is why the list is tested for being empty before its first
  // element is read.
  const NavFile f = parse_nav(c.text, name);
  EXPECT_EQ(f.problems.size(), 1U) << problems_text(f);
  if (!f.problems.empty()) {
    // rfind with position 0 can match only at the start, so this asks whether the message begins
    // with c.problem. The table can leave out the end of a long message.
    EXPECT_EQ(to_string(f.problems[0]).rfind(c.problem, 0), 0U) << to_string(f.problems[0]);
  }
  std::vector<int> lines;
  for (const RawRecord& r : f.records)
    lines.push_back(static_cast<int>(r.line) - line_offset);
  EXPECT_EQ(lines, c.kept);
  return f;
}

TEST(RinexNavProblems, MalformedRecordsSkippedWithFileAndLine) {
  const std::string good = std::string(header3) + gps3 + glo3 + gps3;
  const BadCase cases[] = {
      {"unreadable number",
       replace_line(good, 6, "    -3.58000397682Xe-06 1.2e-02"),
       "t.rnx:6: G01: unreadable number \"-3.58000397682Xe-06\" in columns 5-23",
       {12, 16}},
      {"two signs",
       replace_line(good, 13, "     1.422012255859e+04--4.93883132934e-01"),
       "t.rnx:13: R01: unreadable number \"--4.93883132934e-01\"",
       {4, 16}},
      {"record one line short",
       replace_line(good, 10, "\x01"),
       "t.rnx:4: G01: record ends after 6 of 7 orbit lines",
       {11, 15}},
      {"GLONASS line too many",
       replace_line(
           good, 15,
           nth_line(glo3, 4) + "\n" + nth_line(glo3, 4) + "\n" + "     1.000000000000e+00 2.0e+00"),
       "t.rnx:17: R01: more orbit lines than the 4 of its record",
       {4, 18}},
      {"bad epoch",
       replace_line(good, 12, "R01 2023 13 01 00 15 00 2.458319067955e-05"),
       "t.rnx:12: R01: bad epoch \"2023 13 01 00 15 00\"",
       {4, 16}},
      {"unknown system",
       replace_line(good, 12, "X01 2023 01 01 00 15 00 2.458319067955e-05"),
       "t.rnx:12: unknown satellite \"X01\"",
       {4, 16}},
      {"text between records",
       replace_line(good, 12, "garbage here\nmore\n" + nth_line(glo3, 1)),
       "t.rnx:12: skipped 2 lines outside any record, from \"garbage here\"",
       {4, 14, 18}},
      {"epoch line cut",
       replace_line(good, 4, "G01 2023 01 01 00 00"),
       "t.rnx:4: G01: bad epoch",
       {12, 16}},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The neighbours keep their own values.
    for (const RawRecord& r : expect_one_problem(c, "t.rnx").records) {
      // A record that took over a line of its damaged neighbour would still have the right line
      // number. The first value and one further down show that its contents are its own.
      EXPECT_EQ(r.values[0], r.sat.system == System::gps ? 2.037500962615e-04 : 2.458319067955e-05);
      // Index 28 is the second field of the last GPS orbit line, and index 9 the third field of
      // the second GLONASS one. Both are nonzero in the fixtures, so a line that was lost and
      // filled with 0.0 would show.
      EXPECT_EQ(r.values[r.sat.system == System::gps ? 28 : 9],
                r.sat.system == System::gps ? 4.0 : 9.313225746155e-10);
    }
  }
}

const char* const header2 =
    "     2.10           N: GPS NAV DATA                         RINEX VERSION / TYPE\n"
    "                                                            END OF HEADER\n";
const char* const gps2 =
    " 6 99  9  2 19  0  0.0 -.839701388031D-03 -.165982783074D-10  .000000000000D+00\n"
    "     .910000000000D+02  .934062500000D+02  .116040547840D-08  .162092304801D+00\n"
    "     .484101474285D-05  .626740418375D-02  .652112066746D-05  .515365489006D+04\n"
    "     .409904000000D+06 -.242143869400D-07  .329237003460D+00 -.596046447754D-07\n"
    "     .942817490922D+00  .326593750000D+03  .206958726335D+01 -.638312302555D-08\n"
    "     .307155651409D-09  .000000000000D+00  .102500000000D+04  .000000000000D+00\n"
    "     .000000000000D+00  .000000000000D+00  .000000000000D+00  .910000000000D+02\n"
    "     .406800000000D+06  .000000000000D+00\n";

// A spare field with a letterless exponent, as a merged file of 2012 holds: a number, so
// the record is read, not dropped.
TEST(RinexNavNumbers, FortranExponentInASpareField) {
  const std::string spare =
      "     .000000000000D+00  .000000000000D+00 0.499063314480-269  .910000000000D+02";
  const NavFile f = parse_nav(std::string(header2) + gps2 + replace_line(gps2, 7, spare), "t.rnx");
  EXPECT_EQ(problems_text(f), "");
  ASSERT_EQ(f.records.size(), 2U);
  EXPECT_EQ(f.records[1].values[25], 0.499063314480e-269);
}

TEST(RinexNavProblems, Rinex2RecordsResumeAtTheNextPrn) {
  const std::string good = std::string(header2) + gps2 + gps2 + gps2;
  // RINEX 2 has no letter to mark a new record, so after a bad one the reader has to find the next
  // line with a satellite number in its first two columns. In "short record" that line comes one
  // early, at 18 instead of 19, and must start a record and not be read as the missing orbit line.
  const BadCase cases[] = {
      {"number",
       replace_line(good, 13, "     .484101474285D-05  .6267404183 5D-02"),
       "t.n:13: G06: unreadable number \"  .6267404183 5D-02\" in columns 23-41",
       {3, 19}},
      {"short record",
       replace_line(good, 18, "\x01"),
       "t.n:11: G06: record ends after 6 of 7 orbit lines",
       {3, 18}},
      {"prn 0",
       replace_line(good, 11, " 0 99  9  2 19  0  0.0 -.839701388031D-03"),
       "t.n:11: unknown satellite \" 0\"",
       {3, 19}},
      {"seconds",
       replace_line(good, 3, " 6 99  9  2 19  0 6x.0 -.839701388031D-03"),
       "t.n:3: G06: bad epoch",
       {11, 19}},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (const RawRecord& r : expect_one_problem(c, "t.n").records) {
      EXPECT_EQ(r.values[0], -.839701388031e-03);
      // Index 27 is the first field of the seventh and last orbit line, so a nonzero value here
      // shows that the record was read to its end.
      EXPECT_EQ(r.values[27], .406800000000e+06);
    }
  }
}

const char* const header4 =
    "     4.00           NAVIGATION DATA     M                   RINEX VERSION / TYPE\n"
    "                                                            END OF HEADER\n";
// Five lines: the marker, the epoch line and three orbit lines. Messages about the length count
// the four lines below the marker.
const char* const sbas4 =
    "> EPH S22 SBAS\n"
    "S22 2023 03 12 00 00 16 0.000000000000e+00 0.000000000000e+00 2.500000000000e+01\n"
    "    -3.389392800000e+04 0.000000000000e+00 0.000000000000e+00 1.000000000000e+00\n"
    "     2.508018800000e+04 0.000000000000e+00 0.000000000000e+00 3.276700000000e+04\n"
    "     0.000000000000e+00 0.000000000000e+00 0.000000000000e+00 1.000000000000e+00\n";

TEST(RinexNavProblems, Rinex4RecordsResumeAtTheNextMarker) {
  // Markers on lines 3, 8 and 13.
  const std::string good = std::string(header4) + sbas4 + sbas4 + sbas4;
  // The last orbit line, put in twice by the case that has a line too many.
  const std::string orbit = nth_line(sbas4, 5);
  // Records named by their marker lines.
  const BadCase cases[] = {
      {"line missing",
       replace_line(good, 10, "\x01"),
       "t.rnx:8: S22 SBAS: 3 lines after the marker, 4 expected",
       {3, 12}},
      {"line too many",
       replace_line(good, 11, orbit + "\n" + orbit),
       "t.rnx:8: S22 SBAS: 5 lines after the marker, 4 expected",
       {3, 14}},
      {"other satellite",
       replace_line(good, 9, "S23" + nth_line(sbas4, 2).substr(3)),
       "t.rnx:9: S22: record line names \"S23\"",
       {3, 13}},
      {"message unknown",
       replace_line(good, 8, "> EPH S22 L1OC"),
       "t.rnx:8: EPH S22: no layout for message \"L1OC\"",
       {3, 13}},
      {"message of another system",
       replace_line(good, 8, "> EPH S22 INAV"),
       "t.rnx:8: EPH S22: no layout for message \"INAV\"",
       {3, 13}},
      {"record type",
       replace_line(good, 8, "> XYZ S22 SBAS"),
       "t.rnx:8: unknown record type \"XYZ\"",
       {3, 13}},
      {"orbit line in column 1",
       replace_line(good, 10, "-3.389392800000e+04"),
       "t.rnx:10: S22: orbit line does not start with a blank",
       {3, 13}},
      {"text before the first marker",
       replace_line(good, 3, "junk\n> EPH S22 SBAS"),
       "t.rnx:3: skipped 1 line outside any record, from \"junk\"",
       {4, 9, 14}},
      {"STO line missing",
       replace_line(good, 8, "> STO S22 SBAS\n    2023 03 12 00 20 00 SBGP\n> EPH S22 SBAS"),
       "t.rnx:8: STO S22 SBAS: 1 lines, 2 expected",
       {3, 10, 15}},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (const RawRecord& r : expect_one_problem(c, "t.rnx", 1).records) {
      EXPECT_EQ(r.values[2], 2.5e+01);
      // Index 14 is the fourth field of the third orbit line, the last value of the record.
      EXPECT_EQ(r.values[14], 1.0);
    }
  }
}

TEST(RinexNavProblems, HeaderFields) {
  struct Case {
    const char* leap_line;
    int leap;  // -1: none
    std::size_t problems;
  };
  // The first number is enough, but a line with none is a problem, as is one that cannot be read.
  // For BeiDou the reader adds the difference itself: 4 + 14 = 18, so leap_seconds has one meaning
  // whatever the line was written for.
  const Case cases[] = {
      {"    18    18  2185     7                                    LEAP SECONDS", 18, 0},
      {"    18                                                      LEAP SECONDS", 18, 0},
      // BeiDou's count is BDT - UTC, 14 s less than GPS - UTC.
      {"     4     4  1234     7BDS                                 LEAP SECONDS", 18, 0},
      {"    1x                                                      LEAP SECONDS", -1, 1},
      {"                                                            LEAP SECONDS", -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leap_line);
    const std::string text =
        "     3.04           N: GNSS NAV DATA    M: MIXED            RINEX VERSION / TYPE\n" +
        std::string(c.leap_line) + "\n" +
        "                                                            END OF HEADER\n" + gps3;
    const NavFile f = parse_nav(text, "h.rnx");
    EXPECT_EQ(f.header.leap_seconds.value_or(-1), c.leap);
    EXPECT_EQ(f.problems.size(), c.problems) << problems_text(f);
    if (c.problems > 0) {
      EXPECT_EQ(f.problems[0].line, 2U);
    }
    // A bad LEAP SECONDS line costs the leap seconds and nothing else: the record below the header
    // is still read.
    EXPECT_EQ(f.records.size(), 1U);
  }
}

// Files joined end to end: the second header is skipped, every record of both read; a
// header of another version ends the reading with a problem.
TEST(RinexNavProblems, JoinedFiles) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t records;
    std::size_t problems;
  };
  const std::string v2 = std::string(header2) + gps2;
  const std::string v3 = std::string(header3) + gps3 + glo3;
  const std::string v4 = std::string(header4) + sbas4;
  // v3 holds two records and v2 and v4 one each. After a header of another version nothing more is
  // read, so "RINEX 3 then 2" keeps 2 records and not 3. The first 162 characters of header3 are
  // its version and LEAP SECONDS lines and a few blanks, so the END OF HEADER label is missing
  // there.
  const Case cases[] = {
      {"RINEX 2", v2 + v2, 2, 0},
      {"RINEX 3", v3 + v3, 4, 0},
      {"RINEX 4", v4 + v4 + v4, 3, 0},
      {"RINEX 3 then 2", v3 + v2, 2, 1},
      {"RINEX 4 then 3", v4 + v3, 1, 1},
      {"second header never ends", v3 + std::string(header3).substr(0, 162), 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const NavFile f = parse_nav(c.text, "j");
    EXPECT_EQ(f.records.size(), c.records);
    EXPECT_EQ(f.problems.size(), c.problems) << problems_text(f);
    // Index 3 is the first orbit field, nonzero in each of the fixtures used. It would be 0.0 if a
    // record next to a join had been filled up without its orbit lines.
    for (const RawRecord& r : f.records)
      EXPECT_NE(r.values[3], 0.0);
  }
}

TEST(RinexNavProblems, Rinex2FileTypesNameTheSystem) {
  struct Case {
    const char* type;  // columns 21-60 of the first line
    char system;
  };
  // The letter in front of the colon names the file type, not the system: G stands for GLONASS
  // here. A second letter in column 41 overrides it if it stands alone or before a colon.
  const Case cases[] = {
      {"N: GPS NAV DATA                         ", 'G'},
      {"G: GLONASS NAV DATA                     ", 'R'},
      {"H: GEO NAV MSG DATA                     ", 'S'},
      {"E: Galileo NAV DATA                     ", 'E'},
      {"J: QZSS NAV DATA                        ", 'J'},
      {"N: GNSS NAV DATA    E: GALILEO NAV DATA ", 'E'},
      {"N: GNSS NAV DATA    J                   ", 'J'},
      // A word that happens to have a system letter in column 41 names none.
      {"N: GPS NAV DATA     RESULTS             ", 'G'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const std::string text =
        std::string("     2.12           ") + c.type +
        "RINEX VERSION / TYPE\n"
        "                                                            END OF HEADER\n";
    EXPECT_EQ(parse_nav(text, "t").header.file_system, c.system);
  }
}

// ---------------------------------------------------------------------------------------
// Files that cannot be read: InputError naming the file and why.

TEST(RinexNavErrors, UnknownVersionTypeOrNoFile) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  };
  // Keeps the bad first line the one thing wrong with a text. The case without an end of header is
  // the one RINEX header that leaves it out.
  const std::string end =
      "                                                            END OF HEADER\n";
  // These end the whole reading with an exception, unlike a bad record, which is noted as a
  // problem. A gzip stream cut inside its header belongs here because it gives no text at all. The
  // gzip strings state their length because one of them holds zero bytes, at which a plain literal
  // would end.
  const Case cases[] = {
      {"empty", "", "x: not a RINEX file"},
      {"text", "hello\nworld\n", "x: not a RINEX file"},
      {"version 1",
       "     1.00           N: GPS NAV DATA                         RINEX VERSION / TYPE\n" + end,
       "x: unsupported RINEX version \"1.00\" (reads 2.00-2.12, 3.00-3.05 and 4.00-4.02)"},
      {"version 3.06",
       "     3.06           N: GNSS NAV DATA    M: MIXED            RINEX VERSION / TYPE\n" + end,
       "x: unsupported RINEX version \"3.06\""},
      {"version 4.03",
       "     4.03           NAVIGATION DATA     M                   RINEX VERSION / TYPE\n" + end,
       "x: unsupported RINEX version \"4.03\""},
      {"version text",
       "     x.yz           N: GPS NAV DATA                         RINEX VERSION / TYPE\n" + end,
       "x: unreadable RINEX version \"x.yz\""},
      {"observation file",
       "     3.04           OBSERVATION DATA    M                   RINEX VERSION / TYPE\n" + end,
       "x: not a navigation file (file type \"O\")"},
      {"RINEX 2 meteo file",
       "     2.11           METEOROLOGICAL DATA                     RINEX VERSION / TYPE\n" + end,
       "x: not a navigation file (file type \"M\")"},
      {"no end of header",
       "     2.11           N: GPS NAV DATA                         RINEX VERSION / TYPE\n",
       "x: no END OF HEADER line"},
      {"corrupt gzip",
       std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03garbage-not-deflate", 29),
       "x: corrupt gzip data"},
      {"gzip cut in its header", std::string("\x1f\x8b\x08", 3), "x: gzip data cut short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      (void)parse_nav(c.bytes, "x");
      // Reached only if parse_nav returned, which means that the text was accepted.
      ADD_FAILURE() << "no error";
    } catch (const InputError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0U) << e.what();
      EXPECT_EQ(e.file(), "x");
      EXPECT_EQ(e.line(), 0U);
      EXPECT_EQ(e.what(), e.file() + ": " + e.reason());
    }
  }
  // A path that does not exist and one that is a directory. Only the path in front is checked, not
  // the reason behind it.
  for (const std::string& path : {data_path("gnss/no-such-file.rnx"), data_path("gnss")}) {
    SCOPED_TRACE(path);
    try {
      (void)read_nav_file(path);
      ADD_FAILURE() << "no error";
    } catch (const InputError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(path + ": ", 0), 0U) << e.what();
    }
  }
}

// ---------------------------------------------------------------------------------------
// gzip and standard input.

bool same_records(const NavFile& a, const NavFile& b) {
  // Compares the ephemeris records by satellite, message, line, two epoch fields and values. Of
  // the other records it compares just the number, and it ignores problems, so callers check those
  // themselves. File names are left out because the two sides are read under different names.
  if (a.records.size() != b.records.size() || a.others.size() != b.others.size()) return false;
  for (std::size_t i = 0; i < a.records.size(); ++i) {
    const RawRecord& x = a.records[i];
    const RawRecord& y = b.records[i];
    // The sizes have to agree before the loop below uses one index for both value lists.
    if (x.sat != y.sat || x.message != y.message || x.line != y.line ||
        x.epoch.year != y.epoch.year || x.epoch.second != y.epoch.second ||
        x.values.size() != y.values.size())
      return false;
    for (std::size_t k = 0; k < x.values.size(); ++k)
      if (std::bit_cast<std::uint64_t>(x.values[k]) != std::bit_cast<std::uint64_t>(y.values[k]))
        return false;
  }
  return true;
}

TEST(RinexNavGzip, SameRecordsAsThePlainText) {
  const std::string text =
      elvkit::testsupport::inflate_file(gnss_data("BRD400DLR_S_20230710000_01D_MN_excerpt.rnx"));
  const NavFile plain = parse_nav(text, "p");
  // Fourteen kinds with two records each. ASSERT, because two empty results would compare as equal
  // further down.
  ASSERT_EQ(plain.records.size(), 28U);
  // One member, and the text split into three members at odd places.
  const std::string one = gzip_of(text, 9);
  // The pieces are characters 0 to 999, 1000 to 8776 and the rest, so a cut may fall inside a line
  // or a number. The reader has to join the inflated text before it splits lines. The first two
  // members also use different compression levels.
  const std::string three = gzip_of(text.substr(0, 1000), 1) + gzip_of(text.substr(1000, 7777)) +
                            gzip_of(text.substr(8777));
  for (const std::string* z : {&one, &three}) {
    const NavFile f = parse_nav(*z, "z");
    EXPECT_TRUE(same_records(plain, f));
    EXPECT_TRUE(f.problems.empty()) << problems_text(f);
  }
  // Zeros after the last member are padding; other bytes are reported and ignored.
  EXPECT_TRUE(parse_nav(one + std::string(512, '\0'), "z").problems.empty());
  // The four bytes are no gzip member. They leave a problem but must not cost any record that came
  // before them.
  const NavFile trailing = parse_nav(one + "tail", "z");
  ASSERT_EQ(trailing.problems.size(), 1U);
  EXPECT_EQ(trailing.problems[0].what, "ignored 4 bytes after the gzip data");
  EXPECT_TRUE(same_records(plain, trailing));
}

TEST(RinexNavGzip, TruncatedStreamKeepsWholeRecordsBeforeTheCut) {
  const std::string text =
      elvkit::testsupport::inflate_file(gnss_data("BRDM00DLR_R_20130010000_01D_MN.rnx"));
  const NavFile plain = parse_nav(text, "p");
  const std::string z = gzip_of(text);
  // A gzip stream ends with 8 bytes of checksum and length. Cutting 1 or 8 bytes damages just
  // these and leaves the compressed text whole, while the cuts at a half and a third lose text
  // too.
  for (const std::size_t keep : {z.size() - 1, z.size() - 8, z.size() / 2, z.size() / 3}) {
    SCOPED_TRACE(keep);
    const NavFile f = parse_nav(z.substr(0, keep), "cut.gz");
    ASSERT_FALSE(f.problems.empty());
    // The cut is noted after the problems of the text itself, so it is the last entry even if the
    // broken end of the text has left another one.
    EXPECT_EQ(f.problems.back().what, "gzip data cut short");
    // What is kept is a prefix of the whole file's records, each one whole.
    ASSERT_LE(f.records.size(), plain.records.size());
    // The record at the cut may be incomplete. It must be left out and not filled up with zeros,
    // which comparing all values would reveal.
    for (std::size_t i = 0; i < f.records.size(); ++i) {
      EXPECT_EQ(f.records[i].line, plain.records[i].line);
      EXPECT_EQ(f.records[i].values, plain.records[i].values);
    }
  }
}

TEST(RinexNavProblems, CapHoldsWhateverAddsTheProblem) {
  // The list from empty up to past its cap, one problem at a time.
  std::vector<Problem> list;
  // The list grows to max_problems entries and then by one more that sums up the rest. After 1003
  // calls it holds 1001 entries, and the last one speaks of 3 more.
  for (std::size_t n = 1; n <= max_problems + 3; ++n) {
    add_problem(list, {"a", n, "p" + std::to_string(n)});
    ASSERT_EQ(list.size(), std::min(n, max_problems + 1));
  }
  EXPECT_EQ(to_string(list[max_problems - 1]), "a:1000: p1000");
  EXPECT_EQ(to_string(list.back()), "a:0: 3 more problems not listed");

  // A file of 1,500 bad records, plain and as a gzip stream that lost its trailer: the note
  // of the cut stream comes after the cap and is counted, not listed.
  std::string text = header3;
  // Month 13 spoils each record's epoch. One record leaves one problem, not one for each of its
  // lines, so 1500 records exceed the cap of 1000 by exactly 500.
  for (int i = 0; i < 1500; ++i)
    text += replace_line(glo3, 1, "R01 2023 13 01 00 15 00 2.458319067955e-05");
  const std::string z = gzip_of(text);
  const struct {
    const char* what;
    std::string bytes;
    const char* last;
  } cases[] = {
      {"plain", text, "500 more problems not listed"},
      {"gzip cut short", z.substr(0, z.size() - 8), "501 more problems not listed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const NavFile f = parse_nav(c.bytes, "t.rnx");
    ASSERT_EQ(f.problems.size(), max_problems + 1);
    EXPECT_EQ(f.problems[max_problems - 1].what, "R01: bad epoch \"2023 13 01 00 15 00\"");
    EXPECT_EQ(f.problems.back().line, 0U);
    EXPECT_EQ(f.problems.back().what, c.last);
  }
}

// The readers' size limit, exact for a regular file (told by its size), for a pipe (told by
// what it gives) and for inflated text: the limit's bytes are read, one more is refused.
TEST(RinexNavLimits, ExactAtTheBoundary) {
  const std::string text = std::string(header3) + gps3;
  const std::size_t n = text.size();
  const std::string path = testing::TempDir() + "rinex_nav_limit.rnx";
  {
    // The braces close the stream, and so write its buffer to disk, before the file is read.
    std::ofstream f(path, std::ios::binary);
    f << text;
  }
  const auto through_pipe = [&](std::size_t limit) {
    int fd[2];
    EXPECT_EQ(pipe(fd), 0);
    // Written in full before anyone reads, which works because the text is under a kilobyte and
    // fits into the pipe's buffer. A text larger than the buffer would block here for ever.
    EXPECT_EQ(write(fd[1], text.data(), n), static_cast<ssize_t>(n));
    // The reader meets the end of the data only once the last writing end is closed. Left open, it
    // would keep read_whole_file waiting.
    close(fd[1]);
    // Opens the pipe through its name under /proc, so it is read by path like a file. fd[0] has to
    // stay open until the call returns, because closing it removes that name.
    const WholeFile w = read_whole_file("/proc/self/fd/" + std::to_string(fd[0]), limit);
    close(fd[0]);
    return w;
  };
  for (const bool pipe_in : {false, true}) {
    SCOPED_TRACE(pipe_in ? "pipe" : "regular file");
    const WholeFile at = pipe_in ? through_pipe(n) : read_whole_file(path, n);
    EXPECT_EQ(at.failure, WholeFile::Failure::none);
    EXPECT_EQ(at.bytes, text);
    // One byte less than the text. The pipe has no size to look up, so the reader has to notice
    // the byte that is too many while reading.
    const WholeFile past = pipe_in ? through_pipe(n - 1) : read_whole_file(path, n - 1);
    EXPECT_EQ(past.failure, WholeFile::Failure::too_large);
  }
  const std::string z = gzip_of(text);
  EXPECT_FALSE(gzip::inflate(z, n).fatal);
  EXPECT_EQ(gzip::inflate(z, n).text, text);
  // Inflated text has to be held to the limit as it grows, because the size of the compressed
  // bytes says little about it.
  EXPECT_TRUE(gzip::inflate(z, n - 1).fatal);

  // The library's own limit, on a sparse file one byte larger: refused before it is read.
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(max_input_bytes + 1)), 0);
  try {
    (void)read_nav_file(path);
    ADD_FAILURE() << "read past the limit";
  } catch (const InputError& e) {
    EXPECT_EQ(std::string(e.what()), path + ": larger than 1 GiB, not a navigation file");
  }
  std::remove(path.c_str());
}

// Reads path through read_nav_file("-") with standard input taken from it.
NavFile read_via_stdin(const std::string& path) {
  // A copy of the real standard input, put back on both ways out of this function. Without it
  // later tests would read from the end of this file.
  const int saved = dup(0);
  const int fd = open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  dup2(fd, 0);
  close(fd);
  // Clears the end-of-file mark that an earlier read may have left on stdin. With it set, the next
  // read could end at once without a byte.
  clearerr(stdin);
  NavFile f;
  try {
    f = read_nav_file("-");
  } catch (...) {
    dup2(saved, 0);
    close(saved);
    clearerr(stdin);
    throw;
  }
  dup2(saved, 0);
  close(saved);
  clearerr(stdin);
  return f;
}

TEST(RinexNavStdin, PlainAndGzip) {
  // One gzip file and one plain one. Standard input has no name with an ending, so the reader must
  // tell them apart by their bytes.
  for (const char* name : {"gnss/KMS300DNK_R_20221591000_01H_MN.rnx.gz", "gnss/brdc1360.20g"}) {
    SCOPED_TRACE(name);
    const NavFile from_path = read_nav_file(data_path(name));
    const NavFile from_stdin = read_via_stdin(data_path(name));
    EXPECT_EQ(from_stdin.name, "-");
    EXPECT_TRUE(same_records(from_path, from_stdin));
    for (const RawRecord& r : from_stdin.records)
      EXPECT_EQ(r.file, "-");
  }
}

// ---------------------------------------------------------------------------------------
// Numbers.

TEST(RinexNavNumbers, FieldsTable) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  // A blank field is a 0, but a field with anything unreadable in it gives no value, even if a
  // number stands in front: "1.5-" is not 1.5. Words and hexadecimal numbers that strtod would
  // take are refused. At the ends of the range, 1e999 is refused because it has no finite value,
  // while the subnormal 1.0e-320 is kept.
  const Case cases[] = {
      {"", true, 0.0},
      {"                   ", true, 0.0},
      {" 2.037500962615e-04", true, 2.037500962615e-04},
      {"-3.865352482535D-12", true, -3.865352482535e-12},
      {"  .910000000000D+02", true, 91.0},
      {" -.138392508961d-02", true, -.138392508961e-02},
      {"  0.0", true, 0.0},
      {"12", true, 12.0},
      {"+5.", true, 5.0},
      {"1E5", true, 1e5},
      {"  1.5  ", true, 1.5},
      {"4.9250D+01", true, 49.25},
      {"0.123456789012345678901234567", true, 0.123456789012345678901234567},
      {"123456789012345678901234567", true, 123456789012345678901234567.0},
      {"1.0e-320", true, 1.0e-320},  // subnormal, as strtod gives it
      {"9.999999999999e+307", true, 9.999999999999e+307},
      {" . 000000000000D+00", false, 0},
      {"1.0E", false, 0},
      {"1.0E+", false, 0},
      {"--1", false, 0},
      {"1.2.3", false, 0},
      {"1 2", false, 0},
      {".", false, 0},
      {"-", false, 0},
      {"E5", false, 0},
      {"nan", false, 0},
      {"inf", false, 0},
      {"0x1p3", false, 0},
      {"1e999", false, 0},
      {"1,5", false, 0},
      // Fortran drops the letter of a three-digit exponent.
      {"0.499063314480-269", true, 0.499063314480e-269},
      {" -.5+003 ", true, -500.0},
      {"1.5-", false, 0},
      {"1.5--3", false, 0},
      {"1.5D-3-2", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto v = parse_field(c.text);
    // ASSERT, since the value is read next and an empty optional must not be dereferenced.
    ASSERT_EQ(v.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(*v), std::bit_cast<std::uint64_t>(c.value));
    }
  }
  EXPECT_TRUE(std::signbit(*parse_field("-0.000000000000D+00")));
  // The length is given because the literal would otherwise end at the zero byte and be read as a
  // plain 1.
  EXPECT_FALSE(parse_field(std::string_view("1\0", 2)).has_value());
}

// The exact fast path against strtod on random fields in the shapes files write, and a few
// awkward ones: mantissas of 1 to 20 digits, exponents across the whole range.
TEST(RinexNavNumbers, RandomFieldsBitForBitAsStrtod) {
  // A fixed seed repeats the same fields from run to run, so a failure can be reproduced.
  std::mt19937_64 rng(20230101);
  // A double reaches from about 5e-324 to 1.8e308, so exponents from -330 to 310 pass both ends
  // and produce subnormals, zeros and overflows.
  std::uniform_int_distribution<int> ndig(1, 20), exp(-330, 310), pick(0, 5);
  std::uniform_int_distribution<int> digit(0, 9);
  for (int n = 0; n < 300000; ++n) {
    std::string s;
    if (pick(rng) < 2) s += '-';
    const int digits = ndig(rng);
    // The point comes before digit number point. With 0 the field starts with it, and with the
    // value digits the loop ends before reaching it and the number has no point.
    const int point = std::uniform_int_distribution<int>(0, digits)(rng);
    for (int i = 0; i < digits; ++i) {
      if (i == point) s += '.';
      s += static_cast<char>('0' + digit(rng));
    }
    const int shape = pick(rng);
    // Shapes 0 to 3 get exponents of everyday size and shape 4 one from the whole range. Shape 5
    // is written without an exponent, so the e drawn for it is not used.
    const int e = shape < 4 ? std::uniform_int_distribution<int>(-25, 10)(rng) : exp(rng);
    if (shape != 5) s += (shape % 2 == 0 ? "D" : "e") + std::to_string(e);
    std::string c = s;
    for (char& ch : c)
      if (ch == 'D') ch = 'E';
    // strtod gets the copy with E, while parse_field below gets the field as a file would write
    // it, with D or e.
    const double want = std::strtod(c.c_str(), nullptr);
    const auto got = parse_field(s);
    // Overflow makes strtod return infinity, which parse_field has to refuse. Underflow gives zero
    // or a subnormal, both finite, so those go on to the comparison of bits.
    if (!std::isfinite(want)) {
      EXPECT_FALSE(got.has_value()) << s;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << s;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(*got), std::bit_cast<std::uint64_t>(want)) << s;
  }
}

TEST(RinexNavNumbers, GalileoMessageFromDataSources) {
  struct Case {
    double sources;
    Message m;
  };
  // The number is a set of bits: 517 is 512 + 4 + 1 and 258 is 256 + 2. In this table F/NAV needs
  // bit 2 or 256 and none of the I/NAV bits, so 3 = 2 + 1 is I/NAV, and so is 0. NaN and 1e300 fit
  // no integer, and C++ leaves such a conversion undefined, so they must be sorted out before the
  // bits are looked at.
  const Case cases[] = {
      {513, Message::inav}, {516, Message::inav},   {517, Message::inav}, {258, Message::fnav},
      {2, Message::fnav},   {1, Message::inav},     {4, Message::inav},   {3, Message::inav},
      {256, Message::fnav}, {512, Message::inav},   {0, Message::inav},   {-1, Message::inav},
      {NAN, Message::inav}, {1e300, Message::inav},
  };
  for (const Case& c : cases)
    EXPECT_EQ(galileo_message(c.sources), c.m) << c.sources;
}

// ---------------------------------------------------------------------------------------
// Hostile inputs: each either reads (with what it reads stated) or is an InputError, and never
// crashes or hangs.

TEST(RinexNavHostile, Table) {
  const std::string h3 = header3;
  const std::string h4 = header4;
  const std::string long_line(1 << 20, '9');
  std::string many_markers;
  for (int i = 0; i < 20000; ++i)
    many_markers += "> \n";
  std::string nuls = h3 + std::string(gps3).substr(0, 100);
  // The 100 characters are the 81 of the epoch line with its newline and 19 of the first orbit
  // line. 30 from the end is character 70, inside the third number of the epoch line, which covers
  // 61 to 79.
  nuls[nuls.size() - 30] = '\0';
  struct Case {
    const char* what;
    std::string bytes;
    // If true, the text must raise InputError, and the two counts after it are not looked at.
    bool error;
    std::size_t records;
    std::size_t problems;
  };
  // Texts with 20000 faults give 1001 problems, the cap of 1000 and its summary. "gzip of gzip" is
  // an error because one layer is unpacked, and what comes out is gzip again and not RINEX. The 50
  // million blanks after a header inflate to a text below the size limit, which reads as no
  // records and no problems.
  const Case cases[] = {
      {"header only", h3, false, 0, 0},
      {"header, no newline at the end", h3.substr(0, h3.size() - 1), false, 0, 0},
      {"CR line ends",
       [&] {
         std::string s;
         for (const char c : h3 + gps3)
           s += c == '\n' ? std::string("\r\n") : std::string(1, c);
         return s;
       }(),
       false, 1, 0},
      {"one megabyte line", h3 + long_line + "\n" + gps3, false, 1, 1},
      {"megabyte line as an orbit line",
       h3 + std::string(gps3).substr(0, 82) + " " + long_line + "\n", false, 0, 1},
      {"NUL inside a field", nuls, false, 0, 1},
      {"only CRs", std::string(1000, '\r'), true, 0, 0},
      {"binary after the header", h3 + std::string("\xff\xfe\x01\x02\n\x80\x81", 7), false, 0, 1},
      {"record start, nothing else", h3 + "G01", false, 0, 1},
      {"huge exponent", h3 + replace_line(gps3, 2, "     5.9e+99999999999999999999"), false, 0, 1},
      {"20000 empty markers", h4 + many_markers, false, 0, 1000 + 1},
      {"marker alone", h4 + ">", false, 0, 1},
      {"marker, short", h4 + "> EPH", false, 0, 1},
      {"EPH with no lines", h4 + "> EPH G01 LNAV\n", false, 0, 1},
      {"20000 junk record starts",
       [&] {
         std::string s = h3;
         for (int i = 0; i < 20000; ++i)
           s += "G01\n";
         return s;
       }(),
       false, 0, 1001},
      {"gzip of nothing", gzip_of(""), true, 0, 0},
      {"gzip bomb of blanks after a header", gzip_of(h3 + std::string(50'000'000, ' ')), false, 0,
       0},
      {"gzip of gzip", gzip_of(gzip_of(h3 + gps3)), true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      const NavFile f = parse_nav(c.bytes, "h");
      EXPECT_FALSE(c.error) << "read";
      EXPECT_EQ(f.records.size(), c.records);
      // The problem text is cut to 2000 characters so that a failing case with a full list does
      // not flood the output.
      EXPECT_EQ(f.problems.size(), c.problems) << problems_text(f).substr(0, 2000);
    } catch (const InputError& e) {
      EXPECT_TRUE(c.error) << e.what();
    }
  }
}

}  // namespace

// Compact RINEX decoded to the plain text it was made from, byte for byte, on the stations'
// own pairs of files; the rules of the format on small files made by hand.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "elvkit/gnss/obs_text.hpp"
#include "tests/support/gnss_data.hpp"

namespace {

using elvkit::gnss::InputError;
using elvkit::gnss::ObsText;
using elvkit::gnss::Problem;
using elvkit::testsupport::gnss_data;

std::string obs(const std::string& name) {
  return gnss_data("obs/" + name);
}

// Binary mode keeps CR and LF as they are, which a comparison byte for byte needs. A file that
// cannot be opened gives an empty string, not an error.
std::string bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One line per Problem, so that a failed comparison with "" prints what was reported, where a bare
// count would not.
std::string problems_text(const std::vector<Problem>& problems) {
  std::string s;
  for (const Problem& p : problems)
    s += elvkit::gnss::to_string(p) + "\n";
  return s;
}

// A compact file and the plain text expected of it. version is the leading number of the compact
// format, 1 for RINEX 2 data and 3 for RINEX 3, to be compared with ObsText::compact_version.
struct Pair {
  const char* compact;
  const char* plain;
  int version;
};

// Each station's compact file against the plain file it was made from.
TEST(Crx, DecodesToThePlainTwin) {
  // Short file names such as DUTH0630.22D go with version 3 as well as 1, so the version has to
  // come from the content.
  const Pair pairs[] = {
      {"AJAC3550.21D", "AJAC3550.21O", 1},
      {"KOSG0010.95D", "KOSG0010.95O", 1},
      {"delf0010.21d", "delf0010.21o", 1},
      {"ACOR00ESP_R_20213550000_01D_30S_MO.crx", "ACOR00ESP_R_20213550000_01D_30S_MO.rnx", 3},
      {"DUTH0630.22D", "DUTH0630.22O", 3},
      {"VLNS0010.22D", "VLNS0010.22O", 3},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.compact);
    const std::string crx = bytes_of(obs(p.compact));
    // A missing file reads as empty; the test ends here with that as its cause instead of a
    // failure in the decoder.
    ASSERT_FALSE(crx.empty());
    EXPECT_TRUE(elvkit::gnss::is_compact_rinex(crx));
    std::vector<Problem> problems;
    const std::string text = elvkit::gnss::crx_to_rinex(crx, p.compact, problems);
    // A single lost difference would shift the later values of its arc, so equality over whole
    // files covers long chains of differences as well as the arc starts.
    EXPECT_EQ(text, bytes_of(obs(p.plain)));
    EXPECT_EQ(problems_text(problems), "");
  }
}

// Compressed compact files: every layer unpacked, told by content.
TEST(Crx, CompressedCompactFiles) {
  const Pair files[] = {
      {"AJAC3550.21D.Z", "AJAC3550.21O", 1},
      {"KOSG0010.95D.xz", "KOSG0010.95O", 1},
      {"VLNS0010.22D.bz2", "VLNS0010.22O", 3},
      {"DUTH0630.22D.gz", "DUTH0630.22O", 3},
  };
  for (const Pair& f : files) {
    SCOPED_TRACE(f.compact);
    // When reads_archive_compressions() says no, the .Z, .xz and .bz2 files are passed over and
    // the .gz one remains, so the test still decodes a file.
    if (!elvkit::gnss::reads_archive_compressions() && !std::string(f.compact).ends_with(".gz"))
      continue;
    std::vector<Problem> problems;
    const ObsText t = elvkit::gnss::read_obs_text(obs(f.compact), problems);
    EXPECT_EQ(t.compact_version, f.version);
    // Unpacking must not lose the tail: a text that ends inside an epoch would be flagged here.
    EXPECT_FALSE(t.truncated);
    EXPECT_EQ(t.text, bytes_of(obs(f.plain)));
    EXPECT_EQ(problems_text(problems), "");
  }
}

// Files without a plain twin: every epoch decodes, each with as many satellite records as
// its line announces, and as many epochs as the file holds.
TEST(Crx, FilesWithoutTwinDecodeWhole) {
  struct Case {
    const char* file;
    // Both ends of the span count: nine minutes at 30 s are 18 steps and 19 epochs.
    std::size_t epochs;
  };
  const Case cases[] = {
      // 10:00 to 10:09 at 30 s: the file stops there, though its header says 10:59:30.
      {"KMS300DNK_R_20221591000_01H_30S_MO.crx", 19},
      {"TLSE00FRA_R_20230010100_10S_01S_MO.crx.gz", 10},  // 01:00:00 to 01:00:09 at 1 s
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<Problem> problems;
    const ObsText t = elvkit::gnss::read_obs_text(obs(c.file), problems);
    EXPECT_EQ(problems_text(problems), "");
    EXPECT_EQ(t.compact_version, 3);
    // expected_records adds up what the epoch lines announce, records what follows them. With no
    // plain file to compare with, their equality stands for a complete decoding.
    std::size_t epochs = 0;
    std::size_t expected_records = 0;
    std::size_t records = 0;
    bool in_body = false;
    std::size_t from = 0;
    while (from < t.text.size()) {
      const std::size_t nl = t.text.find('\n', from);
      // Needed for the loop to end as well: on a last line without its end, npos + 1 would wrap to
      // 0 and start the text over.
      ASSERT_NE(nl, std::string::npos);
      const std::string line = t.text.substr(from, nl - from);
      from = nl + 1;
      if (!in_body) {
        // The END OF HEADER line is itself passed over by the continue; the body starts with the
        // line after it.
        in_body = line.find("END OF HEADER") != std::string::npos;
        continue;
      }
      if (line[0] == '>') {
        ++epochs;
        // Characters 33 to 35 of a RINEX 3 epoch line hold the number of satellites; stoul skips
        // their leading blanks, so "  2" gives 2.
        expected_records += std::stoul(line.substr(32, 3));
      } else {
        ++records;
        // A record has to start with a system letter. An empty line fails here too, as its line[0]
        // is the terminating NUL.
        EXPECT_NE(std::string("GRECJIS").find(line[0]), std::string::npos) << line;
      }
    }
    EXPECT_EQ(epochs, c.epochs);
    EXPECT_EQ(records, expected_records);
  }
}

TEST(Crx, TellsCompactByItsFirstLine) {
  // Eighty columns, with the label from column 61 on. Cut to 70 the line ends in "CRINEX VER",
  // which must not be enough, while a whole line without its line end is.
  const std::string first =
      "1.0                 COMPACT RINEX FORMAT                    CRINEX VERS   / TYPE";
  EXPECT_TRUE(elvkit::gnss::is_compact_rinex(first + "\n"));
  EXPECT_TRUE(elvkit::gnss::is_compact_rinex(first + "\r\nmore"));
  EXPECT_TRUE(elvkit::gnss::is_compact_rinex(first));
  EXPECT_FALSE(elvkit::gnss::is_compact_rinex(first.substr(0, 70)));
  EXPECT_FALSE(elvkit::gnss::is_compact_rinex(bytes_of(obs("AJAC3550.21O"))));
  EXPECT_FALSE(elvkit::gnss::is_compact_rinex(""));
  // What is not compact is refused.
  std::vector<Problem> problems;
  // The decoder checks the first line for itself: a caller that passes plain RINEX gets an
  // InputError, not the text handed through.
  EXPECT_THROW((void)elvkit::gnss::crx_to_rinex(bytes_of(obs("AJAC3550.21O")), "x", problems),
               InputError);
}

// A header record: text in columns 1-60, the label in 61-80.
std::string rec(const std::string& text, const std::string& label) {
  // text may have 60 characters at most: the difference is unsigned and would wrap to a huge
  // length.
  return text + std::string(60 - text.size(), ' ') + label + "\n";
}

// The same without its line end.
std::string rec_line(const std::string& text, const std::string& label) {
  return text + std::string(60 - text.size(), ' ') + label;
}

// The two compact lines come first and are gone from the decoded text; the RINEX header after them
// is passed on. rinex_records must be whole lines without END OF HEADER, which is added here.
std::string crx_header(const char* crx_version, const std::string& rinex_records) {
  return rec(std::string(crx_version) + "                 COMPACT RINEX FORMAT",
             "CRINEX VERS   / TYPE") +
         rec("test prog", "CRINEX PROG / DATE") + rinex_records + rec("", "END OF HEADER");
}

// A RINEX 2 epoch line with its clock (F12.9) in columns 69-80.
std::string with_clock(const std::string& line, const std::string& clock) {
  // line may have 68 characters at most, as the padding is unsigned. Epochs without a clock are
  // written without this function and end at their last satellite, since the decoded lines carry
  // no trailing blanks.
  return line + std::string(68 - line.size(), ' ') + clock + "\n";
}

// Compact 1.0 (RINEX 2): an arc of order 5 from its young epochs on, the clock, flags set
// and cleared, a satellite gone for an epoch and back afresh, a field missing and started
// again, an event in the middle, values below 1.
const std::string v1_rinex_header =
    rec("     2.11           OBSERVATION DATA    G (GPS)", "RINEX VERSION / TYPE") +
    rec("     2    L1    C1", "# / TYPES OF OBSERV");
// Each epoch is an epoch line, a clock line, blank without a clock, and a line per satellite. n&
// starts an arc of order n, and the bare numbers after it are differences whose order rises by one
// per epoch up to n. L1 of G01 starts at 100000 and gets 10 five times: 100010, 100030, 100070,
// 100150, 100310. The closing 20 is again a fifth difference and gives 100630. The clock goes from
// -123456 by 10 to -123446.
const std::string v1_compact = crx_header("1.0", v1_rinex_header) +
                               "&22  1  1  0  0  0.0000000  0  2G01G02\n"
                               "2&-123456\n"
                               "5&100000   5\n"
                               "3&200000 3&300000  7 8\n"
                               "                3\n"
                               "10\n"
                               "10 1&5000 1\n"
                               "5 5\n"
                               "&22  1  1  0  1  0.0000000  0  1G01\n"
                               "\n"
                               "10 3 &\n"
                               "&22  1  1  0  1 15.0000000  4  1\n" +
                               rec("A COMMENT INSIDE", "COMMENT") +
                               "                3              2   G02\n"
                               "3&5\n"
                               "10\n"
                               "3&200100 3&300100\n"
                               "              2 &\n"
                               "1\n"
                               "10 1&7000\n"
                               "-100 0\n"
                               "                3\n"
                               "\n"
                               "10\n"
                               "\n"
                               "              3 &\n"
                               "\n"
                               "20 1&-250\n"
                               "3&-999\n";
// In an epoch line given as a difference, a blank keeps the character above it and & blanks it.
// The 3 in column 17 turns 0 s into 30 s; after the event it applies to the epoch line before the
// event, as the event's own 15 s would become 35. Flags work alike: 100.01015 is 100.010 with a
// new 1 and the 5 kept from before, and the next epoch's & clears only the 1. Values below 1 have
// no leading zero.
const std::string v1_plain = v1_rinex_header + rec("", "END OF HEADER") +
                             with_clock(" 22  1  1  0  0  0.0000000  0  2G01G02", " -.000123456") +
                             "       100.000 5\n"
                             "       200.000 7       300.000 8\n" +
                             with_clock(" 22  1  1  0  0 30.0000000  0  2G01G02", " -.000123446") +
                             "       100.01015         5.000\n"
                             "       200.005 7       300.005 8\n"
                             " 22  1  1  0  1  0.0000000  0  1G01\n"
                             "       100.030 5         5.003\n"
                             " 22  1  1  0  1 15.0000000  4  1\n" +
                             rec("A COMMENT INSIDE", "COMMENT") +
                             with_clock(" 22  1  1  0  1 30.0000000  0  2G01G02", "  .000000005") +
                             "       100.070 5\n"
                             "       200.100         300.100\n" +
                             with_clock(" 22  1  1  0  2  0.0000000  0  2G01G02", "  .000000006") +
                             "       100.150 5         7.000\n"
                             "       200.000         300.100\n"
                             " 22  1  1  0  2 30.0000000  0  2G01G02\n"
                             "       100.310 5\n"
                             "\n"
                             " 22  1  1  0  3  0.0000000  0  2G01G02\n"
                             "       100.630 5         -.250\n"
                             "         -.999\n";

// Compact 3.0: the clock F15.12, each system's own types, an event that changes GPS's
// types (its satellites start afresh, Galileo's go on), an epoch line as a difference.
const std::string v3_rinex_header =
    rec("     3.04           OBSERVATION DATA    M", "RINEX VERSION / TYPE") +
    rec("G    2 C1C L1C", "SYS / # / OBS TYPES") + rec("E    1 C1X", "SYS / # / OBS TYPES");
// The compact epoch line lists the satellites from column 42 on; in the plain text each stands at
// the front of its record. The event leaves GPS one type, so G05 starts again with 3& while E11
// goes on from 21000000000: 1000 is added, then a second difference of 500 makes the step 1500 and
// the value 21000002500, printed in thousandths as 21000002.500.
const std::string v3_compact = crx_header("3.0", v3_rinex_header) +
                               "> 2022 01 01 00 00  0.0000000  0  2      G05E11\n"
                               "3&1234\n"
                               "3&20000000000 3&105000000000 &&07\n"
                               "3&21000000000  8\n"
                               "> 2022 01 01 00 00 15.0000000  4  2\n" +
                               rec("G    1 C1C", "SYS / # / OBS TYPES") +
                               rec("TYPES CHANGED", "COMMENT") +
                               "                   3\n"
                               "\n"
                               "3&20000001000  5\n"
                               "1000\n"
                               "                 1 &\n"
                               "\n"
                               "-1000\n"
                               "500\n";
const std::string v3_plain = v3_rinex_header + rec("", "END OF HEADER") +
                             "> 2022 01 01 00 00  0.0000000  0  2        .000000001234\n"
                             "G05  20000000.000   105000000.00007\n"
                             "E11  21000000.000 8\n"
                             "> 2022 01 01 00 00 15.0000000  4  2\n" +
                             rec("G    1 C1C", "SYS / # / OBS TYPES") +
                             rec("TYPES CHANGED", "COMMENT") +
                             "> 2022 01 01 00 00 30.0000000  0  2\n"
                             "G05  20000001.000 5\n"
                             "E11  21000001.000 8\n"
                             "> 2022 01 01 00 01  0.0000000  0  2\n"
                             "G05  20000000.000 5\n"
                             "E11  21000002.500 8\n";

TEST(Crx, RulesOfTheFormat) {
  std::vector<Problem> problems;
  // The station files show that real data decodes; these short ones narrow a failure down to a
  // rule, as each line exercises only a few.
  EXPECT_EQ(elvkit::gnss::crx_to_rinex(v1_compact, "v1.crx", problems), v1_plain);
  EXPECT_EQ(elvkit::gnss::crx_to_rinex(v3_compact, "v3.crx", problems), v3_plain);
  EXPECT_EQ(problems_text(problems), "");
}

// number counts from 1, and with comes without a line end, as the old one stays. The other lines
// keep their numbers, so calls can be nested. text must have that many lines: past the last, find
// gives npos and + 1 wraps round to the start.
std::string replace_line(std::string text, std::size_t number, const std::string& with) {
  std::size_t from = 0;
  for (std::size_t n = 1; n < number; ++n)
    from = text.find('\n', from) + 1;
  const std::size_t to = text.find('\n', from);
  return text.replace(from, to - from, with);
}

// The lines of text from line first (1-based) on.
std::string lines_from(const std::string& text, std::size_t first) {
  std::size_t from = 0;
  for (std::size_t n = 1; n < first; ++n)
    from = text.find('\n', from) + 1;
  return text.substr(from);
}

// The first n lines with their line ends. n must not exceed the lines present, or the search wraps
// to the start and counts again.
std::string first_lines(const std::string& text, std::size_t n) {
  std::size_t to = 0;
  for (std::size_t k = 0; k < n; ++k)
    to = text.find('\n', to) + 1;
  return text.substr(0, to);
}

// Hostile compact files: each damage reported where it is, the rest decoded.
TEST(Crx, HostileInputs) {
  // Lines of v3_compact: 1-2 compact header, 3-6 RINEX header, 7 first epoch, 8 clock, 9-10
  // records, 11-13 event, 14 epoch, 15 clock, 16-17, 18 epoch, 19 clock, 20-21.
  // v3_plain: 1-4 header, 5-7 first epoch, 8-10 event, 11-13, 14-16. Of v1_compact: 6, 10,
  // 14 epoch lines, 17-18 the event, 19 epoch, 22 G02, 23 epoch, 26 G02; of v1_plain: 16 and
  // 19 G02's records of epochs 4 and 5.
  struct Case {
    const char* what;
    // In the row with many satellites, the 20 characters of the difference and 27 blanks reach
    // column 47, just past the two satellites already listed from column 42 on. The 200 added
    // after them make 202, for which only two records follow.
    std::string compact;
    // An epoch cut short is left out whole, so the text ends at a complete one: thirteen lines of
    // v3_plain reach to the end of the second observation epoch. A last line without its line end
    // counts as cut, since 500 might be the start of a longer number.
    std::string plain;     // the decoded text expected
    std::string problems;  // "line: what" each, in order
    // Set where the text ends inside an epoch. Lines skipped to the end after damage are reported
    // but do not set it.
    bool truncated;
  };
  // The decoded text is still expected with bare line feeds: the CR belongs to the line end, not
  // to the last field.
  const std::string crlf = [] {
    std::string s;
    for (const char c : v3_compact)
      s += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return s;
  }();
  // The length is given because the constructor from a plain char pointer would stop at the NUL: 6
  // + 1 + 10 = 17 characters. The literal is in two pieces so that the zeros after \0 are not
  // taken as digits of the octal escape.
  const std::string e11_nul = std::string(
      "3&2100\0"
      "0000000  8",
      17);
  // E11 blank in every epoch: its arc never started.
  const std::string e11_blank =
      replace_line(replace_line(replace_line(v3_plain, 7, "E11"), 13, "E11"), 16, "E11");
  // Every satellite record a blank line: no types to read them by.
  std::string many_types_plain =
      replace_line(v1_plain, 2, rec_line("999999    L1    C1", "# / TYPES OF OBSERV"));
  // These are the satellite records of v1_plain. Epoch lines, clocks and the event's COMMENT stay,
  // as they can be decoded without the observation types.
  for (const std::size_t line : {5U, 6U, 8U, 9U, 11U, 15U, 16U, 18U, 19U, 21U, 22U, 24U, 25U})
    many_types_plain = replace_line(many_types_plain, line, "");
  const Case cases[] = {
      {"cut inside an epoch", v3_compact.substr(0, v3_compact.size() - 4),
       first_lines(v3_plain, 13),
       "21: file ends after 1 of 2 satellite records of an epoch: the epoch cut short is left "
       "out\n",
       true},
      {"last line without its end", v3_compact.substr(0, v3_compact.size() - 1),
       first_lines(v3_plain, 13),
       "21: last line without its end after 1 of 2 satellite records of an epoch: the epoch cut "
       "short is left out\n",
       true},
      {"cut before the clock line", first_lines(v3_compact, 18), first_lines(v3_plain, 13),
       "19: file ends before the clock line: the epoch cut short is left out\n", true},
      {"cut inside an event's records", first_lines(v3_compact, 12), first_lines(v3_plain, 7),
       "13: file ends inside the special records of an event: the epoch cut short is left out\n",
       true},
      {"CRLF line ends", crlf, v3_plain, "", false},
      {"NUL inside a number", replace_line(v3_compact, 10, e11_nul), e11_blank,
       "10: E11 observation 1: not a number: left blank until its arc starts again\n"
       "17: E11 observation 1: difference without its arc: left blank until it starts again\n"
       "21: E11 observation 1: difference without its arc: left blank until it starts again\n",
       false},
      {"fewer satellites listed than announced",
       replace_line(v3_compact, 7, "> 2022 01 01 00 00  0.0000000  0999      G05E11"),
       replace_line(replace_line(replace_line(v3_plain, 5,
                                              "> 2022 01 01 00 00  0.0000000  0999        "
                                              ".000000001234"),
                                 11, "> 2022 01 01 00 00 30.0000000  0999"),
                    14, "> 2022 01 01 00 01  0.0000000  0999"),
       // The count goes on in the epoch lines given as differences.
       "7: 999 satellites announced and 2 listed: the listed ones read\n"
       "14: 999 satellites announced and 2 listed: the listed ones read\n"
       "18: 999 satellites announced and 2 listed: the listed ones read\n",
       false},
      {"many satellites listed, few records",
       replace_line(v3_compact, 18,
                    "                 1 &" + std::string(27, ' ') + std::string(3 * 200, 'G')),
       first_lines(v3_plain, 13),
       "18: 2 satellites announced and 202 listed: the listed ones read\n"
       "22: file ends after 2 of 202 satellite records of an epoch: the epoch cut short is left "
       "out\n",
       true},
      {"difference overflows", replace_line(v3_compact, 21, "9223372036854775807"),
       replace_line(v3_plain, 16, "E11"),
       "21: E11 observation 1: the value overflows: left blank until its arc starts again\n",
       false},
      {"number past 64 bits", replace_line(v3_compact, 21, "99999999999999999999"),
       replace_line(v3_plain, 16, "E11"),
       "21: E11 observation 1: not a number: left blank until its arc starts again\n", false},
      {"value too wide for F14.3", replace_line(v3_compact, 10, "3&100000000000000  8"), e11_blank,
       "10: E11 observation 1: too large for its field: left blank\n"
       "17: E11 observation 1: too large for its field: left blank\n"
       "21: E11 observation 1: too large for its field: left blank\n",
       false},
      {"bad event flag",
       replace_line(v3_compact, 7, "> 2022 01 01 00 00  0.0000000  9  2      G05E11"),
       first_lines(v3_plain, 4) + lines_from(first_lines(v3_plain, 10), 8),
       "7: not an epoch line: lines skipped up to the next epoch given in full\n"
       "11: 3 lines skipped: decoding goes on at this epoch given in full\n"
       "14: epoch line given as a difference with no epoch line before it: lines skipped up to "
       "the next epoch given in full\n"
       "21: 7 lines skipped to the end: no epoch given in full after them\n",
       false},
      {"blank line for an epoch line", replace_line(v3_compact, 18, ""), first_lines(v3_plain, 13),
       "18: blank line where an epoch line belongs: lines skipped up to the next epoch given in "
       "full\n"
       "21: 3 lines skipped to the end: no epoch given in full after them\n",
       false},
      {"satellite back with a difference, not afresh", replace_line(v1_compact, 22, "100 3&300100"),
       replace_line(replace_line(v1_plain, 16, std::string(23, ' ') + "300.100"), 19,
                    std::string(23, ' ') + "300.100"),
       // Decoding goes on at the field's next n& (epoch 7).
       "22: G02 observation 1: difference without its arc: left blank until it starts again\n"
       "26: G02 observation 1: difference without its arc: left blank until it starts again\n",
       false},
      {"a million observation types",
       replace_line(v1_compact, 4, rec_line("999999    L1    C1", "# / TYPES OF OBSERV")),
       many_types_plain,
       "4: 999999 observation types: more than 999 not read\n"
       "8: no observation types read from the header: the satellite records left blank\n",
       false},
      {"no satellite",
       replace_line(v3_compact, 7, "> 2022 01 01 00 00  0.0000000  0  2      G05E1X"),
       replace_line(replace_line(replace_line(v3_plain, 7, "E1X"), 13, "E1X"), 16, "E1X"),
       "10: \"E1X\" is no satellite: its record left blank\n"
       "17: \"E1X\" is no satellite: its record left blank\n"
       "21: \"E1X\" is no satellite: its record left blank\n",
       false},
      {"system without types",
       replace_line(v3_compact, 7, "> 2022 01 01 00 00  0.0000000  0  2      G05X11"),
       replace_line(replace_line(replace_line(v3_plain, 7, "X11"), 13, "X11"), 16, "X11"),
       "10: satellite X11 of a system without observation types: its records left blank\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Problem> problems;
    // Goes through obs_text_from_bytes because crx_to_rinex returns the text alone, without the
    // truncated flag.
    const ObsText t = elvkit::gnss::obs_text_from_bytes(c.compact, "h.crx", problems);
    EXPECT_EQ(t.text, c.plain);
    std::string got;
    for (const Problem& p : problems) {
      EXPECT_EQ(p.file, "h.crx");
      // Line and wording of each report go into one string, so the comparison checks their number
      // and order too, and shows an extra one.
      got += std::to_string(p.line) + ": " + p.what + "\n";
    }
    EXPECT_EQ(got, c.problems);
    EXPECT_EQ(t.truncated, c.truncated);
  }
}

// Input that cannot be decoded at all.
TEST(Crx, RefusedWhole) {
  // The label starts in column 61, so stepping back 60 characters removes its whole record. An
  // epoch line then follows a header that was not closed.
  const std::string no_end =
      v3_compact.substr(0, v3_compact.find("END OF HEADER") - 60) + "> 2022 01 01\n";
  const struct {
    const char* what;
    std::string compact;
    const char* error;
  } cases[] = {
      {"no END OF HEADER", no_end, "h.crx: compact RINEX header without END OF HEADER"},
      {"unknown version", "2.0" + v3_compact.substr(3),
       "h.crx:1: compact RINEX version 2.0 is not read (1.0 and 3.0 are)"},
      {"versions mixed", "1.0" + v3_compact.substr(3),
       "h.crx:3: compact RINEX 1.0 holds RINEX 2, not 3.04"},
      {"RINEX 2 in 3.0", "3.0" + v1_compact.substr(3),
       "h.crx:3: compact RINEX 3.0 holds RINEX 3 and 4, not 2.11"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Problem> problems;
    try {
      (void)elvkit::gnss::crx_to_rinex(c.compact, "h.crx", problems);
      ADD_FAILURE() << "decoded";
    } catch (const InputError& e) {
      // The whole message is compared, file and line included, as it is all a caller gets when no
      // text comes back.
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

}  // namespace

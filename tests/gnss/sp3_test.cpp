// SP3 writer and reader: real precise-orbit files read, written and read back unchanged; the
// writer's columns on a small file; bad input skipped with where and why, never misread.
#include "elvkit/gnss/sp3.hpp"
#include "tests/support/gnss_data.hpp"
#include "tests/support/gzip.hpp"
#include "tests/support/measures.hpp"
#include "tests/support/random.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

using elvkit::testsupport::at;

using elvkit::gnss::Calendar;
using elvkit::gnss::from_calendar;
using elvkit::gnss::InputError;
using elvkit::gnss::parse_sp3;
using elvkit::gnss::read_sp3_file;
using elvkit::gnss::SatId;
using elvkit::gnss::Sp3Entry;
using elvkit::gnss::Sp3Epoch;
using elvkit::gnss::Sp3File;
using elvkit::gnss::Sp3Header;
using elvkit::gnss::Sp3Position;
using elvkit::gnss::System;
using elvkit::gnss::Time;
using elvkit::testsupport::data_path;
using elvkit::testsupport::gzip_of;

// The whole output goes into one string so that tests can compare it byte for byte. write_sp3 is
// not among the using-declarations above; the call is found through the namespace of its argument.
std::string written(const Sp3File& f) {
  std::ostringstream os;
  write_sp3(os, f);
  return os.str();
}

// Flattens the problem list to one "file:line: what" line per entry, such as "f:28: no EOF line:
// the file is truncated". Comparing the result with one string checks count, order, position and
// wording together, and an empty string means that nothing was reported.
std::string problems_of(const Sp3File& f) {
  std::string s;
  for (const auto& p : f.problems)
    s += p.file + ":" + std::to_string(p.line) + ": " + p.what + "\n";
  return s;
}

// ---- real files ---------------------------------------------------------------------------

struct RealFile {
  // Passed to data_path, so it is relative to the test data directory and may include a
  // subdirectory.
  const char* name;
  char version, file_type;
  // What the file actually holds. The satellite count is also the number of records expected at
  // each epoch.
  std::size_t sats, epochs;
  // What the header claims. The two excerpts claim more than they hold, 576 against 13 and 289
  // against 17; that mismatch and the absent EOF line are the two problems the read test expects
  // of them.
  int stated_epochs;
  double interval_s;
  const char* coord_sys;
  bool has_eof;  // the excerpts in the repository end without one
  SatId first_sat;
  Sp3Position first_pos;
  // NAN means that no clock is expected. It cannot be compared directly, since NaN is unequal even
  // to itself, so the read test branches on isnan.
  double first_clock_us;
};

// Shared by the read test and the round-trip test, so a new row is checked by both. The rows cover
// versions c and d, plain and gzip files, one system and several, and complete files as well as
// excerpts.
const RealFile real_files[] = {
    {"igs15904.sp3",
     'c',
     'G',
     32,
     96,
     96,
     900.0,
     "IGS05",
     true,
     {System::gps, 1},
     {18392.619117, 7490.690408, -17846.346485},
     NAN},
    {"gnss/GRG0MGXFIN_20201770000_01D_15M_ORB.SP3.gz",
     'c',
     'M',
     75,
     96,
     96,
     900.0,
     "IGb14",
     true,
     {System::galileo, 1},
     {-11562.163582, 14053.114306, 23345.128269},
     -884.707516},
    {"gnss/COD0MGXFIN_20230010000_01D_05M_ORB.SP3.gz",
     'd',
     'M',
     116,
     289,
     289,
     300.0,
     "IGS20",
     true,
     {System::gps, 1},
     {13294.139155, -16851.109420, 15098.239689},
     230.219510},
    {"gnss/WUM0MGXULT_20220010000_01H_05M_ORB.SP3",
     'd',
     'M',
     112,
     13,
     576,
     300.0,
     "IGS14",
     false,
     {System::gps, 1},
     {13902.419961, -21881.923149, 4581.088139},
     469.990959},
    {"gnss/COD0MGXFIN_20201360000_01D_05M_ORB.SP3",
     'd',
     'M',
     92,
     17,
     289,
     300.0,
     "IGS14",
     false,
     {System::gps, 1},
     {8123.100810, -18285.231815, -17510.495774},
     -380.196123},
};

TEST(Sp3Read, RealFilesHeaderAndFirstRecord) {
  for (const RealFile& r : real_files) {
    SCOPED_TRACE(r.name);
    const Sp3File f = read_sp3_file(data_path(r.name));
    EXPECT_EQ(f.header.version, r.version);
    EXPECT_EQ(f.header.pos_vel, 'P');
    EXPECT_EQ(f.header.file_type, r.file_type);
    EXPECT_EQ(f.header.time_system, "GPS");
    EXPECT_EQ(f.header.coord_sys, r.coord_sys);
    EXPECT_EQ(f.header.sats.size(), r.sats);
    EXPECT_EQ(f.header.accuracy.size(), r.sats);
    EXPECT_EQ(f.header.num_epochs, r.stated_epochs);
    EXPECT_EQ(f.header.interval_s, r.interval_s);
    EXPECT_GE(f.header.comments.size(), 4u);
    // Fatal on mismatch, because front() below needs at least one epoch.
    ASSERT_EQ(f.epochs.size(), r.epochs);
    EXPECT_EQ(f.has_eof, r.has_eof);
    // Only complete files are held to this. For excerpts the round-trip test checks instead that a
    // rewritten header starts at the first epoch held.
    if (r.has_eof) {
      EXPECT_EQ(f.header.start, f.epochs.front().t);
    }
    // Starts at 1 because each epoch is compared with the one before it. The difference must equal
    // the interval exactly, so a skipped or repeated epoch fails here.
    for (std::size_t k = 1; k < f.epochs.size(); ++k)
      EXPECT_EQ(elvkit::gnss::diff(f.epochs[k].t, f.epochs[k - 1].t), r.interval_s);
    // Every satellite of the list at every epoch, in list order, in these files.
    for (const Sp3Epoch& e : f.epochs) {
      // Fatal, so that the index i below stays within the header's list, whose size was compared
      // with the same r.sats above.
      ASSERT_EQ(e.sats.size(), r.sats);
      for (std::size_t i = 0; i < e.sats.size(); ++i)
        EXPECT_EQ(e.sats[i].sat, f.header.sats[i]);
    }
    const Sp3Entry& first = f.epochs.front().sats.front();
    EXPECT_EQ(first.sat, r.first_sat);
    ASSERT_TRUE(first.pos);
    EXPECT_EQ(first.pos->x_km, r.first_pos.x_km);
    EXPECT_EQ(first.pos->y_km, r.first_pos.y_km);
    EXPECT_EQ(first.pos->z_km, r.first_pos.z_km);
    // clock_us is an optional. In the other branch it is compared directly with a double, and an
    // empty optional is unequal to any number, so a missing clock fails there without a separate
    // check.
    if (std::isnan(r.first_clock_us))
      EXPECT_FALSE(first.clock_us);
    else
      EXPECT_EQ(first.clock_us, r.first_clock_us);
    // A complete file reads without a problem; an excerpt says it is cut short.
    if (r.has_eof)
      EXPECT_EQ(problems_of(f), "");
    else
      EXPECT_EQ(f.problems.size(), 2u) << problems_of(f);
  }
}

TEST(Sp3Read, Igs15904Details) {
  const Sp3File f = read_sp3_file(data_path("igs15904.sp3"));
  EXPECT_EQ(f.header.start, at(2010, 7, 1, 0, 0, 0.0));
  EXPECT_EQ(f.header.data_used, "ORBIT");
  EXPECT_EQ(f.header.orbit_type, "HLM");
  // The agency field is four columns wide but the expected text has three letters: header strings
  // are returned without their padding.
  EXPECT_EQ(f.header.agency, "IGS");
  // "++ 0 2 2 2 2 2 2 2 2 2 3": G01 unknown, G02 2^2 mm, G11 2^3 mm.
  EXPECT_EQ(f.header.accuracy[0], 0);
  // accuracy runs parallel to sats, so index 1 is the second satellite of the list and index 10
  // the eleventh.
  EXPECT_EQ(f.header.accuracy[1], 2);
  EXPECT_EQ(f.header.accuracy[10], 3);
  EXPECT_EQ(f.header.comments[1], "cod emr esa gfz grg jpl mit ngs sio");
  // 96 epochs at 900 s span 95 steps, 85,500 s, which puts the last one at 23:45 and not at
  // midnight.
  EXPECT_EQ(f.epochs.back().t, at(2010, 7, 1, 23, 45, 0.0));
}

// Each file goes through read, write, read and write again. The first comparison shows that no
// value is lost, the second that the output is a fixed point of the writer.
TEST(Sp3RoundTrip, RealFilesWriteAndReadBackUnchanged) {
  for (const RealFile& r : real_files) {
    SCOPED_TRACE(r.name);
    const Sp3File f = read_sp3_file(data_path(r.name));
    const std::string text = written(f);
    // The second argument is only a label here: it is the file name that would appear in front of
    // a problem.
    const Sp3File g = parse_sp3(text, "written");
    // This holds for the excerpts too: the writer adds the EOF line and states the number of
    // epochs it really writes, so their two problems are gone after one pass.
    EXPECT_EQ(problems_of(g), "");
    EXPECT_TRUE(g.has_eof);
    // The writer puts out version d whatever was read; the first file in the table is version c.
    EXPECT_EQ(g.header.version, 'd');
    // Start and epoch count come from the epochs held, not from the header that was read. For the
    // excerpt that states 576 epochs and holds 13, the rewritten header must say 13.
    EXPECT_EQ(g.header.start, f.epochs.front().t);
    EXPECT_EQ(g.header.num_epochs, static_cast<int>(f.epochs.size()));
    EXPECT_EQ(g.header.interval_s, f.header.interval_s);
    EXPECT_EQ(g.header.file_type, f.header.file_type);
    EXPECT_EQ(g.header.data_used, f.header.data_used);
    EXPECT_EQ(g.header.coord_sys, f.header.coord_sys);
    EXPECT_EQ(g.header.orbit_type, f.header.orbit_type);
    EXPECT_EQ(g.header.agency, f.header.agency);
    EXPECT_EQ(g.header.sats, f.header.sats);
    EXPECT_EQ(g.header.accuracy, f.header.accuracy);
    EXPECT_EQ(g.header.comments, f.header.comments);
    // The size checks here and in the loop are fatal because both files are indexed together
    // afterwards.
    ASSERT_EQ(g.epochs.size(), f.epochs.size());
    for (std::size_t k = 0; k < f.epochs.size(); ++k) {
      ASSERT_EQ(g.epochs[k].t, f.epochs[k].t);
      ASSERT_EQ(g.epochs[k].sats.size(), f.epochs[k].sats.size());
      for (std::size_t i = 0; i < f.epochs[k].sats.size(); ++i) {
        const Sp3Entry &a = f.epochs[k].sats[i], &b = g.epochs[k].sats[i];
        ASSERT_EQ(a.sat, b.sat);
        // Compared before the coordinates, so that b.pos is dereferenced only when it holds a
        // value, as a.pos does.
        ASSERT_EQ(a.pos.has_value(), b.pos.has_value());
        if (a.pos) {
          // Exact equality is sound: the files give six decimals, the writer prints six, and the
          // same decimal text parses to the same double.
          ASSERT_EQ(a.pos->x_km, b.pos->x_km);
          ASSERT_EQ(a.pos->y_km, b.pos->y_km);
          ASSERT_EQ(a.pos->z_km, b.pos->z_km);
        }
        // Compares two optionals: both empty counts as equal, one empty and one filled does not.
        ASSERT_EQ(a.clock_us, b.clock_us);
      }
    }
    // What this writer writes, it writes again to the byte.
    EXPECT_EQ(written(g), text);
  }
}

TEST(Sp3RoundTrip, GzipOfWrittenFileReadsTheSame) {
  const Sp3File f = read_sp3_file(data_path("igs15904.sp3"));
  const std::string text = written(f);
  // The same entry point takes plain and compressed bytes; it recognises gzip from the data, not
  // from the name "z".
  EXPECT_EQ(written(parse_sp3(gzip_of(text), "z")), text);
  // Two gzip members one after the other are one stream, as gzip itself reads them.
  const std::string half = text.substr(0, text.size() / 2);
  EXPECT_EQ(written(parse_sp3(gzip_of(half) + gzip_of(text.substr(half.size())), "zz")), text);
  // Cut short: the whole lines before the cut, and two problems that say so.
  const std::string z = gzip_of(text);
  // Half of the compressed bytes, not half of the text, so how many lines can be recovered depends
  // on the compression. That is why the epoch count below is only bounded and the problems are
  // searched for without their line numbers.
  const Sp3File cut = parse_sp3(z.substr(0, z.size() / 2), "cut");
  EXPECT_FALSE(cut.has_eof);
  EXPECT_GT(cut.epochs.size(), 10u);
  EXPECT_LT(cut.epochs.size(), f.epochs.size());
  const std::string problems = problems_of(cut);
  EXPECT_NE(problems.find(": gzip data cut short\n"), std::string::npos) << problems;
  EXPECT_NE(problems.find(": no EOF line: the file is truncated\n"), std::string::npos) << problems;
  // A record cut off by the end of the data must be dropped and not half filled: each one kept
  // must have a position with a nonzero Z.
  for (const Sp3Epoch& e : cut.epochs)
    for (const Sp3Entry& s : e.sats)
      ASSERT_TRUE(s.pos && s.pos->z_km != 0.0);
}

// ---- the writer's columns -----------------------------------------------------------------

// Two satellites, two epochs: G05 has no clock at the first and nothing at the second.
Sp3File small_file() {
  // Start, epoch count and file type are left unset on purpose of the test below: its expected
  // text still has the start of the first epoch, a count of 2 and the mixed type M, which the
  // writer derives from the epochs and satellites.
  Sp3File f;
  f.header.data_used = "ORBIT";
  f.header.coord_sys = "WGS84";
  f.header.orbit_type = "BCT";
  f.header.agency = "ELVK";
  f.header.interval_s = 300.0;
  f.header.sats = {{System::gps, 5}, {System::glonass, 24}};
  // In the order of sats: 11 belongs to G05 and 13 to R24. The list test near the end relies on
  // the two being different.
  f.header.accuracy = {11, 13};
  f.header.comments = {"two satellites"};
  const Time t0 = at(2020, 5, 15, 14, 20, 0.0);
  f.epochs.push_back(
      {t0,
       {{{System::gps, 5}, Sp3Position{-17285.372108, 6284.939256, 19095.281452}, std::nullopt},
        {{System::glonass, 24}, Sp3Position{1.5, -2.25, 3.0}, -12.5}}});
  // The second epoch is one header interval after the first. Its R24 clock, 0.000001, is the
  // smallest positive value that six decimals can show.
  f.epochs.push_back({elvkit::gnss::add(t0, 300.0),
                      {{{System::gps, 5}, std::nullopt, std::nullopt},
                       {{System::glonass, 24}, Sp3Position{1.5, -2.25, 3.0}, 0.000001}}});
  return f;
}

TEST(Sp3Write, SmallFileColumnByColumn) {
  // Columns as the format lays them out: line 1 start epoch from 4, epoch count 33-39, data
  // used 41-45, frame 47-51, orbit type 53-55, agency 57-60; line 2 week 4-7, seconds of week
  // 9-23, interval 25-38, MJD 40-44, day fraction 46-60; satellite count 4-6 and names from
  // column 10, at least five "+" and five "++" lines; positions 14.6 km, clocks 14.6 us.
  const std::string want =
      "#dP2020  5 15 14 20  0.00000000       2 ORBIT WGS84 BCT ELVK\n"
      "## 2105 483600.00000000   300.00000000 58984 0.5972222222222\n"
      "+    2   G05R24  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0\n"
      "+          0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0\n"
      "+          0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0\n"
      "+          0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0\n"
      "+          0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0\n"
      "++        11 13  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0\n"
      "++         0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0\n"
      "++         0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0\n"
      "++         0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0\n"
      "++         0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0\n"
      "%c M  cc GPS ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc\n"
      "%c cc cc ccc ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc\n"
      "%f  0.0000000  0.000000000  0.00000000000  0.000000000000000\n"
      "%f  0.0000000  0.000000000  0.00000000000  0.000000000000000\n"
      "%i    0    0    0    0      0      0      0      0         0\n"
      "%i    0    0    0    0      0      0      0      0         0\n"
      "/* two satellites\n"
      "/*\n"
      "/*\n"
      "/*\n"
      "*  2020  5 15 14 20  0.00000000\n"
      "PG05 -17285.372108   6284.939256  19095.281452 999999.999999\n"
      "PR24      1.500000     -2.250000      3.000000    -12.500000\n"
      "*  2020  5 15 14 25  0.00000000\n"
      "PG05      0.000000      0.000000      0.000000 999999.999999\n"
      "PR24      1.500000     -2.250000      3.000000      0.000001\n"
      "EOF\n";
  EXPECT_EQ(written(small_file()), want);
}

TEST(Sp3Write, HeaderLineTwoMatchesRealFiles) {
  // Week, seconds of week, MJD and day fraction as the precise-orbit files of those days
  // state them.
  struct Case {
    Time start;
    double interval_s;
    const char* line2;
  };
  // The last row guards the rounding of negative times. Noon on 5 January 1980 is 43,200 s before
  // the origin; rounding down gives week -1 and 604,800 - 43,200 = 561,600 s, where rounding
  // toward zero would give week 0 and negative seconds.
  const Case cases[] = {
      {at(2020, 5, 15, 0, 0, 0.0), 300.0,
       "## 2105 432000.00000000   300.00000000 58984 0.0000000000000"},
      {at(2021, 12, 31, 0, 0, 0.0), 300.0,
       "## 2190 432000.00000000   300.00000000 59579 0.0000000000000"},
      {at(2020, 6, 25, 0, 0, 0.0), 900.0,
       "## 2111 345600.00000000   900.00000000 59025 0.0000000000000"},
      {at(2010, 7, 1, 0, 0, 0.0), 900.0,
       "## 1590 345600.00000000   900.00000000 55378 0.0000000000000"},
      // Before the GPS time origin: week -1, the last day of it.
      {at(1980, 1, 5, 12, 0, 0.0), 30.0,
       "##   -1 561600.00000000    30.00000000 44243 0.5000000000000"},
  };
  for (const Case& c : cases) {
    // There are no epochs here, so the start time is taken from the header itself. Satellites and
    // the text fields stay at their defaults because only the second line is examined.
    Sp3Header h;
    h.start = c.start;
    h.interval_s = c.interval_s;
    std::ostringstream os;
    write_sp3_header(os, h);
    const std::string text = os.str();
    // The index just after the first line break, where line two begins; the text up to the next
    // break is what gets compared.
    const std::size_t from = text.find('\n') + 1;
    EXPECT_EQ(text.substr(from, text.find('\n', from) - from), c.line2);
  }
}

TEST(Sp3Write, EdgesOfTheFields) {
  Sp3File f = small_file();
  // Just short of a whole minute prints as that minute, not as second 60.
  f.epochs[0].t = elvkit::gnss::add(at(2020, 5, 15, 14, 19, 0.0), 59.999999999);
  // Too large for the 14.6 fields, or not a number: written as missing, never as asterisks.
  f.epochs[0].sats[0] = {{System::gps, 5}, Sp3Position{1e7, 1.0, 1.0}, 1e6};
  // One bad coordinate voids the whole position: the two good values of 1.0 are not written
  // either, and the record gets three zeros. The infinite clock becomes the missing marker
  // independently of that.
  f.epochs[0].sats[1] = {{System::glonass, 24}, Sp3Position{1.0, NAN, 1.0}, INFINITY};
  // -999999.999999 fills all 14 columns, so the expected record has no space between the satellite
  // name and the coordinate. A reader must therefore split by column and not at blanks.
  f.epochs[1].sats[0] = {{System::gps, 5}, Sp3Position{-999999.999999, 1.0, 1.0}, -999999.9999};
  // A clock that prints as 999999.999999: a reader takes it for missing, so it is written so
  // (found by fuzzing: the file read back wrote differently).
  f.epochs[1].sats[1] = {{System::glonass, 24}, Sp3Position{1.0, NAN, 1.0}, 999999.9999991};
  const std::string text = written(f);
  // The epoch is set to 14:19 plus 59.999999999 s. Rounded to eight decimals the seconds would
  // print as 60.00000000, so the carry has to reach the minute.
  EXPECT_NE(text.find("\n*  2020  5 15 14 20  0.00000000\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nPG05      0.000000      0.000000      0.000000 999999.999999\n"
                      "PR24      0.000000      0.000000      0.000000 999999.999999\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nPG05-999999.999999      1.000000      1.000000-999999.999900\n"
                      "PR24      0.000000      0.000000      0.000000 999999.999999\n"),
            std::string::npos)
      << text;
}

TEST(Sp3Write, CoordinateNearZeroIsNotTheMissingMarker) {
  // A geostationary satellite on the equator has Z = 0 exactly. Printed as 0.000000 it would
  // read as a missing position, so a real coordinate within 0.5 mm of zero is written 1 mm
  // away, on its own side; the other coordinates and the clock are untouched.
  struct Case {
    double z_km;
    // The full field of 14 columns with its leading blanks, so that it can be joined into the
    // expected record as it is.
    const char* z_text;
  };
  // 4e-7 km would round to 0.000000 and is moved to 0.000001, while 6e-7 rounds there by itself.
  // Minus zero must go to the negative side, which takes the sign bit to see, since -0.0 < 0.0 is
  // false. The last two rows must not be moved.
  const Case cases[] = {
      {0.0, "      0.000001"},     {-0.0, "     -0.000001"},        {4e-7, "      0.000001"},
      {-4.9e-7, "     -0.000001"}, {6e-7, "      0.000001"},        {-1e-6, "     -0.000001"},
      {2e-6, "      0.000002"},    {-12.3456784, "    -12.345678"},
  };
  for (const Case& c : cases) {
    Sp3File f = small_file();
    f.epochs[0].sats[0].pos = Sp3Position{-34130.5, 21360.25, c.z_km};
    f.epochs[0].sats[0].clock_us = 1.5;
    const std::string text = written(f);
    // Begins and ends with a line break, so the whole record has to match, including the untouched
    // X, Y and clock.
    const std::string line =
        std::string("\nPG05 -34130.500000  21360.250000") + c.z_text + "      1.500000\n";
    EXPECT_NE(text.find(line), std::string::npos) << c.z_km << "\n" << text;
    const Sp3File g = parse_sp3(text, "back");
    ASSERT_TRUE(g.epochs[0].sats[0].pos) << c.z_km;
    // The tolerance is the largest shift allowed, 1 mm: an exact zero comes back as 0.000001.
    EXPECT_NEAR(g.epochs[0].sats[0].pos->z_km, c.z_km, 1e-6) << c.z_km;
    // A coordinate already moved to 0.000001 must not be moved again on the next write.
    EXPECT_EQ(written(g), text);
  }
}

// What printf("%14.6f") writes for the fields, and what the writer's rules make of it: a
// value too large for its field missing (a position then as all zeros), a coordinate that
// reads back as zero moved 1 mm off it, a clock that reads back as missing written so.
bool fits_field(double v) {
  return std::isfinite(v) && std::fabs(v) < 999999.9999994;
}
std::string printf_field(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%14.6f", v);
  return text;
}
std::string printf_coordinate(double v) {
  const std::string text = printf_field(v);
  return std::strtod(text.c_str(), nullptr) == 0.0 ? printf_field(std::copysign(1e-6, v)) : text;
}
std::string printf_clock(double v) {
  const std::string missing = printf_field(999999.999999);
  if (!fits_field(v)) return missing;
  const std::string text = printf_field(v);
  return std::fabs(std::strtod(text.c_str(), nullptr)) >= 999999.9999985 ? missing : text;
}

TEST(Sp3Write, FieldsAsPrintfWritesThem) {
  // The position and clock fields byte for byte as printf writes them: halves of the last
  // digit (rounded as the binary value lies, ties to even), the neighbours of zero and of
  // the missing clock, the fields' limits, then many random values of every magnitude.
  std::vector<double> values = {0.0,
                                -0.0,
                                5e-7,
                                -5e-7,
                                1.5e-6,
                                2.5e-6,
                                0.0000005000001,
                                1.0000005,
                                2.0000005,
                                -3.0000025,
                                0.1234565,
                                26559.7105445,
                                999999.999998,
                                999999.9999985,
                                999999.999999,
                                999999.9999993,
                                999999.9999994,
                                -999999.9999984,
                                -999999.9999986,
                                1e7};
  for (const double v : {5e-7, 999999.9999985, 999999.9999994})
    for (const double dir : {-1.0, 1.0}) {
      values.push_back(std::nextafter(v, dir * 2e6));
      values.push_back(-std::nextafter(v, dir * 2e6));
    }
  elvkit::testsupport::Rng rng{28};
  for (int i = 0; i < 3000; ++i) {
    const double magnitude = std::pow(10.0, rng.uniform(-8.0, 6.5));
    values.push_back(rng.below(2) == 0 ? magnitude : -magnitude);
  }
  for (const double v : values) {
    Sp3File f = small_file();
    f.epochs.resize(1);
    f.epochs[0].sats = {{{System::gps, 5}, Sp3Position{v, 1.0, -v}, v}};
    const std::string text = written(f);
    const std::string position =
        fits_field(v) ? printf_coordinate(v) + printf_field(1.0) + printf_coordinate(-v)
                      : printf_field(0.0) + printf_field(0.0) + printf_field(0.0);
    const std::string want = "\nPG05" + position + printf_clock(v) + "\n";
    EXPECT_NE(text.find(want), std::string::npos)
        << elvkit::testsupport::bits_of(v) << "\nwant" << want;
  }
}

TEST(Sp3Write, SatelliteListBeyondFiveLinesAndLongComments) {
  Sp3File f;
  for (const System s : {System::gps, System::glonass, System::galileo, System::beidou})
    for (int prn = 1; prn <= 30; ++prn)
      f.header.sats.push_back({s, prn});
  // One accuracy code for each satellite, keeping the two lists the same length.
  f.header.accuracy.assign(f.header.sats.size(), 7);
  f.header.comments = {std::string(100, 'x'), "a", "b", "c", "d"};
  // Without epochs the writer has only this field to take the start time from.
  f.header.start = at(2023, 1, 1, 0, 0, 0.0);
  const std::string text = written(f);
  EXPECT_EQ(text.substr(0, 3), "#dP");
  // 120 satellites: eight lines of 17, the count in three digits.
  EXPECT_NE(text.find("\n+  120   G01G02"), std::string::npos);
  EXPECT_NE(text.find("\n+        G18G19"), std::string::npos);
  // Seven full lines hold 7 x 17 = 119 satellites, so the eighth has only the last one, C30, and
  // 16 zeros as filler.
  EXPECT_NE(text.find("\n+        C30  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0\n"),
            std::string::npos);
  EXPECT_NE(text.find("\n/* " + std::string(77, 'x') + "\n/* a\n"), std::string::npos);
  std::istringstream lines(text);
  std::string l;
  int plus = 0, plusplus = 0;
  while (std::getline(lines, l)) {
    EXPECT_LE(l.size(), 80u) << l;
    // The blank in "+ " keeps the "++" lines out of this count. Each bool adds 0 or 1.
    plus += l.starts_with("+ ");
    plusplus += l.starts_with("++");
  }
  EXPECT_EQ(plus, 8);
  EXPECT_EQ(plusplus, 8);
  const Sp3File g = parse_sp3(text, "wide");
  EXPECT_EQ(g.header.sats, f.header.sats);
  EXPECT_EQ(g.header.accuracy, f.header.accuracy);
  // Only the number is compared, because the first comment comes back shortened.
  EXPECT_EQ(g.header.comments.size(), 5u);
  EXPECT_EQ(g.header.file_type, 'M');
}

// Satellites of a single system give that system's letter, and two systems give M. SBAS alone and
// an empty list also give M.
TEST(Sp3Write, FileTypeFollowsTheSatellites) {
  using elvkit::gnss::sp3_file_type;
  EXPECT_EQ(sp3_file_type({{System::galileo, 1}, {System::galileo, 2}}), 'E');
  EXPECT_EQ(sp3_file_type({{System::beidou, 1}}), 'C');
  EXPECT_EQ(sp3_file_type({{System::gps, 1}, {System::qzss, 2}}), 'M');
  EXPECT_EQ(sp3_file_type({{System::sbas, 27}}), 'M');
  EXPECT_EQ(sp3_file_type({}), 'M');
}

// ---- bad input ----------------------------------------------------------------------------

std::string small_text() {
  // The reader tests take their input from the writer, so their line numbers and columns hold only
  // while the column-by-column test passes.
  return written(small_file());
}

// The small file with line n (1-based) replaced by repl ("" drops it).
std::string with_line(int n, const std::string& repl) {
  std::istringstream in(small_text());
  std::string out, l;
  // An n past the last line leaves the text as it was. Dropping a line moves the later ones up by
  // one, so problem line numbers shift with it.
  for (int k = 1; std::getline(in, l); ++k)
    if (k != n)
      out += l + "\n";
    else if (!repl.empty())
      out += repl + "\n";
  return out;
}

TEST(Sp3Read, OnlyThreeZeroCoordinatesMarkAMissingPosition) {
  // Another writer may print a real zero coordinate: one or two zeros beside nonzero ones are
  // a position; all three zero (in any spelling) is the marker.
  struct Case {
    const char* record;
    bool has_pos;
  };
  // The last two rows show that the test is on the parsed values and not on the text: "-0.000000",
  // "0.00" and a bare "0" all count as zero.
  const Case cases[] = {
      {"PG05 -34130.500000  21360.250000      0.000000      1.500000", true},
      {"PG05      0.000000      0.000000  26560.000000      1.500000", true},
      {"PG05      0.000000      0.000000      0.000000      1.500000", false},
      {"PG05     -0.000000      0.000000     -0.000000      1.500000", false},
      {"PG05          0.00           0.0             0      1.500000", false},
  };
  for (const Case& c : cases) {
    const std::string text = with_line(24, c.record);
    const Sp3File f = parse_sp3(text, "zeros");
    // A missing position is ordinary data and is not reported as a problem.
    EXPECT_TRUE(f.problems.empty()) << c.record;
    ASSERT_EQ(f.epochs.size(), 2u) << c.record;
    EXPECT_EQ(f.epochs[0].sats[0].pos.has_value(), c.has_pos) << c.record;
    // The clock is kept in each case, also where the position is missing: the two are marked
    // missing independently.
    EXPECT_EQ(f.epochs[0].sats[0].clock_us, 1.5) << c.record;
  }
}

// Input that cannot be used at all throws InputError, unlike a bad line in a usable file, which is
// skipped and listed in problems.
TEST(Sp3Read, UnreadableInputIsAnError) {
  const std::string text = small_text();
  const std::string z = gzip_of(text);
  std::string flipped = z;
  // XOR with a nonzero mask is certain to change the byte, whatever value the compressor put
  // there.
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x55);
  struct Case {
    const char* name;
    // A std::string and not a char pointer, because the binary case starts with a zero byte and
    // needs its length of 7 given explicitly.
    std::string bytes;
    const char* what;
  };
  const Case cases[] = {
      {"empty", "", "empty: empty file"},
      {"text", "hello\nworld\n", "text: not an SP3 file"},
      {"rinex", "     3.05           N: GNSS NAV DATA    M: MIXED", "rinex: not an SP3 file"},
      {"binary", std::string("\x00\x01\xff\xfe#dP", 7), "binary: not an SP3 file"},
      {"version e", "#eP2020  5 15", "version e: not an SP3 file"},
      {"gzip magic only", "\x1f\x8b", "gzip magic only: gzip data cut short"},
      {"gzip cut in its header", z.substr(0, 8), "gzip cut in its header: gzip data cut short"},
      {"gzip flipped", flipped, "gzip flipped: corrupt gzip data"},
      {"gzip of nothing", gzip_of(""), "gzip of nothing: empty file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      (void)parse_sp3(c.bytes, c.name);
      // Reached only when nothing was thrown. An exception of another type is not caught here and
      // fails the test as well.
      ADD_FAILURE() << "no error";
    } catch (const InputError& e) {
      // Only the beginning is compared, so a message may carry further detail after the expected
      // text.
      EXPECT_EQ(std::string(e.what()).substr(0, std::string(c.what).size()), c.what);
    }
  }
  // One path that does not exist and one that is a directory. Both messages must start with the
  // path and end with the operating system's own wording of the reason.
  for (const std::string& path : {data_path("no-such.sp3"), std::string(TEST_DATA_DIR)}) {
    try {
      (void)read_sp3_file(path);
      ADD_FAILURE() << path;
    } catch (const InputError& e) {
      const std::string what = e.what();
      EXPECT_EQ(what.substr(0, path.size() + 2), path + ": ");
      EXPECT_TRUE(what.ends_with("No such file or directory") || what.ends_with("Is a directory"))
          << what;
    }
  }
}

TEST(Sp3Read, MalformedLinesSkippedWithWhereAndWhy) {
  // Line numbers of the small file: 1-2 header, 3-7 "+", 8-12 "++", 13-18 %c %f %i,
  // 19-22 comments, 23 epoch, 24-25 records, 26 epoch, 27-28 records, 29 EOF.
  struct Case {
    const char* name;
    std::string text;
    const char* problems;  // expected problems, one per line
    std::size_t entries;   // records read, all epochs
  };
  const std::string eof_less = with_line(29, "");
  const Case cases[] = {
      {"clean", small_text(), "", 4},
      {"CRLF line ends",
       [] {
         std::string s;
         for (const char c : small_text())
           s += c == '\n' ? std::string("\r\n") : std::string(1, c);
         return s;
       }(),
       "", 4},
      {"no EOF", eof_less, "f:28: no EOF line: the file is truncated\n", 4},
      {"cut inside a record", eof_less.substr(0, eof_less.size() - 5),
       "f:28: record cut short, skipped\nf:28: no EOF line: the file is truncated\n", 3},
      {"bad epoch: its records are not given to the epoch before",
       with_line(26, "*  2020 13 15 14 25  0.00000000"),
       "f:26: epoch not understood; its records are skipped\n"
       "f:1: header states 2 epochs, the file holds 1\n",
       2},
      {"letters in a coordinate", with_line(24, "PG05 -17285.37x108   6284.939256  19095.281452"),
       "f:24: position not understood, record skipped\n", 3},
      {"nan clock", with_line(25, "PR24      1.500000     -2.250000      3.000000           nan"),
       "f:25: clock not understood, record skipped\n", 3},
      {"unknown satellite", with_line(25, "PX24      1.500000     -2.250000      3.000000"),
       "f:25: satellite not understood, record skipped\n", 3},
      {"record cut before the clock: kept without one",
       with_line(25, "PR24      1.500000     -2.250000      3.000000"), "", 4},
      {"record cut inside the position", with_line(25, "PR24      1.500000     -2.2"),
       "f:25: record cut short, skipped\n", 3},
      {"record before the first epoch", with_line(22, "PG05      1.0      1.0      1.0"),
       "f:22: position record before the first epoch, skipped\n", 4},
      {"stray line", with_line(22, "hello"), "f:22: line not understood, skipped\n", 4},
      {"anything after EOF is ignored", small_text() + "garbage\n\x01\x02\n", "", 4},
      {"epoch count wrong", with_line(1, "#dP2020  5 15 14 20  0.00000000       3 ORBIT"),
       "f:1: header states 3 epochs, the file holds 2\n", 4},
      {"start epoch garbled", with_line(1, "#dP2020 xx 15 14 20  0.00000000       2 ORBIT"),
       "f:1: start epoch not understood\n", 4},
      {"interval garbled", with_line(2, "## 2105 483600.00000000   abc"),
       "f:2: epoch interval not understood\n", 4},
      {"satellite count larger than the list",
       with_line(3, "+    3   G05R24  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0"),
       "f:3: satellite list holds 2 of the 3 satellites stated\n", 4},
      {"satellite in the list not understood",
       with_line(3, "+    2   X05R24  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0"),
       "f:3: satellite 'X05' not understood, left out\n", 4},
      {"binary bytes in a comment", with_line(20, std::string("/* \x00\xff\x7f", 6)), "", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The name "f" is the prefix of the expected problem lines.
    const Sp3File f = parse_sp3(c.text, "f");
    EXPECT_EQ(problems_of(f), c.problems);
    // Summed over all epochs. After the bad epoch line this gives 2; records wrongly given to the
    // epoch before would make it 4.
    std::size_t n = 0;
    for (const Sp3Epoch& e : f.epochs)
      n += e.sats.size();
    EXPECT_EQ(n, c.entries);
  }
}

TEST(Sp3Read, ProblemsCappedWithTheRestCounted) {
  // 1,200 stray lines before the first epoch, in a gzip stream that lost its trailer: the
  // cut's note past the cap is counted like the rest.
  std::istringstream in(small_text());
  std::string text, l;
  for (int n = 1; std::getline(in, l); ++n) {
    if (n == 22)
      for (int i = 0; i < 1200; ++i)
        text += "hello\n";
    text += l + "\n";
  }
  const std::string z = gzip_of(text);
  // A gzip trailer is 8 bytes, checksum and length. The compressed data before it is complete, so
  // the EOF line is still read and the cut adds just one problem.
  const Sp3File f = parse_sp3(z.substr(0, z.size() - 8), "f");
  // The extra entry is the closing summary. 1,200 stray lines and the cut make 1,201 problems;
  // with 201 unlisted, 1,000 are listed in full.
  ASSERT_EQ(f.problems.size(), elvkit::gnss::max_problems + 1);
  EXPECT_EQ(f.problems[elvkit::gnss::max_problems - 1].what, "line not understood, skipped");
  EXPECT_EQ(f.problems.back().what, "201 more problems not listed");
}

TEST(Sp3Read, MissingValuesAndListAlignment) {
  const Sp3File f =
      parse_sp3(with_line(3, "+    2   X05R24  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0"), "f");
  // The satellite left out takes its accuracy with it: R24 keeps its own.
  ASSERT_EQ(f.header.sats, (std::vector<SatId>{{System::glonass, 24}}));
  // If only the name were dropped, R24 would move to the first place and pick up the 11 that
  // belongs to the unreadable entry.
  EXPECT_EQ(f.header.accuracy, (std::vector<int>{13}));
  const Sp3File g = parse_sp3(small_text(), "g");
  const auto& e0 = g.epochs[0].sats;
  EXPECT_TRUE(e0[0].pos);
  EXPECT_FALSE(e0[0].clock_us);
  EXPECT_EQ(e0[1].clock_us, -12.5);
  const auto& e1 = g.epochs[1].sats;
  EXPECT_FALSE(e1[0].pos);
  EXPECT_FALSE(e1[0].clock_us);
  EXPECT_EQ(e1[1].clock_us, 0.000001);
  // Velocity records are read past, and a file written from what was read says so.
  std::string with_v = small_text();
  // The third character of the first line is the position/velocity flag, P in the writer's output.
  with_v[2] = 'V';
  const std::string v_line = "VG05  -1234.567890   2345.678901  -3456.789012      0.001234\n";
  // Each match is the line break before a G05 record. Searching from at + 1 finds that record's
  // own end, and the velocity line goes in after it. Inserted lines begin with V, so they are not
  // matched again.
  for (std::size_t at = with_v.find("\nPG05"); at != std::string::npos;
       at = with_v.find("\nPG05", at + v_line.size() + 1))
    with_v.insert(with_v.find('\n', at + 1) + 1, v_line);
  // Checks the setup itself: if no velocity line had been inserted, the expectations below would
  // say nothing about skipping them.
  std::size_t v_records = 0;
  for (std::size_t at = with_v.find("\nV"); at != std::string::npos;
       at = with_v.find("\nV", at + 1))
    ++v_records;
  ASSERT_EQ(v_records, 2u);
  const Sp3File v = parse_sp3(with_v, "v");
  EXPECT_EQ(problems_of(v), "");
  EXPECT_EQ(v.header.pos_vel, 'V');
  // Equal to the original text, so the flag is back to P and no velocity line is written.
  EXPECT_EQ(written(v), small_text());
  // Versions a and b name GPS satellites by number alone.
  const Sp3File old = parse_sp3(
      "#aP2010  7  1  0  0  0.00000000       1 ORBIT IGS05 HLM  IGS\n"
      "## 1590 345600.00000000   900.00000000 55378 0.0000000000000\n"
      "+    2     1 32  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0\n"
      "*  2010  7  1  0  0  0.00000000\n"
      "P  1  18392.619117   7490.690408 -17846.346485    -12.500000\n"
      "P 32  18392.619117   7490.690408 -17846.346485    -12.500000\n"
      "EOF\n",
      "old");
  // The old file also has a single "+" line and no "++", "%" or comment lines, and that must not
  // count as a problem.
  EXPECT_EQ(problems_of(old), "");
  EXPECT_EQ(old.header.sats, (std::vector<SatId>{{System::gps, 1}, {System::gps, 32}}));
  ASSERT_EQ(old.epochs.size(), 1u);
  EXPECT_EQ(old.epochs[0].sats[1].sat, (SatId{System::gps, 32}));
}

}  // namespace

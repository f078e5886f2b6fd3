// Almanac readers, detection, the almanac orbit and the set's selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "elvkit/gnss/almanac.hpp"
#include "tests/support/gnss_data.hpp"
#include "tests/support/gzip.hpp"
#include "tests/support/measures.hpp"

namespace {

using elvkit::testsupport::at;
using elvkit::testsupport::distance_m;

using namespace elvkit::gnss;
using elvkit::testsupport::gnss_data;
using elvkit::testsupport::gzip_of;

std::string almanac_path(const std::string& name) {
  return gnss_data("almanac/" + name);
}

// One satellite's record with its closing blank line, from which other tests make their damaged
// copies by searching for a field label. The week, 862, is a count modulo 1024, so this text
// cannot be read without a date from the caller.
const std::string yuma_entry =
    "******** Week 862 almanac for PRN-01 ********\n"
    "ID:                         01\n"
    "Health:                     000\n"
    "Eccentricity:               0.5100727081E-002\n"
    "Time of Applicability(s):  319488.0000\n"
    "Orbital Inclination(rad):   0.9639834877\n"
    "Rate of Right Ascen(r/s):  -0.7817468486E-008\n"
    "SQRT(A)  (m 1/2):           5153.602539\n"
    "Right Ascen at Week(rad):  -0.6558977526E+000\n"
    "Argument of Perigee(rad):   0.458945255\n"
    "Mean Anom(rad):             0.1430319489E+001\n"
    "Af0(s):                     0.1335144043E-004\n"
    "Af1(s/s):                   0.0000000000E+000\n"
    "week:                        862\n\n";

// The satellite, week and toa of yuma_entry again, with angles in semicircles and the inclination
// as an offset from 0.30: (0.30 + 0.00684547) x pi = 0.963983 rad, the value YUMA prints. The
// record closes with the health, 0, and the 11 after it, which the case "SEM cut short" cuts off.
const std::string sem_file =
    "1  CURRENT.ALM\n 862 319488\n\n1\n63\n0\n"
    " 5.10072708129883E-03  6.84547424316406E-03 -2.48837750405073E-09\n"
    " 5.15360253906250E+03 -2.08778738975525E-01  1.46086812019348E-01\n"
    " 4.55284833908081E-01  1.33514404296875E-05  0.00000000000000E+00\n0\n11\n";

// Two satellites side by side, a column of ten characters each, thirteen lines deep. The values
// must be split by position, not at blanks: -0.0004315-0.0004420 is two numbers with nothing
// between them. The last line holds the whole week, 2250, so this layout needs no date from the
// caller; 405504 s into it is Thursday 16:38:24.
const std::string multi_block =
    "         1         2\n"
    "         0         0\n"
    "  0.012394  0.019980\n"
    "    5153.6    5153.6\n"
    "  -129.694  -135.247\n"
    "    53.722   -75.842\n"
    "  -120.323  -177.578\n"
    "    405504    405504\n"
    "    2.6975    1.4203\n"
    "-0.0004315-0.0004420\n"
    "       0.0       0.0\n"
    "      0.00      0.00\n"
    "      2250      2250\n";

// A message with one satellite. aSqRoot is a difference from the square root of 29,600,000 m, and
// wna holds the week modulo 4 only, so the issueDate in the header has to supply the rest. The
// tests cut or change the text by searching for a tag.
const std::string galileo_xml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<signalData>\n<header><GAL-header>"
    "<issueDate>2024-10-15T09:48:57.0Z</issueDate></GAL-header></header>\n"
    "<body><Almanacs><svAlmanac><SVID>02</SVID><almanac>"
    "<aSqRoot>0.03515625</aSqRoot><ecc>0.00030517578125</ecc><deltai>-0.0037231445</deltai>"
    "<omega0>-0.79733276367</omega0><omegaDot>-1.8626451492e-09</omegaDot>"
    "<w>0.04971313476</w><m0>0.04022216796</m0><af0>0.0001678466796875</af0>"
    "<af1>3.637978807e-12</af1><iod>4</iod><t0a>204000</t0a><wna>0</wna></almanac>"
    "<svINavSignalStatus><statusE5b>0</statusE5b><statusE1B>0</statusE1B>"
    "</svINavSignalStatus></svAlmanac>\n</Almanacs></body></signalData>\n";

TEST(AlmanacDetect, TellsEachLayoutFromItsFirstBytes) {
  // The 200 bytes of Galileo XML end just behind the opening aSqRoot tag, ahead of its value, and
  // one gzip case lacks the CRC and length that close the stream, so detection may not depend on a
  // complete input. The RINEX line and "1 2 3" start with numbers, as SEM and the planner table
  // do, and must still be told from them.
  const struct {
    const char* what;
    std::string text;
    // nullopt stands for no layout recognised, the expected answer for empty and blank text too;
    // an exception would fail the test.
    std::optional<AlmanacFormat> format;
  } cases[] = {
      {"YUMA", yuma_entry, AlmanacFormat::yuma},
      {"YUMA from its ID line", yuma_entry.substr(yuma_entry.find("ID:")), AlmanacFormat::yuma},
      {"SEM", sem_file, AlmanacFormat::sem},
      {"planner table", multi_block, AlmanacFormat::multi},
      {"planner table, CRLF", "         1\r\n         0\r\n  0.012394\r\n", AlmanacFormat::multi},
      {"Galileo XML", galileo_xml, AlmanacFormat::galileo_xml},
      {"Galileo XML cut after 200 bytes", galileo_xml.substr(0, 200), AlmanacFormat::galileo_xml},
      {"gzip YUMA", gzip_of(yuma_entry), AlmanacFormat::yuma},
      {"gzip without its trailer", gzip_of(sem_file).substr(0, gzip_of(sem_file).size() - 8),
       AlmanacFormat::sem},
      {"RINEX navigation",
       "     3.04           N: GNSS NAV DATA    M: MIXED      RINEX VERSION / TYPE\n",
       std::nullopt},
      {"other XML", "<?xml version=\"1.0\"?>\n<gpx><trk/></gpx>\n", std::nullopt},
      {"SP3", "#dP2023  2 19  0  0  0.00000000     288 ORBIT IGS20 HLM  COD\n", std::nullopt},
      {"numbers not in columns", "1 2 3\n4 5 6\n", std::nullopt},
      {"empty", "", std::nullopt},
      {"blank lines", "\n\n  \n", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(detect_almanac(c.text), c.format) << c.what;
}

// A satellite dropped silently fails here by the entry count, one dropped with a Problem fails
// with that Problem's text.
TEST(AlmanacRead, EveryPublishedLayoutReadsWithoutProblems) {
  const struct {
    const char* file;
    AlmanacFormat format;
    std::size_t entries;
    System system;
    Time first_toa;  // GPS time
  } cases[] = {
      {"almanac1.dat", AlmanacFormat::yuma, 28, System::gps, at(2000, 1, 7, 19, 56)},
      {"almyuma45.dat", AlmanacFormat::yuma, 28, System::gps, at(2000, 7, 8, 19, 50)},
      {"yuma-2016-03-02.txt", AlmanacFormat::yuma, 31, System::gps, at(2016, 3, 2, 16, 44)},
      {"sem-2016-03-02.al3", AlmanacFormat::sem, 31, System::gps, at(2016, 3, 2, 16, 44)},
      {"q2019034.alm", AlmanacFormat::yuma, 4, System::qzss, at(2019, 2, 6, 0, 49)},
      // BDT 23:53:36 is GPS 23:53:50.
      {"tarc0070.19alc", AlmanacFormat::yuma, 29, System::beidou, at(2019, 1, 6, 23, 53)},
      {"galileo-2024-10-15.xml", AlmanacFormat::galileo_xml, 25, System::galileo,
       at(2024, 10, 15, 8, 40)},
      {"multi-2023-02.alm", AlmanacFormat::multi, 142, System::gps, at(2023, 2, 23, 16, 38)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    AlmanacReadOptions opt;
    // A week counted modulo 1024 needs a date to resolve against. The row's own toa serves, so the
    // comparison of toa below is left to test the seconds of the week and the time scale.
    opt.near = c.first_toa;
    const Almanac a = read_almanac_file(almanac_path(c.file), opt);
    EXPECT_EQ(a.format, c.format);
    for (const Problem& p : a.problems)
      ADD_FAILURE() << to_string(p);
    // Has to end the test when the count is wrong, since front() on an empty vector would be
    // undefined.
    ASSERT_EQ(a.entries.size(), c.entries);
    EXPECT_EQ(a.entries.front().sat.system, c.system);
    // The table gives toa to the minute, hence the 60 s: the 319488 s of yuma_entry, for instance,
    // is Wednesday 16:44:48, 48 s after a listed 16:44.
    EXPECT_LT(std::fabs(diff(a.entries.front().toa, c.first_toa)), 60.0);
    for (const AlmanacEntry& e : a.entries) {
      // Every orbit radius at toa is a GNSS one: MEO 25,000-30,000 km (Galileo E14 and E18
      // 23,000-32,500 km), GEO/IGSO 42,164 km (QZSS's e = 0.075 +-3,200 km).
      const double r = distance_m(almanac_state(e, e.toa).pos, {});
      // Two bands, because geosynchronous orbits lie well outside the medium ones. Mixed-up units
      // miss both: 5153.6 taken as the semi-major axis gives 5 km, while its square gives 26,560
      // km.
      EXPECT_TRUE((r > 23.0e6 && r < 33.0e6) || std::fabs(r - 42.16e6) < 3.3e6)
          << to_string(e.sat) << " r " << r;
    }
  }
}

TEST(AlmanacRead, SystemsAndNumberingPerLayout) {
  const Almanac q = read_almanac_file(almanac_path("q2019034.alm"), {at(2019, 2, 6), {}});
  ASSERT_EQ(q.entries.size(), 4u);
  // The file numbers QZSS satellites by PRN, SatId from 1 within the system: 193 - 192 = 1.
  EXPECT_EQ(q.entries[0].sat, (SatId{System::qzss, 1}));  // PRN 193

  // No near is passed: the planner table carries whole weeks, as multi_block shows with 2250.
  const Almanac m = read_almanac_file(almanac_path("multi-2023-02.alm"));
  // operator[] creates a missing system with a count of 0, so a system that was not read fails its
  // comparison below rather than being passed over.
  std::map<System, int> per_system;
  for (const AlmanacEntry& e : m.entries)
    ++per_system[e.sat.system];
  EXPECT_EQ(per_system[System::gps], 31);
  EXPECT_GT(per_system[System::glonass], 20);
  EXPECT_GT(per_system[System::galileo], 20);
  EXPECT_GT(per_system[System::beidou], 40);
  EXPECT_GT(per_system[System::qzss], 3);
  EXPECT_GT(per_system[System::sbas], 10);
  // Looks for exact satellites, since the totals above would not notice ids mapped to a wrong
  // number within the right system.
  const auto has = [&](SatId s) {
    return std::any_of(m.entries.begin(), m.entries.end(),
                       [&](const AlmanacEntry& e) { return e.sat == s; });
  };
  // Ids 38 (R01), 112 (PRN 194, J02), 120 (S20), 201 (E01), 264 (C01), 366 (C38).
  for (SatId s : {SatId{System::glonass, 1}, SatId{System::qzss, 2}, SatId{System::sbas, 20},
                  SatId{System::galileo, 1}, SatId{System::beidou, 1}, SatId{System::beidou, 38}})
    EXPECT_TRUE(has(s)) << to_string(s);

  // BeiDou GEO inclinations are full values, the others offsets from 0.30 semicircles.
  const Almanac c = read_almanac_file(almanac_path("tarc0070.19alc"));
  for (const AlmanacEntry& e : c.entries) {
    const double i_deg = e.i * 180.0 / 3.14159265358979;
    // 0.30 semicircles is 54 degrees. An offset read without it would put the other satellites
    // near 0, and a GEO value with it added would come out near 54; the two limits catch both
    // mistakes.
    if (is_beidou_geo(e.sat))
      EXPECT_LT(i_deg, 3.0) << to_string(e.sat);
    else
      EXPECT_NEAR(i_deg, 55.0, 5.0) << to_string(e.sat);
  }
}

TEST(AlmanacRead, YumaAndSemOfOneAlmanacGiveTheSameOrbits) {
  // One date for both, close to the almanac, so that both ten-bit weeks resolve alike and a
  // difference between the orbits comes from the formats alone.
  const AlmanacReadOptions opt{at(2016, 3, 1), {}};
  const Almanac y = read_almanac_file(almanac_path("yuma-2016-03-02.txt"), opt);
  const Almanac s = read_almanac_file(almanac_path("sem-2016-03-02.al3"), opt);
  AlmanacSet ys, ss;
  std::vector<Problem> problems;
  ys.add(y, problems);
  ss.add(s, problems);
  EXPECT_TRUE(problems.empty());
  // Has to end the test when it fails: the loop takes its satellites from ys and dereferences what
  // ss answers for them.
  ASSERT_EQ(ys.satellites(), ss.satellites());
  double worst_m = 0.0, worst_clock_s = 0.0;
  for (SatId sat : ys.satellites())
    for (int h = -72; h <= 72; h += 6) {
      // 25 epochs, six hours apart, over three days either side of toa. Errors in the rates grow
      // with that distance and would not show at toa alone. The epochs stay well within the set's
      // default limit of four weeks, so state has an answer to dereference.
      const Time t = add(ys.entries(sat).front().toa, h * 3600.0);
      const SatState a = *ys.state(sat, t), b = *ss.state(sat, t);
      worst_m = std::max(worst_m, distance_m(a.pos, b.pos));
      worst_clock_s = std::max(worst_clock_s, std::fabs(a.clock_s - b.clock_s));
      EXPECT_EQ(a.healthy, b.healthy);
    }
  // The two print the same broadcast values with different digits: metres, not kilometres.
  EXPECT_LT(worst_m, 5.0);
  // A nanosecond is 0.3 m of range, so the clocks are held to a tighter limit than the positions.
  EXPECT_LT(worst_clock_s, 1e-9);
}

// A QZSS SEM record holds its inclination as an offset from 0.25 semicircles (QZO) or from 0
// (J07, geostationary); the same elements in YUMA hold it whole. Both must place the
// satellite alike.
TEST(AlmanacRead, QzssSemInclinationOffsetsAgreeWithYuma) {
  const Almanac y = read_almanac_file(almanac_path("q2019034.alm"), {at(2019, 2, 6), {}});
  ASSERT_FALSE(y.entries.empty());
  // The real entry whose elements are written out again below; a reference into y, which therefore
  // has to outlive it.
  const AlmanacEntry& j = y.entries[0];
  // Radians per semicircle; dividing by it gives the unit SEM uses for the angles and the node
  // rate.
  const double semi = 3.1415926535898;
  // One orbit is written under two PRNs, with i0 subtracted before printing: an inclination of
  // 0.75 rad is 0.2387 semicircles, printed as -0.0113 for 193 and as 0.2387 for 199. Swapping the
  // two bases would tilt the orbit by 45 degrees.
  for (const auto& [prn, i0] : {std::pair{193, 0.25}, std::pair{199, 0.0}}) {
    char sem[600];
    // The fields follow the order of sem_file. Fifteen decimals in exponent form keep the rounding
    // of the text far below the 1 mm allowed for the positions. The week goes out modulo 1024,
    // 2039 becoming 1015, and comes back through near; %.0f keeps whole seconds of toa only.
    std::snprintf(sem, sizeof sem,
                  "1 QZSS\n %d %.0f\n\n%d\n0\n0\n%.15E %.15E %.15E\n%.15E %.15E %.15E\n"
                  "%.15E %.15E %.15E\n0\n0\n",
                  gps_week(j.toa) % 1024, gps_seconds_of_week(j.toa), prn, j.e, j.i / semi - i0,
                  j.omega_dot / semi, j.sqrt_a, j.omega0 / semi, j.w / semi, j.m0 / semi, j.af0,
                  j.af1);
    const Almanac s = parse_almanac(sem, "q.al3", {at(2019, 2, 6), {}});
    ASSERT_EQ(s.entries.size(), 1u) << (s.problems.empty() ? sem : to_string(s.problems[0]));
    EXPECT_EQ(s.entries[0].sat, (SatId{System::qzss, prn - 192}));
    // At toa the rates have no effect yet; the later times bring in the node rate and the mean
    // motion, 30 h being more than one turn of this orbit.
    for (double h : {0.0, 6.0, 30.0}) {
      const Time t = add(j.toa, h * 3600.0);
      EXPECT_LT(distance_m(almanac_state(s.entries[0], t).pos, almanac_state(j, t).pos), 1e-3)
          << prn << " at " << h << " h";
    }
  }
}

TEST(AlmanacRead, TenBitWeeksNeedADateAndResolveAgainstIt) {
  // Called without options, the reader has no way to choose among weeks 862, 1886 and 2910. The
  // refusal has to name the file and the line as well as the week.
  try {
    (void)parse_almanac(yuma_entry, "a.alm");
    ADD_FAILURE() << "a 10-bit week resolved without a date";
  } catch (const InputError& e) {
    EXPECT_NE(std::string(e.what()).find("a.alm:1: week 862 is counted modulo 1024"),
              std::string::npos)
        << e.what();
  }
  // The candidates lie 1024 weeks apart and the one nearest to near wins. Week 2386 is 500 weeks
  // from 1886 and 524 from 2910; week 2416 is 530 from 1886 and 494 from 2910.
  const struct {
    Time near;
    int full_week;
  } cases[] = {
      {at(2016, 3, 2), 1886},
      {at(1996, 6, 1), 862},
      {at(2035, 10, 1), 2910},
      // Half a rollover away from 1886 in either direction.
      {add(from_week_seconds(1886 + 500, 0.0), 0.0), 1886},
      {add(from_week_seconds(1886 + 530, 0.0), 0.0), 2910},
  };
  for (const auto& c : cases) {
    // YUMA keeps the week in the record, SEM once in its header, so both ways of resolving it are
    // checked against each row.
    const Almanac y = parse_almanac(yuma_entry, "y", {c.near, {}});
    const Almanac s = parse_almanac(sem_file, "s", {c.near, {}});
    ASSERT_EQ(y.entries.size(), 1u);
    ASSERT_EQ(s.entries.size(), 1u);
    EXPECT_EQ(gps_week(y.entries[0].toa), c.full_week) << to_iso(c.near);
    EXPECT_EQ(gps_week(s.entries[0].toa), c.full_week) << to_iso(c.near);
  }
  // A full week needs no date.
  std::string full = yuma_entry;
  // rfind picks the week field at the end. The banner goes on saying 862, so a result of 1886
  // shows that the field decides.
  full.replace(full.rfind("862"), 3, "1886");
  EXPECT_EQ(gps_week(parse_almanac(full, "f").entries.at(0).toa), 1886);
}

TEST(AlmanacRead, GalileoWeekModuloFourFromTheIssueDate) {
  // No near is given, so the issue date has to settle the week. GST weeks run 1024 behind GPS
  // weeks: 2336 - 1024 = 1312, and 1312 modulo 4 is 0, the wna of the message.
  const Almanac a = parse_almanac(galileo_xml, "g.xml");
  ASSERT_EQ(a.entries.size(), 1u) << (a.problems.empty() ? "" : to_string(a.problems[0]));
  // GST week 1312 = GPS week 2336 (2024-10-13), t0a 204000 s.
  EXPECT_EQ(a.entries[0].toa, from_week_seconds(2336, 204000.0));
  // The nominal semi-major axis of 29,600 km has the root 5440.588, and the difference brings it
  // to 5440.623.
  EXPECT_NEAR(a.entries[0].sqrt_a, std::sqrt(29600000.0) + 0.03515625, 1e-9);
  // Without an issue date the week needs the caller's time.
  std::string undated = galileo_xml;
  // Removes the element with both its tags; 12 is the length of the closing one.
  undated.erase(undated.find("<issueDate>"),
                undated.find("</issueDate>") + 12 - undated.find("<issueDate>"));
  EXPECT_THROW((void)parse_almanac(undated, "g.xml"), InputError);
  // A date within two weeks of toa is enough to tell apart weeks that repeat after four.
  const Almanac b = parse_almanac(undated, "g.xml", {at(2024, 10, 16), {}});
  ASSERT_EQ(b.entries.size(), 1u);
  EXPECT_EQ(b.entries[0].toa, a.entries[0].toa);
}

// Inputs that must not read as orbits: each leaves its entry out with a Problem naming the
// line, or refuses the whole text; never a crash, never a wrong orbit kept.
TEST(AlmanacRead, HostileInputs) {
  // Puts value behind the colon of the first line containing field and leaves the rest of the
  // entry valid, so that a case fails for one cause. field must occur in yuma_entry and is
  // case-sensitive: "week" passes over the banner's "Week" and finds the last line.
  const auto yuma_with = [](const std::string& field, const std::string& value) {
    std::string t = yuma_entry;
    const std::size_t b = t.find(field);
    const std::size_t colon = t.find(':', b);
    const std::size_t end = t.find('\n', b);
    t.replace(colon + 1, end - colon - 1, " " + value);
    return t;
  };
  // Takes the line end out too, the + 1, so that no blank line is left in the middle of the
  // record.
  const auto yuma_without = [](const std::string& field) {
    std::string t = yuma_entry;
    const std::size_t b = t.find(field);
    t.erase(b, t.find('\n', b) + 1 - b);
    return t;
  };
  // Damage to one satellite gives a Problem, damage to what the whole text hangs on refuses it:
  // week 123456 in a YUMA record is a Problem, while 99999 in the SEM header, which its records
  // share, throws. 700000 s is too late because a week has 604800.
  const struct {
    const char* what;
    std::string text;
    const char* problem;  // in the first Problem; nullptr: refused (InputError)
  } cases[] = {
      {"empty", "", nullptr},
      {"not an almanac", "hello\nworld\n", nullptr},
      {"bad number", yuma_with("Eccentricity", "0.5l00E-002"), "not a number"},
      {"NaN", yuma_with("SQRT(A)", "nan"), "not a number"},
      {"infinity", yuma_with("Mean Anom", "inf"), "not a number"},
      {"huge", yuma_with("SQRT(A)", "1e300"), "no GNSS orbit"},
      {"overflow", yuma_with("Af0", "1e999"), "not a number"},
      {"negative sqrt(A)", yuma_with("SQRT(A)", "-5153.6"), "no GNSS orbit"},
      {"eccentricity 1", yuma_with("Eccentricity", "1.0"), "eccentricity"},
      {"huge angle", yuma_with("Mean Anom", "1e6"), "4 pi"},
      {"node rate", yuma_with("Rate of Right", "1e-3"), "rate of right ascension"},
      {"clock", yuma_with("Af1", "0.5"), "clock"},
      {"toa past a week", yuma_with("Time of Applicability", "700000"), "not within a week"},
      {"ID 0", yuma_with("ID", "0"), "ID"},
      {"ID 2.5", yuma_with("ID", "2.5"), "ID"},
      {"week negative", yuma_with("week", "-3"), "week"},
      {"wrong week", yuma_with("week", "123456"), "week"},
      {"missing field", yuma_without("Mean Anom"), "no 'mean anom' field"},
      {"missing week", yuma_without("week"), "no 'week' field"},
      {"truncated", yuma_entry.substr(0, yuma_entry.find("Argument")), "no 'argument of'"},
      {"empty value", yuma_with("Health", ""), "not a number"},
      {"SEM header only", "1  CURRENT.ALM\n 862 319488\n", "announces 1 records, 0 follow"},
      {"SEM cut short", sem_file.substr(0, sem_file.rfind("0\n11")), "cut short"},
      {"SEM bad number",
       "1 X\n 862 319488\n1 63 0 0.005 0.0068 -2.5E-09 5153.6 -0.2 0.15 "
       "0.45 1.3E-05 0.0 0 11x\n",
       "not a number"},
      {"SEM huge week", "1 X\n 99999 319488\n", nullptr},
      {"planner block cut short", multi_block.substr(0, multi_block.find("    405504")), "not 13"},
      {"planner unknown id",
       "       999       998\n" + multi_block.substr(multi_block.find('\n') + 1),
       "not in the table"},
      {"planner NaN",
       [] {
         // Twenty characters replace twenty, both columns of the line, so the widths hold and only
         // the values are wrong.
         std::string t = multi_block;
         t.replace(t.find("    5153.6"), 20, "       nan       inf");
         return t;
       }(),
       "not a number"},
      {"XML without almanac fields",
       "<signalData><issueDate>2024-10-15T09:48:57Z</issueDate><svAlmanac><SVID>1</SVID>"
       "</svAlmanac></signalData>",
       "no <aSqRoot>"},
      {"XML cut inside a satellite", galileo_xml.substr(0, galileo_xml.find("<t0a>")), "cut short"},
      {"XML bad issue date",
       [] {
         // Month 13. An issue date that is present but unreadable refuses the text, although the
         // loop below passes a near that could serve if the date were left out.
         std::string t = galileo_xml;
         t.replace(t.find("2024-10-15T"), 10, "2024-13-45");
         return t;
       }(),
       nullptr},
      {"XML wna 7",
       [] {
         // A week modulo 4 can only be 0 to 3, so 7 has no meaning.
         std::string t = galileo_xml;
         t.replace(t.find("<wna>0"), 6, "<wna>7");
         return t;
       }(),
       "wna"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Passed for all rows, so that the ten-bit weeks resolve and a case fails for its own damage,
    // not for want of a date.
    const AlmanacReadOptions opt{at(2016, 3, 2), {}};
    if (!c.problem) {
      EXPECT_THROW((void)parse_almanac(c.text, "h.alm", opt), InputError);
      continue;
    }
    Almanac a;
    // Damage to one entry has to come back as a Problem: an exception would lose the good entries
    // of a longer file along with the bad one.
    ASSERT_NO_THROW(a = parse_almanac(c.text, "h.alm", opt));
    EXPECT_TRUE(a.entries.empty());
    ASSERT_FALSE(a.problems.empty());
    // Only the first Problem is compared, and by a part of its text; the reader is free to report
    // more after it.
    EXPECT_NE(a.problems[0].what.find(c.problem), std::string::npos) << a.problems[0].what;
    EXPECT_GE(a.problems[0].line, 1u);
  }
}

// An entry with e = 0, i = 0, node, perigee and anomaly 0 at the weekly epoch sits on the x
// axis at toa; a quarter of a sidereal turn of the orbit later at +y less the Earth's turn.
TEST(AlmanacOrbit, CircularOrbitAndClock) {
  AlmanacEntry a;
  a.sat = {System::gps, 1};
  // The node's longitude refers to the start of the week. With toa there too, the Earth has not
  // turned in between and the satellite stands on +x. The elements not set here are the zeros the
  // test counts on.
  a.week_start = from_week_seconds(2000, 0.0);
  a.toa = a.week_start;
  a.sqrt_a = 5153.6;
  a.af0 = 1e-4;
  a.af1 = 1e-11;
  const double r = a.sqrt_a * a.sqrt_a;
  const SatState s0 = almanac_state(a, a.toa);
  EXPECT_NEAR(distance_m(s0.pos, {r, 0.0, 0.0}), 0.0, 1e-6);
  EXPECT_EQ(s0.source, Source::almanac);
  EXPECT_TRUE(s0.clock_valid);
  EXPECT_EQ(s0.ref, a.toa);
  // Mean motion from GPS's value of GM: with r = 26,559,593 m it is 1.4586e-4 rad/s, and a quarter
  // of the orbit takes 10,769 s.
  const double n = std::sqrt(3.986005e14 / (r * r * r));
  const double quarter = (3.14159265358979 / 2) / n;
  const SatState s = almanac_state(a, add(a.toa, quarter));
  const double turn = 7.2921151467e-5 * quarter;  // Earth's rotation meanwhile, rad
  // The Earth turns by 0.785 rad in that time, so in Earth-fixed axes the satellite has moved by
  // 90 - 45 = 45 degrees from x.
  const double u = 3.14159265358979 / 2 - turn;
  EXPECT_NEAR(distance_m(s.pos, {r * std::cos(u), r * std::sin(u), 0.0}), 0.0, 1e-4);
  // af0 plus af1 times the 10,769 s since toa, 1.00108e-4 s.
  EXPECT_DOUBLE_EQ(s.clock_s, 1e-4 + 1e-11 * quarter);
  EXPECT_DOUBLE_EQ(s.age_s, quarter);
  EXPECT_EQ(s.relativity_s, 0.0);  // circular
}

// A plausible GPS orbit; the entries of the set's tests differ in satellite, toa, health and m0
// only. health, the raw code, and healthy, the flag, have to be set together, and week_start is
// derived from toa so that the two stay in one week.
AlmanacEntry entry(SatId sat, Time toa, bool healthy = true, double m0 = 0.0) {
  AlmanacEntry a;
  a.sat = sat;
  a.week_start = from_week_seconds(gps_week(toa), 0.0);
  a.toa = toa;
  a.sqrt_a = 5153.6;
  a.i = 0.96;
  a.m0 = m0;
  a.health = healthy ? 0 : 63;
  a.healthy = healthy;
  a.line = 1;
  return a;
}

TEST(AlmanacSet, NearestToaStaleEntriesAndDuplicates) {
  const SatId g1{System::gps, 1}, g2{System::gps, 2}, c1{System::beidou, 1};
  const Time t0 = from_week_seconds(2200, 300000.0);
  // Staleness is judged within one almanac: the second G01 of first lies three days behind its
  // newest toa and is dropped, the other three stay. second, a day later, does not push out the
  // G01 of first, as their toas differ: 3 + 1 = 4 entries.
  Almanac first{"first.alm",
                AlmanacFormat::yuma,
                {entry(g1, t0), entry(g2, t0, false), entry(c1, t0),
                 entry(g1, add(t0, -3 * 86400.0))},  // stale within its almanac
                {}};
  Almanac second{"second.alm", AlmanacFormat::yuma, {entry(g1, add(t0, 86400.0))}, {}};
  std::vector<Problem> problems;
  AlmanacSet set;
  set.add(first, problems);
  set.add(second, problems);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].file, "first.alm");
  EXPECT_NE(problems[0].what.find("G01 entry of"), std::string::npos) << problems[0].what;
  EXPECT_NE(problems[0].what.find("3.0 days older"), std::string::npos) << problems[0].what;
  EXPECT_EQ(set.size(), 4u);
  EXPECT_EQ(set.satellites(), (std::vector<SatId>{c1, g1, g2}));  // SatId order
  // The span starts at t0, not three days earlier, so the dropped entry leaves no trace in it.
  EXPECT_EQ(set.span(), (std::pair{t0, add(t0, 86400.0)}));

  // With toas at 0 h and 24 h the change falls at 12 h: 11.9 h is 11.9 from the first and 12.1
  // from the second. Distance counts both ways, so a time before the first toa is answered as
  // well.
  const struct {
    double at_h;  // hours from t0
    std::optional<Time> ref;
  } cases[] = {
      {-100 * 24.0, std::nullopt},  // beyond four weeks
      {-10.0, t0},
      {11.9, t0},
      {12.0, add(t0, 86400.0)},  // a tie goes to the later toa
      {30.0, add(t0, 86400.0)},
  };
  for (const auto& c : cases) {
    const auto s = set.state(g1, add(t0, c.at_h * 3600.0));
    ASSERT_EQ(s.has_value(), c.ref.has_value()) << c.at_h;
    if (s) {
      EXPECT_EQ(s->ref, *c.ref) << c.at_h;
    }
  }
  // 35 days past the nearest toa, beyond the default of four weeks; the third argument, 40 days in
  // seconds, widens the limit for this call.
  EXPECT_EQ(set.state(g1, add(t0, 36 * 86400.0), 40 * 86400.0)->ref, add(t0, 86400.0));
  // Unhealthy entries answer, flagged; satellites without entries do not.
  EXPECT_FALSE(set.state(g2, t0)->healthy);
  EXPECT_FALSE(set.state({System::gps, 3}, t0));

  // A compiled multi-GNSS table mixes sources of different days: a week before its newest.
  {
    // The limit depends on the format: here five days behind the newest toa passes and eight does
    // not, whereas three were too many for the YUMA almanac above.
    AlmanacSet s;
    std::vector<Problem> table_problems;
    Almanac t{"t.alm",
              AlmanacFormat::multi,
              {entry(g1, t0), entry(g2, add(t0, -5 * 86400.0)), entry(c1, t0),
               entry({System::gps, 3}, add(t0, -8 * 86400.0))},
              {}};
    s.add(t, table_problems);
    EXPECT_EQ(s.satellites(), (std::vector<SatId>{c1, g1, g2}));
    ASSERT_EQ(table_problems.size(), 1u);
    EXPECT_NE(table_problems[0].what.find("G03 entry of"), std::string::npos);
  }

  // Copies with one toa that differ in health: the unhealthy wins, in either order.
  for (bool unhealthy_first : {true, false}) {
    AlmanacSet s;
    // m0 differs so that the two are not equal entries. One of them is kept, and which one must
    // not depend on the order of adding.
    Almanac a{"a", AlmanacFormat::yuma, {entry(g1, t0, !unhealthy_first, 0.1)}, {}};
    Almanac b{"b", AlmanacFormat::yuma, {entry(g1, t0, unhealthy_first, 0.2)}, {}};
    s.add(a, problems);
    s.add(b, problems);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_FALSE(s.state(g1, t0)->healthy) << unhealthy_first;
  }
}

TEST(AlmanacSet, StaleBeidouEntriesOfThePublishedFileAreLeftOut) {
  const Almanac c = read_almanac_file(almanac_path("tarc0070.19alc"));
  AlmanacSet set;
  std::vector<Problem> problems;
  set.add(c, problems);
  // 25 kept and 4 left out make the 29 entries that read_almanac_file returns for this file:
  // reading keeps stale entries, and add is where they are dropped.
  EXPECT_EQ(set.size(), 25u);
  ASSERT_EQ(problems.size(), 4u);
  for (const Problem& p : problems)
    EXPECT_NE(p.what.find("left out as stale"), std::string::npos) << to_string(p);
  // The stale entry of C15 must not answer even at a toa of the file itself.
  EXPECT_FALSE(set.state({System::beidou, 15}, c.entries.front().toa));
}

}  // namespace

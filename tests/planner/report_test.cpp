// The report writers: the column order scripts rely on, empty DOP, quoting and escaping,
// and CSV and JSON Lines saying the same.
#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <stdexcept>

#include "planner/report.hpp"

namespace sp = elvkit::skyplan;
namespace gnss = elvkit::gnss;

namespace {

// The comma depends on whether anything has been written yet, so the first string must not be
// empty: {"", "b"} would give "b". Nothing is quoted, which suits column names.
std::string join(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v)
    s += (s.empty() ? "" : ",") + x;
  return s;
}

// A row of report r written straight into text by RowText (put puts its values), the header
// before it as RowWriter's.
template <class Put>
std::string straight(sp::Format f, sp::Report r, const sp::Style& style, Put put) {
  const sp::RowText text(f, sp::columns(r, style));
  // RowText writes rows only, so the CSV header is put in front here to make the result comparable
  // with that of write. JSON Lines have no header, as each row carries its own names.
  std::string out = f == sp::Format::csv ? join(text.columns()) + "\n" : "";
  auto row = text.row(out);
  put(row);
  row.end();
  return out;
}
// The summary case of the above, for comparison with write on summary_fields of the same site and
// summary.
std::string straight(sp::Format f, const sp::Site& site, const sp::Summary& s,
                     const sp::Style& style = {}) {
  return straight(f, sp::Report::summary, style,
                  [&](sp::RowText::Row& row) { sp::summary_row(row, site, s, style); });
}

// The other way to the same text: rows are first built as lists of Field and then formatted by
// RowWriter. The style must be the one the fields were made with, or the header and the keys would
// disagree.
std::string write(sp::Format f, sp::Report r, const std::vector<std::vector<sp::Field>>& rows,
                  const sp::Style& style = {}) {
  std::ostringstream out;
  sp::RowWriter w(out, f, sp::columns(r, style));
  // Called for JSON as well, where it must write nothing: the JSON texts expected below begin with
  // the first row.
  w.header();
  for (const auto& row : rows)
    w.row(row);
  return out.str();
}

// The literals pin the names and their order. The loop then holds the field functions to
// columns(), because a CSV row carries values alone: a field out of place would land under the
// wrong heading without any error.
TEST(Report, Columns) {
  EXPECT_EQ(
      join(sp::columns(sp::Report::epochs)),
      "time_gps,gps_week,gps_seconds,in_view,G,R,E,C,J,I,S,gdop,pdop,hdop,vdop,tdop,no_orbit");
  EXPECT_EQ(join(sp::columns(sp::Report::satellites)),
            "time_gps,sat,azimuth_deg,elevation_deg,range_m,healthy,age_s,source");
  EXPECT_EQ(join(sp::columns(sp::Report::summary)),
            "site,lat_deg,lon_deg,hgt_m,epochs,mean_in_view,min_in_view,max_in_view,"
            "frac_pdop_le_6,frac_ge_4,frac_ge_8,worst_pdop,worst_pdop_time_gps,"
            "epochs_lacking_orbits");
  // Every row has the header's names in the header's order.
  sp::EpochResult e;
  sp::InView v;
  sp::Summary s;
  // Default values are enough here, as only the keys are compared.
  const std::pair<sp::Report, std::vector<sp::Field>> rows[] = {
      {sp::Report::epochs, sp::epoch_fields(e)},
      {sp::Report::satellites, sp::satellite_fields({}, v)},
      {sp::Report::summary, sp::summary_fields({}, s)},
      {sp::Report::windows, sp::window_fields({})},
  };
  for (const auto& [r, f] : rows) {
    std::vector<std::string> keys;
    for (const auto& x : f)
      keys.push_back(x.key);
    EXPECT_EQ(keys, sp::columns(r));
  }
}

// The names say the thresholds and the time scale asked for, in the header and every row.
TEST(Report, ColumnsSayThresholdsAndScale) {
  // The last pair is the thresholds, at least 5 satellites and PDOP up to 2.5. They show up as
  // frac_ge_5 and frac_pdop_le_2.5, while frac_ge_8 is a fixed column and keeps its name.
  const sp::Style style{{{elvkit::cmdline::TimeScale::Kind::local, 60, {}}, 0}, {5, 2.5}};
  EXPECT_EQ(join(sp::columns(sp::Report::summary, style)),
            "site,lat_deg,lon_deg,hgt_m,epochs,mean_in_view,min_in_view,max_in_view,"
            "frac_pdop_le_2.5,frac_ge_5,frac_ge_8,worst_pdop,worst_pdop_time_local,"
            "epochs_lacking_orbits");
  EXPECT_EQ(join(sp::columns(sp::Report::windows, style)),
            "start_local,end_local,duration_s,epochs,min_in_view,worst_pdop");
  // The counts follow the summary's own thresholds and the names follow the style, so the two are
  // set alike; otherwise a column could name one limit and count against another.
  sp::Summary s;
  s.usable = style.usable;
  for (const auto& [r, f] : {std::pair{sp::Report::summary, sp::summary_fields({}, s, style)},
                             std::pair{sp::Report::epochs, sp::epoch_fields({}, style)}}) {
    std::vector<std::string> keys;
    for (const auto& x : f)
      keys.push_back(x.key);
    EXPECT_EQ(keys, sp::columns(r, style));
  }
}

TEST(Report, WindowRows) {
  sp::Window w;
  // Times are held in GPS time, which in 2023 is 18 s ahead of UTC, so 06:00:18 here is written as
  // 06:00:00Z. The duration is the same on either scale.
  w.start = *gnss::from_calendar({2023, 1, 1, 6, 0, 18});
  w.end = gnss::add(w.start, 5400.0);
  w.epochs = 91;
  w.min_in_view = 5;
  w.worst_pdop = 3.14159;
  const sp::Style utc{{{elvkit::cmdline::TimeScale::Kind::utc, 0, {}}, 0}, {}};
  EXPECT_EQ(write(sp::Format::csv, sp::Report::windows, {sp::window_fields(w, utc)}, utc),
            "start_utc,end_utc,duration_s,epochs,min_in_view,worst_pdop\n"
            "2023-01-01T06:00:00Z,2023-01-01T07:30:00Z,5400,91,5,3.142\n");
  EXPECT_EQ(write(sp::Format::json, sp::Report::windows, {sp::window_fields(w, utc)}, utc),
            "{\"start_utc\":\"2023-01-01T06:00:00Z\",\"end_utc\":\"2023-01-01T07:30:00Z\","
            "\"duration_s\":5400,\"epochs\":91,\"min_in_view\":5,\"worst_pdop\":3.142}\n");
}

TEST(Report, EpochRows) {
  sp::EpochResult r;
  // 1 January 2023 is a Sunday, the first day of a GPS week, so the seconds of the week are just
  // the 900 s since midnight. Without a DOP its five columns stay in place, empty in CSV and null
  // in JSON.
  r.t = *gnss::from_calendar({2023, 1, 1, 0, 15, 0});
  r.in_view = 3;
  r.per_system = {2, 0, 1, 0, 0, 0, 0};
  EXPECT_EQ(
      write(sp::Format::csv, sp::Report::epochs, {sp::epoch_fields(r)}),
      "time_gps,gps_week,gps_seconds,in_view,G,R,E,C,J,I,S,gdop,pdop,hdop,vdop,tdop,no_orbit\n"
      "2023-01-01T00:15:00,2243,900,3,2,0,1,0,0,0,0,,,,,,0\n");
  EXPECT_EQ(write(sp::Format::json, sp::Report::epochs, {sp::epoch_fields(r)}),
            "{\"time_gps\":\"2023-01-01T00:15:00\",\"gps_week\":2243,\"gps_seconds\":900,"
            "\"in_view\":3,\"G\":2,\"R\":0,\"E\":1,\"C\":0,\"J\":0,\"I\":0,\"S\":0,\"gdop\":null,"
            "\"pdop\":null,\"hdop\":null,\"vdop\":null,\"tdop\":null,\"no_orbit\":0}\n");
  // The half second shows in gps_seconds as 900.5, while the calendar time, written here to whole
  // seconds, rounds up to 00:15:01.
  r.t = gnss::add(r.t, 0.5);
  r.no_orbit = 2;
  // Three decimals each: 2.34567 gives 2.346, and -0.0001 gives 0.000 with no minus sign left
  // over.
  r.dop = sp::Dop{2.34567, 1.9995, 1.0, 1.6, -0.0001};
  EXPECT_EQ(
      write(sp::Format::csv, sp::Report::epochs, {sp::epoch_fields(r)}),
      "time_gps,gps_week,gps_seconds,in_view,G,R,E,C,J,I,S,gdop,pdop,hdop,vdop,tdop,no_orbit\n"
      "2023-01-01T00:15:01,2243,900.5,3,2,0,1,0,0,0,0,2.346,2.000,1.000,1.600,0.000,2\n");
  // Written straight, the same rows, with and without DOP, on another scale.
  const sp::Style local{{{elvkit::cmdline::TimeScale::Kind::local, -150, {}}, 1}, {}};
  // The case with a DOP has to come first, because the reset in the loop drops it from r for good.
  for (const bool dop : {true, false})
    for (const auto f : {sp::Format::csv, sp::Format::json})
      for (const sp::Style& style : {sp::Style{}, local}) {
        if (!dop) r.dop.reset();
        EXPECT_EQ(straight(f, sp::Report::epochs, style,
                           [&](sp::RowText::Row& row) { sp::epoch_row(row, r, style); }),
                  write(f, sp::Report::epochs, {sp::epoch_fields(r, style)}, style));
      }
}

TEST(Report, SatelliteRows) {
  // The angles are in radians and come out in degrees: 0.5 gives 28.648. The age is whole and is
  // written without decimals, and healthy is 0 in CSV but false in JSON.
  sp::InView v{{gnss::System::galileo, 11},
               3.14159265358979,
               0.5,
               23456789.1234,
               false,
               -600,
               gnss::Source::sp3};
  const auto t = *gnss::from_calendar({2023, 1, 1, 0, 0, 0});
  EXPECT_EQ(write(sp::Format::csv, sp::Report::satellites, {sp::satellite_fields(t, v)}),
            "time_gps,sat,azimuth_deg,elevation_deg,range_m,healthy,age_s,source\n"
            "2023-01-01T00:00:00,E11,180.000,28.648,23456789.123,0,-600,sp3\n");
  EXPECT_EQ(write(sp::Format::json, sp::Report::satellites, {sp::satellite_fields(t, v)}),
            "{\"time_gps\":\"2023-01-01T00:00:00\",\"sat\":\"E11\",\"azimuth_deg\":180.000,"
            "\"elevation_deg\":28.648,\"range_m\":23456789.123,\"healthy\":false,"
            "\"age_s\":-600,\"source\":\"sp3\"}\n");
  // Written straight, the same rows, healthy or not, ages whole and not.
  for (const double age : {-600.0, 0.25, -0.0001, 86400.125})
    for (const bool healthy : {true, false})
      for (const auto f : {sp::Format::csv, sp::Format::json}) {
        v.age_s = age;
        v.healthy = healthy;
        v.azimuth_rad = -1e-7;  // "0.000", not "-0.000"
        // Only the agreement of the two ways is tested here; the text itself is pinned by the
        // literals above.
        EXPECT_EQ(straight(f, sp::Report::satellites, {},
                           [&](sp::RowText::Row& row) { sp::satellite_row(row, t, v, {}); }),
                  write(f, sp::Report::satellites, {sp::satellite_fields(t, v)}));
      }
}

TEST(Report, SummaryRowsQuoteAndEscapeNames) {
  // Three epochs with 7, 4 and 9 satellites give a mean of 20 / 3 = 6.667. Only the first has a
  // DOP, yet the fraction with PDOP up to 6 is taken over all epochs, 1 / 3 = 0.3333. All three
  // have 4 satellites or more and one has at least 8.
  sp::Summary s;
  sp::EpochResult r;
  r.in_view = 7;
  r.dop = sp::Dop{3, 2.5, 1, 2, 1};
  r.t = *gnss::from_calendar({2023, 1, 1, 6, 0, 0});
  s.add(r);
  r.in_view = 4;
  r.dop.reset();
  // The summary counts epochs that lack orbits, not satellites: 3 missing in this one epoch add 1
  // to epochs_lacking_orbits.
  r.no_orbit = 3;
  s.add(r);
  r.no_orbit = 0;
  r.in_view = 9;
  s.add(r);
  // csv_name and json_name are the exact text in the row, with any quotes around it. CSV quotes a
  // name only where it must and doubles the quotes inside. JSON replaces each bad byte singly, so
  // a broken sequence of three bytes gives three U+FFFD. A literal is split before a letter that
  // is a hex digit, since the compiler would read \xfeA as one escape.
  struct Case {
    const char* name;
    const char* csv_name;
    const char* json_name;
  } cases[] = {
      {"Tokyo", "Tokyo", "\"Tokyo\""},
      {"say \"cheese\"", "\"say \"\"cheese\"\"\"", "\"say \\\"cheese\\\"\""},
      {"back\\slash\ttab", "back\\slash\ttab", "\"back\\\\slash\\u0009tab\""},
      // Bytes that are not UTF-8 (copied into the line, it was no JSON): U+FFFD each; CSV keeps
      // the bytes. Well-formed sequences of 2, 3 and 4 bytes pass.
      {"\xff\xfe"
       "A",
       "\xff\xfe"
       "A",
       "\"\\ufffd\\ufffdA\""},
      {"Z\xfcrich", "Z\xfcrich", "\"Z\\ufffdrich\""},
      {"Z\xc3\xbcrich \xe6\x9d\xb1 \xf0\x9f\x9b\xb0", "Z\xc3\xbcrich \xe6\x9d\xb1 \xf0\x9f\x9b\xb0",
       "\"Z\xc3\xbcrich \xe6\x9d\xb1 \xf0\x9f\x9b\xb0\""},
      // Cut short, overlong, a surrogate, past U+10FFFF, a stray continuation byte.
      {"a\xe6\x9d", "a\xe6\x9d", "\"a\\ufffd\\ufffd\""},
      {"\xc0\xaf", "\xc0\xaf", "\"\\ufffd\\ufffd\""},
      {"\xed\xa0\x80", "\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
      {"\xf4\x90\x80\x80", "\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
      {"\x80x", "\x80x", "\"\\ufffdx\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Coordinates and height are written with only the digits they need, not to fixed decimals:
    // 35.5 stays 35.5 and 1e3 becomes 1000.
    const sp::Site site{c.name, 35.5, -0.25, 1e3};
    EXPECT_EQ(
        write(sp::Format::csv, sp::Report::summary, {sp::summary_fields(site, s)}),
        join(sp::columns(sp::Report::summary)) + "\n" + c.csv_name +
            ",35.5,-0.25,1000,3,6.667,4,9,0.3333,1.0000,0.3333,2.500,2023-01-01T06:00:00,1\n");
    EXPECT_EQ(write(sp::Format::json, sp::Report::summary, {sp::summary_fields(site, s)}),
              std::string("{\"site\":") + c.json_name +
                  ",\"lat_deg\":35.5,\"lon_deg\":-0.25,\"hgt_m\":1000,\"epochs\":3,"
                  "\"mean_in_view\":6.667,\"min_in_view\":4,\"max_in_view\":9,"
                  "\"frac_pdop_le_6\":0.3333,\"frac_ge_4\":1.0000,\"frac_ge_8\":0.3333,"
                  "\"worst_pdop\":2.500,\"worst_pdop_time_gps\":\"2023-01-01T06:00:00\","
                  "\"epochs_lacking_orbits\":1}\n");
    for (const auto f : {sp::Format::csv, sp::Format::json})
      EXPECT_EQ(straight(f, site, s), write(f, sp::Report::summary, {sp::summary_fields(site, s)}));
  }
  // No epochs at all: counts of zero, nothing to average.
  EXPECT_EQ(write(sp::Format::csv, sp::Report::summary, {sp::summary_fields({"x", 0, 0, 0}, {})}),
            join(sp::columns(sp::Report::summary)) + "\nx,0,0,0,0,,,,0.0000,0.0000,0.0000,,,0\n");
  // Names longer than a row's buffer, plain and quoted, and a height of many digits.
  for (const std::string& name : {std::string(600, 'n'), std::string(700, 'q') + "\",\""})
    for (const auto f : {sp::Format::csv, sp::Format::json}) {
      // In the second name the quotes and the comma come after 700 plain characters, so the need
      // for CSV quoting shows only at the very end.
      const sp::Site site{name, -89.99999999999999, 359.1, -1.2345678901234567e-5};
      EXPECT_EQ(straight(f, site, s), write(f, sp::Report::summary, {sp::summary_fields(site, s)}));
    }
  // With no epochs the mean, the extremes and the worst PDOP have no value, while the fractions
  // are written as 0.0000 instead of dividing by zero. The CSV text above pins this; here the two
  // ways must agree on it in JSON.
  EXPECT_EQ(straight(sp::Format::json, {"x", 0, 0, 0}, {}),
            write(sp::Format::json, sp::Report::summary, {sp::summary_fields({"x", 0, 0, 0}, {})}));
}

// Rows written straight into text: a value past the last column is refused, a row of no
// values is what format_row makes of no fields.
TEST(Report, RowText) {
  const sp::RowText text(sp::Format::json, {"a", "b"});
  std::string out;
  auto row = text.row(out);
  row.end();
  std::string want;
  sp::format_row(sp::Format::json, {}, want);
  EXPECT_EQ(out, want);
  // This row is appended to the text already in out. It has two columns, so the third put must
  // throw.
  auto full = text.row(out);
  full.put("1");
  full.put("x", sp::Field::Kind::text);
  EXPECT_THROW(full.put("2"), std::logic_error);
  std::vector<std::string> keys = {"a", "b"};
  std::vector<sp::Field> fields;
  // The same put calls can fill a list of Field instead of text, with the keys taken from the
  // names in order. A value too many is refused here as well, even after end, and the list keeps
  // its two fields.
  auto gathered = sp::RowText::gather(keys, fields);
  gathered.put("true", sp::Field::Kind::boolean);
  gathered.put("", sp::Field::Kind::empty);
  gathered.end();
  EXPECT_THROW(gathered.put("3"), std::logic_error);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[1].key, "b");
  // The values gathered above are now put straight into text, and format_row on the gathered
  // fields must give the same line. A boolean and an empty value are used because CSV and JSON
  // write these differently.
  for (const auto f : {sp::Format::csv, sp::Format::json}) {
    const sp::RowText t(f, {"a", "b"});
    std::string straight_text, formatted;
    auto r = t.row(straight_text);
    r.put("true", sp::Field::Kind::boolean);
    r.put("", sp::Field::Kind::empty);
    r.end();
    sp::format_row(f, fields, formatted);
    EXPECT_EQ(straight_text, formatted);
  }
}

// The exact binary value decides the rounding. The double nearest 1.0005 lies just below it and
// gives 1.000, while that for -0.0005 lies just beyond it and gives -0.001. A result that rounds
// to zero loses its minus sign, so -0.0004 gives 0.000.
TEST(Report, Fixed) {
  struct Case {
    double v;
    int decimals;
    const char* want;
  } cases[] = {{-0.0004, 3, "0.000"},
               {-0.0005, 3, "-0.001"},
               {1.0005, 3, "1.000"},
               {-0.4, 0, "0"},
               {12.5, 1, "12.5"},
               {-7.25, 2, "-7.25"},
               // Ties of the exact binary value go to the even digit, as printf rounds.
               {0.125, 2, "0.12"},
               {0.375, 2, "0.38"},
               {2.5, 0, "2"},
               {-0.0625, 3, "-0.062"},
               {1e22, 1, "10000000000000000000000.0"},
               {-0.0, 3, "0.000"},
               {0.1, 12, "0.100000000000"}};
  for (const auto& c : cases)
    EXPECT_EQ(sp::fixed(c.v, c.decimals), c.want);
  // A value too large for any fixed buffer is written whole.
  EXPECT_EQ(sp::fixed(1e300, 3).size(), 301u + 4u);
  // Infinity comes back as the bare word, with no point or decimals.
  EXPECT_EQ(sp::fixed(std::numeric_limits<double>::infinity(), 3), "inf");
}

}  // namespace

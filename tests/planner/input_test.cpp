// Numbers, receiver arguments, sites files and horizon files: what they accept, what
// they refuse, and the messages that say where.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "planner/input.hpp"

namespace sp = elvkit::skyplan;

namespace {

// Degrees to radians. Files and expected values here are in degrees while the horizon takes and
// gives radians, so azimuths are multiplied by this on the way in and elevations divided by it on
// the way out.
constexpr double rad = std::numbers::pi / 180.0;

// A text a reader must refuse, and the message it must give.
struct Refusal {
  // A C string, so a text ends at its first NUL. The hostile cases, which hold NUL bytes, use
  // std::string with explicit lengths instead.
  const char* text;
  const char* message;
};

// read(text) must throw InputError with exactly message, before the quoted line and the hint
// that follow a bad line's message (FileLines.BadLineQuotedWithTheWayOut checks those).
template <class Read>
void expect_refused(Read read, const char* text, const char* message) {
  // A template, so each caller can pass a lambda around its own parser; the parsed value is
  // dropped, as only the refusal counts. An exception of another type is not caught here, and
  // GoogleTest then reports the test as failed.
  SCOPED_TRACE(text);
  try {
    (void)read(text);
    // Without this a text that is wrongly accepted would pass unnoticed, since the comparison sits
    // in the catch block.
    ADD_FAILURE() << "accepted";
  } catch (const sp::InputError& e) {
    const std::string what = e.what();
    // Cuts the message at the quoted line: "s.csv:2: bad longitude 'east' in line '...'" is
    // compared as "s.csv:2: bad longitude 'east'". Where there is no quoted line, find gives npos
    // and substr keeps the whole message, so --site refusals are compared in full.
    EXPECT_EQ(what.substr(0, what.find(" in line '")), message);
  }
}

TEST(Number, AcceptedAndRefused) {
  struct Case {
    const char* text;
    // Empty means refused. Blanks around a number and one leading sign are accepted; a second
    // sign, hexadecimal, a unit after the number, nan, inf and a value too large for a double
    // (1e999) are not.
    std::optional<double> want;
  } cases[] = {
      {"10", 10.0}, {" 10 ", 10.0}, {"+2.5", 2.5}, {"-7.25e1", -72.5}, {"0", 0.0},  {"", {}},
      {" ", {}},    {"1,5", {}},    {"1.5.2", {}}, {"nan", {}},        {"inf", {}}, {"1e999", {}},
      {"0x10", {}}, {"ten", {}},    {"++1", {}},   {"10 m", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(sp::parse_number(c.text), c.want);
  }
}

TEST(SiteArg, ReadsAndNamesWhatIsWrong) {
  const auto s = sp::parse_site_arg("35.5,-139.25,50", "site");
  EXPECT_EQ(s.name, "site");
  EXPECT_EQ(s.lat_deg, 35.5);
  EXPECT_EQ(s.lon_deg, -139.25);
  EXPECT_EQ(s.hgt_m, 50.0);
  // The wrong number of fields is reported before any value is looked at. The bad value is echoed
  // as typed (1e9) while the bounds are printed as numbers (1e+08), so a change in number
  // formatting alters these texts.
  const Refusal bad[] = {
      {"35,139", "--site 35,139: expected LAT,LON,HGT (degrees, degrees, metres)"},
      {"35,139,50,1", "--site 35,139,50,1: expected LAT,LON,HGT (degrees, degrees, metres)"},
      {"x,139,50", "--site x,139,50: bad latitude 'x'"},
      {"35,,50", "--site 35,,50: bad longitude ''"},
      {"91,139,50", "--site 91,139,50: latitude 91 out of range [-90, 90]"},
      {"35,139,1e9", "--site 35,139,1e9: height 1e9 out of range [-10000, 1e+08]"},
  };
  for (const auto& c : bad)
    expect_refused([](const char* t) { return sp::parse_site_arg(t, "site"); }, c.text, c.message);
}

TEST(SitesFile, CommentsBlanksAndCrlf) {
  // Six kinds of line in one text: a comment, a blank line, a CRLF ending, an indented comment, a
  // quoted name with a comma and doubled quotes, and a last line without a newline. Blanks after
  // the closing quote and around fields are dropped.
  const auto sites = sp::parse_sites(
      "# name,lat,lon,hgt\n\nTokyo, 35.68, 139.77, 40\r\n  # indented comment\n"
      "Mount Kenya top,-0.15,37.31,5199\n\"Paris, \"\"rive gauche\"\"\" ,48.85,2.35,35\n"
      "last,0,0,0",
      "s.csv");
  ASSERT_EQ(sites.size(), 4u);
  EXPECT_EQ(sites[2].name, "Paris, \"rive gauche\"");
  // The longitude shows that the comma inside the quoted name split nothing: had it done so, each
  // later field would have moved by one.
  EXPECT_EQ(sites[2].lon_deg, 2.35);
  EXPECT_EQ(sites[0].name, "Tokyo");
  EXPECT_EQ(sites[0].hgt_m, 40.0);
  EXPECT_EQ(sites[1].name, "Mount Kenya top");
  EXPECT_EQ(sites[1].lat_deg, -0.15);
  EXPECT_EQ(sites[3].name, "last");
}

TEST(SitesFile, BadLinesSayWhere) {
  const Refusal cases[] = {
      {"a,1,2,3\nb,1,2\n", "s.csv:2: expected 'name,lat,lon,hgt', found 3 fields"},
      {"a,1,2,3,4\n",
       "s.csv:1: expected 'name,lat,lon,hgt', found 5 fields (decimal commas are "
       "not read: write 47.3, not 47,3)"},
      // Numbers as a spreadsheet of some locales writes them.
      {"\"A\",\"47,3\",\"8,5\",\"400\"\n",
       "s.csv:1: expected 'name,lat,lon,hgt', found 6 fields: only the name may be quoted, and "
       "decimal commas are not read (write 47.3, not \"47,3\")"},
      {"A,47,3,8,5,400\n",
       "s.csv:1: expected 'name,lat,lon,hgt', found 6 fields (decimal commas "
       "are not read: write 47.3, not 47,3)"},
      {"just a name\n", "s.csv:1: expected 'name,lat,lon,hgt', found 1 field"},
      {"# c\n ,1,2,3\n", "s.csv:2: empty site name"},
      {"a,north,2,3\n", "s.csv:1: bad latitude 'north'"},
      {"a,1,2,3 m\n", "s.csv:1: bad height '3 m'"},
      {"a,1,400,3\n", "s.csv:1: longitude 400 out of range [-180, 360]"},
      {"\"a,1,2,3\n", "s.csv:1: unterminated quoted name"},
      {"\"a\" b,1,2,3\n", "s.csv:1: expected ',' after the quoted name"},
      {"\"a,b\",1,2\n", "s.csv:1: expected 'name,lat,lon,hgt', found 3 fields"},
      {"\"  \",1,2,3\n", "s.csv:1: empty site name"},
  };
  for (const auto& c : cases)
    expect_refused([](const char* t) { return sp::parse_sites(t, "s.csv"); }, c.text, c.message);
}

// Files as spreadsheets and editors write them: a header line of column names, a UTF-8
// byte-order mark; a bad line quoted with the way to leave it out.
TEST(FileLines, HeaderAndByteOrderMark) {
  // The three bytes of the UTF-8 mark. A hex escape in C++ swallows every hex digit after it, so a
  // literal with a digit right after the mark must be split in two, as in the last check of this
  // test.
  const std::string bom = "\xEF\xBB\xBF";
  // The header is found after a mark, or after a comment with mixed case, blanks and CRLF. The
  // third text has a mark but no header: if the mark were kept, it would become part of the name
  // Tokyo.
  for (const std::string& text :
       {bom + "name,lat,lon,hgt\nTokyo,35,139,50\n",
        std::string("# made by hand\nName, Lat , Lon,Hgt\r\nTokyo,35,139,50"),
        bom + "Tokyo,35,139,50\n"}) {
    SCOPED_TRACE(text);
    const auto sites = sp::parse_sites(text, "s.csv");
    ASSERT_EQ(sites.size(), 1u);
    EXPECT_EQ(sites[0].name, "Tokyo");
    // The same text through the streaming reader, which must agree with parse_sites on what to
    // skip; next() gives an empty result once the sites are used up.
    std::istringstream in(text);
    sp::SiteReader r(in, "s.csv");
    EXPECT_EQ(r.next()->name, "Tokyo");
    EXPECT_FALSE(r.next());
  }
  for (const std::string& text :
       {bom + "azimuth,elevation\n90,5\n", std::string("Azimuth Elevation # degrees\n90 5\n"),
        bom + "90 5\n"}) {
    SCOPED_TRACE(text);
    const auto h = sp::parse_horizon(text, "h.txt");
    ASSERT_EQ(h.points().size(), 1u);
    // Compared within a few units in the last place, as the value has gone through a conversion
    // from degrees to radians.
    EXPECT_DOUBLE_EQ(h.points()[0].elevation_rad, 5 * rad);
  }
  // Only before the first point or site: later, words are a bad line.
  expect_refused([](const char* t) { return sp::parse_sites(t, "s.csv"); },
                 "a,1,2,3\nname,lat,lon,hgt\n", "s.csv:2: bad latitude 'lat'");
  // Once a point has been read, column names are taken as data, and the first field fails as a
  // number.
  expect_refused([](const char* t) { return sp::parse_horizon(t, "h.txt"); },
                 "90 5\nazimuth elevation\n", "h.txt:2: bad azimuth 'azimuth'");
  // A byte-order mark anywhere but at the start is no mark.
  expect_refused([](const char* t) { return sp::parse_horizon(t, "h.txt"); },
                 "90 5\n\xEF\xBB\xBF"
                 "10 5\n",
                 "h.txt:2: bad azimuth '\xEF\xBB\xBF"
                 "10'");
}

TEST(FileLines, BadLineQuotedWithTheWayOut) {
  // Returns the whole message, quoted line and hint included, which expect_refused cuts off. If
  // nothing is thrown it returns "accepted", so the comparison fails with a readable difference.
  const auto message = [](auto read) {
    try {
      (void)read();
    } catch (const sp::InputError& e) {
      return std::string(e.what());
    }
    return std::string("accepted");
  };
  // The line is quoted without the blanks around it, though the file has two before Oslo and one
  // after 10.
  EXPECT_EQ(message([] { return sp::parse_sites("a,1,2,3\n  Oslo,59.9,east,10 \n", "s.csv"); }),
            "s.csv:2: bad longitude 'east' in line 'Oslo,59.9,east,10' (a # at its start leaves "
            "the line out)");
  // The trailing comment is not part of the bad value but stays in the quoted line, so that the
  // user can find the line by its text.
  EXPECT_EQ(message([] { return sp::parse_horizon("0 5\n90 high # ridge\n", "h.txt"); }),
            "h.txt:2: bad elevation 'high' in line '90 high # ridge' (a # at its start leaves the "
            "line out)");
  std::istringstream in("a,1,2,3\nb,1,2\n");
  sp::SiteReader r(in, "s.csv");
  (void)r.next();
  EXPECT_EQ(message([&] { return r.next(); }),
            "s.csv:2: expected 'name,lat,lon,hgt', found 3 fields in line 'b,1,2' (a # at its "
            "start leaves the line out)");
}

TEST(SitesFile, ReaderStreamsLineByLine) {
  std::istringstream in("a,1,2,3\n#x\nb,4,5,6\nc,bad,0,0\n");
  sp::SiteReader r(in, "s.csv");
  EXPECT_EQ(r.next()->name, "a");
  EXPECT_EQ(r.next()->name, "b");
  EXPECT_EQ(r.line(), 3u);
  // Sites before a bad line have already been handed out when it throws, whereas parse_sites gives
  // no result at all for such a text.
  EXPECT_THROW((void)r.next(), sp::InputError);
}

// The reader takes a line in pieces: lines around the piece size read as the whole text
// does, and the file's limit is exact, counted in bytes as they stand in the file.
TEST(SitesFile, ReaderAsTheWholeTextAndItsLimitExact) {
  // ",1,2,3" adds 6 bytes, so a name of 4090 makes a line of 4096 bytes and one of 8186 a line of
  // 8192. The names below put lines just under, at and over these sizes, with the line ending
  // falling on either side.
  const auto site = [](std::size_t name_len) { return std::string(name_len, 'n') + ",1,2,3"; };
  const std::string texts[] = {
      "a,1,2,3\n\n#x\r\nb,4,5,6",
      site(4088) + "\n" + site(4089) + "\n" + site(4090) + "\n" + site(4091) + "\r\n",
      site(8185) + "\n" + site(8186) + "\n" + site(100000),
      "#" + std::string(4095, 'c') + "\n" + std::string(4096, ' ') + "\nz,0,0,0\n",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 20) + " (" + std::to_string(text.size()) + " bytes)");
    const auto whole = sp::parse_sites(text, "s.csv");
    // A limit equal to the size must read everything; one byte less must throw.
    for (const std::size_t limit : {text.size(), text.size() - 1}) {
      std::istringstream in(text);
      sp::SiteReader r(in, "s.csv", limit);
      std::vector<std::string> names;
      try {
        while (const auto s = r.next())
          names.push_back(s->name);
        // Reached only when the reader got to the end without throwing, which is right for the
        // full limit alone.
        EXPECT_EQ(limit, text.size()) << "read past the limit";
      } catch (const sp::InputError& e) {
        EXPECT_EQ(limit, text.size() - 1) << e.what();
        EXPECT_EQ(std::string(e.what()), "s.csv: larger than " + std::to_string(limit) + " bytes");
        // Names gathered before the limit was hit are only part of the file, so they are not
        // compared with the whole.
        continue;
      }
      ASSERT_EQ(names.size(), whole.size());
      for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(names[i], whole[i].name);
    }
  }
}

// A line without end (/dev/zero, a sparse file) was held up to the file's 1 GiB limit: past
// the longest line a sites file may have it is refused, at once; one that long passes.
TEST(SitesFile, LineLongerThanAnySiteRefused) {
  // The messages below spell this limit out as 1048576, so changing it means changing them too.
  // The last case is exactly at the limit: longest - 6 letters and the 6 bytes of ",1,2,3", with
  // the newline not counted.
  const std::size_t longest = sp::max_line_bytes;
  struct Case {
    std::string text;
    std::string message;  // empty: read
  } cases[] = {
      {std::string(longest + 1, '\0'),
       "s.csv:1: a line longer than 1048576 bytes: not a sites file"},
      {"a,1,2,3\n" + std::string(longest + 5000, 'n') + ",1,2,3\n",
       "s.csv:2: a line longer than 1048576 bytes: not a sites file"},
      {std::string(longest - 6, 'n') + ",1,2,3\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::istringstream in(c.text);
    sp::SiteReader r(in, "s.csv");
    try {
      // Reads to the end and drops the sites; in the second case a good line comes before the one
      // that is refused.
      while (r.next()) {
      }
      EXPECT_EQ(c.message, "");
    } catch (const sp::InputError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

// A skyline from the file's points, checked between, on and around them.
TEST(Horizon, InterpolatesAndWraps) {
  // The points are out of order and use a space, a tab and a comma, so reading must sort them
  // before it can interpolate.
  const auto h = sp::parse_horizon(
      "# azimuth elevation (degrees)\n"
      "90 20   # a building to the east\n"
      "\t0,5\n"
      "180 10\n"
      "270 0\n",
      "h.txt");
  // At 315, half way from 270 (0) to 360, which is the point at 0 (5), the skyline is 2.5.
  // Azimuths outside a full turn are brought back into it: -45 is 315, 405 is 45 and 810 is 90.
  struct Case {
    double az_deg, want_deg;
  } cases[] = {
      {0, 5},     {45, 12.5},           {90, 20}, {135, 15},  {180, 10},   {225, 5},       {270, 0},
      {315, 2.5}, {359, 5.0 * 89 / 90}, {360, 5}, {-45, 2.5}, {405, 12.5}, {720 + 90, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.az_deg);
    EXPECT_NEAR(h.elevation_at(c.az_deg * rad) / rad, c.want_deg, 1e-9);
  }
}

TEST(Horizon, WrapBetweenLastAndFirstPoint) {
  // Points away from north: the stretch from 300 round to 60 is one straight segment.
  const auto h = sp::parse_horizon("60 10\n300 40\n", "h.txt");
  // The stretch across north is 120 degrees wide and falls from 40 to 10. North is 60 degrees
  // along it, giving 40 - 30 * 60 / 120 = 25; 330 is 30 degrees along, giving 32.5.
  EXPECT_NEAR(h.elevation_at(0.0) / rad, 25.0, 1e-9);
  EXPECT_NEAR(h.elevation_at(330 * rad) / rad, 32.5, 1e-9);
  EXPECT_NEAR(h.elevation_at(30 * rad) / rad, 17.5, 1e-9);
  EXPECT_NEAR(h.elevation_at(180 * rad) / rad, 25.0, 1e-9);
  // One point: the same everywhere.
  const auto flat = sp::parse_horizon("123 7\n", "h.txt");
  for (const double az : {0.0, 1.0, 3.0, 6.0})
    EXPECT_NEAR(flat.elevation_at(az) / rad, 7.0, 1e-12);
  // 0 and 360 are the same azimuth.
  const auto full = sp::parse_horizon("0 10\n180 30\n360 10\n", "h.txt");
  // Half way between 10 and 30 on both sides; the repeated point at 360 must not disturb the
  // stretch that ends there.
  EXPECT_NEAR(full.elevation_at(90 * rad) / rad, 20.0, 1e-9);
  EXPECT_NEAR(full.elevation_at(270 * rad) / rad, 20.0, 1e-9);
}

TEST(Horizon, FileLimitExact) {
  const std::string path = testing::TempDir() + "skyplan_horizon_limit.txt";
  const std::string text = "0 5\n90 10\n180 0\n";
  {
    // Binary mode keeps newlines as single bytes, so the file is exactly text.size() bytes, here
    // 16. The inner scope closes the stream and so writes the text out before it is read back.
    std::ofstream f(path, std::ios::binary);
    f << text;
  }
  EXPECT_EQ(sp::read_text_file(path, text.size()), text);
  try {
    (void)sp::read_text_file(path, text.size() - 1);
    ADD_FAILURE() << "read past the limit";
  } catch (const sp::InputError& e) {
    EXPECT_EQ(std::string(e.what()),
              path + ": larger than " + std::to_string(text.size() - 1) + " bytes");
  }
  std::remove(path.c_str());
}

TEST(Horizon, BadLinesSayWhere) {
  // A file's azimuths must lie in 0 to 360, so -1 is refused here although elevation_at takes
  // negative ones. A file without points has no line to blame, and its message names only the
  // file.
  const Refusal cases[] = {
      {"0 5\n90\n", "h.txt:2: expected 'azimuth elevation' in degrees, found 1 field"},
      {"0 5 7\n", "h.txt:1: expected 'azimuth elevation' in degrees, found 3 fields"},
      {"# only\n\n", "h.txt: no horizon points"},
      {"", "h.txt: no horizon points"},
      {"east 5\n", "h.txt:1: bad azimuth 'east'"},
      {"0 5deg\n", "h.txt:1: bad elevation '5deg'"},
      {"0 nan\n", "h.txt:1: bad elevation 'nan'"},
      {"361 5\n", "h.txt:1: azimuth 361 out of range [0, 360]"},
      {"-1 5\n", "h.txt:1: azimuth -1 out of range [0, 360]"},
      {"10 95\n", "h.txt:1: elevation 95 out of range [-90, 90]"},
  };
  for (const auto& c : cases)
    expect_refused([](const char* t) { return sp::parse_horizon(t, "h.txt"); }, c.text, c.message);
}

}  // namespace

namespace {

// Hostile files: binary junk, NUL bytes, huge and tiny numbers, endless lines. Each is read
// or refused with a message naming the line, never anything else.
TEST(HostileInput, HorizonAndSitesFiles) {
  // With " 5" after it the line is 1048578 bytes, more than SiteReader takes. parse_sites, given
  // the whole text, still refuses it for its field count and not its length.
  const std::string long_line(1 << 20, '9');
  struct Case {
    // Lengths are given where the text holds NUL bytes, which would otherwise end the literal
    // early. A carriage return in mid-line neither ends the line nor separates fields: "0 5\r10
    // 6\r" has three fields.
    std::string text;
    const char* horizon_message;  // nullptr: read
    const char* sites_message;
  } cases[] = {
      {std::string("0 5\n\0\0\0\n", 8),
       "h:2: expected 'azimuth elevation' in degrees, found 1 field",
       "s:1: expected 'name,lat,lon,hgt', found 1 field"},
      {std::string("a,1,2,3\0\n", 9),
       "h:1: expected 'azimuth elevation' in degrees, found 4 fields", "s:1: bad height '3\0'"},
      {std::string("\xff\xfe\x00\x01 5", 6),
       "h:1: bad azimuth '\xff\xfe?"
       "?'",
       "s:1: expected 'name,lat,lon,hgt', found 1 field"},
      {long_line + " 5\n", "h:1: bad azimuth '9999999999999999999999999999999999999999...'",
       "s:1: expected 'name,lat,lon,hgt', found 1 field"},
      {"1e308 5\n", "h:1: azimuth 1e308 out of range [0, 360]",
       "s:1: expected 'name,lat,lon,hgt', found 1 field"},
      {"1e-320 -1e-320\n", nullptr, "s:1: expected 'name,lat,lon,hgt', found 1 field"},
      {"x,1e-320,-0,0\r\r\n", "h:1: expected 'azimuth elevation' in degrees, found 4 fields",
       nullptr},
      {"0 5\r10 6\r", "h:1: expected 'azimuth elevation' in degrees, found 3 fields",
       "s:1: expected 'name,lat,lon,hgt', found 1 field"},
  };
  for (const auto& c : cases) {
    // Cut to 40 characters, as one text is over a mebibyte.
    SCOPED_TRACE(c.text.substr(0, 40));
    try {
      (void)sp::parse_horizon(c.text, "h");
      EXPECT_EQ(c.horizon_message, nullptr);
    } catch (const sp::InputError& e) {
      // Must stop the test here: the comparison below would otherwise build on a null pointer.
      ASSERT_NE(c.horizon_message, nullptr) << e.what();
      // rfind from position 0 matches only at the start, so this is a prefix test that leaves the
      // quoted line and hint free. An expected message holding a NUL is compared only up to it.
      EXPECT_EQ(std::string(e.what()).rfind(c.horizon_message, 0), 0u) << e.what();
    }
    try {
      (void)sp::parse_sites(c.text, "s");
      EXPECT_EQ(c.sites_message, nullptr);
    } catch (const sp::InputError& e) {
      ASSERT_NE(c.sites_message, nullptr) << e.what();
      EXPECT_EQ(std::string(e.what()).rfind(c.sites_message, 0), 0u) << e.what();
    }
  }
}

}  // namespace

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "filters/filter_loop.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/random.hpp"
#include "tests/support/reference_models.hpp"
#include "tests/support/streams.hpp"

namespace {

namespace filters = elvkit::filters;

using elvkit::testsupport::data_path;
using elvkit::testsupport::random_text;
using elvkit::testsupport::read_file;
using elvkit::testsupport::Rng;
using elvkit::testsupport::run_loop;

std::string run(void (*loop)(std::FILE*, std::FILE*), const std::string& input) {
  return run_loop(loop, input);
}

// geo2ecf | ecf2geo gives back the input to what the printed digits carry: X, Y, Z are
// rounded to 0.1 mm, so about 1e-9 degrees of latitude and 1e-4 m of height.
TEST(FilterLoops, Geo2EcfThenEcf2GeoRoundTrips) {
  std::ostringstream input;
  input.precision(12);
  int lines = 0;
  for (int lat = -85; lat <= 85; lat += 17) {
    for (int lon = -175; lon <= 175; lon += 25) {
      for (double hgt : {-1000.0, 0.0, 123.4567, 9000.0}) {
        input << lines << ',' << lat + 0.123456789 << ',' << lon + 0.987654321 << ',' << hgt
              << ",tag " << lines << '\n';
        ++lines;
      }
    }
  }
  const std::string back =
      run(elvkit::filters::run_ecf2geo, run(elvkit::filters::run_geo2ecf, input.str()));

  std::istringstream want(input.str());
  std::istringstream got(back);
  std::string want_line;
  std::string got_line;
  int count = 0;
  while (std::getline(want, want_line)) {
    ASSERT_TRUE(std::getline(got, got_line)) << "missing output for " << want_line;
    SCOPED_TRACE(want_line + " -> " + got_line);
    char* w = want_line.data();
    char* g = got_line.data();
    EXPECT_EQ(std::strtod(g, &g), std::strtod(w, &w));  // time tag
    // A 0.05 mm rounding across the meridian grows in degrees as the latitude rises.
    double lat_deg = 0.0;
    for (int i = 0; i < 3; ++i) {  // lat deg, lon deg, hgt m
      ASSERT_EQ(*g++, ',');
      ASSERT_EQ(*w++, ',');
      const double want_value = std::strtod(w, &w);
      if (i == 0) lat_deg = want_value;
      const double tol = i == 0   ? 2e-9
                         : i == 1 ? 2e-9 / std::cos(lat_deg / 180.0 * std::numbers::pi)
                                  : 2e-4;
      EXPECT_NEAR(std::strtod(g, &g), want_value, tol);
    }
    EXPECT_EQ(std::string(g), std::string(w));  // ",tag N" carried through
    ++count;
  }
  EXPECT_EQ(count, lines);
  EXPECT_FALSE(std::getline(got, got_line)) << "extra output " << got_line;
}

TEST(FilterLoops, EveryLineGivesOneOutputLine) {
  // Blank lines, comments and short lines are not skipped; the last line needs no newline.
  const std::string input = "\n# comment\n1\n1,2\r\n,,,\nlast";
  for (auto loop : {elvkit::filters::run_geo2ecf, elvkit::filters::run_ecf2geo}) {
    const std::string out = run(loop, input);
    std::istringstream lines(out);
    std::string line;
    int n = 0;
    while (std::getline(lines, line)) {
      ++n;
      int commas = 0;
      for (char c : line)
        commas += c == ',' ? 1 : 0;
      EXPECT_EQ(commas, 4) << line;
    }
    EXPECT_EQ(n, 6);
    EXPECT_EQ(out.back(), '\n');
  }
}

// --- Against the plain loop, byte for byte ----------------------------------------------

void expect_filters_as_plain(const std::string& name, const std::string& input) {
  SCOPED_TRACE(name);
  for (std::size_t buffer_size : {0U, 61U}) {
    EXPECT_EQ(run_loop(filters::run_geo2ecf, input, buffer_size),
              run_loop(elvkit::testsupport::plain_geo2ecf, input));
    EXPECT_EQ(run_loop(filters::run_ecf2geo, input, buffer_size),
              run_loop(elvkit::testsupport::plain_ecf2geo, input));
  }
}

TEST(FilterLoops, SameBytesAsAPlainLoopOnRealFiles) {
  const std::string cli = data_path("../cli/filters/");
  for (const char* name :
       {"brdc1820.10n", "07590920.05n", "minimal2.10n", "blank.10n", "igs15904.sp3"}) {
    expect_filters_as_plain(name, read_file(data_path(name)));
  }
  for (const char* name :
       {"geo2ecf_table.in", "geo2ecf_table_crlf.in", "geo2ecf_long.in", "geo2ecf_no_newline.in",
        "geo2ecf_quotes.in", "ecf2geo_table.in", "ecf2geo_table_crlf.in", "ecf2geo_long.in",
        "ecf2geo_poles.in", "ecf2geo_quotes.in", "geo2ecf_table.out"}) {
    const std::string input = read_file(cli + name);
    ASSERT_FALSE(input.empty()) << name;
    expect_filters_as_plain(name, input);
  }
}

TEST(FilterLoops, SameBytesAsAPlainLoopOnRandomLines) {
  Rng rng{345600};
  // Realistic lines, as the benchmark feeds them, and their output fed back.
  std::string geo;
  for (int i = 0; i < 3000; ++i) {
    char line[160];
    std::snprintf(line, sizeof line, "%.3f,%.9f,%.9f,%.4f%s\n", 345600 + i * 1.001,
                  rng.uniform(-90, 90), rng.uniform(-180, 180), rng.uniform(-500, 9000),
                  i % 10 == 0 ? ",tag" : "");
    geo += line;
  }
  expect_filters_as_plain("realistic", geo);
  expect_filters_as_plain("realistic fed back", run_loop(elvkit::testsupport::plain_geo2ecf, geo));

  // Numbers in every notation, quotes, blanks and junk between the commas.
  const std::string alphabet = "0123456789.,,,-+e \"x\tabinf\r\n\n";
  std::string junk;
  for (int i = 0; i < 3000; ++i)
    junk += random_text(rng, alphabet, 80) + "\n";
  expect_filters_as_plain("random", junk);

  // Extreme values: huge and tiny numbers, inf and nan, that print through the slow paths.
  std::string extreme;
  for (int i = 0; i < 2000; ++i) {
    char line[2048];
    std::snprintf(line, sizeof line, "%.17g,%.17g,%.17g,%.17g\n", std::bit_cast<double>(rng.next()),
                  std::bit_cast<double>(rng.next()),
                  rng.uniform(-1e7, 1e7) * std::pow(10.0, rng.uniform(-20, 20)),
                  std::bit_cast<double>(rng.next()));
    extreme += line;
  }
  expect_filters_as_plain("extreme", extreme);
}

}  // namespace

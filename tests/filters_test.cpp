#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "filters/filter_loop.hpp"

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File stream_of(const std::string& text) {
  File f(std::tmpfile());
  if (f) {
    std::fputs(text.c_str(), f.get());
    std::rewind(f.get());
  }
  return f;
}

std::string contents(std::FILE* f) {
  std::rewind(f);
  std::string text;
  for (int c = std::getc(f); c != EOF; c = std::getc(f)) text.push_back(static_cast<char>(c));
  return text;
}

std::string run(void (*loop)(std::FILE*, std::FILE*), const std::string& input) {
  File in = stream_of(input);
  File out(std::tmpfile());
  if (!in || !out) return {};
  loop(in.get(), out.get());
  return contents(out.get());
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
      for (char c : line) commas += c == ',' ? 1 : 0;
      EXPECT_EQ(commas, 4) << line;
    }
    EXPECT_EQ(n, 6);
    EXPECT_EQ(out.back(), '\n');
  }
}

}  // namespace

// --sites gives each site the summary a run with --site gives it, whether the span's
// positions are held whole (a short span) or go in blocks of epochs (a day at 1 s).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/skyplan/run_support.hpp"

namespace {

using skyplan_test::csv_rows;
using skyplan_test::run;

TEST(Sites, SameSummaryAsOneSiteAtATime) {
  const skyplan_test::TempDir tmp;
  const auto& dir = tmp.path;
  const struct {
    const char* name;
    const char* coords;
  } sites[] = {
      {"Tokyo", "35.68,139.77,40"}, {"Quito", "-0.18,-78.47,2850"}, {"Svalbard", "78.22,15.65,10"}};
  {
    std::ofstream f(dir / "sites.csv");
    for (const auto& s : sites)
      f << s.name << ',' << s.coords << '\n';
  }
  const std::string nav = std::string(" ") + TEST_DATA_DIR + "/brdc1820.10n";
  for (const char* span : {"--step 300", "--step 1"}) {  // 289 epochs; 86401 in blocks
    SCOPED_TRACE(span);
    const auto all = run(std::string(SKYPLAN_EXE) + " --sites " + (dir / "sites.csv").string() +
                         " " + span + nav);
    ASSERT_EQ(all.status, 0);
    const auto rows = csv_rows(all.out);
    ASSERT_EQ(rows.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i) {
      const auto one = run(std::string(SKYPLAN_EXE) + " --site " + sites[i].coords +
                           " --report summary " + span + nav);
      ASSERT_EQ(one.status, 0);
      auto want = csv_rows(one.out).at(1);
      want[0] = sites[i].name;
      EXPECT_EQ(rows[i + 1], want);
    }
  }
}

// A sites file that can be read only once (a pipe): the same rows as the file, not a
// header alone; an empty pipe is "no sites", as an empty file is.
TEST(Sites, FromAPipe) {
  const skyplan_test::TempDir tmp;
  const std::string file = tmp / "sites.csv";
  std::ofstream(file) << "name,lat,lon,hgt\nTokyo,35.68,139.77,40\nQuito,-0.18,-78.47,2850\n";
  const std::string rest = " --step 900 " + std::string(TEST_DATA_DIR) + "/brdc1820.10n";
  const auto from_file = run(std::string(SKYPLAN_EXE) + " --sites " + file + rest + " 2>/dev/null");
  ASSERT_EQ(from_file.status, 0);
  ASSERT_EQ(csv_rows(from_file.out).size(), 3u);
  const auto piped =
      run("cat " + file + " | " + SKYPLAN_EXE + " --sites /dev/stdin" + rest + " 2>/dev/null");
  ASSERT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out, from_file.out);
  const auto none = run(std::string("printf '# none\\n' | ") + SKYPLAN_EXE + " --sites /dev/stdin" +
                        rest + " 2>&1");
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.out.find("skyplan: /dev/stdin: no sites"), std::string::npos) << none.out;
}

}  // namespace

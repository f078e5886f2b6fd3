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

std::string bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string problems_text(const std::vector<Problem>& problems) {
  std::string s;
  for (const Problem& p : problems)
    s += elvkit::gnss::to_string(p) + "\n";
  return s;
}

struct Pair {
  const char* compact;
  const char* plain;
  int version;
};

// Each station's compact file against the plain file it was made from.
TEST(Crx, DecodesToThePlainTwin) {
  const Pair pairs[] = {
      {"AJAC3550.21D", "AJAC3550.21O", 1},
      {"KOSG0010.95D", "KOSG0010.95O", 1},
      {"delf0010.21d", "delf0010.21o", 1},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.compact);
    const std::string crx = bytes_of(obs(p.compact));
    ASSERT_FALSE(crx.empty());
    EXPECT_TRUE(elvkit::gnss::is_compact_rinex(crx));
    std::vector<Problem> problems;
    const std::string text = elvkit::gnss::crx_to_rinex(crx, p.compact, problems);
    EXPECT_EQ(text, bytes_of(obs(p.plain)));
    EXPECT_EQ(problems_text(problems), "");
  }
}

// Compressed compact files: every layer unpacked, told by content.
TEST(Crx, CompressedCompactFiles) {
  const Pair files[] = {
      {"AJAC3550.21D.Z", "AJAC3550.21O", 1},
      {"KOSG0010.95D.xz", "KOSG0010.95O", 1},
  };
  for (const Pair& f : files) {
    SCOPED_TRACE(f.compact);
    if (!elvkit::gnss::reads_archive_compressions()) continue;
    std::vector<Problem> problems;
    const ObsText t = elvkit::gnss::read_obs_text(obs(f.compact), problems);
    EXPECT_EQ(t.compact_version, f.version);
    EXPECT_FALSE(t.truncated);
    EXPECT_EQ(t.text, bytes_of(obs(f.plain)));
    EXPECT_EQ(problems_text(problems), "");
  }
}

TEST(Crx, TellsCompactByItsFirstLine) {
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
  EXPECT_THROW((void)elvkit::gnss::crx_to_rinex(bytes_of(obs("AJAC3550.21O")), "x", problems),
               InputError);
}

}  // namespace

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
      {"ACOR00ESP_R_20213550000_01D_30S_MO.crx", "ACOR00ESP_R_20213550000_01D_30S_MO.rnx", 3},
      {"DUTH0630.22D", "DUTH0630.22O", 3},
      {"VLNS0010.22D", "VLNS0010.22O", 3},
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
      {"VLNS0010.22D.bz2", "VLNS0010.22O", 3},
      {"DUTH0630.22D.gz", "DUTH0630.22O", 3},
  };
  for (const Pair& f : files) {
    SCOPED_TRACE(f.compact);
    if (!elvkit::gnss::reads_archive_compressions() && !std::string(f.compact).ends_with(".gz"))
      continue;
    std::vector<Problem> problems;
    const ObsText t = elvkit::gnss::read_obs_text(obs(f.compact), problems);
    EXPECT_EQ(t.compact_version, f.version);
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
    std::size_t epochs = 0;
    std::size_t expected_records = 0;
    std::size_t records = 0;
    bool in_body = false;
    std::size_t from = 0;
    while (from < t.text.size()) {
      const std::size_t nl = t.text.find('\n', from);
      ASSERT_NE(nl, std::string::npos);
      const std::string line = t.text.substr(from, nl - from);
      from = nl + 1;
      if (!in_body) {
        in_body = line.find("END OF HEADER") != std::string::npos;
        continue;
      }
      if (line[0] == '>') {
        ++epochs;
        expected_records += std::stoul(line.substr(32, 3));
      } else {
        ++records;
        EXPECT_NE(std::string("GRECJIS").find(line[0]), std::string::npos) << line;
      }
    }
    EXPECT_EQ(epochs, c.epochs);
    EXPECT_EQ(records, expected_records);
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

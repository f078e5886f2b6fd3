// The observation input layer: every compression told by content, the limits counted while
// unpacking, streams cut short.
#include "elvkit/gnss/obs_text.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/gnss_data.hpp"
#include "tests/support/gzip.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using elvkit::gnss::Compression;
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

void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Each compressed fixture gives its source byte for byte, whatever its name says.
TEST(ObsText, EveryCompressionByContent) {
  struct Case {
    const char* file;
    const char* plain;
    Compression compression;
    bool needs_libarchive;
  };
  const Case cases[] = {
      {"AJAC3550.21O", "AJAC3550.21O", Compression::none, false},
      {"AJAC3550.21O.bz2", "AJAC3550.21O", Compression::bzip2, true},
      {"AJAC3550.21O.xz", "AJAC3550.21O", Compression::xz, true},
      {"KOSG0010.95O.Z", "KOSG0010.95O", Compression::unix_compress, true},
  };
  const elvkit::testsupport::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    if (c.needs_libarchive && !elvkit::gnss::reads_archive_compressions()) continue;
    std::vector<Problem> problems;
    const ObsText t = elvkit::gnss::read_obs_text(obs(c.file), problems);
    EXPECT_EQ(t.compression, c.compression);
    EXPECT_EQ(t.text, bytes_of(obs(c.plain)));
    EXPECT_FALSE(t.truncated);
    EXPECT_EQ(t.compact_version, 0);
    EXPECT_TRUE(problems.empty());
    // The name tells nothing: the same bytes under a misleading one read the same.
    const std::string renamed = dir / "station.gz";
    write_bytes(renamed, bytes_of(obs(c.file)));
    std::vector<Problem> again;
    EXPECT_EQ(elvkit::gnss::read_obs_text(renamed, again).text, t.text);
  }
  std::vector<Problem> problems;
  const std::string plain = bytes_of(obs("AJAC3550.21O"));
  const ObsText g =
      elvkit::gnss::obs_text_from_bytes(elvkit::testsupport::gzip_of(plain), "a.gz", problems);
  EXPECT_EQ(g.compression, Compression::gzip);
  EXPECT_EQ(g.text, plain);
}

TEST(ObsText, MagicNumbers) {
  EXPECT_EQ(elvkit::gnss::compression_of("\x1f\x8b\x08"), Compression::gzip);
  EXPECT_EQ(elvkit::gnss::compression_of("\x1f\x9d\x90"), Compression::unix_compress);
  EXPECT_EQ(elvkit::gnss::compression_of("BZh9"), Compression::bzip2);
  EXPECT_EQ(elvkit::gnss::compression_of(std::string("\xfd"
                                                     "7zXZ\0",
                                                     6)),
            Compression::xz);
  EXPECT_EQ(elvkit::gnss::compression_of(std::string("\xfd"
                                                     "7zXZ",
                                                     5)),
            Compression::none);
  EXPECT_EQ(elvkit::gnss::compression_of("\x1f"), Compression::none);
  EXPECT_EQ(elvkit::gnss::compression_of("     2.11           OBSERVATION DATA"),
            Compression::none);
  EXPECT_EQ(elvkit::gnss::to_string(Compression::unix_compress), "compress");
}

// A small stream that inflates past the limit is refused while it is read: the limit here is
// 1 MiB against 4 MiB of text.
TEST(ObsText, DecompressionBombsRefused) {
  constexpr std::size_t limit = std::size_t{1} << 20;
  std::vector<std::string> streams = {elvkit::testsupport::gzip_of(std::string(4 << 20, '\n'))};
  if (elvkit::gnss::reads_archive_compressions()) {
    for (const char* f : {"lines4m.Z", "lines4m.bz2", "lines4m.xz"})
      streams.push_back(bytes_of(obs(f)));
  }
  for (const std::string& s : streams) {
    SCOPED_TRACE(elvkit::gnss::to_string(elvkit::gnss::compression_of(s)));
    std::vector<Problem> problems;
    try {
      (void)elvkit::gnss::obs_text_from_bytes(s, "bomb", problems, limit);
      ADD_FAILURE() << "not refused";
    } catch (const InputError& e) {
      EXPECT_EQ(e.file(), "bomb");
      EXPECT_NE(e.reason().find("larger than"), std::string::npos) << e.what();
    }
    // The same stream under the default limit reads whole.
    EXPECT_EQ(elvkit::gnss::obs_text_from_bytes(s, "bomb", problems).text.size(),
              std::size_t{4} << 20);
  }
}

// A stream cut short keeps its whole lines and says where it was cut.
TEST(ObsText, StreamCutShortKeepsWholeLines) {
  // xz hands out blocks of 64 KiB: of a cut stream the blocks before the cut are kept.
  const std::string plain = bytes_of(obs("delf0010.21o"));
  std::vector<std::string> streams = {elvkit::testsupport::gzip_of(plain)};
  if (elvkit::gnss::reads_archive_compressions())
    streams.push_back(bytes_of(obs("delf0010.21o.xz")));
  for (const std::string& whole : streams) {
    const std::string cut = whole.substr(0, whole.size() * 2 / 3);
    SCOPED_TRACE(elvkit::gnss::to_string(elvkit::gnss::compression_of(cut)));
    std::vector<Problem> problems;
    const ObsText t = elvkit::gnss::obs_text_from_bytes(cut, "cut.obs", problems);
    EXPECT_TRUE(t.truncated);
    ASSERT_FALSE(t.text.empty());
    EXPECT_EQ(t.text.back(), '\n');
    EXPECT_EQ(plain.compare(0, t.text.size(), t.text), 0);
    EXPECT_LT(t.text.size(), plain.size());
    ASSERT_EQ(problems.size(), 1U);
    EXPECT_EQ(problems[0].file, "cut.obs");
    EXPECT_NE(problems[0].what.find("cut short"), std::string::npos) << problems[0].what;
  }
}

TEST(ObsText, UnreadableInputs) {
  std::vector<Problem> problems;
  EXPECT_THROW((void)elvkit::gnss::read_obs_text(obs("no-such-file.21o"), problems), InputError);
  // A file past the limit is refused before it is read.
  EXPECT_THROW((void)elvkit::gnss::read_obs_text(obs("AJAC3550.21O"), problems, 100), InputError);
  // Damage inside a stream is no cut: nothing of it can be trusted.
  std::string damaged = elvkit::testsupport::gzip_of(bytes_of(obs("AJAC3550.21O")));
  for (std::size_t i = 20; i < 60; ++i)
    damaged[i] = static_cast<char>(damaged[i] ^ 0x5a);
  EXPECT_THROW((void)elvkit::gnss::obs_text_from_bytes(damaged, "d.gz", problems), InputError);
  if (!elvkit::gnss::reads_archive_compressions()) {
    try {
      (void)elvkit::gnss::read_obs_text(obs("AJAC3550.21O.xz"), problems);
      ADD_FAILURE() << "read without libarchive";
    } catch (const InputError& e) {
      EXPECT_NE(e.reason().find("install libarchive-dev"), std::string::npos);
    }
  }
}

}  // namespace

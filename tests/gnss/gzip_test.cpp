// gzip inflated in memory: libdeflate takes whole, clean streams where the library has it,
// zlib the rest; what comes out (text, note, fatal or cut) is zlib's own on every stream.
#include "gnss/input/gzip.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/gzip.hpp"

namespace {

namespace gzip = elvkit::gnss::gzip;
using elvkit::testsupport::gzip_of;

void expect_as_zlib(const std::string& z, const std::string& what, std::size_t limit) {
  const gzip::Result a = gzip::inflate(z, limit);
  const gzip::Result b = gzip::inflate_zlib(z, limit);
  // Compared whole, shown by size: the texts are long.
  EXPECT_TRUE(a.text == b.text) << what << ": " << a.text.size() << " against " << b.text.size()
                                << " bytes";
  EXPECT_EQ(a.error, b.error) << what;
  EXPECT_EQ(a.fatal, b.fatal) << what;
  EXPECT_EQ(a.truncated, b.truncated) << what;
}

// A member with the optional header fields: extra field, name, comment and (header_crc
// not 0) a header CRC, right (1) or wrong (-1), which zlib checks.
std::string with_header_fields(const std::string& member, int header_crc) {
  std::string h = member.substr(0, 10);
  h[3] = static_cast<char>(0x04 | 0x08 | 0x10 | (header_crc != 0 ? 0x02 : 0));
  h += std::string("\x03\x00xyz", 5) + "name.rnx" + '\0' + "a comment" + '\0';
  if (header_crc != 0) {
    const uLong crc =
        crc32(0, reinterpret_cast<const Bytef*>(h.data()), static_cast<uInt>(h.size()));
    const auto c = static_cast<unsigned>(crc) + (header_crc > 0 ? 0U : 1U);
    h += static_cast<char>(c & 0xff);
    h += static_cast<char>((c >> 8) & 0xff);
  }
  return h + member.substr(10);
}

TEST(Gzip, SameAsZlibOnEveryKindOfStream) {
  std::string text;
  for (int i = 0; i < 4000; ++i)
    text += "G" + std::to_string(i % 32) + " 2023 01 01 00 00 00 -.123456789012D-03 " +
            std::to_string(i * 7919 % 100003) + "\n";
  const std::string one = gzip_of(text);
  const std::string small = gzip_of("a short member\n", 1);
  struct Case {
    std::string what, z;
  };
  std::vector<Case> cases = {
      {"one member", one},
      {"empty text", gzip_of("")},
      {"three members", gzip_of(text.substr(0, 1000)) + gzip_of(text.substr(1000, 50000)) +
                            gzip_of(text.substr(51000))},
      {"a small member, then a large one", small + one},
      {"zeros after the last member", one + std::string(512, '\0')},
      {"bytes after the last member", one + "junk"},
      {"a magic number alone after the member", one + "\x1f\x8b"},
      {"optional header fields", with_header_fields(one, 0)},
      {"a right header CRC", with_header_fields(one, 1)},
      {"a wrong header CRC", with_header_fields(one, -1)},
      {"reserved header flags",
       [&] {
         std::string z = one;
         z[3] = static_cast<char>(0xe0);
         return z;
       }()},
      {"nothing but the magic number", "\x1f\x8b"},
  };
  for (const std::size_t cut :
       {3UL, 10UL, 11UL, 100UL, one.size() / 2, one.size() - 8, one.size() - 1})
    cases.push_back({"cut at " + std::to_string(cut), one.substr(0, cut)});
  for (const std::size_t at : {0UL, 3UL, 9UL, 12UL, 500UL, one.size() - 8, one.size() - 3})
    for (const int bit : {0, 5}) {
      std::string z = one;
      z[at] = static_cast<char>(z[at] ^ (1 << bit));
      cases.push_back({"bit " + std::to_string(bit) + " of byte " + std::to_string(at), z});
    }
  for (const Case& c : cases)
    expect_as_zlib(c.z, c.what, elvkit::gnss::max_input_bytes);
  // The limit: the text at it is whole, a byte past it fatal, in one member or several.
  const std::string three = gzip_of(text.substr(0, 7)) + gzip_of(text.substr(7));
  for (const std::string& z : {one, three})
    for (const std::size_t limit : {text.size(), text.size() - 1, std::size_t{1}, std::size_t{0}})
      expect_as_zlib(z, "limit " + std::to_string(limit), limit);
  EXPECT_EQ(gzip::inflate(one).text, text);
  EXPECT_TRUE(gzip::inflate(one, text.size() - 1).fatal);
}

}  // namespace

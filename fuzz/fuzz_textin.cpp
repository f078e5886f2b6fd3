// Line reader and field splitter on arbitrary bytes, checked against a plain model of the
// reader: the lines are the input with every CR LF turned into LF, cut after each LF and after
// 255 characters; fields, copied and in place, follow the comma and quote rules from the
// cursor on.
//
// Input: byte 0 picks the number k (1 to 8) of field widths, the next 2k bytes are the widths
// (little-endian int16: -302 to 302, with 0x7fff for INT_MAX and 0x8000 for INT_MIN), the rest
// is the stream.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "elvkit/internal/textin.hpp"
#include "tests/support/reference_models.hpp"

#include "fuzz/fuzz_support.hpp"

namespace {

namespace textin = elvkit::textin;
using elvkit::testsupport::plain_field;

constexpr int max_widths = 8;
constexpr int width_modulus = 303;  // widths -302 to 302 cover the 256 of the filters and beyond

using elvkit::fuzzsupport::open_bytes;

constexpr elvkit::fuzzsupport::Require require{"fuzz_textin"};

int decode_width(std::uint8_t lo, std::uint8_t hi) {
  const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
  if (v == INT16_MAX) return INT_MAX;
  if (v == INT16_MIN) return INT_MIN;
  return v % width_modulus;
}

// The input as a text-mode stream delivers it: each CR directly before an LF is dropped.
std::string text_mode(const std::uint8_t* p, std::size_t n) {
  std::string out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] == '\r' && i + 1 < n && p[i + 1] == '\n') continue;
    out.push_back(static_cast<char>(p[i]));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int k = 1 + data[0] % max_widths;
  const auto header = static_cast<std::size_t>(1 + 2 * k);
  if (size < header) return 0;
  std::vector<int> widths;
  for (int i = 0; i < k; ++i) {
    const auto at = static_cast<std::size_t>(1 + 2 * i);
    widths.push_back(decode_width(data[at], data[at + 1]));
  }

  std::vector<char> bytes(data + header, data + size);
  const std::string expected = text_mode(data + header, size - header);
  FILE* in = open_bytes(bytes);
  require(in != nullptr, "stream opened");

  std::size_t at = 0;  // start of the next expected line in expected
  while (textin::read_line(in) != 0) {
    // The next line of the model: through the first LF, at most 255 characters.
    std::size_t len = 0;
    while (at + len < expected.size() && len < textin::max_line_chars) {
      ++len;
      if (expected[at + len - 1] == '\n') break;
    }
    require(len > 0, "a line is read only while input is left");
    require(textin::line_len == static_cast<int>(len), "line length as the model's");
    require(textin::line_len <= textin::max_line_chars, "line length at most 255");
    require(textin::line_buf[textin::line_len] == '\0', "line terminated");
    require(std::memcmp(textin::line_buf, expected.data() + at, len) == 0,
            "line bytes as the model's");
    require(textin::field_pos == 0, "cursor at 0 after read_line");
    const std::string line(expected, at, len);  // with its NUL terminator via c_str()
    at += len;

    // End of the line's text for the fields: the first NUL or LF.
    const std::size_t text_end = std::strcspn(line.c_str(), "\n");
    int pos = 0;
    const int calls = 2 * k + 4;
    for (int c = 0; c < calls; ++c) {
      const int width = widths[static_cast<std::size_t>(c % k)];
      const elvkit::testsupport::PlainCut want = plain_field(line.c_str(), pos, width);
      // The view first, then the copy from the same cursor.
      const textin::FieldView view = textin::next_field_view(width);
      require(std::string(view.text, static_cast<std::size_t>(view.len)) == want.text,
              "field view as the model's");
      require(textin::field_pos == want.pos, "cursor after the view as the model's");
      textin::field_pos = pos;
      const char* got = textin::next_field(width);
      require(got == textin::field_buf, "next_field returns field_buf");
      require(std::strlen(got) <= static_cast<std::size_t>(textin::max_line_chars),
              "field at most 255 characters");
      require(want.text == got, "field text as the model's");
      require(textin::field_pos == want.pos, "cursor as the model's");
      require(textin::field_pos >= pos, "cursor moves forward only");
      require(textin::field_pos <= static_cast<int>(text_end), "cursor within the line's text");
      require(std::memcmp(textin::line_buf, line.data(), len) == 0, "line left unchanged");
      pos = textin::field_pos;
    }
  }
  require(at == expected.size(), "every byte delivered");
  require(textin::line_len == 0 && textin::line_buf[0] == '\0', "line empty at the end");
  require(textin::next_field(widths[0])[0] == '\0', "field empty at the end");
  require(textin::field_pos == 0, "cursor at 0 at the end");
  require(textin::read_line(in) == 0, "end stays the end");
  std::fclose(in);
  return 0;
}

/*
 * Checks a line reader and a field splitter that share global state, first against tables of
 * hand-written cases and then against plain reference versions on generated input. read_line puts
 * one line of at most 255 characters in line_buf, sets line_len and returns field_pos to 0.
 * next_field and next_field_view then cut from field_pos and move it on, so a line must be in
 * place before any field is cut, and a test that cuts one field twice rewinds the cursor itself. A
 * copied field lives in field_buf, which the next copy overwrites, so results are compared or
 * stored at once.
 */
#include "elvkit/internal/textin.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/random.hpp"
#include "tests/support/reference_models.hpp"
#include "tests/support/streams.hpp"

namespace textin = elvkit::textin;

namespace {

using namespace std::string_literals;

using elvkit::testsupport::File;
using elvkit::testsupport::plain_field;
using elvkit::testsupport::plain_read_line;
using elvkit::testsupport::PlainCut;
using elvkit::testsupport::PlainLine;
using elvkit::testsupport::random_text;
using elvkit::testsupport::Rng;
using elvkit::testsupport::stream_of;

// Built from line_len, not up to the first NUL, so that a line such as "a\0b\n" is compared with
// all four of its characters.
std::string current_line() {
  return std::string(textin::line_buf, textin::line_buf + textin::line_len);
}

// Every line read_line delivers until it returns 0.
std::vector<std::string> all_lines(std::FILE* in) {
  std::vector<std::string> lines;
  while (textin::read_line(in) != 0) {
    // Each delivered line must start with a fresh cursor, wherever the line before left it. These
    // are EXPECT checks because gtest's ASSERT macros return without a value and cannot stand in a
    // function that returns one.
    EXPECT_EQ(textin::field_pos, 0);
    EXPECT_EQ(textin::line_buf[textin::line_len], '\0');
    lines.push_back(current_line());
    if (lines.size() > 100) break;  // a reader that never ends
  }
  return lines;
}

std::string xs(std::size_t n) {
  return std::string(n, 'x');
}

// One input and the full sequence of lines it must give; an empty sequence means that the very
// first read returns 0.
struct LineCase {
  const char* name;
  std::string input;
  std::vector<std::string> lines;
};

// A line keeps its LF, and a CR right before an LF is dropped. The cut comes at 255 delivered
// characters: 254 x and CR LF still fit as 254 x plus LF, since the LF takes the place of the CR.
// With 255 x the buffer is full before the CR is seen, so the CR LF left over becomes a line "\n"
// of its own. A CR followed by anything else, or by the end of the input, stays in the line.
const std::vector<LineCase>& line_cases() {
  static const std::vector<LineCase> cases = {
      {"empty input", "", {}},
      {"one line", "abc\n", {"abc\n"}},
      {"no final newline", "abc\ndef", {"abc\n", "def"}},
      {"empty lines", "\n\n", {"\n", "\n"}},
      {"crlf", "a,b\r\nc\r\n", {"a,b\n", "c\n"}},
      {"crlf only", "\r\n\r\n", {"\n", "\n"}},
      {"lone cr inside", "a\rb\n", {"a\rb\n"}},
      {"cr before end of input", "ab\r", {"ab\r"}},
      {"cr then crlf keeps the first cr", "a\r\r\n", {"a\r\n"}},
      {"254 then lf", xs(254) + "\n", {xs(254) + "\n"}},
      {"255 then lf", xs(255) + "\n", {xs(255), "\n"}},
      {"300 then lf", xs(300) + "\n", {xs(255), xs(45) + "\n"}},
      {"300 then another line", xs(300) + "\nz\n", {xs(255), xs(45) + "\n", "z\n"}},
      {"254 then crlf straddles the cut", xs(254) + "\r\n", {xs(254) + "\n"}},
      {"255 then crlf", xs(255) + "\r\n", {xs(255), "\n"}},
      {"256 then crlf", xs(256) + "\r\n", {xs(255), "x\n"}},
      {"254 then lone cr", xs(254) + "\rz\n", {xs(254) + "\r", "z\n"}},
      {"254 then cr at end of input", xs(254) + "\r", {xs(254) + "\r"}},
      {"255 without newline", xs(255), {xs(255)}},
      {"nul bytes stay in the line", "a\0b\nc\0\n"s, {"a\0b\n"s, "c\0\n"s}},
      {"only nul", "\0"s, {"\0"s}},
      {"bytes above 127", "\xff\xe9\n", {"\xff\xe9\n"}},
  };
  return cases;
}

TEST(ReadLine, DeliversLinesAsTextModeFgets) {
  for (const LineCase& c : line_cases()) {
    SCOPED_TRACE(c.name);
    File in = stream_of(c.input);
    ASSERT_TRUE(in);
    EXPECT_EQ(all_lines(in.get()), c.lines);
    // After the end: still 0, and the buffer empty.
    EXPECT_EQ(textin::read_line(in.get()), 0);
    EXPECT_EQ(textin::line_buf[0], '\0');
    EXPECT_EQ(textin::line_len, 0);
  }
}

TEST(ReadLine, LeavesTheStreamRightAfterTheLine) {
  // The look-ahead for a CR must go back to the stream, and a full buffer reads no further.
  File in = stream_of(xs(254) + "\rq" + xs(255) + "r");
  ASSERT_TRUE(in);
  ASSERT_EQ(textin::read_line(in.get()), 1);
  // The first line is 254 x and the CR, 255 characters. Had the look-ahead kept the 'q', this
  // would return the 'x' after it.
  EXPECT_EQ(std::getc(in.get()), 'q');
  ASSERT_EQ(textin::read_line(in.get()), 1);
  EXPECT_EQ(current_line(), xs(255));
  EXPECT_EQ(std::getc(in.get()), 'r');
}

TEST(ReadLine, EndOfInputEmptiesTheLineAndEveryField) {
  File in = stream_of("a,b,c\n");
  ASSERT_TRUE(in);
  ASSERT_EQ(textin::read_line(in.get()), 1);
  (void)textin::next_field(0);
  // The cursor stands at 2 after the field "a", so the 0 checked below can only come from this
  // call resetting it at the end of the input.
  ASSERT_EQ(textin::read_line(in.get()), 0);
  EXPECT_STREQ(textin::line_buf, "");
  EXPECT_EQ(textin::field_pos, 0);
  for (int width : {0, -1, 1, 5, 256, INT_MAX}) {
    EXPECT_STREQ(textin::next_field(width), "") << "width " << width;
  }
  EXPECT_EQ(textin::field_pos, 0);
}

// A stream that delivers a chunk of bytes and then fails with EIO.
struct FailingSource {
  std::string data;
  // Set once the data has been handed out; the next read then fails.
  bool served = false;
};

// Read callback for fopencookie. Returning -1 marks a stream error, where 0 would mean an ordinary
// end of input, and that difference is what the test needs. Empty data fails on the first call.
// The data has to fit in one read, because anything beyond size is not offered again.
ssize_t failing_read(void* cookie, char* buf, size_t size) {
  auto* src = static_cast<FailingSource*>(cookie);
  if (src->served || src->data.empty()) {
    errno = EIO;
    return -1;
  }
  src->served = true;
  const std::size_t n = std::min(size, src->data.size());
  std::memcpy(buf, src->data.data(), n);
  return static_cast<ssize_t>(n);
}

// The stream keeps a pointer to src, so src must outlive the returned File. With no close callback
// set, closing the stream leaves src alone.
File failing_stream(FailingSource& src) {
  cookie_io_functions_t io{};
  io.read = failing_read;
  return File(fopencookie(&src, "r", io));
}

// A read error discards the unfinished line, unlike the end of input: "ab\ncd" gives only "ab\n"
// here, while "abc\ndef" in line_cases also delivers "def". The same holds for a CR whose
// look-ahead fails.
TEST(ReadLine, ReadErrorGivesNoLine) {
  struct Case {
    const char* name;
    std::string data;
    std::vector<std::string> lines;  // delivered before the error ends the input
  };
  const std::vector<Case> cases = {
      {"error at once", "", {}},
      {"error in the middle of a line", "abc", {}},
      {"error after a whole line", "ab\n", {"ab\n"}},
      {"error after a line and a part", "ab\ncd", {"ab\n"}},
      {"error right after a cr", "ab\r", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the stream, so it is destroyed after it.
    FailingSource src{c.data};
    File in = failing_stream(src);
    ASSERT_TRUE(in);
    EXPECT_EQ(all_lines(in.get()), c.lines);
    EXPECT_STREQ(textin::line_buf, "");
    EXPECT_EQ(textin::line_len, 0);
  }
}

struct Step {
  // Zero or less cuts up to the next comma; a positive width takes at most that many characters of
  // the line, quotes included.
  int width;
  std::string field;
  int pos_after;  // field_pos after the call
};

struct FieldCase {
  const char* name;
  std::string line;
  std::vector<Step> steps;
};

// In comma mode a comma inside quotes belongs to the field, and the comma that ends the field is
// consumed. With a positive width it is the other way round: commas are taken as text until an odd
// number of quotes has been seen in this call, and then a comma ends the field. So width 256 on
// "a,b" in quotes gives "a", and the next call, counting quotes afresh, gives "b". Quotes are
// dropped from the field but still move the cursor. The cursor stops at the line feed or NUL, so
// further calls give empty fields.
const std::vector<FieldCase>& field_cases() {
  static const std::vector<FieldCase> cases = {
      {"quoted comma stays",
       "a,\"b,c\",d\n",
       {{0, "a", 2}, {0, "b,c", 8}, {0, "d", 9}, {0, "", 9}, {0, "", 9}}},
      {"quoted number", "\"35.5\"\n", {{0, "35.5", 6}}},
      {"two commas give an empty field", "a,,b\n", {{0, "a", 2}, {0, "", 3}, {0, "b", 4}}},
      {"empty line", "\n", {{0, "", 0}, {0, "", 0}, {3, "", 0}, {256, "", 0}}},
      {"blanks are kept", " 1 , 2\n", {{0, " 1 ", 4}, {0, " 2", 6}}},
      {"negative width is comma mode", "a,b\n", {{-1, "a", 2}, {INT_MIN, "b", 3}}},
      {"fixed width", "abcdef\n", {{3, "abc", 3}, {3, "def", 6}, {3, "", 6}}},
      {"fixed width stops before a comma", "abc,def\n", {{3, "abc", 3}, {0, "", 4}, {0, "def", 7}}},
      {"fixed width takes commas", "a,b,c\n", {{4, "a,b,", 4}, {1, "c", 5}}},
      {"fixed width, comma after odd quotes ends it", "x\"y,z\n", {{10, "xy", 4}, {0, "z", 5}}},
      {"fixed width counts quotes", "\"ab\"cd\n", {{4, "ab", 4}, {2, "cd", 6}}},
      {"rest after four fields",
       "1,2,3,4,extra,cols\n",
       {{0, "1", 2}, {0, "2", 4}, {0, "3", 6}, {0, "4", 8}, {256, "extra,cols", 18}}},
      {"rest of quoted a,b stops at the comma",
       "1,2,3,4,\"a,b\"\n",
       {{0, "1", 2}, {0, "2", 4}, {0, "3", 6}, {0, "4", 8}, {256, "a", 11}, {256, "b", 13}}},
      {"rest of quoted a then ,b keeps the comma",
       "1,2,3,4,\"a\",b\n",
       {{0, "1", 2}, {0, "2", 4}, {0, "3", 6}, {0, "4", 8}, {256, "a,b", 13}}},
      {"empty rest",
       "1,2,3,4\n",
       {{0, "1", 2}, {0, "2", 4}, {0, "3", 6}, {0, "4", 7}, {256, "", 7}}},
      {"crlf line ends like lf", "a,b\r\n", {{0, "a", 2}, {0, "b", 3}, {0, "", 3}}},
      {"lone cr is an ordinary character", "a\rb,c\n", {{0, "a\rb", 4}, {0, "c", 5}}},
      {"no final newline", "a,b", {{0, "a", 2}, {0, "b", 3}, {0, "", 3}}},
      {"nul ends the fields", "a\0b,c\n"s, {{0, "a", 1}, {0, "", 1}, {256, "", 1}}},
      {"high bytes copied", "\xff\xe9,\x80\n", {{0, "\xff\xe9", 3}, {0, "\x80", 4}}},
      {"255 characters in comma mode", xs(300), {{0, xs(255), 255}, {0, "", 255}}},
      {"wide fixed fields end at the line end",
       xs(255),
       {{1000, xs(255), 255}, {INT_MAX, "", 255}}},
      {"huge width after a field", "ab,cd\n", {{0, "ab", 3}, {INT_MAX, "cd", 5}}},
  };
  return cases;
}

// Each step cut twice from the same cursor: as a view (in place in line_buf, unless quotes
// were dropped), then as a copy in field_buf.
TEST(NextField, CutsFieldsByTheRules) {
  for (const FieldCase& c : field_cases()) {
    SCOPED_TRACE(c.name);
    File in = stream_of(c.line);
    ASSERT_TRUE(in);
    ASSERT_EQ(textin::read_line(in.get()), 1);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      SCOPED_TRACE("call " + std::to_string(i + 1) + ", width " + std::to_string(s.width));
      const int from = textin::field_pos;
      const textin::FieldView view = textin::next_field_view(s.width);
      // The view carries a length because a field left in place is followed by the rest of the
      // line, not by a NUL.
      EXPECT_EQ(std::string(view.text, static_cast<std::size_t>(view.len)), s.field);
      EXPECT_EQ(textin::field_pos, s.pos_after);
      // Looks for a quote in the characters this step consumed. In a,"b,c",d the second step runs
      // from 2 to 8 and has quotes, so its view must be in field_buf; the first runs from 0 to 2
      // and must point at line_buf itself.
      const bool quoted =
          std::string(textin::line_buf + from, textin::line_buf + s.pos_after).find('"') !=
          std::string::npos;
      EXPECT_EQ(view.text, quoted ? textin::field_buf : textin::line_buf + from);

      // The view has been fully checked by now; it may lie in field_buf, which the call below
      // writes.
      textin::field_pos = from;
      const char* field = textin::next_field(s.width);
      EXPECT_EQ(field, static_cast<const char*>(textin::field_buf));
      EXPECT_EQ(std::string(field), s.field);
      EXPECT_EQ(textin::field_pos, s.pos_after);
    }
  }
}

TEST(NextField, CrlfAndLfLinesGiveTheSameFields) {
  const std::vector<int> widths = {0, 0, 3, 0, 256};
  auto fields_of = [&](const std::string& text) {
    std::vector<std::string> out;
    File in = stream_of(text);
    EXPECT_EQ(textin::read_line(in.get()), 1);
    // Stored as a string straight away, since every call returns the same field_buf.
    for (int w : widths)
      out.emplace_back(textin::next_field(w));
    return out;
  };
  // With the widths above this gives "12.5", "a,b", "xyz", an empty field and "q,rs". The fourth
  // is empty because width 3 stops before the comma; the last ends at the comma after the lone
  // quote, before the "t".
  const std::string line = "12.5,\"a,b\",xyz,q,r\"s,t";
  EXPECT_EQ(fields_of(line + "\r\n"), fields_of(line + "\n"));
}

TEST(NextField, CursorOutsideTheBufferGivesAnEmptyField) {
  File in = stream_of("abc\n");
  ASSERT_TRUE(in);
  ASSERT_EQ(textin::read_line(in.get()), 1);
  for (int pos : {-1, textin::buf_size, INT_MAX, INT_MIN}) {
    textin::field_pos = pos;
    EXPECT_STREQ(textin::next_field(0), "") << "field_pos " << pos;
    textin::field_pos = pos;
    EXPECT_EQ(textin::next_field_view(0).len, 0) << "field_pos " << pos;
    EXPECT_EQ(textin::field_pos, pos);
  }
  // Reading at the end of the input also returns the shared cursor to 0, so INT_MIN is not left
  // behind in it.
  ASSERT_EQ(textin::read_line(in.get()), 0);
}

// --- Against the plain reader and splitter, on many inputs --------------------------------

// Inputs that exercise the reader's rules: CR LF at and around the 255-character cut, lone
// CRs, CR at the end of input, NUL bytes, lines with and without a final line feed.
std::vector<std::string> reader_inputs() {
  std::vector<std::string> inputs = {
      "",
      "\n",
      "a",
      "a\r",
      "\r",
      "\r\n",
      "\r\r\n",
      "a\rb\n",
      "a,b\r\nc\r\n",
      std::string("nul\0byte\nnext\0\n", 15),
      std::string(254, 'x') + "\r\n" + "y\n",
      std::string(255, 'x') + "\r\n" + "y\n",
      std::string(253, 'x') + "\r\n",
      std::string(256, 'x') + "\r\n",
      std::string(254, 'x') + "\r",
      std::string(255, 'x') + "\r",
      std::string(300, 'x') + "\n" + std::string(600, 'z'),
      std::string(255, 'x') + "\n",
      // The same after a short first line, so that they come from an already filled buffer.
      "a\n" + std::string(300, 'x') + "\n" + std::string(254, 'y') + "\r\n" +
          std::string(255, 'z') + "\r\n" + std::string(256, 'w') + "\n" + std::string(255, 'v') +
          "\n" + std::string(254, 'u') + "\r",
  };
  Rng rng{42};
  for (int i = 0; i < 300; ++i) {
    inputs.push_back(random_text(rng, std::string("ab,\"\r\n\n\r\n0123\xff", 14) + '\0', 700));
  }
  // Long realistic runs, so that lines straddle every buffer refill.
  std::string lines;
  for (int i = 0; i < 500; ++i) {
    lines += std::to_string(i) + ",35.123456789,139.987654321,50.1234" +
             (i % 7 == 0 ? ",extra\r\n" : "\n");
  }
  // Must stay the last entry, with a random text just before it:
  // StreamsReadInTurnsKeepTheirOwnBytes picks both by position. At nearly 20,000 bytes it outgrows
  // even the 4096-byte buffer several times.
  inputs.push_back(lines);
  return inputs;
}

// Every line read_line gives, as the plain reader gives it.
void expect_reads_as_plain(const std::string& input, std::size_t buffer_size) {
  File fast = stream_of(input, buffer_size);
  File plain = stream_of(input, buffer_size);
  ASSERT_TRUE(fast && plain);
  for (int line = 0;; ++line) {
    const int got = textin::read_line(fast.get());
    const PlainLine want = plain_read_line(plain.get());
    ASSERT_EQ(got, want.result) << "line " << line;
    ASSERT_EQ(std::string(textin::line_buf, static_cast<std::size_t>(textin::line_len)), want.text)
        << "line " << line;
    ASSERT_EQ(textin::line_buf[textin::line_len], '\0');
    if (got == 0) break;
  }
}

TEST(ReadLine, SameLinesAsAGetcLoopWhateverTheStreamBuffer) {
  for (const std::string& input : reader_inputs()) {
    // Very small buffers put a CR and its LF in different refills; 255, 256 and 257 sit around the
    // length at which a line is cut.
    for (std::size_t buffer_size : {0U, 1U, 2U, 3U, 7U, 64U, 255U, 256U, 257U, 4096U}) {
      SCOPED_TRACE("buffer " + std::to_string(buffer_size) + ", input of " +
                   std::to_string(input.size()) + " bytes");
      expect_reads_as_plain(input, buffer_size);
    }
  }
}

// Streams read in turns, with other stdio calls between the lines: every stream must go on
// with its own next byte.
TEST(ReadLine, StreamsReadInTurnsKeepTheirOwnBytes) {
  const std::vector<std::string> inputs = reader_inputs();
  const std::string& a = inputs.back();                    // realistic lines
  const std::string b = inputs[inputs.size() - 2] + "\n";  // random bytes
  File fast_a = stream_of(a, 100);
  File fast_b = stream_of(b);
  File plain_a = stream_of(a, 100);
  File plain_b = stream_of(b);
  ASSERT_TRUE(fast_a && fast_b && plain_a && plain_b);
  for (int turn = 0; turn < 2000; ++turn) {
    // Two turns in three go to the realistic lines. That is over 1,300 reads for 500 lines, so
    // reads past the end are compared as well.
    const bool on_a = turn % 3 != 0;
    std::FILE* fast = on_a ? fast_a.get() : fast_b.get();
    std::FILE* plain = on_a ? plain_a.get() : plain_b.get();
    if (turn % 5 == 0) {
      // A character taken and pushed back, or taken for good, between two lines.
      const int cf = std::getc(fast);
      const int cp = std::getc(plain);
      ASSERT_EQ(cf, cp);
      // Turns 0, 10, 20 put the character back; turns 5, 15, 25 leave it consumed, so the next
      // line starts one character later on both streams.
      if (turn % 10 == 0 && cf != EOF) {
        std::ungetc(cf, fast);
        std::ungetc(cp, plain);
      }
    }
    const int got = textin::read_line(fast);
    const PlainLine want = plain_read_line(plain);
    ASSERT_EQ(got, want.result) << "turn " << turn;
    ASSERT_EQ(std::string(textin::line_buf, static_cast<std::size_t>(textin::line_len)), want.text)
        << "turn " << turn;
  }
}

TEST(NextField, SameFieldsAsAPlainLoop) {
  Rng rng{7};
  const std::string alphabet = std::string("abc,,,\"\n;x 0123456789.-\xfe", 25) + '\0';
  // Values on both sides of 8, 16 and 255, with two comma-mode widths among them.
  const int widths[] = {0, -1, 1, 2, 3, 7, 8, 9, 15, 16, 17, 22, 254, 255, 256, 300};
  for (int i = 0; i < 20000; ++i) {
    // Stale bytes after the line's NUL: a scan that reads ahead must not let them in.
    std::memset(textin::line_buf, rng.pick("x,\"\n"), textin::buf_size - 1);
    const std::string text = random_text(rng, alphabet, textin::max_line_chars);
    std::memcpy(textin::line_buf, text.data(), text.size());
    textin::line_buf[text.size()] = '\0';
    // The cursor may start beyond the text's own NUL, among the stale bytes; this last NUL is what
    // ends a field there.
    textin::line_buf[textin::buf_size - 1] = '\0';

    // The reference cuts from its own copy with its own cursor, so a wrong move of field_pos
    // cannot carry over into the expected result.
    std::array<char, textin::buf_size> plain_line{};
    std::memcpy(plain_line.data(), textin::line_buf, textin::buf_size);
    // A cursor anywhere in the line, as the public cursor allows.
    textin::field_pos = i % 4 == 0 ? static_cast<int>(rng.below(textin::buf_size)) : 0;
    int plain_pos = textin::field_pos;
    for (int call = 0; call < 12; ++call) {
      const int width = widths[rng.below(std::size(widths))];
      const PlainCut cut = plain_field(plain_line.data(), plain_pos, width);
      const std::string& want = cut.text;
      plain_pos = cut.pos;
      // The view first, then the copy from the same cursor: both cut the same field.
      const int cursor = textin::field_pos;
      const textin::FieldView view = textin::next_field_view(width);
      ASSERT_EQ(std::string(view.text, static_cast<std::size_t>(view.len)), want)
          << "view of line \"" << text << "\" call " << call << " width " << width;
      ASSERT_EQ(textin::field_pos, plain_pos);
      // Rewound for the copy, which then leaves the cursor where the next of the 12 calls goes on.
      textin::field_pos = cursor;
      ASSERT_EQ(std::string(textin::next_field(width)), want)
          << "line \"" << text << "\" call " << call << " width " << width;
      ASSERT_EQ(textin::field_pos, plain_pos);
    }
  }
}

}  // namespace

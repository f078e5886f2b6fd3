/*
 * Feeds byte strings through textin::read_line and textin::next_field and compares the lines,
 * fields and cursor positions with tables of expected values. The two functions share global
 * state: read_line fills line_buf and line_len and puts field_pos back to 0, then each next_field
 * call cuts from field_pos into field_buf and moves the cursor on. A test therefore reads a line
 * before it asks for fields, and the order of calls matters. Input comes from temporary files, or
 * from a cookie stream where a read has to fail.
 */
#include "elvkit/textin.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace textin = elvkit::textin;

namespace {

using namespace std::string_literals;

struct FileCloser {
  // unique_ptr calls this for a non-null stream only, so a failed open never reaches fclose.
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A stream that delivers exactly these bytes (NUL bytes included).
File stream_of(const std::string& bytes) {
  File f(std::tmpfile());
  if (!f) return f;
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f.get());
  // Besides going back to the start, this is the repositioning C requires between writing to a
  // stream and reading from it.
  std::rewind(f.get());
  return f;
}

std::string current_line() {
  // Built from line_len, not from the terminator, so that a line such as a, NUL, b, LF compares
  // with all four characters.
  return std::string(textin::line_buf, textin::line_buf + textin::line_len);
}

// Every line read_line delivers until it returns 0.
std::vector<std::string> all_lines(std::FILE* in) {
  std::vector<std::string> lines;
  while (textin::read_line(in) != 0) {
    EXPECT_EQ(textin::field_pos, 0);
    // A full line has 255 characters, so its terminator takes the last of the buffer's 256 places.
    EXPECT_EQ(textin::line_buf[textin::line_len], '\0');
    lines.push_back(current_line());
    if (lines.size() > 100) break;  // a reader that never ends
  }
  return lines;
}

std::string xs(std::size_t n) { return std::string(n, 'x'); }

struct LineCase {
  const char* name;
  std::string input;
  std::vector<std::string> lines;
};

const std::vector<LineCase>& line_cases() {
  // A line is cut at 255 characters, LF included: 300 x and an LF come as 255, then 45 and the LF.
  // A CR before an LF is dropped before counting, so 254 x with CR LF still fit in one line, while
  // a lone CR counts and fills the line. The s suffix keeps NUL bytes that a plain literal would
  // end at.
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
  // The 254 x and the CR fill the line, yet q had to be looked at to tell whether the CR belonged
  // to a CR LF.
  ASSERT_EQ(textin::read_line(in.get()), 1);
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
  // The field cut before moved the cursor to 2, so the check for 0 below shows that a read without
  // a line resets it too.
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
  bool served = false;
};

ssize_t failing_read(void* cookie, char* buf, size_t size) {
  auto* src = static_cast<FailingSource*>(cookie);
  // Returning 0 here would mean end of input; only -1 sets the stream's error flag, which is what
  // tells a broken line from an unfinished last one.
  if (src->served || src->data.empty()) {
    errno = EIO;
    return -1;
  }
  src->served = true;
  // The data is served once, so it must fit in one buffer fill; a longer tail would be lost.
  const std::size_t n = std::min(size, src->data.size());
  std::memcpy(buf, src->data.data(), n);
  return static_cast<ssize_t>(n);
}

// The stream keeps a pointer to src, so src must outlive the returned File.
File failing_stream(FailingSource& src) {
  cookie_io_functions_t io{};
  io.read = failing_read;
  return File(fopencookie(&src, "r", io));
}

// A part of a line is dropped on an error, although at a plain end of input the same "abc" or
// "ab\r" would be delivered as the last line.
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
    // Declared before the stream so that it is destroyed after it.
    FailingSource src{c.data};
    File in = failing_stream(src);
    ASSERT_TRUE(in);
    EXPECT_EQ(all_lines(in.get()), c.lines);
    EXPECT_STREQ(textin::line_buf, "");
    EXPECT_EQ(textin::line_len, 0);
  }
}

struct Step {
  int width;
  std::string field;
  int pos_after;  // field_pos after the call
};

// The steps run in order on one line, each starting at the cursor the one before left.
struct FieldCase {
  const char* name;
  std::string line;
  std::vector<Step> steps;
};

const std::vector<FieldCase>& field_cases() {
  // Quotes count towards the width but are not copied, and each flips the comma rule until the
  // call ends. With width 256 at position 8 of 1,2,3,4,"a,b" the quote turns the rule on, so the
  // field is a and the cursor 11; the next call starts with the rule off again and gives b. The
  // INT_MAX step starts at cursor 3, where adding the width to the position would overflow an int.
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

TEST(NextField, CutsFieldsByTheRules) {
  for (const FieldCase& c : field_cases()) {
    SCOPED_TRACE(c.name);
    File in = stream_of(c.line);
    ASSERT_TRUE(in);
    ASSERT_EQ(textin::read_line(in.get()), 1);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      SCOPED_TRACE("call " + std::to_string(i + 1) + ", width " + std::to_string(s.width));
      const char* field = textin::next_field(s.width);
      // The result is the shared buffer itself, so a field must be checked or copied before the
      // next call overwrites it.
      EXPECT_EQ(field, static_cast<const char*>(textin::field_buf));
      EXPECT_EQ(std::string(field), s.field);
      EXPECT_EQ(textin::field_pos, s.pos_after);
    }
  }
}

TEST(NextField, CrlfAndLfLinesGiveTheSameFields) {
  // On the line below these give 12.5, then a,b, then xyz; the fixed width stops before its comma,
  // so the fourth field is empty. The last is q,rs, ended by the comma after the odd quote.
  const std::vector<int> widths = {0, 0, 3, 0, 256};
  auto fields_of = [&](const std::string& text) {
    std::vector<std::string> out;
    File in = stream_of(text);
    EXPECT_EQ(textin::read_line(in.get()), 1);
    for (int w : widths) out.emplace_back(textin::next_field(w));
    return out;
  };
  const std::string line = "12.5,\"a,b\",xyz,q,r\"s,t";
  EXPECT_EQ(fields_of(line + "\r\n"), fields_of(line + "\n"));
}

TEST(NextField, CursorOutsideTheBufferGivesAnEmptyField) {
  File in = stream_of("abc\n");
  ASSERT_TRUE(in);
  ASSERT_EQ(textin::read_line(in.get()), 1);
  // buf_size is the first index past the buffer, and the INT values are the extremes a cursor can
  // hold.
  for (int pos : {-1, textin::buf_size, INT_MAX, INT_MIN}) {
    textin::field_pos = pos;
    EXPECT_STREQ(textin::next_field(0), "") << "field_pos " << pos;
  }
  // Reading at the end of input also sets the cursor back to 0, so the bad position does not stay
  // in the global state.
  ASSERT_EQ(textin::read_line(in.get()), 0);
}

}  // namespace

#include "textin.hpp"

namespace elvkit::textin {

char line_buf[buf_size] = {};
char field_buf[buf_size] = {};
int field_pos = 0;
int line_len = 0;

namespace {

constexpr char nul = '\0';
constexpr char line_feed = '\n';
constexpr char carriage_return = '\r';
constexpr char comma = ',';
constexpr char double_quote = '"';

// fgets reports a read error as no result, whatever was read before it.
int read_failed() {
  line_buf[0] = nul;
  line_len = 0;
  return 0;
}

}  // namespace

int read_line(std::FILE* in) {
  field_pos = 0;
  line_len = 0;
  line_buf[0] = nul;

  // Reads as fgets(line_buf, 256, in) would on a text-mode stream: the CR of a CR LF pair
  // is dropped before the 255-character cut is counted, so the pair may straddle the cut.
  int n = 0;
  while (n < max_line_chars) {
    int c = getc_unlocked(in);
    if (c == EOF) {
      if (std::ferror(in) != 0) return read_failed();
      break;
    }
    if (c == carriage_return) {
      const int next = getc_unlocked(in);
      if (next == line_feed) {
        c = line_feed;
      } else if (next != EOF) {
        std::ungetc(next, in);
      } else if (std::ferror(in) != 0) {
        return read_failed();
      } else {
        // A CR right before the end of input is an ordinary character.
        line_buf[n++] = carriage_return;
        break;
      }
    }
    line_buf[n++] = static_cast<char>(c);
    if (c == line_feed) break;
  }
  line_buf[n] = nul;
  line_len = n;
  return n > 0 ? 1 : 0;
}

const char* next_field(int width) {
  // The cursor is public; a value outside the buffer would index out of bounds.
  if (field_pos < 0 || field_pos >= buf_size) {
    field_buf[0] = nul;
    return field_buf;
  }

  const int limit = width >= 1 ? width : max_line_chars;
  bool comma_rule = width < 1;

  // line_buf[255] is always NUL and a field never steps over a NUL, so the index stays
  // inside line_buf and at most 255 characters reach field_buf whatever the width.
  int n = 0;
  int len = 0;
  bool stepped_over_comma = false;
  while (n < limit) {
    const char c = line_buf[field_pos + n];
    if (c == nul || c == line_feed) break;
    if (c == comma && comma_rule) {
      stepped_over_comma = true;
      break;
    }
    if (c == double_quote) {
      comma_rule = !comma_rule;
    } else {
      field_buf[len++] = c;
    }
    ++n;
  }
  field_pos += n + (stepped_over_comma ? 1 : 0);
  field_buf[len] = nul;
  return field_buf;
}

}  // namespace elvkit::textin

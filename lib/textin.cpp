#include "elvkit/internal/textin.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#ifndef ELVKIT_GLIBC_STDIO
#define ELVKIT_GLIBC_STDIO 0
#endif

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

// Word-at-a-time scanning in next_field, for little-endian machines (the lowest byte of a
// word is the first character).
constexpr int word_size = 8;
constexpr bool scan_by_words = std::endian::native == std::endian::little;
constexpr std::uint64_t ones = 0x0101010101010101ULL;
constexpr std::uint64_t high_bits = 0x8080808080808080ULL;

std::uint64_t load_word(const char* p) {
  std::uint64_t w = 0;
  std::memcpy(&w, p, word_size);
  return w;
}

// Every character that can end a run of ordinary field characters (NUL, line feed, double
// quote, comma) is below this one, and so are only a few ordinary ones (blanks, '!', '#'
// to '+'); digits, signs, points and letters are above it.
constexpr unsigned char first_plain_char = 0x2d;  // '-'

// Marks the bytes of w below first_plain_char: the lowest mark is the first such byte
// (a borrow can only mark bytes after a true one), and the bytes before it are ordinary
// characters. On a big-endian machine every byte is marked, so the scan goes one by one.
constexpr std::uint64_t maybe_special_bytes(std::uint64_t w) {
  if constexpr (!scan_by_words) return high_bits;
  return (w - ones * first_plain_char) & ~w & high_bits;
}

// fgets reports a read error as no result, whatever was read before it.
int read_failed() {
  line_buf[0] = nul;
  line_len = 0;
  return 0;
}

// Takes the next line straight from the bytes the stream has already buffered, when the
// whole line is there, holds no carriage return and fits: those are exactly the bytes that
// getc_unlocked would hand out one by one (it takes them from the same buffer), so the
// result is the same, only without a call per character. Returns false, having consumed
// nothing, in every other case.
// Built only with ELVKIT_GLIBC_STDIO (the GNU C library's FILE layout); elsewhere every line
// goes the portable way below.
bool take_buffered_line(std::FILE* in) {
#if ELVKIT_GLIBC_STDIO
  const char* begin = in->_IO_read_ptr;
  const char* end = in->_IO_read_end;
  if (begin == nullptr || end == nullptr || end <= begin) return false;
  const auto available = static_cast<std::size_t>(end - begin);
  const std::size_t window =
      available < static_cast<std::size_t>(max_line_chars) ? available : max_line_chars;
  const void* lf = std::memchr(begin, line_feed, window);
  if (lf == nullptr) return false;
  const auto len = static_cast<std::size_t>(static_cast<const char*>(lf) - begin) + 1;
  if (std::memchr(begin, carriage_return, len) != nullptr) return false;
  std::memcpy(line_buf, begin, len);
  line_buf[len] = nul;
  line_len = static_cast<int>(len);
  in->_IO_read_ptr += len;
  return true;
#else
  (void)in;
  return false;
#endif
}

}  // namespace

int read_line(std::FILE* in) {
  field_pos = 0;
  line_len = 0;
  line_buf[0] = nul;
  if (take_buffered_line(in)) return 1;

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

namespace {

// Where a cut begins: the cursor, when it lies inside line_buf.
bool cursor_in_buffer() {
  return field_pos >= 0 && field_pos < buf_size;
}

// Characters from line (the cursor's place in line_buf, room characters to the end of the
// buffer) up to the first that may end or change a field, at most limit: NUL, line feed,
// double quote, and the comma while comma_rule holds.
int ordinary_run(const char* line, int limit, int room, bool comma_rule) {
  int n = 0;
  while (n < limit) {
    // Eight at a time while a whole word lies inside line_buf; reading past the NUL stays
    // inside the buffer.
    while (n + word_size <= limit && n + word_size <= room) {
      const std::uint64_t special = maybe_special_bytes(load_word(line + n));
      if (special != 0) {
        n += std::countr_zero(special) / 8;
        break;
      }
      n += word_size;
    }
    if (n >= limit) break;
    const char c = line[n];
    if (c == nul || c == line_feed || c == double_quote || (c == comma && comma_rule)) break;
    ++n;
  }
  return n;
}

// Cuts the next field into field_buf, quotes dropped, and moves the cursor past it (and past
// a separating comma). Returns the field's length. The cursor must be inside line_buf.
int cut_into_field_buf(int width) {
  const int limit = width >= 1 ? width : max_line_chars;
  bool comma_rule = width < 1;

  // line_buf[255] is always NUL and a field never steps over a NUL, so the index stays
  // inside line_buf and at most 255 characters reach field_buf whatever the width.
  // Local pointers and counts: a store through a char pointer could alias the globals.
  const char* line = line_buf + field_pos;
  char* field = field_buf;
  const int room = buf_size - field_pos;  // characters of line_buf from the cursor on
  int n = 0;
  int len = 0;  // never above n, so field + len has the room that line + n has
  bool stepped_over_comma = false;
  while (n < limit) {
    const int run = ordinary_run(line + n, limit - n, room - n, comma_rule);
    std::memcpy(field + len, line + n, static_cast<std::size_t>(run));
    len += run;
    n += run;
    if (n >= limit) break;

    const char c = line[n];
    if (c == nul || c == line_feed) break;
    if (c == comma && comma_rule) {
      stepped_over_comma = true;
      break;
    }
    comma_rule = !comma_rule;  // a double quote: ordinary_run stops at nothing else
    ++n;
  }
  field_pos += n + (stepped_over_comma ? 1 : 0);
  field[len] = nul;
  return len;
}

}  // namespace

const char* next_field(int width) {
  // The cursor is public; a value outside the buffer would index out of bounds.
  if (!cursor_in_buffer()) {
    field_buf[0] = nul;
    return field_buf;
  }
  cut_into_field_buf(width);
  return field_buf;
}

FieldView next_field_view(int width) {
  if (!cursor_in_buffer()) {
    field_buf[0] = nul;
    return {field_buf, 0};
  }
  const int limit = width >= 1 ? width : max_line_chars;
  const bool comma_rule = width < 1;
  const char* const line = line_buf + field_pos;
  const int run = ordinary_run(line, limit, buf_size - field_pos, comma_rule);
  const char end = run < limit ? line[run] : nul;
  // Quotes are dropped from a field, so it no longer stands in the line as it is cut.
  if (end == double_quote) return {field_buf, cut_into_field_buf(width)};
  field_pos += run + (end == comma && comma_rule ? 1 : 0);
  return {line, run};
}

}  // namespace elvkit::textin

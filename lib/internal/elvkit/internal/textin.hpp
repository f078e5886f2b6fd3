#pragma once
// Line reader and field splitter shared by all programs: one program-wide line in flight,
// cut into fixed-width or comma-separated fields from left to right. Portable C++ with POSIX
// getc_unlocked; with the GNU C library it also takes whole lines from the stream's buffer
// (build option ELVKIT_GLIBC_STDIO), elsewhere it reads character by character.
#include <cstdio>

namespace elvkit::textin {

// A line holds at most 255 characters (the line feed included) plus the terminating NUL.
inline constexpr int buf_size = 256;
inline constexpr int max_line_chars = buf_size - 1;

// The line last read, as delivered (CR before LF removed), NUL-terminated.
extern char line_buf[buf_size];
// The field last cut by next_field, NUL-terminated.
extern char field_buf[buf_size];
// Index in line_buf where the next field begins; 0 after every read_line.
extern int field_pos;
// Number of characters in line_buf before its terminating NUL, NUL bytes of the input
// included (so callers can tell the real end of a line that holds NUL bytes).
extern int line_len;

// Reads the next line of in into line_buf: at most 255 characters, up to and including the
// next line feed. A carriage return directly before a line feed is dropped, as a text-mode
// stream would, also when the pair straddles the 255-character cut; a lone CR is kept.
// Returns 1 when anything was read, 0 at end of input or on a read error (line_buf empty).
[[nodiscard]] int read_line(std::FILE* in);

// Cuts the next field of the current line and returns it (valid until the next call).
// width >= 1: a fixed-width field of at most width consumed characters, comma rule off.
// width <= 0: a comma-separated field of at most 255 consumed characters, comma rule on.
// Double quotes flip the comma rule and are dropped. A field stops at NUL or line feed.
const char* next_field(int width);

// A field as it stands: len characters from text, not NUL-terminated.
struct FieldView {
  const char* text;
  int len;
};

// The field next_field(width) would cut, with the cursor left where next_field leaves it,
// but not copied when it need not be: a field without double quotes is returned in place in
// line_buf (valid until the next read_line), one with quotes in field_buf.
[[nodiscard]] FieldView next_field_view(int width);

}  // namespace elvkit::textin

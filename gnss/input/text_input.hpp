#pragma once
// An input's text as the gnss readers take it: a file or standard input read whole, plain
// or gzip, with the failures of either turned into an InputError.
#include <string>
#include <string_view>

#include "elvkit/gnss/input.hpp"
#include "elvkit/gnss/parallel.hpp"

namespace elvkit::gnss {

// All bytes of the file at path ("-": standard input). Throws InputError "path: <strerror>",
// "path: read error: <strerror>" or "path: larger than 1 GiB, not <a format> file", the
// format named as given ("a navigation", "an SP3"); with text_or_gzip, "path: not text or
// gzip, not <a format> file" for a device or pipe giving NUL bytes (read_whole_file).
// each, when given, makes the room for a large file at once.
[[nodiscard]] std::string read_input_bytes(const std::string& path, std::string_view a_format,
                                           bool text_or_gzip = false, const ForEach& each = {});

// The text of bytes, inflated when they are gzip (every member in turn). Of a stream cut
// short only the whole lines before the cut are kept, and note() says what happened (as it
// does of bytes after the last member); the reader adds it as a problem after the last line.
// Throws InputError for a stream that cannot be trusted, or one cut before its first line
// ended.
class TextInput {
 public:
  TextInput(std::string_view bytes, const std::string& name);
  TextInput(const TextInput&) = delete;
  TextInput& operator=(const TextInput&) = delete;

  [[nodiscard]] std::string_view text() const { return text_; }
  [[nodiscard]] const std::string& note() const { return note_; }
  [[nodiscard]] bool truncated() const { return truncated_; }

 private:
  std::string inflated_;
  std::string_view text_;
  std::string note_;
  bool truncated_ = false;
};

}  // namespace elvkit::gnss

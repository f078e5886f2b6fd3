/*
 * Loads an input and hands the readers its text, turning failures into InputError. The raw bytes
 * are read first and a TextInput is then built over them. Plain bytes are viewed in place, so they
 * must outlive the object, while inflated gzip text is owned by it.
 */
#include "input/text_input.hpp"

#include <cstring>

#include "input/gzip.hpp"
#include "input/whole_file.hpp"

namespace elvkit::gnss {

std::string read_input_bytes(const std::string& path, std::string_view a_format, bool text_or_gzip,
                             const ForEach& each) {
  WholeFile f = read_whole_file(path, max_input_bytes, text_or_gzip, each);
  switch (f.failure) {
    case WholeFile::Failure::none:
      break;
    case WholeFile::Failure::open:
      throw InputError(path, std::strerror(f.error_number));
    case WholeFile::Failure::read:
      throw InputError(path, std::string("read error: ") + std::strerror(f.error_number));
    case WholeFile::Failure::too_large:
      throw InputError(path, "larger than " + std::string(max_input_text) + ", not " +
                                 std::string(a_format) + " file");
    case WholeFile::Failure::not_text:
      throw InputError(path,
                       "not text or gzip (NUL bytes), not " + std::string(a_format) + " file");
  }
  // A member of a local is not moved implicitly on return, so without std::move a large file would
  // be copied.
  return std::move(f.bytes);
}

TextInput::TextInput(std::string_view bytes, const std::string& name) : text_(bytes) {
  if (!gzip::is_gzip(bytes)) return;
  // Zeros by the gigabyte are no text: told apart by their first 64 KiB.
  if (!gzip::inflates_to_text(bytes)) throw InputError(name, "gzip data that is not text");
  gzip::Result z = gzip::inflate(bytes);
  if (z.fatal) throw InputError(name, z.error);
  inflated_ = std::move(z.text);
  // The view is set only after the move, since it must point into this object's own string.
  text_ = inflated_;
  note_ = std::move(z.error);
  truncated_ = z.truncated;
  if (!truncated_) return;
  // Past a cut, the last line may end anywhere: keep whole lines only.
  const std::size_t nl = text_.rfind('\n');
  // Only the view is shortened, and inflated_ keeps the tail: "ab\ncd" is seen as "ab\n".
  text_ = nl == std::string_view::npos ? std::string_view{} : text_.substr(0, nl + 1);
  if (text_.empty()) throw InputError(name, note_ + " before the first line ended");
}

}  // namespace elvkit::gnss
